// TEMCalibrate: the base signal of cameras without LEDs: the vertical shift voltage search and
// the zero EM gain level that every true gain is divided by.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace {

// SetUpVSBaseSignal throws this code and text when no usable base signal is found; a stopped run
// returns -1 instead.
constexpr int32_t kCannotSetUpCamera = 10003;
constexpr const char* kCannotSetUpText = "Could not set up camera for EM Calibration";

// Relative margin around the required base signal: with 1000 counts required, a mean difference
// from 980 to 1020 ends the search.
constexpr float kVSMargin = 0.02f;
constexpr int32_t kStartAcquisitions = 10;
constexpr uint32_t kFirstWaitMs = 1000;
// Waited after each voltage step before the next acquisition, so a search that uses all 100 steps
// spends at least 500 seconds settling.
constexpr uint32_t kStepWaitMs = 5000;
constexpr int32_t kLimitHitsToGiveUp = 5;
// A search whose steps straddle the margin (a +-1 step jumping over it) would never end.
constexpr int32_t kMaximumVSPasses = 100;

constexpr int32_t kZeroLevelAcquisitions = 10;
// Must equal kZeroLevelAcquisitions, since the zero level is a sum divided by this to give a mean.
constexpr float kZeroLevelDivisor = 10.0f;
constexpr uint32_t kGainSettleMs = 1000;
constexpr int32_t kSetUpAttempts = 5;
constexpr double kSettleTolerance = 0.15;

}  // namespace

// Starts in the middle of the DAC range, averages a first signal, then steps the level until the
// signal is within the margin. Returns 0 on success, -1 when the run is stopping or has failed,
// and -2 when the search gives up.
int TEMCalibrate::SetVSVoltage() {
    const bool type21 = CameraType() == kCameraType21;
    // A range of 0 to 255 gives step 257 / 8 = 32 and a starting level of 127. StepVSDAC halves
    // the step after the first move, so 32 is used once.
    int32_t step = (miVSDacMax - miVSDacMin + 2) / 8;
    miVSDacLevel = (miVSDacMax + miVSDacMin) / 2;
    miVSDacChannel = type21 ? 3 : 1;
    int32_t limitHits = 0;
    // Matches neither direction value (0 or 1), so the first step counts as a reversal.
    int32_t previousDirection = -1;
    int32_t direction = 0;

    const auto logProgress = [this](float meanDifference) {
        std::ostringstream line;
        line << "Setting VS Voltage - Device[ " << std::setw(1) << miVSDacChannel << " ] - "
             << " VSDACLevel=[ " << std::setw(4) << miVSDacLevel << " ]  "
             << " MeanDiff=[ " << std::setw(7) << std::fixed << std::showpoint
             << std::setprecision(2) << meanDifference << " ]";
        Log(line.str());
    };

    Log("Setting VS voltage");
    WriteVSDAC(static_cast<uint8_t>(miVSDacChannel), miVSDacLevel, miVSDacAddress);
    // Other cameras use channels 1 and 2; the second is put to 0 so that the search starts with
    // channel 1 alone.
    if (!type21) {
        WriteVSDAC(static_cast<uint8_t>(miVSDacChannel + 1), 0, miVSDacAddress);
    }
    SleepMilliseconds(kFirstWaitMs);
    float meanDifference = 0.0f;
    for (int32_t i = 0; i < kStartAcquisitions; ++i) {
        StartAcquisition();
        WaitWhileAcquiring();
        meanDifference += GetMeanDifference();
    }
    // The divisor is written out here, so it has to change together with kStartAcquisitions.
    meanDifference = static_cast<float>(meanDifference / 10.0);
    logProgress(meanDifference);

    const double target = static_cast<double>(miRequiredBaseSignal);
    int result = 0;
    for (int32_t pass = 0;; ++pass) {
        // Tested before stepping, so a middle level that already fits is kept without another
        // write.
        if (std::fabs(1.0 - meanDifference / target) <= kVSMargin) {
            result = 0;
            break;
        }
        const int32_t state = GetState();
        if (state == TRunState::kStopping || state == TRunState::kFailed) {
            return -1;
        }
        if (pass >= kMaximumVSPasses) {
            result = -2;
            break;
        }
        // May change the channel as well as the level, so the write below must read both members
        // afterwards. A negative result leaves the loop before the new level is written.
        result = StepVSDAC(meanDifference, step, limitHits, previousDirection, direction);
        if (result < 0) {
            break;
        }
        WriteVSDAC(static_cast<uint8_t>(miVSDacChannel), miVSDacLevel, miVSDacAddress);
        SleepMilliseconds(kStepWaitMs);
        GuardSdkCall("StartAcquisition", StartAcquisition());
        WaitWhileAcquiring();
        meanDifference = GetMeanDifference();
        logProgress(meanDifference);
    }
    Log(result == 0 ? "Voltages set successfully\n"
                    : "Could not set vertical shift voltage within margin\n");
    return result;
}

