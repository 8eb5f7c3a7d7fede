// TEMCalibrate: the LED searches that set the signal the EM gain is measured on, for cameras with
// calibration LEDs: the LED DAC for 450 counts, the brightness for 350, and the check that the
// zero EM gain level settled near 350.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "util/OrvelException.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace {

constexpr int kGaveUp = -2;
constexpr int32_t kCutBacksToGiveUp = 5;
// A search alternating around the margin (a step of 1 straddling it) would never end.
constexpr int32_t kPassLimit = 100;
constexpr int32_t kSetUpAttempts = 5;
constexpr double kMargin = 0.01;
constexpr double kSettledLevel = 350.0;
constexpr double kSettledMargin = 0.15;
constexpr int32_t kSetUpFailed = 10011;
constexpr const char* kSetUpFailedText = "Could not set up camera for EM Calibration";

struct TSearch {
    double mTarget;
    int32_t mUpperEnd;
    int32_t mValue;
    int32_t mStep;
    int32_t mPreviousDirection = -1;
    int32_t mCutBacks = 0;

    bool Reached(float reading) const {
        return std::fabs(1.0 - static_cast<double>(reading) / mTarget) <= kMargin;
    }
    // One pass of the step rule after `reading`.
    void Step(float reading) {
        const int32_t direction = reading >= mTarget ? 1 : 0;
        mValue = direction == 1 ? mValue - mStep : mValue + mStep;
        if (direction != mPreviousDirection) {
            mStep /= 2;
        }
        mPreviousDirection = direction;
        if (mStep == 0) {
            mStep = 1;
        }
        if (mValue < 0) {
            mValue = 0;
            mStep = -mStep;
        }
        if (mValue > mUpperEnd) {
            mValue = mUpperEnd;
            ++mCutBacks;
        }
    }
};

std::string SearchLine(const char* name, int32_t value, float reading) {
    std::ostringstream line;
    line << name << "=[ " << std::setw(4) << value << "] MeanDiff=[ " << std::fixed
         << std::showpoint << std::setprecision(2) << std::setw(7) << reading << "]";
    return line.str();
}

// Walks `search` until its reading is within the margin: 0 reached, -1 stopped, -2 gave up.
// `stopped` tells a stop request or failure, `measure` sets the LEDs for a value and reads.
template <class Stopped, class Measure>
int RunSearch(TSearch& search, float reading, Stopped stopped, Measure measure) {
    for (int32_t passes = 0; !search.Reached(reading); ++passes) {
        if (stopped()) {
            return -1;
        }
        if (passes >= kPassLimit) {
            return kGaveUp;
        }
        search.Step(reading);
        if (search.mCutBacks >= kCutBacksToGiveUp) {
            return kGaveUp;
        }
        reading = measure(search.mValue);
    }
    return 0;
}

// The reading a search starts from: one acquisition at the LED settings as they are, whose start
// result is not looked at.
float FirstReading(TEMCalibrate& engine) {
    StartAcquisition();
    engine.WaitWhileAcquiring();
    float meanA = 0.0f;
    float meanB = 0.0f;
    bool saturated = false;
    return engine.MeasureWindowMeans(meanA, meanB, saturated);
}

}  // namespace

int TEMCalibrate::SetLEDVoltage() {
    Log("Setting LED Voltage");
    const float first = FirstReading(*this);
    TSearch search{450.0, static_cast<int32_t>(TLEDControl::kMaximumDAC), 4095, 2048};
    const int result = RunSearch(
        search, first, [this] { return IsStopping() || GetState() == TRunState::kFailed; },
        [this](int32_t value) {
            mLEDControl.SetBrightness(TLEDControl::kMaximumBrightness);
            mLEDControl.SetDAC(static_cast<uint32_t>(value));
            GuardSdkCall("StartAcquisition", StartAcquisition());
            WaitWhileAcquiring();
            const float reading = GetMeanDifference();
            Log(SearchLine("Voltage", value, reading));
            mLEDControl.SetState(TLEDControl::kStateOff);
            mLEDControl.SetBrightness(0);
            return reading;
        });
    Log(result == 0 ? "LED voltage set successfully\n"
                    : "Could not set LED voltage within margin\n");
    return result;
}

int TEMCalibrate::SetLEDPulseWidth() {
    Log("Setting LED Pulse Width");
    const float first = FirstReading(*this);
    TSearch search{350.0, static_cast<int32_t>(TLEDControl::kMaximumBrightness), 128, 128};
    const int result = RunSearch(
        search, first, [this] { return IsStopping() || GetState() == TRunState::kFailed; },
        [this](int32_t value) {
            mLEDControl.SetBrightness(static_cast<uint32_t>(value));
            GuardSdkCall("StartAcquisition", StartAcquisition());
            WaitWhileAcquiring();
            const float reading = GetMeanDifference();
            Log(SearchLine("PulseWidth", value, reading));
            mLEDControl.SetState(TLEDControl::kStateOff);
            mLEDControl.SetBrightness(0);
            return reading;
        });
    if (result == 0) {
        mLEDControl.SetBrightness(static_cast<uint32_t>(search.mValue));
        Log("LED pulse width set successfully\n");
    } else {
        Log("Could not set LED pulse width within margin\n");
    }
    return result;
}

int TEMCalibrate::SetUpLEDBaseSignal() {
    int result = kGaveUp;
    for (int32_t attempt = 0; attempt < kSetUpAttempts; ++attempt) {
        result = SetLEDVoltage();
        if (result != 0) {
            break;
        }
        result = SetLEDPulseWidth();
        if (result != 0) {
            break;
        }
        // A stop during the measurement ends the set-up as a stop; its level is unfinished.
        if (MeasureZeroEMGainLevel() != 0) {
            result = -1;
            break;
        }
        if (std::fabs(1.0 - static_cast<double>(mfZeroGainLevel) / kSettledLevel) <
            kSettledMargin) {
            result = 0;
            break;
        }
        Log("Zero EM Gain Level has not settled, remeasuring...");
    }
    // The profiles divide by the level: one that cannot give a true gain ends the set-up, unless
    // a stop already explains it.
    if (result == 0 && !IsUsableZeroGainLevel(mfZeroGainLevel) && IsStopping()) {
        return -1;
    }
    if (result == kGaveUp || (result == 0 && !IsUsableZeroGainLevel(mfZeroGainLevel))) {
        SetState(TRunState::kIdle);
        throw TOrvelException(kSetUpFailedText, kSetUpFailed);
    }
    return result;
}
