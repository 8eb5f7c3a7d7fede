// TEMCalibrate: the two measuring steps of a calibration run: the EM gain profiles at the fit
// temperature (fitted) and at the shift temperature (giving the fits their shift factors), each
// optionally followed by a verification profile with the fresh coefficients programmed.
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
#include <memory>
#include <sstream>

namespace {

constexpr int32_t kVerificationNotProgrammed = 10010;
constexpr const char* kVerificationNotProgrammedText =
    "Could not verify EM Calibration - Not written to EEPROM";
constexpr const char* kStoppedText = "Stopped measuring EM Profile\n";

constexpr int32_t kMeasurementMode = 0;
constexpr int32_t kVerificationMode = 1;
constexpr int32_t kRawGainMode = 1;
constexpr int32_t kLinearGainMode = 2;
constexpr uint32_t kSettleAfterFirstAcquisitionMs = 60000;
constexpr uint32_t kSettleBeforeVerificationMs = 1000;

}  // namespace

// Fills mFitProfiles, in which MeasureTemperatureVariance later looks up the base of each shift
// profile. This step therefore has to come first for shift factors to be calculated.
int TEMCalibrate::MeasureGainRange() {
    return RunStep([&] { return MeasureGainProfiles(GetFitTemperature(), mFitProfiles); });
}

// Cameras that IsMstrx2Camera() picks out report success without measuring, so mShiftProfiles
// gains nothing and no shift factor is calculated for them.
int TEMCalibrate::MeasureTemperatureVariance() {
    if (IsMstrx2Camera()) {
        return 0;
    }
    return RunStep([&] { return MeasureGainProfiles(miShiftTemperature, mShiftProfiles); });
}

