// The internal entry points over the current camera's readout: dummy pixels and EM register size
// (applied at the next preparation), the AD channel names, the fastest horizontal speed that
// Initialize finds over the public speed calls, and one amplifier's sorted speeds, listed as the
// head controller lists them for its speed tables.
#include <algorithm>
#include <cstring>
#include <span>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/HeadAccessEntryPoints.h"
#include "api/orvelsdk.h"
#include "head/Micro.h"
#include "settings/HSSpeedList.h"

namespace {

// Taken from the record's field itself, so the copy limit in ovsys_GetChannelName follows if that
// array is resized.
constexpr std::size_t kChannelNameSize = sizeof(TChannelRecord::mChannelName);
constexpr std::size_t kSortedSpeeds = TAmplifierSpeedList::kMaxEntries;

// The tests short-circuit: records are asked for once the slot is known to be set up. The entry
// points below dereference CurrentAcqData() without a null test of their own, so this has to come
// first in their conditions.
bool RequireSlotWithRecords(TApiCall& call) {
    return call.RequireSlotSetUp() && call.RequireSlotRecords();
}

// A speed as GetHSSpeed gives it, in MHz: cameras outside the EMCCD family list whole
// microseconds per pixel. 0 for a value that is no speed.
float SpeedInMHz(const TAcqData& settings, float listed) {
    // With bVexa set the listed value is already in MHz and passes through unchanged.
    if (settings.bVexa != 0) {
        return listed;
    }
    // The reciprocal of microseconds per pixel is MHz: 0.05 gives 20. The test keeps zero out of
    // the division and turns a negative or not-a-number value into 0, which the search below
    // cannot pick.
    return listed > 0.0f ? 1.0f / listed : 0.0f;
}

// The counts the search walks; a count that cannot be read is 0.
int CountOf(unsigned int (*counter)(int*)) {
    // Takes the counting call as a function pointer, so the channel and amplifier counts share one
    // failure rule: the loop over a failed count runs zero times and the search reports no error
    // for it.
    int count = 0;
    return counter(&count) == kResultSuccess ? count : 0;
}

// Same rule as CountOf for the count that depends on a channel and amplifier pair: a refused pair
// contributes no speeds and the search moves on to the next.
int SpeedCountOf(int channel, int amplifier) {
    int count = 0;
    return GetNumberHSSpeeds(channel, amplifier, &count) == kResultSuccess ? count : 0;
}

}  // namespace

unsigned int ovsys_GetDummyPixels(int32_t* right, int32_t* left, int32_t* top, int32_t* bottom) {
    return TApiCall::Guarded([&](TApiCall& call) {
        // The numbers given to RequireParameter are argument positions. All four pointers are
        // tested before the first write, so a refused call leaves every output as it was.
        if (RequireSlotWithRecords(call) && call.RequireParameter(1, right != nullptr) &&
            call.RequireParameter(2, left != nullptr) && call.RequireParameter(3, top != nullptr) &&
            call.RequireParameter(4, bottom != nullptr)) {
            const TAcqData& settings = *CurrentAcqData();
            *right = settings.right_dummy_pixels;
            *left = settings.left_dummy_pixels;
            *top = settings.top_dummy_pixels;
            *bottom = settings.bottom_dummy_pixels;
        }
        return call.GetResult();
    });
}

unsigned int ovsys_SetDummyPixels(int32_t right, int32_t left, int32_t top, int32_t bottom) {
    return TApiCall::Guarded([&](TApiCall& call) {
        // Pixels clocked beyond the sensor's edges: no count of them is negative.
        if (RequireSlotWithRecords(call) && call.RequireParameter(1, right >= 0) &&
            call.RequireParameter(2, left >= 0) && call.RequireParameter(3, top >= 0) &&
            call.RequireParameter(4, bottom >= 0)) {
            // Locked after the checks, so a refused call returns without waiting for the lock, and
            // before the record is touched, so the four values and the change mark are set under
            // one hold.
            call.LockSDK();
            TAcqData& settings = *CurrentAcqData();
            settings.right_dummy_pixels = right;
            settings.left_dummy_pixels = left;
            settings.top_dummy_pixels = top;
            settings.bottom_dummy_pixels = bottom;
            MarkCurrentSettingsChanged();
        }
        return call.GetResult();
    });
}

unsigned int ovsys_GetRegisterSize(int32_t* size) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (RequireSlotWithRecords(call) && call.RequireParameter(1, size != nullptr)) {
            *size = CurrentAcqData()->EMCCDRegisterSize;
        }
        return call.GetResult();
    });
}