// Moves the level one step and prepares the size of the next. From level 127 with step 32, a high
// signal gives 159 and step 16; still high gives 175 with step 16; then a low signal gives 159 and
// step 8.
int TEMCalibrate::StepVSDAC(float meanDifference, int32_t& step, int32_t& limitHits,
                            int32_t& previousDirection, int32_t& direction) {
    if (static_cast<float>(miRequiredBaseSignal) <= meanDifference) {
        direction = 1;
        miVSDacLevel += step;
    } else {
        direction = 0;
        miVSDacLevel -= step;
    }
    // Halving follows the move, so a reversal is first made at the old size and only later steps
    // are finer.
    if (direction != previousDirection) {
        step /= 2;
    }
    previousDirection = direction;
    // Integer halving turns 1 into 0, which would freeze the level for the rest of the search.
    if (step == 0) {
        step = 1;
    }
    // Type 21 has a single channel in this search and skips the limits below, so its search ends
    // by margin, pass cap or run state.
    if (CameraType() == kCameraType21) {
        return 0;
    }
    if (miVSDacLevel < 0) {
        miVSDacLevel = 0;
        // On the other channel the level has to move the opposite way for the same signal error,
        // hence the negated step along with the channel change.
        step = -step;
        if (miVSDacChannel == 1) {
            miVSDacChannel = 2;
        } else if (miVSDacChannel == 2) {
            miVSDacChannel = 1;
        }
    }
    if (miVSDacLevel > miVSDacMax) {
        miVSDacLevel = miVSDacMax;
        // Hits add up over the whole search and are not cleared when the level comes back into
        // range; the fifth one gives up.
        ++limitHits;
    }
    return limitHits >= kLimitHitsToGiveUp ? -2 : 0;
}

// Averages ten acquisitions at gain 0. The member holds a mean only when 0 is returned, because a
// stop leaves before the division.
int TEMCalibrate::MeasureZeroEMGainLevel() {
    Log("Determining Zero EM Gain Level...");
    mfZeroGainLevel = 0.0f;
    GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
    SleepMilliseconds(kGainSettleMs);
    for (int32_t i = 0; i < kZeroLevelAcquisitions; ++i) {
        if (IsStopping()) {
            return -1;
        }
        GuardSdkCall("StartAcquisition", StartAcquisition());
        WaitWhileAcquiring();
        mfZeroGainLevel += GetMeanDifference();
    }
    mfZeroGainLevel /= kZeroLevelDivisor;
    std::ostringstream text;
    text << "Zero EM Gain Level = " << mfZeroGainLevel;
    Log(text.str());
    return 0;
}

// Alternates the voltage search with a zero level measurement for up to five rounds, until the two
// agree within 15 percent: for 1000 counts required, strictly between 850 and 1150.
int TEMCalibrate::SetUpVSBaseSignal() {
    int result = -2;
    for (int32_t attempts = 0; attempts < kSetUpAttempts; ++attempts) {
        result = SetVSVoltage();
        if (result != 0) {
            break;
        }
        MeasureZeroEMGainLevel();
        if (std::fabs(1.0 - mfZeroGainLevel / static_cast<double>(miRequiredBaseSignal)) <
            kSettleTolerance) {
            result = 0;
            break;
        }
        // After the fifth miss the result is still the 0 from SetVSVoltage, so the usability check
        // below decides whether the last level is accepted.
        Log("Zero EM Gain Level has not settled, remeasuring");
    }
    if (result == 0 && !IsUsableZeroGainLevel(mfZeroGainLevel)) {
        // The true gains divide by this level; a stop already explains a level left at 0.
        if (IsStopping()) {
            return -1;
        }
        result = -2;
    }
    if (result == -2) {
        // The state is set before the throw, since nothing after it runs. Callers therefore see 0,
        // -1 or the exception, not -2.
        SetState(TRunState::kIdle);
        throw TOrvelException(kCannotSetUpText, kCannotSetUpCamera);
    }
    return result;
}
