// SetNumberAccumulations, SetAccumulationCycleTime and SetNumberKinetics: how many frames one
// image sums, the time between them and how many images a series holds. They only record; the
// memory-filling and single-frame acquisition modes hold what they fix. Take no lock.
#include <cmath>
#include <cstdint>
#include <limits>

#include "api/AcquisitionModes.h"
#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/HeadImageCapacity.h"
#include "api/orvelsdk.h"

namespace {

using namespace AcquisitionModes;

// Seconds: the longest time of the API and the settings.
constexpr float kLongestTime = 32768.0f;

bool PassesSlotChecks(TApiCall& call) {
    return call.RequireSlotSetUp() && call.RequireNotAcquiring() && call.RequireSlotRecords();
}

void RecordAccumulations(TApiCall& call, TAcqData& settings, int32_t number) {
    if (!call.RequireParameter(1, number >= 1)) {
        return;
    }
    if (HasSingleFrameImages(settings.mode)) {
        settings.no_of_accumulations = 1;
        if (!call.RequireParameter(1, number == 1)) {
            return;
        }
    }
    if (settings.no_of_accumulations != number) {
        settings.no_of_accumulations = number;
        MarkCurrentReadoutChanged();
    }
}

void RecordAccumulationCycleTime(TApiCall& call, TAcqData& settings, float time) {
    // A time that is not a number, infinite or beyond the longest the settings hold is no time
    // the camera can run.
    if (!call.RequireParameter(1, std::isfinite(time) && time >= 0.0f && time <= kLongestTime)) {
        return;
    }
    if (HasSingleFrameImages(settings.mode)) {
        settings.accumulate_cycle_time = 0.0f;
        settings.mUserTimes.Accumulation = 0.0f;
        call.Fail(kResultParameter1Invalid);
        return;
    }
    if (time != settings.accumulate_cycle_time) {
        settings.accumulate_cycle_time = time;
        settings.mUserTimes.Accumulation = time;
        MarkCurrentSettingsChanged();
    }
}

void RecordSeriesLength(TApiCall& call, TAcqData& settings, const Micro& micro, int32_t number) {
    if (!call.RequireParameter(1, number >= 1)) {
        return;
    }
    if (FillsMemory(settings.mode)) {
        settings.number_in_series = ImagesInMemory(micro);
        call.Fail(kResultParameter1Invalid);
        return;
    }
    // Heads outside the Vexa family run one image more in mode 9; a length with no room for it
    // is refused before anything is recorded.
    const bool extraImage = settings.mode == kSingleFrameSeries && settings.bVexa == 0;
    if (!call.RequireParameter(1, !extraImage || number < std::numeric_limits<int32_t>::max())) {
        return;
    }
    std::atomic<int32_t>& requested = gSlotRequestedKinetics[CurrentSlotIndex()];
    if (requested.load() != number) {
        MarkCurrentReadoutChanged();
    }
    requested.store(number);
    settings.number_in_series = extraImage ? number + 1 : number;
}

}  // namespace

unsigned int SetNumberAccumulations(int number) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: number[ %d ]\n", number);
        if (PassesSlotChecks(call)) {
            RecordAccumulations(call, *CurrentAcqData(), number);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetAccumulationCycleTime(float time) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: time[ %f ]\n", static_cast<double>(time));
        if (PassesSlotChecks(call)) {
            RecordAccumulationCycleTime(call, *CurrentAcqData(), time);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}

unsigned int SetNumberKinetics(int number) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: number[ %d ]\n", number);
        if (PassesSlotChecks(call)) {
            RecordSeriesLength(call, *CurrentAcqData(), *CurrentMicro(), number);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
