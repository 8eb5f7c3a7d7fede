// The calibration engine with its members and inner operations opened to the tests, and a guard
// that detaches it at the end of a test whose camera the fixture shuts down.
#pragma once

#include "engine/EMCalibrate.h"

namespace engine_test {

class TEngineProbe : public TEMCalibrate {
public:
    using TEMCalibrate::TEMCalibrate;

    // Only for the tests of what the connection flag itself decides; others detach.
    using TEMCalibrate::GuardSdkCall;
    using TEMCalibrate::mAmpRestoreValues;
    using TEMCalibrate::mbChannel1L;
    using TEMCalibrate::mbConnected;
    using TEMCalibrate::mbHasLEDs;
    using TEMCalibrate::mbVerification;
    using TEMCalibrate::mCapabilities;
    using TEMCalibrate::mEEPROMData;
    using TEMCalibrate::mfDarknessThreshold;
    using TEMCalibrate::mFitProfiles;
    using TEMCalibrate::mfKineticCycleTime;
    using TEMCalibrate::mfSaturationLevel;
    using TEMCalibrate::mfVSSpeed;
    using TEMCalibrate::mfZeroGainLevel;
    using TEMCalibrate::mHSSpeeds;
    using TEMCalibrate::miADChannel;
    using TEMCalibrate::miBrixelWrites;
    using TEMCalibrate::miDetectorHeight;
    using TEMCalibrate::miDetectorWidth;
    using TEMCalibrate::miFramesPerProfile;
    using TEMCalibrate::miHBin;
    using TEMCalibrate::miHSSpeed;
    using TEMCalibrate::miImageHeight;
    using TEMCalibrate::miImageLastColumn;
    using TEMCalibrate::miImageLastRow;
    using TEMCalibrate::miImagePixels;
    using TEMCalibrate::miImageWidth;
    using TEMCalibrate::mImageBuffer;
    using TEMCalibrate::miModelIndex;
    using TEMCalibrate::miNumberADChannels;
    using TEMCalibrate::miNumberPreAmpGains;
    using TEMCalibrate::miNumberVSSpeeds;
    using TEMCalibrate::miPointsMeasured;
    using TEMCalibrate::miPreAmpGain;
    using TEMCalibrate::miRequiredBaseSignal;
    using TEMCalibrate::miSDKCoefficients;
    using TEMCalibrate::miSerialNumber;
    using TEMCalibrate::miShiftTemperature;
    using TEMCalibrate::miTimeLeftMs;
    using TEMCalibrate::miTotalHSSpeeds;
    using TEMCalibrate::miVBin;
    using TEMCalibrate::miVSDacAddress;
    using TEMCalibrate::miVSDacChannel;
    using TEMCalibrate::miVSDacLevel;
    using TEMCalibrate::miVSDacMax;
    using TEMCalibrate::miVSDacMin;
    using TEMCalibrate::miVSSpeed;
    using TEMCalibrate::miWindowA;
    using TEMCalibrate::miWindowB;
    using TEMCalibrate::mLEDControl;
    using TEMCalibrate::mLinearProfiles;
    using TEMCalibrate::mPreviousPoint;
    using TEMCalibrate::msDevice;
    using TEMCalibrate::msHeadModel;
    using TEMCalibrate::mShiftProfiles;
    using TEMCalibrate::mSlotADChannels;
    using TEMCalibrate::mSlotHSSpeeds;
    using TEMCalibrate::msMasterFile;
    using TEMCalibrate::ReadFitTemperature;
    using TEMCalibrate::RunStep;
    using TEMCalibrate::WindowMean;
};

// Detaches the engine as the scope ends (declared after it, it ends first): the fixture, not the
// engine, shuts the camera down, on every way out of the test.
class TDetachOnExit {
public:
    explicit TDetachOnExit(TEMCalibrate& engine) : mEngine(engine) {}
    ~TDetachOnExit() { mEngine.Detach(); }
    TDetachOnExit(const TDetachOnExit&) = delete;
    TDetachOnExit& operator=(const TDetachOnExit&) = delete;

private:
    TEMCalibrate& mEngine;
};

}  // namespace engine_test