// Measures one profile per AD channel and HS speed and appends it to `profiles`. Returns -1 if the
// run is not running or is stopped, 0 if the temperature did not stabilise, and otherwise the
// result of the last measurement made, which is the verification where one ran.
int TEMCalibrate::MeasureGainProfiles(int32_t temperature, TEMProfileList& profiles) {
    int32_t started = 0;
    // The closing estimate of every return but a stop within the loop.
    const auto finish = [&](int result) {
        // `started` is captured by reference, so the estimate uses the count at the moment of
        // return: 0 for the exits before the loop.
        EstimateTimeLeft(started, false);
        ReportTimeLeft();
        return result;
    };
    if (!IsRunning()) {
        return finish(-1);
    }
    ReportSubProgress(0);
    if (mpProgress != nullptr) {
        mpProgress->SetMainProgress(0);
    }
    GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
    // The stabilisation time is added on top of the profile estimate, so the header below prints
    // the sum of both.
    EstimateTimeLeft(0, false);
    EstimateStabilisationTime(temperature);
    AddTimeLeft(miStabilisationTimeMs);
    ReportTimeLeft();
    // The time left is split into whole minutes and the remaining seconds: 754000 ms prints as 12
    // m 34 secs.
    std::ostringstream header;
    header << "\nBRIXEL Gain Profile for camera X-" << miSerialNumber << "\n"
           << "======================================="
           << "\n"
           << "Estimated Time for Profile Measurement = " << miTimeLeftMs / 60000 << " m "
           << (miTimeLeftMs % 60000) / 1000 << " secs\n";
    Log(header.str());

    if (StabiliseForStep(temperature) != 0) {
        return finish(0);
    }

    // Compares addresses, not contents: the list handed in decides whether a profile is fitted
    // itself or gives a shift factor to an earlier fit.
    const bool shiftList = &profiles == &mShiftProfiles;
    int result = 0;
    // A negative channel count is raised to 0 before the cast, which would otherwise turn it into
    // a huge number. The smaller of count and table size then keeps mHSSpeeds[c] in range: 2
    // channels with 1 speed row gives 1.
    const auto channels = std::min<std::size_t>(
        static_cast<std::size_t>(std::max(miNumberADChannels, 0)), mHSSpeeds.size());
    for (std::size_t c = 0; c < channels; ++c) {
        for (std::size_t h = 0; h < mHSSpeeds[c].size(); ++h) {
            // Kept in members because MeasureProfile and GetSettleTime read the channel and speed
            // from there, not from arguments.
            miADChannel = static_cast<int32_t>(c);
            miHSSpeed = static_cast<int32_t>(h);
            EstimateTimeLeft(started, false);
            ReportTimeLeft();
            // Raised only after the estimate, which still has to include the profile about to
            // begin.
            ++started;
            if (IsStopping()) {
                return -1;
            }
            ReportSubProgress(0);
            // The darkness test leaves AD channel 0, HS speed 0 and gain mode 2 selected, so the
            // channel, speed and raw gain mode have to be set after it.
            CheckDarknessBeforeProfile();
            SetUpProfileAcquisition();
            GuardSdkCall("SetADChannel", SetADChannel(miADChannel));
            GuardSdkCall("SetHSSpeed", SetHSSpeed(0, miHSSpeed));
            GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
            GuardSdkCall("SetEMGainMode", SetEMGainMode(kRawGainMode));
            GuardSdkCall("SetEMAdvanced", SetEMAdvanced(1));
            GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
            GuardSdkCall("ovsys_EnableFullEMRange", ovsys_EnableFullEMRange());
            GuardSdkCall("PrepareAcquisition", PrepareAcquisition());
            GuardSdkCall("StartAcquisition", StartAcquisition());
            WaitWhileAcquiring();
            // One minute of settling follows the first acquisition at the new channel and speed;
            // the signal is set up only after it.
            WaitCountingTime(kSettleAfterFirstAcquisitionMs);
            // SetUpSignal passes on only a stop as -1. An LED search that gave up has already
            // thrown by then.
            if (SetUpSignal() == -1) {
                return -1;
            }
            ConsumeSignalSetUpTime();
            // MeasureProfilePoints carries the bar on from 15 to 100.
            ReportSubProgress(15);

            const float speed = mHSSpeeds[c][h];
            auto profile = std::make_unique<TEMProfile>(miSerialNumber, miADChannel, temperature,
                                                        miHSSpeed, speed, miVSSpeed, mfVSSpeed);
            // Nonzero only for a stop. A profile that ended early on saturation or trimming still
            // returns 0 and is kept.
            result = MeasureProfile(*profile, temperature, kMeasurementMode);
            std::string profileText;
            if (result == 0) {
                // Taken before the move. The list takes over the pointer while the profile stays
                // where it is on the heap, so this reference remains valid.
                TEMProfile& measured = *profile;
                profiles.push_back(std::move(profile));
                std::ostringstream text;
                if (shiftList) {
                    // The speeds are compared exactly, which works because both profiles were
                    // given theirs from the mHSSpeeds table. With several matches the earliest
                    // profile gets the factor.
                    const auto base = std::find_if(
                        mFitProfiles.begin(), mFitProfiles.end(),
                        [&](const std::unique_ptr<TEMProfile>& candidate) {
                            return candidate->GetADChannel() == measured.GetADChannel() &&
                                   candidate->GetHSSpeedValue() == measured.GetHSSpeedValue();
                        });
                    if (base == mFitProfiles.end()) {
                        text << "Base profile could not be found - Not calculating shift factors "
                                "for AD Chan "
                             << measured.GetADChannel() << " and HS Speed "
                             << measured.GetHSSpeedValue();
                    } else {
                        // Without a shift the base keeps an older factor, which is no result.
                        if ((*base)->CalculateShift(measured) == 0) {
                            text << "Exp Shift Factor is " << (*base)->GetExpShiftFactor();
                        } else {
                            text << "Exp Shift Factor could not be calculated for AD Chan "
                                 << measured.GetADChannel() << " and HS Speed "
                                 << measured.GetHSSpeedValue();
                        }
                    }
                } else {
                    // The fit has to be calculated before GetExpFit reads it and before the
                    // verification programs coefficients.
                    measured.CalculateExpFit();
                    TEMFitRecord fit;
                    measured.GetExpFit(fit);
                    text << "Exp Coefficients -------\n"
                         << "Coeff A = " << fit.mCoefficientA << "\n"
                         << "Coeff B = " << fit.mCoefficientB << "\n"
                         << "Coeff C = " << fit.mCoefficientC << "\n";
                }
                Log(text.str());
                if (mbVerification) {
                    // Lives only in this block, so its hold on the programmed coefficients ends
                    // before the next speed. It is marked as programmed only once the programming
                    // has succeeded.
                    TProgrammedSDKCoefficients programmed(*this, false);
                    if (ProgramSDKCoefficients(miADChannel, speed, false) != 0) {
                        SetState(TRunState::kIdle);
                        throw TOrvelException(kVerificationNotProgrammedText,
                                              kVerificationNotProgrammed);
                    }
                    programmed.SetProgrammed();
                    GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
                    // In linear mode the value set is the gain itself, which lets the verification
                    // compare each measured gain with its setting.
                    GuardSdkCall("SetEMGainMode", SetEMGainMode(kLinearGainMode));
                    UseFullEMRangeAtGainZero();
                    WaitCountingTime(kSettleBeforeVerificationMs);
                    // The signal is set up afresh after the mode change; with LEDs this also
                    // remeasures the zero gain level that the verification divides by.
                    if (SetUpSignal() == -1) {
                        return -1;
                    }
                    // Programs the coefficients a second time after the signal set-up, through the
                    // variant that leaves the SDK's own saved set untouched.
                    if (ProgramSDKCoefficientsAgain(miADChannel, speed, false) != 0) {
                        SetState(TRunState::kIdle);
                        throw TOrvelException(kVerificationNotProgrammedText,
                                              kVerificationNotProgrammed);
                    }
                    ConsumeSignalSetUpTime();
                    // A local profile: its points reach the log, but it is not added to
                    // `profiles`.
                    TEMProfile verification(miSerialNumber, miADChannel, temperature, miHSSpeed,
                                            speed, miVSSpeed, mfVSSpeed);
                    result = MeasureProfile(verification, temperature, kVerificationMode);
                }
            } else {
                profileText = kStoppedText;
                // A stopped profile is dropped, so neither a fit nor a shift factor rests on part
                // of a curve.
                profile.reset();
            }
            Log(profileText);
            SoundBeep();
            ReportMainProgress(started);
        }
    }
    return finish(result);
}
