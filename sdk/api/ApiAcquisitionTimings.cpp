// GetAcquisitionTimings: the exposure, accumulation cycle and kinetic cycle times the current
// settings really give, after bringing the head set-up up to date for changed settings.
#include <memory>

#include "api/AcquisitionPreparation.h"
#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/ReadoutPattern.h"
#include "api/SlotReadoutRegions.h"
#include "api/orvelsdk.h"
#include "pattern/PatternGeneratorProgram.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/PatternGeneratorTimings.h"

namespace {

// Continuous modes count one accumulation per kinetic cycle.
bool IsContinuousMode(uint8_t mode) {
    return mode == 5 || mode == 7;
}

// Sets up the head for the settings as they stand without touching acquisition memory: the
// prepared flag is raised for the preparation and put back after it, whatever it did.
void PrepareHeadOnly(Micro& micro) {
    const bool wasPrepared = micro.IsAcquisitionPrepared();
    micro.SetAcquisitionPrepared(true);
    PrepareAcquisition();
    micro.SetAcquisitionPrepared(wasPrepared);
}

// The preparation step: nothing when the head is set up for the current settings. A Vexa head
// rebuilds its programs from `asRun`; another head's preparation runs, 20072 while it acquires.
uint32_t BringHeadSetUpUpToDate(TAcqData& asRun, Micro& micro) {
    if (!CurrentSettingsChanged() && micro.IsAcquisitionPrepared()) {
        return kResultSuccess;
    }
    if (asRun.bVexa != 0) {
        if (IPatternGeneratorProgram* const generator = CurrentPatternGenerator()) {
            BuildReadoutPattern(*generator, micro, asRun);
        }
        return kResultSuccess;
    }
    if (IsAcquiring()) {
        return kResultAcquiring;
    }
    PrepareHeadOnly(micro);
    return kResultSuccess;
}

// The settings the timings are worked out from. A Vexa head's are a copy made as the preparation
// runs them, so the times are those of the program the camera will run (full vertical binning in
// the plain mode, an exposure raised to hold the gate sequence) while the caller's settings stay
// as they were set. Other heads run the preparation itself for their timings.
std::unique_ptr<TAcqData> SettingsAsRun(const TAcqData& settings) {
    if (settings.bVexa == 0) {
        return nullptr;
    }
    std::unique_ptr<TAcqData> asRun = settings.CopyValues();
    ApplySettingsAsRun(*asRun, CurrentCapabilities(), CurrentSlotIndex());
    return asRun;
}

}  // namespace

unsigned int GetAcquisitionTimings(float* exposure, float* accumulate, float* kinetic) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: exposure_time[%p ], accum_cycle_time[%p ], kin_cycle_time[%p ]\n",
                    static_cast<void*>(exposure), static_cast<void*>(accumulate),
                    static_cast<void*>(kinetic));
        const auto finish = [&] {
            return call.Finish(
                "Result: ui ret[ %u ]  exposure[ %f ]  accumulate[ %f ]  kinetic[ %f ]\n",
                call.GetResult(), exposure != nullptr ? double{*exposure} : 0.0,
                accumulate != nullptr ? double{*accumulate} : 0.0,
                kinetic != nullptr ? double{*kinetic} : 0.0);
        };
        if (!call.RequireSlotInitialised() || !call.RequireParameter(1, exposure != nullptr) ||
            !call.RequireParameter(2, accumulate != nullptr) ||
            !call.RequireParameter(3, kinetic != nullptr) || !call.RequireSlotRecords()) {
            return finish();
        }
        TAcqData& settings = *CurrentAcqData();
        Micro& micro = *CurrentMicro();
        call.LockSDK();
        RebuildReadoutRegions();
        const std::unique_ptr<TAcqData> copy = SettingsAsRun(settings);
        TAcqData& asRun = copy ? *copy : settings;
        call.SetResult(BringHeadSetUpUpToDate(asRun, micro));
        TAcqTimingCalculator calculator(
            asRun, dynamic_cast<IPatternGeneratorTimings*>(CurrentPatternGenerator()));
        if (IsContinuousMode(asRun.mode)) {
            calculator.SetNumberAccumulations(1);
        }
        TAcqTimings timings;
        calculator.Calculate(timings);
        *exposure = timings.Exposure;
        *accumulate = timings.AccumulateCycle;
        *kinetic = timings.KineticCycle;
        return finish();
    });
}
