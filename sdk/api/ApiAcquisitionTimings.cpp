// GetAcquisitionTimings: the exposure, accumulation cycle and kinetic cycle times the current
// settings really give, after bringing the head set-up up to date for changed settings.
#include "api/AcquisitionPreparation.h"
#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/GateSequenceCheck.h"
#include "api/ReadoutPattern.h"
#include "api/SlotReadoutRegions.h"
#include "api/orvelsdk.h"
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

// The preparation step: nothing when the head is set up for the current settings. 20072 when a
// preparation is due but the camera acquires (sequencer heads rebuild their programs anyway).
uint32_t BringHeadSetUpUpToDate(TAcqData& settings, Micro& micro) {
    if (!CurrentSettingsChanged() && micro.IsAcquisitionPrepared()) {
        return kResultSuccess;
    }
    if (settings.bVexa != 0) {
        BuildReadoutPattern();
        return kResultSuccess;
    }
    if (IsAcquiring()) {
        return kResultAcquiring;
    }
    PrepareHeadOnly(micro);
    return kResultSuccess;
}

// A Vexa head's settings as the preparation runs them, for as long as the timings are worked out,
// so they are those of the program the camera will run: a Vexa head's full vertical binning in the
// plain mode, and an exposure raised to hold the gate sequence. What was asked for comes back on
// every exit.
class ScopedSettingsAsRun {
public:
    explicit ScopedSettingsAsRun(TAcqData& settings)
        : mSettings(settings),
          mMode(settings.mode),
          mExposure(settings.exposure_time),
          mUserExposure(settings.mUserTimes.Exposure),
          mFKExposure(settings.FKExposureTime),
          mUserFKExposure(settings.mUserTimes.FKExposure) {
        // Other heads run the preparation itself for their timings.
        if (settings.bVexa != 0) {
            settings.mode = AcquisitionModeRun(settings);
            CheckGateSequence(settings, CurrentCapabilities(), CurrentSlotIndex());
        }
    }
    ~ScopedSettingsAsRun() {
        mSettings.mode = mMode;
        mSettings.exposure_time = mExposure;
        mSettings.mUserTimes.Exposure = mUserExposure;
        mSettings.FKExposureTime = mFKExposure;
        mSettings.mUserTimes.FKExposure = mUserFKExposure;
    }
    ScopedSettingsAsRun(const ScopedSettingsAsRun&) = delete;
    ScopedSettingsAsRun& operator=(const ScopedSettingsAsRun&) = delete;

private:
    TAcqData& mSettings;
    const uint8_t mMode;
    const float mExposure;
    const float mUserExposure;
    const float mFKExposure;
    const float mUserFKExposure;
};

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
        {
            // Restored before Finish gives the lock back: another thread's preparation reads
            // these settings under it.
            RebuildReadoutRegions();
            const ScopedSettingsAsRun asRun(settings);
            TAcqTimingCalculator calculator(
                settings, dynamic_cast<IPatternGeneratorTimings*>(CurrentPatternGenerator()));
            if (IsContinuousMode(settings.mode)) {
                calculator.SetNumberAccumulations(1);
            }
            call.SetResult(BringHeadSetUpUpToDate(settings, micro));
            TAcqTimings timings;
            calculator.Calculate(timings);
            *exposure = timings.Exposure;
            *accumulate = timings.AccumulateCycle;
            *kinetic = timings.KineticCycle;
        }
        return finish();
    });
}
