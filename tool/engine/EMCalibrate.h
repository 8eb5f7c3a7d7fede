// TEMCalibrate: the EM gain calibration engine, one per connected camera. It holds what the
// calibration learns of the camera, the measured profile lists, the run state with its stop
// request, the guarded SDK call and the frame that every calibration step runs in.
#pragma once

#include "api/orvelsdk.h"
#include "engine/BrixelEEPROMData.h"
#include "engine/CoefficientCalculation.h"
#include "engine/EMProfile.h"
#include "engine/LEDControl.h"
#include "engine/ProfileStepRules.h"
#include "engine/RunState.h"

#include <array>
#include <atomic>
#include <cmath>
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
    int32_t GetSerialNumber() const { return miSerialNumber; }
    int32_t GetShiftTemperature() const { return miShiftTemperature; }
    bool HasLEDs() const { return mbHasLEDs; }

    // Connection (on the caller's thread, the front end's GUI thread). Connect makes camera
    // `cameraIndex` current, initialises it from "./" unless `skipInitialise`, and checks it:
    // 0 when it can be calibrated, else the check's result (run state 0). Throws 10009 (a failed
    // SDK call), 51 (Initialize failed) and 10001 (a camera that cannot be calibrated).
    int Connect(int32_t cameraIndex, bool skipInitialise);
    // The camera check and base set-up; -1 without an SDK call unless the engine is idle.
    int CheckCameraAndSetUp();
    // The thresholds of the camera type (and the 1L variant), logged.
    void SetConstants();
    // Reads the camera's identity, speed tables, report, fit temperature and 1L flag (only when
    // idle, else -1) and applies the base acquisition settings.
    int ReadCameraAndSetDefaults();
    // Whether coefficient slot `slot` holds an EM-amplifier speed of any AD channel; false for a
    // slot outside the slot table or the record's 16 slots.
    bool IsCoefficientSlotUsed(int32_t slot) const;
    int BuildHSSpeedTables();
    static bool IsHSSpeed10MHz(float speed) { return speed == 10.0f; }
    int SelectVSSpeed();
    // The camera report: brief (serial, model, size, speeds) or the long form of the read-out.
    int ReportCamera(std::ostream& stream, bool brief);
    void ReadFitTemperature();
    bool IsChannel1LCamera();

    // Acquisition area and set-up.
    void SetAcquisitionArea();
    void SetLEDAcquisitionArea();
    int SetUpProfileAcquisition();
    int SetRegisterSizeAndDummyPixels();
    void DetectLEDs();
    // True when every measurement of the darkness test stayed within the darkness threshold.
    bool IsInDarkness();

    // Writes `value` to the vertical-shift-voltage DAC at `address` on the head's own I2C bus
    // (kept to the DAC's range); the external bus is switched back on whatever happens.
    void WriteVSDAC(uint8_t channel, int32_t value, int32_t address);
    void SetLEDExposureTime();
    // Blocks until the acquisition has ended; throws 10009 naming GetStatus when the status
    // cannot be read or the acquisition outlasts 10 minutes of SDK time.
    void WaitWhileAcquiring();
    // Reads the last acquisition; mean of window A minus mean of window B, and both means.
    float MeasureWindowMeans(float& meanA, float& meanB, bool& saturated);
    float MeasureWindowDifference(float& meanA, float& meanB);
    float GetMeanDifference();
    // Writes "test.bmp" and tells the image sink when the frame is not uniform.
    void SaveDebugImage();
    // Asks for EM gain 1, 2, ... until the camera reports back the setting; 0 with `gain` that
    // setting, after the switch-on wait. Throws 10008 (run state 2) or 10009.
    int FindEMGainSwitchOn(int32_t& gain);

    // LED set-up (cameras with calibration LEDs).
    // The LED DAC for 450 counts, then the brightness for 350, until the zero EM gain level
    // settles near 350: 0 done (settled or not), -1 stopped. Throws 10011 (run state 2) when a
    // search gives up or the level cannot give a true gain.
    int SetUpLEDBaseSignal();
    // Each: 0 target reached, -1 stopped, -2 gave up (cut-backs at the upper end or pass limit).
    int SetLEDVoltage();
    int SetLEDPulseWidth();

    // Profile point measurement.
    // Walks `firstDAC` to `lastDAC` into `profile`, adapting `step`; `pointCount` numbers the
    // log lines. Mode 0 gain profile, 1 linear check. 0 walked to the end, -1 ended early.
    // Throws 10009, 10006 (linear check failed with the abort flag set).
    int MeasureProfilePoints(TEMProfile& profile, int32_t firstDAC, int32_t lastDAC, int32_t step,
                             int32_t settleMs, int32_t& pointCount, int32_t mode);

    // EM gain profile measurement.
    // The header, the gain 0 and switch-on points, the mid-way stabilisation and the two ranges
    // of the schedule (verification 1: requested gains in the linear mode), then gain 0 again.
    // 0 measured or ended early, -1 stopped. Throws 10004, 10009 and the points' codes.
    int MeasureProfile(TEMProfile& profile, int32_t targetTemperature, int32_t verification);

    // Pairs the fit-temperature profiles with their shift-temperature partners (and fits across
    // profiles when the cross-profile switch is on). 0 when every profile was paired, else -1;
    // fit exceptions pass through. Leaves the run state as it is, but for the fit's failures.
    int CalculateCoefficients();
    // The cross-profile fit over the engine's profiles and speed tables.
    int FitAcrossProfiles();

    // Temperature stabilisation and the time-left budget.
    // Cools to `target` and waits until it is stable: 0 stable, -1 stopped (or not running),
    // -2 not stable within 900 s of SDK time. Throws 10009 from its guarded calls.
    int StabiliseTemperature(int32_t target);
    // A measuring step's first wait: StabiliseTemperature, then sub-progress 100 and main
    // progress 10; giving up ends the step (run state idle, TOrvelException 10004).
    // 0 stable, -1 stopped.
    int StabiliseForStep(int32_t target);
    int EstimateStabilisationTime(int32_t target);
    int AddTimeLeft(uint32_t ms);
    // Takes `ms` off the budget, never below 0.
    int ConsumeTimeLeft(uint32_t ms);
    int EstimateTimeLeft(int32_t profilesDone, bool linear);
    // The wait in ms after an EM gain change, for the first point of a profile or a later one.
    int32_t GetSettleTime(bool firstPoint) const;
    uint32_t GetTimeLeftMs() const { return miTimeLeftMs; }
    double GetCoolingRate() const { return mdCoolingRate; }
    int32_t GetFramesPerProfile() const { return miFramesPerProfile; }

    // Vertical shift voltage set-up (cameras without LEDs).
    // Searches the VS DAC level giving the required base signal: 0 within 2 %, -1 stopped,
    // -2 the step rule or the pass limit gave up.
    int SetVSVoltage();
    // One step of the search: moves the VS DAC level; 0 go on, -2 give up.
    int StepVSDAC(float meanDifference, int32_t& step, int32_t& limitHits,
                  int32_t& previousDirection, int32_t& direction);
    int32_t GetVSDacLevel() const { return miVSDacLevel; }
    int32_t GetVSDacChannel() const { return miVSDacChannel; }
    int32_t GetVSDacAddress() const { return miVSDacAddress; }
    int32_t GetVSDacMin() const { return miVSDacMin; }

    // Zero EM gain level.
    // Mean window difference at EM gain 0 over ten acquisitions: 0, or -1 when stopped.
    int MeasureZeroEMGainLevel();
    // VS search and zero level until settled: 0, or -1 when stopped; throws 10003 when the
    // search gives up or the level cannot give a true gain.
    int SetUpVSBaseSignal();
    float GetZeroGainLevel() const { return mfZeroGainLevel; }
    // A zero level that a true gain can be divided by: finite and above 0.
    static bool IsUsableZeroGainLevel(float level) { return std::isfinite(level) && level > 0.0f; }

    // Coefficient writing and SDK coefficient programming.
    // Fills the record from the fit-temperature profiles (slot k: the profile of slot k's AD
    // channel and speed) and writes it to the camera: 0, or -1 (a fit missing, write failed).
    int WriteCoefficients();
    // Loads the fit of the profile of `adChannel` at `hsSpeed` into the SDK's EM gain law after
    // saving the SDK's own: 0 when accepted, -1 otherwise. Throws 10007 and 10009.
    int ProgramSDKCoefficients(int32_t adChannel, float hsSpeed, bool useCubicFit);
    // Writes the saved coefficients back (five words, else four); the SDK's result.
    unsigned int RestoreSDKCoefficients(bool fiveWords);

    // Linear check of the stored calibration, gain range and temperature variance.
    // The front end's linear check at `temperature`: every EM speed of every AD channel measured
    // in the linear gain mode. 0 measured to the end, 1 stopped, -1 not running; the run state is
    // idle afterwards. Throws 10002, 10003, 10004, 10006, 10007, 10009 and 10011 (state as set).
    int LinearCheck(int32_t temperature, bool useCubicFit);
    // LinearCheck's step frame; `allSpeeds` false measures only the speeds equal to `speedMHz`.
    int RunLinearCheck(int32_t temperature, bool allSpeeds, float speedMHz, bool useCubicFit);
    // The linear profiles into mLinearProfiles (those whose measurement ran to its end): 0 done
    // or the stabilisation stopped, -1 stopped between speeds or not running.
    int MeasureLinearProfile(int32_t temperature, bool allSpeeds, float speedMHz, bool useCubicFit);
    // The signal level for the next profile (LEDs, else the VS voltage): 0, or -1 when stopped.
    int SetUpSignal();
    // The profiles at the fit temperature into mFitProfiles, each fitted: 0, 1 stopped, -1 not
    // running. Throws 10002, 10004, 10009, 10010 and what the measurement and fit throw.
    int MeasureGainRange();
    // The same at the shift temperature into mShiftProfiles, each giving its fit-temperature
    // partner a shift factor; 0 at once on an "mstrx2" camera.
    int MeasureTemperatureVariance();
    // The loop of both: a profile per EM speed of each AD channel at `temperature` appended to
    // `profiles`, with a verification profile after each when mbVerification is set. The last
    // profile's result, or -1 when not running or stopped between speeds.
    int MeasureGainProfiles(int32_t temperature, TEMProfileList& profiles);
    // The calibration LEDs off, the darkness test (10002, run state 2 when light falls on the
    // sensor) and its time taken off the budget.
    void CheckDarknessBeforeProfile();
    // Takes the signal set-up's nominal time off the budget and reports the time left.
    void ConsumeSignalSetUpTime();
    // Waits `ms` of SDK time, takes it off the budget and reports the time left.
    void WaitCountingTime(uint32_t ms);
    // Advanced EM gain on, the whole EM range, gain 0: the range needs the advanced switch
    // first, and the gain goes last so that it is taken on the new range.
    void UseFullEMRangeAtGainZero();
    // ProgramSDKCoefficients again while the SDK holds the coefficients the first call loaded:
    // the backup of the SDK's own coefficients is kept rather than replaced by those.
    int ProgramSDKCoefficientsAgain(int32_t adChannel, float hsSpeed, bool useCubicFit);
    // Progress to the sink, when there is one.
    void ReportMainProgress(int32_t profilesDone) const;
    void ReportSubProgress(uint32_t percent) const;
    void ReportTimeLeft() const;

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

    static constexpr uint32_t kCameraType21 = 21;
    uint32_t CameraType() const { return mCapabilities.CameraType; }
    // Reads one identity text (information item `item`), cut to 18 characters.
    std::string ReadIdentityText(uint32_t item);
    // The guarded GetHSSpeed of the report into the speed table.
    float ReadReportSpeed(int32_t channel, int32_t index);
    // The stored-coefficient report of the camera check.
    void ReportStoredCoefficients(std::ostream& stream) const;
    // The binned image sizes, area and buffer for the binning in use; throws 10001 when the
    // measurement windows do not lie inside a non-empty binned image.
    void SizeImageArea();
    void AllocateImageBuffer();
    void CheckMeasurementWindows() const;
    // Mean of the window's pixels in the frame buffer; `saturated` set when one is above the
    // saturation level.
    float WindowMean(const std::array<int32_t, 4>& window, bool& saturated) const;
    // Reads the last acquisition into the frame buffer and gives the window's mean, `saturated`
    // telling whether one of its pixels is above the saturation level.
    float MeasureRegionMean(const std::array<int32_t, 4>& window, bool& saturated);
    // One darkness measurement: the window difference per binned row.
    float MeasureDarknessDifference();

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
    // Identity texts of at most 18 characters.
    std::string msHeadModel;
    std::string msDevice;
    std::string msMasterFile;
    int32_t miEEPROMStructureVersion = 0;
    int32_t miNumberADChannels = 0;
    int32_t miADChannel = 0;
    // Per AD channel, the EM-amplifier horizontal shift speeds (MHz); its size is the number of
    // AD channels.
    THSSpeedTable mHSSpeeds;
    int32_t miNumberVSSpeeds = 0;
    // Coefficient-slot speed table: all horizontal shift speeds in ascending order, and the AD
    // channel each came from.
    std::vector<float> mSlotHSSpeeds;
    std::vector<int32_t> mSlotADChannels;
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
    CapabilitiesRecord mCapabilities{};
    // The SDK's defaults until the camera is read: right, left, top, bottom.
    std::array<int32_t, 4> miDummyPixels{8, 8, 0, 0};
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
    // The point walk's last point (mode 0) and the count trend it judges falling points by.
    TEMProfilePoint mPreviousPoint{};
    TProfileStepRules::TTrend mTrend;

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

    // Amplifier restore (cameras of the 1L variant) and the run's closing steps.
