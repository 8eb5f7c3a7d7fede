// TEMCalibrate: the linear check of the calibration the camera holds (linear-mode profiles at the
// set gains 50 to 1000, each point judged against the gain it was set to), and the pieces of a
// profile's preparation that the measuring steps share.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "engine/BeepSink.h"
#include "engine/DualProgress.h"
#include "engine/EMProfile.h"
#include "engine/EngineErrors.h"
#include "engine/ProgrammedSDKCoefficients.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>

namespace {

constexpr int32_t kNotInDarkness = 10002;
constexpr const char* kNotInDarknessText =
    "Error - Camera is not in darkness.\nEnsure no light is falling on senor during Brixel";
constexpr int32_t kLinearModeUnavailable = 10006;
constexpr const char* kLinearModeUnavailableText =
    "Could not activate linear gain mode - unavailable";
constexpr const char* kProgrammedText = "Successfully programmed Brixel Coefficients into SDK";
constexpr const char* kNotProgrammedText =
    "Could not program Brixel coefficients in SDK. Using camera's";

constexpr int32_t kLinearGainMode = 2;
constexpr int32_t kVerificationMode = 1;
constexpr uint32_t kLEDsOff = 2;
constexpr uint32_t kDarknessTestMs = 5030;
constexpr uint32_t kSettleAfterFirstAcquisitionMs = 60000;
constexpr uint32_t kSignalSetUpMs = 11000;
constexpr uint32_t kSignalSetUpFrames = 10;

}  // namespace

// The first 10 percent are set aside for the time before the profiles: 3 of 4 done gives 77.5,
// shown as 77. A total of 0 would divide by zero, so nothing is reported then.
void TEMCalibrate::ReportMainProgress(int32_t profilesDone) const {
    if (mpProgress == nullptr || miTotalHSSpeeds <= 0) {
        return;
    }
    const double percent = 10.0 + 90.0 * profilesDone / static_cast<double>(miTotalHSSpeeds);
    mpProgress->SetMainProgress(static_cast<uint32_t>(std::clamp(percent, 0.0, 100.0)));
}

void TEMCalibrate::ReportSubProgress(uint32_t percent) const {
    if (mpProgress != nullptr) {
        mpProgress->SetSubProgress(percent);
    }
}

// The budget is kept in milliseconds and shown in whole seconds, rounded down.
void TEMCalibrate::ReportTimeLeft() const {
    if (mpProgress != nullptr) {
        mpProgress->SetTimeLeft(miTimeLeftMs / 1000);
    }
}

void TEMCalibrate::WaitCountingTime(uint32_t ms) {
    SleepMilliseconds(ms);
    ConsumeTimeLeft(ms);
    ReportTimeLeft();
}

// Called once the gain mode is chosen. The gain is set to 0 last, so the camera is left at zero
// gain with the full range enabled.
void TEMCalibrate::UseFullEMRangeAtGainZero() {
    GuardSdkCall("SetEMAdvanced", SetEMAdvanced(1));
    GuardSdkCall("ovsys_EnableFullEMRange", ovsys_EnableFullEMRange());
    GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
}

// The LEDs go off first, as their light would otherwise be taken for a leak. Light ends the run
// with an exception after the state has gone to idle.
void TEMCalibrate::CheckDarknessBeforeProfile() {
    if (mbHasLEDs) {
        mLEDControl.SetState(kLEDsOff);
        mLEDControl.SetBrightness(0);
    }
    if (!IsInDarkness()) {
        SetState(TRunState::kIdle);
        throw TOrvelException(kNotInDarknessText, kNotInDarkness);
    }
    ConsumeTimeLeft(kDarknessTestMs);
    ReportTimeLeft();
    ReportSubProgress(5);
}

void TEMCalibrate::ConsumeSignalSetUpTime() {
    ConsumeTimeLeft(kSignalSetUpMs);
    // Ten frames of one second plus the cycle time each: a cycle of 0.5 s gives 15000 ms, on top
    // of the fixed 11000.
    const double frames = kSignalSetUpFrames * (1000.0 + 1000.0 * mfKineticCycleTime);
    // The cap of 4.0e9 lies below the largest uint32_t, so the cast cannot overflow. A NaN,
    // infinite or negative cycle estimate takes nothing off the budget.
    ConsumeTimeLeft(std::isfinite(frames) && frames > 0.0
                        ? static_cast<uint32_t>(std::min(frames, 4.0e9))
                        : 0u);
    ReportTimeLeft();
}

// By the second programming the SDK already holds the calibration's coefficients. Putting the
// earlier copy back, whatever the result, keeps miSDKCoefficients at the set to be restored later.
int TEMCalibrate::ProgramSDKCoefficientsAgain(int32_t adChannel, float hsSpeed, bool useCubicFit) {
    const std::array<uint32_t, 5> ownCoefficients = miSDKCoefficients;
    const int result = ProgramSDKCoefficients(adChannel, hsSpeed, useCubicFit);
    miSDKCoefficients = ownCoefficients;
    return result;
}

// Narrows the result to stop or go on: -1 stays -1, and any other value becomes 0.
int TEMCalibrate::SetUpSignal() {
    const int result = mbHasLEDs ? SetUpLEDBaseSignal() : SetUpVSBaseSignal();
    return result == -1 ? -1 : 0;
}

int TEMCalibrate::LinearCheck(int32_t temperature, bool useCubicFit) {
    // The speed of 0 is a filler, not looked at while all speeds are measured.
    return RunLinearCheck(temperature, true, 0.0f, useCubicFit);
}

