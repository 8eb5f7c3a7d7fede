// The calibration engine with the state its tests set up in place of a step opened to them, its
// connection flag, the readers of what the engine learnt and measured (nothing but the tests reads
// those from outside), and a guard that detaches it at the end of a test whose camera the fixture
// shuts down.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/EMCalibrate.h"
#include "engine/EMProfile.h"

namespace engine_test {

class TEngineProbe : public TEMCalibrate {
public:
    using TEMCalibrate::TEMCalibrate;

    // The connection flag: whether the engine's end switches the cooler off and shuts the camera
    // down, and whether SwitchLEDsOff reaches the camera.
    bool IsConnected() const { return mbConnected; }
    void SetConnected(bool connected) { mbConnected = connected; }
    // Leaves the camera to the fixture, which shuts it down.
    void Detach() { SetConnected(false); }

    // What the connection learnt of the camera and the set-up it chose (0 or empty until then),
    // and what the steps leave, which the tests read and the engine's own steps use as members.
    int32_t GetModelIndex() const { return miModelIndex; }
    // Identity texts of at most 18 characters.
    const std::string& GetHeadModelText() const { return msHeadModel; }
    const std::string& GetDeviceText() const { return msDevice; }
    const std::string& GetMasterFile() const { return msMasterFile; }
    // What IsChannel1LCamera last found.
    bool IsChannel1L() const { return mbChannel1L; }
    // Per AD channel, the EM-amplifier horizontal shift speeds (MHz).
    const THSSpeedTable& GetHSSpeeds() const { return mHSSpeeds; }
    // The coefficient slots' speeds (MHz, ascending) and the AD channel each came from.
    const std::vector<float>& GetSlotHSSpeeds() const { return mSlotHSSpeeds; }
    const std::vector<int32_t>& GetSlotADChannels() const { return mSlotADChannels; }
    // The AD channel and the vertical shift speed (index and microseconds) in use, and the
    // number of pre-amp gains.
    int32_t GetADChannel() const { return miADChannel; }
    int32_t GetVSSpeedIndex() const { return miVSSpeed; }
    float GetVSSpeedMicroseconds() const { return mfVSSpeed; }
    int32_t GetPreAmpGainCount() const { return miNumberPreAmpGains; }
    // The binned image the measurements read.
    int32_t GetImageWidth() const { return miImageWidth; }
    int32_t GetImageHeight() const { return miImageHeight; }
    int32_t GetImagePixels() const { return miImagePixels; }
    // The calibration LEDs as last written.
    const TLEDControl& GetLEDControl() const { return mLEDControl; }
    // The measured profiles: at the fit temperature, at the shift temperature, of the linear
    // check.
    const TEMProfileList& GetFitProfiles() const { return mFitProfiles; }
    const TEMProfileList& GetShiftProfiles() const { return mShiftProfiles; }
    const TEMProfileList& GetLinearProfiles() const { return mLinearProfiles; }
    // The coefficient record's count of writes by the calibration.
    uint8_t GetBrixelWrites() const { return miBrixelWrites; }

    // The step frame, the guarded call and the window mean, for the tests of what they decide.
    using TEMCalibrate::GuardSdkCall;
    using TEMCalibrate::RunStep;
    using TEMCalibrate::WindowMean;
    // The point walk's last point, which it judges the next by.
    using TEMCalibrate::mPreviousPoint;

    // State a test sets up in place of the step that fills it: measured and fitted profiles, the
    // frame and windows read, the LEDs and amplifier restore values a run leaves, and the figures
    // a step's rule or a point's bookkeeping is tested at.
    using TEMCalibrate::mAmpRestoreValues;
    using TEMCalibrate::mbHasLEDs;
    using TEMCalibrate::mCapabilities;
    using TEMCalibrate::mFitProfiles;
    using TEMCalibrate::mfKineticCycleTime;
    using TEMCalibrate::mfSaturationLevel;
    using TEMCalibrate::mfZeroGainLevel;
    using TEMCalibrate::mHSSpeeds;
    using TEMCalibrate::miDetectorWidth;
    using TEMCalibrate::miFramesPerProfile;
    using TEMCalibrate::miHBin;
    using TEMCalibrate::miHSSpeed;
    using TEMCalibrate::mImageBuffer;
    using TEMCalibrate::miNumberVSSpeeds;
    using TEMCalibrate::miPointsMeasured;
    using TEMCalibrate::miPreAmpGain;
    using TEMCalibrate::miRequiredBaseSignal;
    using TEMCalibrate::miTotalHSSpeeds;
    using TEMCalibrate::miVSDacChannel;
    using TEMCalibrate::miVSDacLevel;
    using TEMCalibrate::miVSDacMax;
    using TEMCalibrate::miWindowB;
    using TEMCalibrate::mLEDControl;
    using TEMCalibrate::mLinearProfiles;
    using TEMCalibrate::mShiftProfiles;
    using TEMCalibrate::msMasterFile;
};

// Detaches the engine as the scope ends (declared after it, it ends first): the fixture, not the
// engine, shuts the camera down, on every way out of the test.
class TDetachOnExit {
public:
    explicit TDetachOnExit(TEngineProbe& engine) : mEngine(engine) {}
    ~TDetachOnExit() { mEngine.Detach(); }
    TDetachOnExit(const TDetachOnExit&) = delete;
    TDetachOnExit& operator=(const TDetachOnExit&) = delete;

private:
    TEngineProbe& mEngine;
};

// Gives `engine` a fitted profile for each coefficient slot of an EM speed, as a run's
// measurement leaves them for the coefficient write: `fitOf(slot)` is the slot's fit.
template <class FitOf>
void AddFittedProfiles(TEngineProbe& engine, FitOf fitOf) {
    const std::vector<float>& speeds = engine.GetSlotHSSpeeds();
    for (int32_t slot = 0; slot < static_cast<int32_t>(speeds.size()); ++slot) {
        if (!engine.IsCoefficientSlotUsed(slot)) {
            continue;
        }
        const auto k = static_cast<std::size_t>(slot);
        auto profile = std::make_unique<TEMProfile>(1, engine.GetSlotADChannels()[k], -65, 0,
                                                    speeds[k], 0, 1.0f);
        profile->SetExpFit(fitOf(slot));
        engine.mFitProfiles.push_back(std::move(profile));
    }
}

}  // namespace engine_test