unsigned int ovsys_SetRegisterSize(int32_t size) {
    return TApiCall::Guarded([&](TApiCall& call) {
        // Zero is accepted; a negative size is refused as parameter 1 and the stored size stays.
        if (RequireSlotWithRecords(call) && call.RequireParameter(1, size >= 0)) {
            call.LockSDK();
            CurrentAcqData()->EMCCDRegisterSize = size;
            MarkCurrentSettingsChanged();
        }
        return call.GetResult();
    });
}

unsigned int ovsys_GetChannelName(int channel, char* name) {
    return TApiCall::Guarded([&](TApiCall& call) {
        // The channel is held to the record table's size, not to the count GetNumberADChannels
        // reports, because it indexes mADChannel directly.
        if (RequireSlotWithRecords(call) &&
            call.RequireParameter(1, channel >= 0 && channel < TAcqData::kChannels) &&
            call.RequireParameter(2, name != nullptr)) {
            // The record's field need not hold a terminator: at most 15 characters go out.
            const char* const source = CurrentAcqData()->mADChannel[channel].mChannelName;
            // Stops at the terminator or one short of the field, leaving room for the terminator
            // added below. A two-character name writes three bytes; a field without a terminator
            // writes kChannelNameSize, which is what the caller's buffer must hold.
            const std::size_t length = ::strnlen(source, kChannelNameSize - 1);
            std::memcpy(name, source, length);
            name[length] = '\0';
        }
        return call.GetResult();
    });
}

// Tries each channel, amplifier and index through the public speed calls, converts what they list
// to MHz and keeps the largest, so cameras listing microseconds and cameras listing MHz are ranked
// alike.
unsigned int ovsys_GetFastestHSSpeed(int32_t* channel, int32_t* amplifier, int32_t* index,
                                     float* speed) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: channel[%p ]  amplifier[%p]  index[%p ]  speed[%p ]\n",
                    static_cast<void*>(channel), static_cast<void*>(amplifier),
                    static_cast<void*>(index), static_cast<void*>(speed));
        if (RequireSlotWithRecords(call) && call.RequireNotAcquiring() &&
            call.RequireParameter(1, channel != nullptr) &&
            call.RequireParameter(2, amplifier != nullptr) &&
            call.RequireParameter(3, index != nullptr) &&
            call.RequireParameter(4, speed != nullptr)) {
            const TAcqData& settings = *CurrentAcqData();
            float best = 0.0f;
            const int channels = CountOf(GetNumberADChannels);
            const int amplifiers = CountOf(GetNumberAmp);
            for (int c = 0; c < channels; ++c) {
                for (int a = 0; a < amplifiers; ++a) {
                    const int speeds = SpeedCountOf(c, a);
                    for (int k = 0; k < speeds; ++k) {
                        float listed = 0.0f;
                        // A speed that cannot be read is passed over; the failure does not become
                        // this call's result.
                        if (GetHSSpeed(c, a, k, &listed) != kResultSuccess) {
                            continue;
                        }
                        const float mhz = SpeedInMHz(settings, listed);
                        // Strictly greater, so the first of equal speeds stays. Outside the EMCCD
                        // family, listed values 0.1, 0.05, 0.05 become 10, 20, 20 MHz and index 1
                        // is kept.
                        if (mhz > best) {
                            best = mhz;
                            *channel = c;
                            *amplifier = a;
                            *index = k;
                            *speed = mhz;
                        }
                    }
                }
            }
        }
        return call.Finish(
            "Result: ui ret[ %u ]  channel[ %d ]  amplifier[ %d ]  index[ %d ]  speed[ %f ]\n",
            call.GetResult(), channel != nullptr ? *channel : 0,
            amplifier != nullptr ? *amplifier : 0, index != nullptr ? *index : 0,
            speed != nullptr ? static_cast<double>(*speed) : 0.0);
    });
}

unsigned int ovsys_GetSortedHSSpeeds(int32_t amplifier, float* speeds, int32_t* depths,
                                     int32_t* count) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (!RequireSlotWithRecords(call) || !call.RequireParameter(2, speeds != nullptr) ||
            !call.RequireParameter(3, depths != nullptr) ||
            !call.RequireParameter(4, count != nullptr)) {
            return call.GetResult();
        }
        const TAmplifierSpeedList list =
            GetAmplifierSpeedList(*CurrentAcqData(), CurrentMicro()->IsVexaUltra(), amplifier);
        // The whole list is copied whatever its count, so speeds and depths must each have room
        // for kSortedSpeeds entries; count tells the caller how many of them are meant.
        std::ranges::copy(list.speeds,
                          std::span<float, kSortedSpeeds>(speeds, kSortedSpeeds).begin());
        std::ranges::copy(list.depths,
                          std::span<int32_t, kSortedSpeeds>(depths, kSortedSpeeds).begin());
        *count = list.count;
        return call.GetResult();
    });
}
