// TEMCalibrate: the EM gain profile measurement and the point walk that records its points.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "engine/DualProgress.h"
#include "engine/EMProfile.h"
#include "engine/EngineErrors.h"
#include "engine/ProfileStepRules.h"
#include "util/Clock.h"
#include "util/OrvelException.h"
#include "util/SystemTime.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace {

constexpr int32_t kModeGainProfile = 0;
constexpr int32_t kModeLinearCheck = 1;
constexpr double kTrueGainCeiling = 1300.0;
// A point fails only if it exceeds both limits. Below gain 100 the absolute one decides: 30 off at
// gain 50 is 60 percent, yet passes. Above 100 the percentage does: 50 off at 200 is only 25
// percent and passes, 100 off fails.
constexpr double kLinearCheckPercent = 45.0;
constexpr double kLinearCheckAbsolute = 45.0;
constexpr int32_t kLinearCheckFailed = 10006;
constexpr const char* kLinearCheckFailedText =
    "Linear Check has shown EM profile outside thresholds";

// mEnd is inclusive, but is reached only if the steps land on it.
struct TRange {
    int32_t mStart;
    int32_t mEnd;
    int32_t mStep;
};
// DAC values with their starting steps, which the walk adapts as the gain rises. At an unchanged
// step of 25 the second range would end at 4075.
constexpr std::array<TRange, 2> kMeasurementRanges{{{100, 1000, 100}, {1100, 4095, 25}}};
// Set gains rather than raw DAC values, walked at a fixed step: 11 and 29 points, with 300
// measured in both ranges.
constexpr std::array<TRange, 2> kVerificationRanges{{{50, 300, 25}, {300, 1000, 25}}};

// The locale's short date of `now` (at most 20 characters).
std::string ShortDate(const TSystemTime& now) {
    std::tm parts = BrokenDownTimeOf(now);
    parts.tm_wday = now.wDayOfWeek;
    // Room for 20 characters and the terminator. A date that does not fit makes strftime return 0
    // and gives an empty string.
    std::array<char, 21> text{};
    if (std::strftime(text.data(), text.size(), "%x", &parts) == 0) {
        return {};
    }
    return text.data();
}

std::string TimeOfDay(const TSystemTime& now) {
    std::array<char, 32> text{};
    // Milliseconds are cut to hundredths: 987 prints as 98.
    std::snprintf(text.data(), text.size(), "%2d:%02d:%02d.%02d", now.wHour, now.wMinute,
                  now.wSecond, now.wMilliseconds / 10);
    return text.data();
}

}  // namespace