public:
    // The run's first step: for a 1L camera cools to the fit temperature and renews the
    // amplifier restore values. 0 (also for other cameras, which it leaves alone), 1 when a stop
    // was requested, -1 when the engine was neither idle nor running. Throws 10004 (run state 2)
    // when the temperature does not settle, and passes on what its operations throw.
    int ReconfigureAmpRestore();
    // Mode 1, the measurement set-up, the DAC searches, mode 3, then the set-up the profiles are
    // measured in. Throws 10009 (run state 0) and what the set-up throws.
    void ConfigureAmpRestore();
    // Searches and stores the DAC of every EM speed above 9 MHz at the three gain points. Throws
    // 10009 (run state 0), and 10003 (run state 2) when a search gives up or the centre window
    // does not fit the image.
    void SetUpAmpRestoreValues();
    // The DAC from `start` at which the centre level is within 50 counts of `target`, or -1
    // when the trial limit is reached first; `level` gets the last level measured.
    int32_t FindAmpRestoreDac(int32_t target, int32_t start, float& level);
    // The mean of the centre window of a new frame; `saturated` tells whether a pixel in it
    // lies above the saturation level.
    float MeasureCentreSignal(bool& saturated);

    // Register access: the DAC on the head's own bus, the EEPROM one byte at a time, the mode
    // block. Each switches the external bus back on, and each EEPROM write sends its closing
    // frame, on every path.
    void WriteAmpRestoreDac(int32_t value);
    void WriteAmpRestoreMode(uint8_t mode);
    // True when the word read back equals `value`.
    bool WriteAmpRestoreValue(int32_t slot, int32_t tableOffset, int32_t value);
    void WriteEepromWord(int32_t address, int32_t value);
    uint32_t ReadEepromWord(int32_t address);
    // Never throw; a failed read gives 0.
    void WriteEepromByte(int32_t address, uint8_t value);
    uint8_t ReadEepromByte(int32_t address);

    // LEDs off when connected to a camera with LEDs; writes only what changes. Never throws;
    // returns 0.
    int SwitchLEDsOff();
    // Writes back and forgets the saved amplifier restore values (none are saved in a run);
    // returns 0.
    int RestoreOriginalAmpRestoreValues();

protected:
    // Runs `writes` with the head's own bus and its EEPROM opened (pre-write frame), closing the
    // EEPROM (post-write frame) and switching the external bus back on whatever happens.
    template <class Writes>
    void WithHeadEepromOpen(Writes&& writes);
    // The highest pre-amp gain index of AD channel 0's EM amplifier at speed 0 (0 when none).
    int32_t HighestPreAmpGainIndex();
    // The text of pre-amp gain 1, empty when the SDK gives none.
    std::string PreAmpGainText();
    // The vendor-request value of the mode block's first byte.
    uint32_t AmpRestoreModeBlockStart();
};
