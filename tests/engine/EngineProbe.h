// The calibration engine with its members and inner operations opened to the tests, and a guard
// that detaches it at the end of a test whose camera the fixture shuts down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/EMCalibrate.h"
#include "engine/EMProfile.h"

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

// Gives `engine` a fitted profile for each coefficient slot of an EM speed, as a run's
// measurement leaves them for the coefficient write: `fitOf(slot)` is the slot's fit.
template <class FitOf>
void AddFittedProfiles(TEngineProbe& engine, FitOf fitOf) {
    for (int32_t slot = 0; slot < static_cast<int32_t>(engine.mSlotHSSpeeds.size()); ++slot) {
        if (!engine.IsCoefficientSlotUsed(slot)) {
            continue;
        }
        const auto k = static_cast<std::size_t>(slot);
        auto profile = std::make_unique<TEMProfile>(1, engine.mSlotADChannels[k], -65, 0,
                                                    engine.mSlotHSSpeeds[k], 0, 1.0f);
        profile->SetExpFit(fitOf(slot));
        engine.mFitProfiles.push_back(std::move(profile));
    }
}

}  // namespace engine_test