// Walks from firstDAC to lastDAC and records a point for each. Returns 0 at the end of the range
// and -1 on a stop, saturation, a gain above the ceiling or a trim. `pointCount` runs on from call
// to call and numbers the log lines.
int TEMCalibrate::MeasureProfilePoints(TEMProfile& profile, int32_t firstDAC, int32_t lastDAC,
                                       int32_t step, int32_t settleMs, int32_t& pointCount,
                                       int32_t mode) {
    // AdaptStep gets the range's own step alongside the current one, which changes during the
    // walk.
    const int32_t initialStep = step;
    float temperature = 0.0f;
    for (int32_t dac = firstDAC; dac <= lastDAC; dac += step) {
        if (mRunState.GetState() == TRunState::kStopping) {
            return -1;
        }
        GuardSdkCall("SetEMCCDGain", SetEMCCDGain(dac));
        GuardSdkCall("PrepareAcquisition", PrepareAcquisition());
        const uint32_t settle = static_cast<uint32_t>(std::max(settleMs, 0));
        SleepMilliseconds(settle);
        ConsumeTimeLeft(settle);
        // The frame itself also comes off the time budget, in addition to the settling.
        ConsumeTimeLeft(static_cast<uint32_t>(std::max(mfKineticCycleTime * 1000.0f, 0.0f)));
        if (mpProgress != nullptr) {
            mpProgress->SetTimeLeft(miTimeLeftMs / 1000);
        }
        GuardSdkCall("StartAcquisition", StartAcquisition());
        WaitWhileAcquiring();
        float meanA = 0.0f;
        float meanB = 0.0f;
        bool saturated = false;
        const float count = MeasureWindowMeans(meanA, meanB, saturated);
        // Needs a usable zero gain level from the signal set-up: a count of 7000 over a level of
        // 350 is a gain of 20.
        const float trueGain = count / mfZeroGainLevel;
        GetTemperatureF(&temperature);

        std::ostringstream line;
        line << std::fixed << std::setprecision(3) << std::showpoint;
        if (saturated) {
            line << "**** Signal Saturation - point not recorded\n";
        }
        line << "Data[ " << std::setw(3) << pointCount << " ] = [ " << std::setw(3) << temperature
             << ", " << std::setw(5) << dac << ", " << std::setw(12) << count << ", "
             << std::setw(12) << trueGain;
        if (mode == kModeLinearCheck) {
            // The value set is the expected gain here: 230 measured at 200 is 30 off, or 15
            // percent. Dividing by `dac` is sound because the linear check ranges start at 50.
            const double difference = std::fabs(static_cast<double>(trueGain) - dac);
            const double error = difference * 100.0 / dac;
            line << ", " << std::setw(12) << error << " ]";
            if (error > kLinearCheckPercent && difference > kLinearCheckAbsolute) {
                line << " FAIL";
                Log(line.str());
                // Without this flag a failing point is only marked in the log, and the walk goes
                // on and records it.
                if (mbAbortOnPointFailure) {
                    SetState(TRunState::kIdle);
                    throw TOrvelException(kLinearCheckFailedText, kLinearCheckFailed);
                }
            }
        } else {
            line << " ]";
        }
        // The point is logged but not recorded, and the -1 also keeps the caller from going on to
        // the next range.
        if (saturated || trueGain > kTrueGainCeiling) {
            Log(line.str());
            return -1;
        }

        const TEMProfilePoint point{temperature, static_cast<double>(dac), count, trueGain};
        if (mode == kModeGainProfile) {
            // A repeated DAC says nothing about the slope, so it is neither judged nor used to
            // adapt the step. The first point at DAC 0 falls under this too, as the previous DAC
            // starts at 0.
            if (point.mDAC != mPreviousPoint.mDAC) {
                step = TProfileStepRules::AdaptStep(point.mTrueGain - mPreviousPoint.mTrueGain,
                                                    step, initialStep);
                switch (TProfileStepRules::JudgeCount(point.mCount, mTrend)) {
                    case TProfileStepRules::TVerdict::kRising:
                        break;
                    case TProfileStepRules::TVerdict::kFalling:
                        line << " <";
                        break;
                    case TProfileStepRules::TVerdict::kTrim:
                        line << " <\nNon increasing points encountered - trimming previous "
                             << TProfileStepRules::kTrimmedPoints << " off profile";
                        // The current point has not been added yet, so only the recorded ones
                        // before it are removed. The count drops by the same number to stay in
                        // step with the profile.
                        profile.RemoveLastPoints(TProfileStepRules::kTrimmedPoints);
                        pointCount -= static_cast<int32_t>(TProfileStepRules::kTrimmedPoints);
                        Log(line.str());
                        return -1;
                }
            }
            mPreviousPoint = point;
        }
        Log(line.str());
        profile.AddPoint(point);
        ++pointCount;
        // Counts over all walks of one profile, unlike the loop position: 60 points of 120
        // expected put the bar at 57.5, shown as 57.
        ++miPointsMeasured;
        if (mpProgress != nullptr && miFramesPerProfile > 0) {
            // Points beyond the estimate keep the bar full rather than overrun it.
            const double percent =
                15.0 + 85.0 * static_cast<double>(miPointsMeasured) / miFramesPerProfile;
            mpProgress->SetSubProgress(static_cast<uint32_t>(std::clamp(percent, 0.0, 100.0)));
        }
    }
    return 0;
}

