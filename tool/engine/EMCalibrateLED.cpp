// TEMCalibrate: the darkness test and the detection of the camera's calibration LEDs.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "util/Clock.h"

#include <cmath>
#include <sstream>

namespace {

constexpr unsigned int kSdkSuccess = 20002;
constexpr uint32_t kSettleMs = 1000;
constexpr uint32_t kLEDDACFull = 4095;
constexpr uint32_t kLEDBrightnessFull = 255;
constexpr int kDarknessTestGain = 1000;

}  // namespace

// Takes one acquisition with the exposure and gain the caller has set. Dividing by miVBin lets one
// threshold serve for different binnings.
float TEMCalibrate::MeasureDarknessDifference() {
    GuardSdkCall("StartAcquisition", StartAcquisition());
    WaitWhileAcquiring();
    float meanA = 0.0f;
    float meanB = 0.0f;
    return MeasureWindowDifference(meanA, meanB) / static_cast<float>(miVBin);
}

// Tests for light in up to three stages of rising sensitivity and ends at the first that sees
// some. It changes the channel, speed, gain mode, exposure and VS DAC, so callers have to set up
// their own acquisition afterwards.
bool TEMCalibrate::IsInDarkness() {
    const bool type21 = CameraType() == kCameraType21;
    miVSDacChannel = type21 ? 3 : 1;
    // The middle of the DAC range: limits of 0 and 255 would give 127.
    miVSDacLevel = (miVSDacMin + miVSDacMax) / 2;
    const auto channel = static_cast<uint8_t>(miVSDacChannel);
    WriteVSDAC(channel, miVSDacLevel, miVSDacAddress);
    if (!type21) {
        WriteVSDAC(static_cast<uint8_t>(channel + 1), 0, miVSDacAddress);
    }
    SleepMilliseconds(kSettleMs);
    GuardSdkCall("SetADChannel", SetADChannel(0));
    GuardSdkCall("SetHSSpeed", SetHSSpeed(0, 0));
    GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
    // Not guarded, since a refusal is no error here: it only changes how the last stage is made
    // sensitive.
    const bool linearModeAvailable = SetEMGainMode(2) == kSdkSuccess;
    UseFullEMRangeAtGainZero();
    GuardSdkCall("SetExposureTime", SetExposureTime(0.03f));
    GuardSdkCall("SetNumberAccumulations", SetNumberAccumulations(1));
    GuardSdkCall("SetNumberKinetics", SetNumberKinetics(1));
    SleepMilliseconds(kSettleMs);

    const auto withinThreshold = [this](float difference) {
        // A difference of either sign counts as light, and so does NaN, because the comparison is
        // then false.
        return std::fabs(difference) <= mfDarknessThreshold;
    };
    std::ostringstream text;
    bool dark = true;
    float difference = MeasureDarknessDifference();
    text << "Testing Darkness\n"
         << " No Gain 30ms Light Dark Diff = " << difference << "\n";
    if (!withinThreshold(difference)) {
        dark = false;
    } else {
        GuardSdkCall("SetExposureTime", SetExposureTime(1.0f));
        difference = MeasureDarknessDifference();
        text << "   No Gain 1s Light Dark Diff = " << difference << "\n";
        if (!withinThreshold(difference)) {
            dark = false;
        } else if (!mbHasLEDs) {
            // Without linear mode no gain of 1000 can be requested, so a 5 s exposure takes its
            // place.
            if (linearModeAvailable) {
                GuardSdkCall("SetEMCCDGain", SetEMCCDGain(kDarknessTestGain));
                GuardSdkCall("SetExposureTime", SetExposureTime(1.0f));
                SleepMilliseconds(kSettleMs);
            } else {
                GuardSdkCall("SetExposureTime", SetExposureTime(5.0f));
            }
            difference = MeasureDarknessDifference();
            text << "1000x Gain 1s Light Dark Diff = " << difference << "\n";
            dark = withinThreshold(difference);
            // The gain goes back to 0 with time to settle, so the next acquisition does not start
            // at 1000.
            GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
            SleepMilliseconds(kSettleMs);
        }
    }
    Log(text.str());
    GuardSdkCall("SetNumberAccumulations", SetNumberAccumulations(giNumberAccumulations));
    GuardSdkCall("SetNumberKinetics", SetNumberKinetics(1));
    GuardSdkCall("SetExposureTime", SetExposureTime(0.0f));
    return dark;
}

// Only ever sets mbHasLEDs, never clears it. While the flag is still false, the darkness test
// below includes its most sensitive stage.
void TEMCalibrate::DetectLEDs() {
    if (IsMstrx2Camera()) {
        mbHasLEDs = true;
        Log("\nLEDs detected in Camera\n");
        return;
    }
    // The brightness is raised only if the DAC was accepted; if either call fails, no test is made
    // and the LEDs are just switched off.
    if (mLEDControl.SetDAC(kLEDDACFull) == 0 &&
        mLEDControl.SetBrightness(kLEDBrightnessFull) == 0) {
        // Light seen with the LEDs on is their light.
        if (!IsInDarkness()) {
            mbHasLEDs = true;
            Log("\nLEDs detected in Camera\n");
        }
        mLEDControl.SetBrightness(0);
    }
    mLEDControl.SetState(TLEDControl::kStateOff);
}