int TEMCalibrate::RunLinearCheck(int32_t temperature, bool allSpeeds, float speedMHz,
                                 bool useCubicFit) {
    return RunStep(
        [&] { return MeasureLinearProfile(temperature, allSpeeds, speedMHz, useCubicFit); });
}

// Returns -1 if the run is not running or a stop is seen between steps, and otherwise 0, also when
// the temperature did not stabilise or no speed matched. What was measured is found in
// mLinearProfiles.
int TEMCalibrate::MeasureLinearProfile(int32_t temperature, bool allSpeeds, float speedMHz,
                                       bool useCubicFit) {
    if (mpProgress != nullptr) {
        mpProgress->SetMainProgress(0);
        mpProgress->SetSubProgress(0);
    }
    if (!IsRunning()) {
        return -1;
    }
    // Measuring one speed leaves the estimate of one profile.
    const auto profilesDone = [&](int32_t measured) {
        // With 4 speeds in total, a single-speed run counts 3 as done, so the time for one profile
        // remains.
        return allSpeeds ? measured : miTotalHSSpeeds - 1;
    };
    EstimateTimeLeft(profilesDone(0), true);
    EstimateStabilisationTime(temperature);
    AddTimeLeft(miStabilisationTimeMs);
    ReportTimeLeft();
    std::ostringstream header;
    header << "BRIXEL Linear Profile for camera X-" << miSerialNumber << "\n"
           << "======================================="
           << "\n";
    Log(header.str());

    if (StabiliseForStep(temperature) != 0) {
        return 0;
    }

    int32_t measured = 0;
    const auto channels = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(miNumberADChannels, 0)), mHSSpeeds.size());
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t h = 0; h < mHSSpeeds[c].size(); ++h) {
            miADChannel = static_cast<int32_t>(c);
            miHSSpeed = static_cast<int32_t>(h);
            if (IsStopping()) {
                return -1;
            }
            if (mpProgress != nullptr) {
                EstimateTimeLeft(profilesDone(measured), true);
                ReportTimeLeft();
            }
            const float speed = mHSSpeeds[c][h];
            // An exact comparison, so the caller has to pass a value taken from mHSSpeeds; a
            // rounded one matches nothing and no profile is measured.
            if (!allSpeeds && !(speed == speedMHz)) {
                continue;
            }
            ++measured;
            ReportSubProgress(0);
            CheckDarknessBeforeProfile();
            SetUpProfileAcquisition();
            // Selected after the darkness test, which leaves channel 0 and speed 0 behind.
            GuardSdkCall("SetADChannel", SetADChannel(miADChannel));
            GuardSdkCall("SetHSSpeed", SetHSSpeed(0, miHSSpeed));
            GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
            GuardSdkCall("PrepareAcquisition", PrepareAcquisition());
            GuardSdkCall("StartAcquisition", StartAcquisition());
            WaitWhileAcquiring();

            // Whatever ends this profile, the SDK gets its own coefficients back.
            TProgrammedSDKCoefficients programmed(*this, useCubicFit);
            // Unlike in the verification after a fit, a failure here is only logged, and the check
            // goes on with the coefficients the camera has.
            const bool first = ProgramSDKCoefficients(miADChannel, speed, useCubicFit) == 0;
            if (first) {
                programmed.SetProgrammed();
            }
            Log(first ? kProgrammedText : kNotProgrammedText);
            // The result is not looked at, because MeasureProfile stabilises again before its
            // ranges and throws if that gives up.
            StabiliseTemperature(temperature);
            // Tested directly rather than through GuardSdkCall, so that a camera without linear
            // mode gets its own error text.
            if (SetEMGainMode(kLinearGainMode) != ORVEL_SUCCESS) {
                SetState(TRunState::kIdle);
                throw TOrvelException(kLinearModeUnavailableText, kLinearModeUnavailable);
            }
            UseFullEMRangeAtGainZero();
            WaitCountingTime(kSettleAfterFirstAcquisitionMs);
            if (SetUpSignal() == -1) {
                return -1;
            }
            // If the first programming worked, the SDK's own set is already saved and must not be
            // replaced, hence the variant that preserves it. If it failed, the plain call gets
            // another chance to save and program.
            const bool second =
                (first ? ProgramSDKCoefficientsAgain(miADChannel, speed, useCubicFit)
                       : ProgramSDKCoefficients(miADChannel, speed, useCubicFit)) == 0;
            // A failed second attempt does not clear the mark, since the coefficients of the first
            // may still be in the SDK.
            if (second) {
                programmed.SetProgrammed();
            }
            Log(second ? kProgrammedText : kNotProgrammedText);
            ConsumeSignalSetUpTime();
            ReportSubProgress(15);

            auto profile = std::make_unique<TEMProfile>(miSerialNumber, miADChannel, temperature,
                                                        miHSSpeed, speed, miVSSpeed, mfVSSpeed);
            const int result = MeasureProfile(*profile, temperature, kVerificationMode);
            // Restored as soon as the points are taken, before the profile is stored and the next
            // speed begins.
            programmed.Restore();
            // A stopped profile is not stored; the stop itself is noticed at the next speed.
            if (result == 0) {
                mLinearProfiles.push_back(std::move(profile));
            }
            ReportMainProgress(measured);
            SoundBeep();
        }
    }
    return 0;
}