// Records a point at zero gain, one at the switch-on DAC and then the two ranges. Returns -1 only
// for a stop; a walk that ended early still counts as a profile. If the run is not running on
// entry, only the closing acquisition is made.
int TEMCalibrate::MeasureProfile(TEMProfile& profile, int32_t targetTemperature,
                                 int32_t verification) {
    if (mRunState.GetState() == TRunState::kRunning) {
        const std::array<TRange, 2>& ranges =
            verification == 1 ? kVerificationRanges : kMeasurementRanges;
        miPointsMeasured = 0;
        float preAmpGain = 0.0f;
        GuardSdkCall("GetPreAmpGain", GetPreAmpGain(miPreAmpGain, &preAmpGain));
        std::array<char, 64> channelName{};
        GuardSdkCall("ovsys_GetChannelName", ovsys_GetChannelName(miADChannel, channelName.data()));
        // Ends the name within the buffer even if the call filled all of it.
        channelName.back() = '\0';
        TSystemTime utcNow;
        GetCurrentSystemTime(&utcNow);
        // Local, as the run's own date and time line gives them.
        const TSystemTime now = ToLocalSystemTime(utcNow);
        int32_t ledWidth = 0;
        int32_t ledDAC = 0;
        mLEDControl.GetBrightness(ledWidth);
        mLEDControl.GetDAC(ledDAC);
        // Indices outside the speed table give 0 in the header instead of reading past its end.
        const float hsSpeed =
            miADChannel >= 0 && static_cast<std::size_t>(miADChannel) < mHSSpeeds.size() &&
                    miHSSpeed >= 0 &&
                    static_cast<std::size_t>(miHSSpeed) < mHSSpeeds[miADChannel].size()
                ? mHSSpeeds[miADChannel][miHSSpeed]
                : 0.0f;

        std::ostringstream header;
        header << "EM Gain Profile for camera X-" << miSerialNumber << " - " << ShortDate(now)
               << " " << TimeOfDay(now) << "\n"
               << "AD Channel       = " << channelName.data() << "\n"
               << "HS Speed         = " << std::setw(2) << hsSpeed << " MHz\n"
               << "VS Speed         = " << std::setw(2) << mfVSSpeed << " us\n"
               << "Exposure         = 0\n"
               << "VS DAC Level     = " << miVSDacLevel << "\n"
               << "LED DAC Level     = " << ledDAC << "\n"
               << "LED Pulse Width  = " << ledWidth << "\n"
               << std::setprecision(3) << "0 EM Gain Signal = " << mfZeroGainLevel << "\n"
               << "Pre Amp Gain     = " << preAmpGain << "\n"
               << "Max EM Gain = 1000\n"
               << "Target Temp = " << targetTemperature << "\n"
               << "              [Temp,   DAC,     MeanDiff,     TrueMult"
               << (verification == 1 ? ",  % Error ]\n" : " ]\n");
        Log(header.str());

        // The trend and previous point outlive a profile, so they are reset here; otherwise the
        // first points would be judged against the last profile's.
        mTrend = TProfileStepRules::TTrend{};
        mPreviousPoint.mDAC = 0.0;
        mPreviousPoint.mCount = 0.0;
        int32_t pointIndex = 0;
        if (mRunState.GetState() == TRunState::kRunning) {
            // Equal first and last DAC make this exactly one point. It uses the gain profile mode
            // even in a verification, because the linear check would divide by the DAC of 0.
            const int result = MeasureProfilePoints(profile, 0, 0, 1, GetSettleTime(true),
                                                    pointIndex, kModeGainProfile);
            pointIndex += result;
        }
        if (mRunState.GetState() == TRunState::kRunning) {
            int32_t switchOn = 0;
            FindEMGainSwitchOn(switchOn);
            const int result = MeasureProfilePoints(
                profile, switchOn, switchOn, 1, GetSettleTime(false), pointIndex, kModeGainProfile);
            pointIndex += result;
        }
        if (mRunState.GetState() == TRunState::kRunning) {
            // Only giving up on the temperature is an error here. A stop falls through to the
            // state test in the loop below.
            if (StabiliseTemperature(targetTemperature) == kStabiliseGaveUp) {
                SetState(TRunState::kIdle);
                throw TOrvelException(kTemperatureNotStableText, kTemperatureNotStable);
            }
            const int32_t mode = verification == 1 ? kModeLinearCheck : kModeGainProfile;
            for (const TRange& range : ranges) {
                if (mRunState.GetState() != TRunState::kRunning) {
                    break;
                }
                // Any early end skips the remaining range, since its higher settings would follow
                // a point that already saturated, passed the ceiling or stopped rising.
                if (MeasureProfilePoints(profile, range.mStart, range.mEnd, range.mStep,
                                         GetSettleTime(false), pointIndex, mode) != 0) {
                    break;
                }
            }
        }
    }
    // Also runs after a stop, so that every normal return leaves the camera at zero gain with a
    // finished acquisition. An exception skips it.
    GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
    GuardSdkCall("PrepareAcquisition", PrepareAcquisition());
    GuardSdkCall("StartAcquisition", StartAcquisition());
    WaitWhileAcquiring();
    return mRunState.GetState() == TRunState::kStopping ? -1 : 0;
}
