// GetAcquisitionTimings: the exposure, accumulation cycle and kinetic cycle times the current
// settings really give, after bringing the head set-up up to date for changed settings.
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "api/AcquisitionPreparation.h"
#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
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

// The fields that make a record's run times, as references into it.
template <typename Settings>
auto RunTimesOf(Settings& settings) {
    return std::tie(settings.mode, settings.exposure_time, settings.mUserTimes.Exposure,
                    settings.FKExposureTime, settings.mUserTimes.FKExposure);
}

template <typename... Field>
std::tuple<std::remove_cvref_t<Field>...> ValuesOf(const std::tuple<Field&...>& fields) {
    return fields;
}

// For as long as a Vexa head's programs are built: the slot's record runs the acquisition mode and
// exposure of `asRun`, the settings as the preparation will run them, so the programs are those
// the camera will run. The programs are built from the record itself, whose readout regions and
// geometry the build keeps; what was set comes back on every exit.
class ScopedRunTimes {
public:
    ScopedRunTimes(TAcqData& settings, const TAcqData& asRun)
        : mSettings(settings), mSaved(ValuesOf(RunTimesOf(settings))) {
        RunTimesOf(settings) = RunTimesOf(asRun);
    }
    ~ScopedRunTimes() { RunTimesOf(mSettings) = mSaved; }
    ScopedRunTimes(const ScopedRunTimes&) = delete;
    ScopedRunTimes& operator=(const ScopedRunTimes&) = delete;

private:
    TAcqData& mSettings;
    const decltype(ValuesOf(RunTimesOf(std::declval<TAcqData&>()))) mSaved;
};

// The preparation step: nothing when the head is set up for the current settings. A Vexa head
// builds its programs as the preparation will run `settings` (`asRun`); another head's
// preparation runs, 20072 while it acquires.
uint32_t BringHeadSetUpUpToDate(TAcqData& settings, const TAcqData& asRun, Micro& micro) {
    if (!CurrentSettingsChanged() && micro.IsAcquisitionPrepared()) {
        return kResultSuccess;
    }
    if (settings.bVexa != 0) {
        const ScopedRunTimes runTimes(settings, asRun);
        BuildReadoutPattern();
        return kResultSuccess;
    }
    if (IsAcquiring()) {
        return kResultAcquiring;
    }
    PrepareHeadOnly(micro);
    return kResultSuccess;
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
        {
            // Everything the query makes or changes, under the lock the call holds to its end:
            // another thread's preparation reads the record under it.
            RebuildReadoutRegions();
            // The times are those of the settings the camera will run (a Vexa head's full vertical
            // binning in the plain mode, an exposure raised to hold the gate sequence), fitted on a
            // copy: the query changes nothing that was set. The calculator takes them before the
            // programs are built.
            const std::unique_ptr<TAcqData> asRun =
                SettingsAsRun(settings, CurrentCapabilities(), CurrentSlotIndex());
            TAcqTimingCalculator calculator(
                *asRun, dynamic_cast<IPatternGeneratorTimings*>(CurrentPatternGenerator()));
            if (IsContinuousMode(asRun->mode)) {
                calculator.SetNumberAccumulations(1);
            }
            call.SetResult(BringHeadSetUpUpToDate(settings, *asRun, micro));
            TAcqTimings timings;
            calculator.Calculate(timings);
            *exposure = timings.Exposure;
            *accumulate = timings.AccumulateCycle;
            *kinetic = timings.KineticCycle;
        }
        return finish();
    });
}
