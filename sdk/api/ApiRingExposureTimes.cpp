// SetRingExposureTimes: a ring of 1 to 16 exposure times (15 on USB heads) for cameras with SRN
// support, programmed into the head's timing generator at once, also while acquiring. Holds the
// global SDK lock only around the head controller's write.
#include <algorithm>
#include <array>
#include <span>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/HeadExposureWriter.h"
#include "api/orvelsdk.h"

namespace {

constexpr int kRingSize = 16;
constexpr int kUSBRingSize = 15;
constexpr float kLongestExposure = 32768.0f;

bool IsRingTime(float time) {
    return time >= 0.0f && time <= kLongestExposure;  // false for a time that is not a number
}

// The stored ring holds these times and the head has given every one of them.
bool IsStoredRing(const TAcqData& settings, std::span<const float> times) {
    if (static_cast<int32_t>(times.size()) != settings.mNumRingExposures) {
        return false;
    }
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (settings.mRingExposureTimes[i] != times[i] || settings.mRingExposureTimes2[i] == 0.0f) {
            return false;
        }
    }
    return true;
}

void StoreRing(TAcqData& settings, std::span<const float> times, std::span<const float> adjusted,
               const TExposureRange& range) {
    std::copy(times.begin(), times.end(), std::begin(settings.mRingExposureTimes));
    std::copy(adjusted.begin(), adjusted.end(), std::begin(settings.mRingExposureTimes2));
    settings.mRingExposureValues[0] = range.shortest;
    settings.mRingExposureValues[1] = range.longest;
    settings.mNumRingExposures = static_cast<int32_t>(times.size());
    settings.exposure_time = times.front();
    settings.mUserTimes.Exposure = times.front();
}

void ApplyRing(TApiCall& call, TAcqData& settings, Micro& micro, std::span<const float> given) {
    if (IsStoredRing(settings, given)) {
        return;
    }
    // Copies: the caller may hand over the stored ring itself. Entries the head does not fill
    // stay 0, so an incomplete ring is sent again next time.
    std::array<float, kRingSize> times{};
    std::copy(given.begin(), given.end(), times.begin());
    std::array<float, kRingSize> adjusted{};
    TExposureRange range;
    const std::span<const float> ring(times.data(), given.size());
    const uint32_t result = WriteExposureTimesToHead(
        micro, settings, ring, std::span(adjusted.data(), given.size()), range);
    call.SetResult(result);
    // A device error still leaves the head with the ring as far as it got.
    if (result == kResultSuccess || result == kResultError) {
        StoreRing(settings, ring, std::span<const float>(adjusted.data(), given.size()), range);
    }
}

}  // namespace

unsigned int SetRingExposureTimes(int _i_numTimes, const float* _fp_times) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: _i_numTimes[ %d ] _fp_times[%p ]\n", _i_numTimes,
                    static_cast<const void*>(_fp_times));
        if (call.RequireSlotSetUp() && call.RequireSlotRecords() &&
            call.RequireAvailable(CurrentAcqData()->GetSRNSupport() != 0) &&
            call.RequireParameter(1, _i_numTimes >= 1) &&
            call.RequireParameter(1, _i_numTimes <= kUSBRingSize || !CurrentMicro()->IsUSB()) &&
            call.RequireParameter(1, _i_numTimes <= kRingSize) &&
            call.RequireParameter(2, _fp_times != nullptr) &&
            call.RequireParameter(2, std::all_of(_fp_times, _fp_times + _i_numTimes, IsRingTime))) {
            ApplyRing(call, *CurrentAcqData(), *CurrentMicro(),
                      std::span(_fp_times, static_cast<std::size_t>(_i_numTimes)));
        }
        return call.Finish("Result: ui_retCode[ %u ]\n", call.GetResult());
    });
}
