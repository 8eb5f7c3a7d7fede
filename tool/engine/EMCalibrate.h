// TEMCalibrate: the EM gain calibration engine, one per connected camera. It holds what the
// calibration learns of the camera, the measured profile lists, the run state with its stop
// request, the guarded SDK call and the frame that every calibration step runs in.
#pragma once

#include "engine/BrixelEEPROMData.h"
#include "engine/CoefficientCalculation.h"
#include "engine/EMProfile.h"
#include "engine/LEDControl.h"
#include "engine/RunState.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

class IImageSink;
class TDualProgress;
class TLogger;

// The EM fit temperature in degrees Celsius, one value for the process: 50 until a connection
// reads the camera's.
extern std::atomic<int32_t> giFitTemperature;

// Accumulations per measurement and the saturation levels and darkness thresholds derived from it.
inline constexpr int32_t giNumberAccumulations = 10;
inline constexpr float gfSaturationLevelOther = giNumberAccumulations * 14745.6f;
inline constexpr float gfSaturationLevelType21 = giNumberAccumulations * 50000.0f;
inline constexpr std::array<float, 2> gfDarknessThresholds = {100.0f, 300.0f};

class TEMCalibrate {
public:
    // All three may be null (then nothing is logged, reported or told). Not owned; they must
    // outlive the engine. The engine starts created, not connected (run state 1).
    TEMCalibrate(TLogger* logger, IImageSink* imageSink, TDualProgress* progress);
    virtual ~TEMCalibrate();
    TEMCalibrate(const TEMCalibrate&) = delete;
    TEMCalibrate& operator=(const TEMCalibrate&) = delete;

    // Stores the run state under the engine lock; returns 0.
    int SetState(int32_t state) { return mRunState.SetState(state); }
    // Asks a running step to stop (running becomes stop-requested); returns 0.
    int Stop() { return mRunState.Stop(); }
    bool IsStopping() const { return mRunState.IsStopping(); }
    bool IsRunning() const { return mRunState.IsRunning(); }
    int32_t GetState() const { return mRunState.GetState(); }

    // Destroys every profile of the three lists and empties them; returns 0.
    int ClearProfiles();

    int32_t GetFitTemperature() const { return giFitTemperature.load(); }
    void SetAbortOnLinearCheck(bool abort) { mbAbortOnPointFailure = abort; }
    void SetVerifyProfiles(bool verify) { mbVerification = verify; }
    // The camera's master file name contains "mstrx2".
    bool IsMstrx2Camera() const;

    // Pairs the fit-temperature profiles with their shift-temperature partners (and fits across
    // profiles when the cross-profile switch is on). 0 when every profile was paired, else -1;
    // fit exceptions pass through. Leaves the run state as it is, but for the fit's failures.
    int CalculateCoefficients();
    // The cross-profile fit over the engine's profiles and speed tables.
    int FitAcrossProfiles();

    // The calibration report.
    friend std::ostream& operator<<(std::ostream& stream, const TEMCalibrate& engine);

protected:
    // Checks the result of an SDK function: anything but success sets run state 0 and throws
    // TOrvelException 10009 "Error interfacing with Driver - <function> - <result>".
    void GuardSdkCall(const char* functionName, unsigned int result);

    // Runs `work` as a calibration step: idle becomes running at the start; the result becomes
    // 1 when a stop was requested; the state is idle at the end. An exception leaves the state
    // as the failure set it.
    template <class Work>
    int RunStep(Work&& work) {
        mRunState.BeginStep();
        int result = work();
        if (mRunState.IsStopping()) {
            result = 1;
        }
        mRunState.SetState(TRunState::kIdle);
        return result;
    }

    void Log(const std::string& text) const;

    TCoefficientCalculation MakeCoefficientCalculation();

    // What the camera check and read-out learn of the camera (0 or empty until then).
    float mfSaturationLevel = 0.0f;
    float mfDarknessThreshold = 0.0f;
    int32_t miRequiredBaseSignal = 0;
    int32_t miVSDacAddress = 0;
    int32_t miVSDacMax = 0;
    int32_t miVSDacMin = 0;
    int32_t miSerialNumber = 0;
    int32_t miDetectorWidth = 0;
    int32_t miDetectorHeight = 0;
    int32_t miModelIndex = 0;
    std::string msHeadModel;
    std::string msDevice;
    std::string msMasterFile;
    int32_t miEEPROMStructureVersion = 0;
    int32_t miADChannel = 0;
    // Per AD channel, the EM-amplifier horizontal shift speeds (MHz); its size is the number of
    // AD channels.
    THSSpeedTable mHSSpeeds;
    int32_t miNumberVSSpeeds = 0;
    // Coefficient-slot speed table: all horizontal shift speeds in ascending order.
    std::vector<float> mSlotHSSpeeds;
    int32_t miTotalHSSpeeds = 0;
    int32_t miHSSpeed = 0;
    int32_t miVSSpeed = 0;
    float mfVSSpeed = 0.0f;
    float mfKineticCycleTime = 0.0f;
    uint8_t miBrixelWrites = 0;
    int32_t miNumberPreAmpGains = 0;
    int32_t miPreAmpGain = 0;
    int32_t miVSDacLevel = 0;
    int32_t miVSDacChannel = 0;
    std::array<int32_t, 13> mCapabilities{};
    std::array<int32_t, 4> miDummyPixels{};
    int32_t miRegisterSize = 0;
    std::array<int32_t, 4> miWindowA{};
    std::array<int32_t, 4> miWindowB{};
    int32_t miImageWidth = 0;
    int32_t miImageHeight = 0;
    int32_t miHBin = 0;
    int32_t miVBin = 0;
    int32_t miImageLastColumn = 0;
    int32_t miImageLastRow = 0;
    int32_t miShiftTemperature = 0;
    int32_t miImagePixels = 0;
    std::vector<int32_t> mImageBuffer;
    double mdPointValueA = 0.0;
    double mdPointValueB = 0.0;
    std::array<double, 4> mPreviousPoint{};
    int32_t miNonIncreasingPoints = 0;

    TRunState mRunState;
    TLogger* mpLogger;
    IImageSink* mpImageSink;
    TDualProgress* mpProgress;

    int32_t miPointsMeasured = 0;
    int32_t miFramesPerProfile = 0;
    uint32_t miTimeLeftMs = 0;
    uint32_t miStabilisationTimeMs = 0;
    double mdCoolingRate = 0.2;
    std::array<uint32_t, 5> miSDKCoefficients{};
    float mfZeroGainLevel = 0.0f;
    // The calibration record as read from the camera, and the one filled to be written.
    TBrixelEEPROMData mEEPROMData;
    TBrixelEEPROMData mEEPROMDataToWrite;
    bool mbConnected = false;
    bool mbAbortOnPointFailure = false;
    bool mbVerification = false;
    // Refits one model across the profiles of each speed; nothing turns it on.
    bool mbCrossProfileFit = false;
    TEMProfileList mFitProfiles;
    TEMProfileList mShiftProfiles;
    TEMProfileList mLinearProfiles;
    TLEDControl mLEDControl;
    bool mbHasLEDs = false;
    bool mbChannel1L = false;
    // Saved amplifier-restore values: speed slot -> table offset -> value.
    std::map<int32_t, std::map<int32_t, int32_t>> mAmpRestoreValues;
};
