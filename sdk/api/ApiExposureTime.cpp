// SetExposureTime: the exposure time of the current camera. With the SRN readout scheme the
// head's timing generator is written at once (also while acquiring); Vexa-family heads get their
// readout programs rebuilt at once; otherwise the next preparation applies the time.
#include <algorithm>
#include <cmath>

#include "api/ApiCall.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/ExposureFields.h"
#include "api/HeadExposureWriter.h"
#include "api/orvelsdk.h"
#include "pattern/ReadoutProgramTexts.h"

namespace {

constexpr float kLongestExposure = 32768.0f;
constexpr int32_t kFirstEngineLoadingAtPreparation = 100;

// A single exposure replaces the ring; the head has reported no range for it yet.
void StoreSingleExposure(TAcqData& settings, float time) {
    settings.exposure_time = time;
    settings.mUserTimes.Exposure = time;
    settings.mRingExposureTimes[0] = time;
    settings.mNumRingExposures = 1;
    settings.mRingExposureTimes2[0] = time;
    settings.mRingExposureValues[0] = 0.0f;
    settings.mRingExposureValues[1] = 0.0f;
}

// The SRN scheme: the head's timing generator now. A refused write puts every exposure field
// back, so the same time sent again reaches the head.
void WriteExposureToHead(TApiCall& call, TAcqData& settings, Micro& micro, float time,
                         const TExposureFields& before) {
    float adjusted = 0.0f;
    TExposureRange range;
    const uint32_t result =
        WriteExposureTimesToHead(micro, settings, {&time, 1}, {&adjusted, 1}, range);
    call.SetResult(result);
    if (result != kResultSuccess) {
        before.RestoreInto(settings);
        return;
    }
    settings.mRingExposureTimes2[0] = adjusted;
    settings.mRingExposureValues[0] = range.shortest;
    settings.mRingExposureValues[1] = range.longest;
    SetCurrentSettingsChanged(CurrentSettingsChanged() || micro.IsVexaUltra());
}

bool IsPatternApplied() {
    const auto* const programs =
        dynamic_cast<const IReadoutProgramTexts*>(CurrentPatternGenerator());
    return programs != nullptr && programs->IsProgramUnchanged();
}

// Vexa-family heads with nothing else pending: the loop programs are rebuilt for the time, and
// a PCI head of an older engine takes them at once. The settings count as applied only when the
// head holds the rebuilt programs; a failed build answers 20006 and leaves them pending.
void RebuildReadoutPrograms(TApiCall& call, TAcqData& settings, Micro& micro) {
    bool pending = true;
    IPatternGeneratorProgram* const generator = CurrentPatternGenerator();
    if (settings.bVexa != 0 && !CurrentSettingsChanged() && generator != nullptr) {
        generator->SetAcquisitionMode(settings.mode);
        generator->SetExposureTime(settings.exposure_time);
        if (generator->BuildLoopPrograms() != 0) {
            call.Fail(kResultPatternGeneratorFailed);
        } else if (settings.miEngineVersion < kFirstEngineLoadingAtPreparation && !micro.IsUSB()) {
            micro.LoadReadoutPatternToHead(false);
            pending = !IsPatternApplied();
        }
    }
    SetCurrentSettingsChanged(pending);
}

void ApplyExposureTime(TApiCall& call, bool srnScheme, float time) {
    TAcqData& settings = *CurrentAcqData();
    time = std::min(time, kLongestExposure);
    if (time == settings.exposure_time) {
        return;
    }
    const TExposureFields before(settings);
    StoreSingleExposure(settings, time);
    if (srnScheme) {
        WriteExposureToHead(call, settings, *CurrentMicro(), time, before);
    } else {
        RebuildReadoutPrograms(call, settings, *CurrentMicro());
    }
}

}  // namespace

unsigned int SetExposureTime(float time) {
    return TApiCall::Guarded([&](TApiCall& call) {
        call.Params("Params: time[ %8.5f ]\n", static_cast<double>(time));
        // Also the SRN scheme's change while acquiring, which skips the acquisition check.
        call.LockSDK();
        const bool srnScheme = CurrentCameraUsesSRNScheme();
        // A time that is not a number is no time at all; anything above the longest, infinity
        // included, is cut to it.
        if (call.RequireSlotSetUp() &&
            call.RequireParameter(1, !std::isnan(time) && time >= 0.0f) &&
            (srnScheme || call.RequireNotAcquiring()) && call.RequireSlotRecords()) {
            ApplyExposureTime(call, srnScheme, time);
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
