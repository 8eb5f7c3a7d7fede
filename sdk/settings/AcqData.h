// The acquisition settings record of one camera slot: how the next acquisition is to be taken,
// together with the head properties that the head configuration and the detector.ini reader
// store in it. A plain record with public fields that the SDK's parts read and write directly
// under the global SDK lock; it owns its texts, regions and strategy objects.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/CCDVoltageAdjust.h"
#include "settings/ChannelRecord.h"
#include "settings/ConvertPort.h"
#include "settings/CountConvert.h"
#include "settings/CropMode.h"
#include "settings/DDGLiteSettings.h"
#include "settings/DDGSettings.h"
#include "settings/InversionDelay.h"
#include "settings/NoiseFilter.h"
#include "settings/PhotonCounting.h"
#include "settings/PortMode.h"
#include "settings/PreAmpGainTable.h"
#include "settings/SensorPort.h"
#include "settings/ShutterSettings.h"
#include "settings/TemperatureRateControl.h"
#include "settings/TrackArea.h"
#include "settings/USBQuellDDGSettings.h"

// Levels the head controller writes into the photon-counting registers.
struct TPhotonCountingLevels {
    int32_t mControl = 0;
    int32_t mDivision = 0;
    int32_t mFirstThreshold = 0;
    int32_t mSecondThreshold = 65535;
    int32_t mSpare = 0;
};

// Times and counts as the user asked for them (seconds).
struct TUserTimes {
    float Exposure = 0.0f;
    float Delay = 0.0f;
    float Accumulation = 0.0f;
    float KineticCycle = 0.0f;
    int32_t Buflen = 49;
    char Buffer[50] = {};
    float FKExposure = 0.0f;
    int32_t NumAccs = 1;
    int32_t NumKins = 1;
    int32_t NumVirtualSeries = 0;
    int32_t RTExposure = 1;
};

struct TRandomTracks {
    int32_t noTracks = 0;
    std::vector<TTrackArea> Tracks;
};

struct TRealCCD {
    int32_t x = 0;
    int32_t y = 0;
};

// Spooling configuration, copied into the acquisition memory's configuration (TAcqMemConfig) at
// each acquisition preparation.
struct TAcqMemSpoolSettings {
    int32_t Compression = 1;
    int32_t MultiImageFiles = 1;
    int32_t MultiImageFileSize = 31457280;
    int32_t MultiImageFilesPerDirectory = 10;
};

// Track series of read mode 6.
struct TReadMode6Tracks {
    int32_t mTrackCount = 1;
    int32_t mTrackHeight = 1;
    int32_t mVerticalBinning = 1;
    int32_t mGap = 2;
    int32_t mOffset = 0;
    int32_t mStep = 1;
    int32_t mLeftColumn = 1;
    int32_t mRightColumn = 0;  // the detector width, set by the record's constructor
    int32_t mHorizontalBinning = 1;
    int32_t mNumberOfSteps = 1;
};

// Readout-scheme values the program builder tests beside the fields above.
struct TReadoutSchemeValues {
    int32_t mOverlap = 0;             // above 0: overlapped readout, its number in the code
    int32_t mDVariant = 0;            // 1 selects the D image variant
    int32_t mPInhibit = 0;            // non-zero keeps the "P" readout off
    uint8_t mbHeadReset = 0;          // set while the head controller rewrites the settings
    int32_t mAccumulationSource = 0;  // 6: the second accumulation count applies
    int32_t mSecondAccumulations = 1;
    int32_t mSeriesValue = 0;    // added to the counted series lengths
    int32_t mSeriesDivisor = 1;  // track-series lengths are divided by it
    int32_t mOutputCount = 0;
    uint8_t mbExposureByDifference = 0;
    uint8_t mbRegisterBlock = 0;
    int32_t mSEHPVN = 0;
    uint8_t mbBit4Option = 0;
    uint8_t mOptionBytes[2] = {};
    int32_t mETFAST = 0;  // 0 or 1
    uint8_t mbRandomTrackD = 0;
    int32_t mFKSubMode = 0;
    int32_t mFKModeValue = -1;
    int32_t mShiftValue = 0;
    int32_t mSwapValue = 0;
};

// Owns an object of one settings record: a copy of the record starts without it, as the object
// keeps state of its own record's acquisition (or points into the record).
template <class T>
class TRecordOwned : public std::unique_ptr<T> {
public:
    using std::unique_ptr<T>::unique_ptr;
    using std::unique_ptr<T>::operator=;
    TRecordOwned() = default;
    TRecordOwned(TRecordOwned&&) noexcept = default;
    TRecordOwned& operator=(TRecordOwned&&) noexcept = default;
    TRecordOwned(const TRecordOwned& /*other*/) noexcept : std::unique_ptr<T>() {}
    TRecordOwned& operator=(const TRecordOwned&) = delete;
    ~TRecordOwned() = default;
};

// Field names follow the settings dump and the detector.ini keys. Fields named mSpare... have no
// use yet; they keep their documented defaults so that later readers find them in place.
class TAcqData {
public:
    static constexpr int kChannels = 4;
    static constexpr int kMaxCombinedSpeeds = 64;
    static constexpr int kIniFileNameSize = 260;
    static constexpr int kDDGOutputs = 3;

    TAcqData();
    ~TAcqData();

    // The record owns its strategy objects and regions; it is copied only by CopyValues.
    TAcqData& operator=(const TAcqData&) = delete;
    // A copy of every setting, without the strategy objects, the voltage adjuster and the port
    // converter: what a calculation may change freely while this record stays as it is.
    std::unique_ptr<TAcqData> CopyValues() const;

    // Copies the path of the camera's detector.ini into mIniFileName. A path longer than the
    // field's 259 characters is cut (and terminated); the result tells whether it fit whole.
    bool SetIniFileName(std::string_view path);

    // The strategy objects the record owns. Each setter replaces (and frees) the object held
    // before and returns true when the record now holds none, so the caller learns that it
    // stored nothing usable.
    TCountConvert* GetCountConvert() const { return mCountConvert.get(); }
    bool SetCountConvert(std::unique_ptr<TCountConvert> countConvert);
    TPhotonCounting* GetPhotonCounting() const { return mPhotonCounting.get(); }
    bool SetPhotonCounting(std::unique_ptr<TPhotonCounting> photonCounting);
    TNoiseFilter* GetNoiseFilter() const { return mNoiseFilter.get(); }
    bool SetNoiseFilter(std::unique_ptr<TNoiseFilter> noiseFilter);

    // True when the head model name (szHead) contains `part`.
    bool HeadNameContains(std::string_view part) const;

    // --- Speed lists and speed checks ---
    // Amplifier kinds that choose the channels' speed and gain tables.
    static constexpr int32_t kEMAmplifier = 0;
    static constexpr int32_t kConventionalAmplifier = 1;
    static constexpr int32_t kOvidaFirstAmplifier = 2;
    static constexpr int32_t kOvidaSecondAmplifier = 3;
    // Positions of the sorted combined list that carry a keep flag (mbHSSpeedEnabled); later
    // positions are always kept.
    static constexpr int kHSSpeedKeepFlags = 16;

    // Rebuilds readout_speed, readout_channel and number_readout_speeds from the first
    // mNumChannels channel records: each speed once, owned by the channel of the highest bit
    // depth (the earlier one on a tie) and removed from the others, sorted ascending, without
    // the positions whose keep flag is 0. Then brings readout_index into the list (-1 when the
    // list is empty) and sets data_h_shift_speed (1e-6 / selected speed, only for a positive
    // speed) and dummy_h_shift_speed to the same value.
    void BuildUniqueSpeedList();
    // The first of the channel's mNumSpeeds speeds equal to `speed`, or -1.
    static int32_t IndexOfSpeed(const TChannelRecord& channel, float speed);
    // Removes position `position` from each of the channel's three parallel speed lists that
    // holds it: the later entries of that list move down, its freed last place becomes 0 and
    // its count drops by one. A position outside a list leaves that list alone.
    static void RemoveSpeedAt(TChannelRecord& channel, int32_t position);
    // kEMAmplifier ... kOvidaSecondAmplifier for the output amplifier `amplifier`.
    int32_t GetAmplifierType(int32_t amplifier) const;
    // True when speed `index` of AD channel `channel` may be used with `amplifier`: within the
    // amplifier's speed limit and, on a Vexa Ultra head, in the allowed list of its kind.
    // False for a channel or index outside the record's lists.
    bool IsHSSpeedAllowed(int32_t channel, int32_t amplifier, int32_t index) const;
    // True when pre-amp gain `gainIndex` may be used with combined speed `speedIndex` of
    // `channel` and `amplifier`. Always true for heads outside the sequencer family; otherwise
    // decodes the channel's pattern-file speed code (which refills the allowed-speed lists) and
    // checks the channel's gain tables. False for any index outside the record's lists.
    bool IsPreAmpGainUsable(int32_t channel, int32_t amplifier, int32_t speedIndex,
                            int32_t gainIndex);
    int32_t GetPreAmpGainCount() const { return mNumPreAmpGains; }

    // --- Count conversion ---
    // True when count-conversion mode `countConvertMode` may be used (mode 0 always).
    bool CanUseCountConvertMode(bool cropAllowed, int32_t countConvertMode) const;
    // False in crop mode when crop is not allowed, else whether the baseline clamp is on.
    bool IsBaselineReadyForCountConvert(bool cropAllowed) const;
    // Lowest EM gain that count conversion works at: 20 on a Vexa Ultra head, else 10.
    int32_t GetCountConvertMinimumGain() const;

    // --- Frame-transfer predicates ---
    // Crop mode on a frame-transfer sensor in acquisition mode 6 or 7, read mode 0 or 4.
    bool IsCropFrameTransferMode() const;
    // Expert frame-transfer imaging without crop: Expert 1, frame-transfer sensor, trigger 0 or
    // 6, acquisition mode 6 or 7, read mode 4.
    bool IsExpertFrameTransferImage() const;

    // The AD channel of the current readout speed, kept inside the channel records (0 when the
    // speed index lies outside the list).
    int32_t GetReadoutChannel() const;

    // The SRN support level of the head's readout patterns (mSRNSupportLevel; 0: none).
    int32_t GetSRNSupport() const { return mSRNSupportLevel; }

    // --- Setters of the settings derivation ---
    // Whether the head runs the new head firmware (0 or 1); GetHeadNewFirmwareFlag reads it.
    void SetNewHeadFirmwareFlag(int32_t flag) { mHeadNewFirmware = flag; }
    void SetPerSpeedPreAmpGains(bool perSpeed) { mbPerSpeedPreAmpGains = perSpeed ? 1 : 0; }

    // --- Frames and delay-generator clamps ---
    // number_in_series in kinetic series (mode 3), FKTracks in fast kinetics (mode 4), else 1.
    int32_t GetNumberOfFrames() const;
    // The highest and lowest cumulative step of `steps` over the frames of the acquisition,
    // counting from 0 (so maximum >= 0 >= minimum), in picoseconds; one pass over the frames.
    void GetGateStepRange(const TDDGStepSequence& steps, int64_t& maximum, int64_t& minimum) const;
    // Keeps every output pulse of the delay-generator settings, enabled or not, valid for steps
    // as low as the given minima (picoseconds): delays not negative, not negative after the
    // lowest delay step where the output follows the gate steps, and at least 20 ns while an
    // integrate-on-chip train of more than one pulse runs; widths at least 2 ns, also after the
    // lowest width step where the output follows the steps. Sums saturate instead of wrapping.
    void ClampDDGOutputs(int64_t minimumDelayStep, int64_t minimumWidthStep);
    static constexpr int64_t kMinimumOutputWidth = 2000;       // ps
    static constexpr int64_t kMinimumPulseTrainDelay = 20000;  // ps

    // --- Automatic file naming ---
    // The file-name suffix of the switched-on parts (operator, computer name, head model, date,
    // time, increment), each after cSeparator, for the local time now (read once).
    std::string BuildAutoSaveSuffix() const;
    // The same for a given local time.
    std::string BuildAutoSaveSuffix(const std::tm& localTime) const;
    // Widest zero-padding of the increment that the suffix honours.
    static constexpr int32_t kMaxIncrementFieldWidth = 32;

    // --- Port converter ---
    // When the record holds no converter: snapshots the regions and port selection into
    // mConvertPortData and creates the converter of the port mode over it and the detector-size
    // fields, which then show one port's geometry. True when this call created one; false when
    // one existed already (nothing changes) or the converter refused the geometry (no areas,
    // not exactly one area for all or dual ports, more areas counted than held): the snapshot
    // is still taken and the geometry stays the whole sensor's. Never throws.
    bool CreatePortConverter();
    // Deletes the converter, if any, which restores the whole-sensor geometry.
    void ReleasePortConverter();
    // The converter, or null.
    IConvertPort* GetPortConverter() const { return mPortConverter.get(); }

    // --- Acquisition modes and counts ---
    uint8_t mode = 1;  // acquisition mode: 3 kinetic series, 4 fast kinetics
    uint8_t trigger_source = 0;
    uint8_t mbTriggerInvert = 0;  // bit 0: the external trigger acts on its negative edge
    uint8_t readout_mode = 4;     // 4 image
    int8_t MultiTrackMode = 1;    // -1 selects MeridexWidth x MeridexHeight
    uint8_t x_unit = 0;           // x-axis unit of saved images
    int16_t store_type = 0;       // data store type of saved images
    int32_t MeridexWidth = 100;
    int32_t MeridexHeight = 35;
    int32_t no_of_accumulations = 1;
    int32_t number_in_series = 1;
    int32_t mSavedNumberInSeries = 1;  // series length kept aside in acquisition modes 5 and 7
    int32_t mSpareCount1 = 0;
    uint8_t mSpareCountBytes[3] = {};
    uint8_t mbEMCCD = 0;           // a one-amplifier head's amplifier is the EM amplifier
    float mDDGRecordValue = 1.0f;  // copied into saved images' delay-generator record
    int32_t mSpareCount2 = 1;
    int32_t mSpareCount3 = 0;

    // --- Automatic file naming ---
    uint8_t bAutoSave = 0;
    uint8_t bAutoIncrement = 0;
    uint8_t bDate = 0;
    uint8_t bTime = 0;
    uint8_t bHead = 0;
    uint8_t bComputerName = 0;
    uint8_t bOperator = 0;
    int32_t mSpareNaming1 = 0;
    std::string Operator = "Unknown";
    int32_t increment = 1;
    char cSeparator = '_';              // put before every appended part
    int32_t miIncrementFieldWidth = 1;  // minimum digits of the increment (zero-padded)
    int32_t mSpareNaming2 = 0;
    int32_t mBitsPerPixel = 16;
    int32_t mSpareNaming3 = 0;

    // --- Gain and baseline ---
    int32_t Gain = 0;  // EM gain value
    int32_t GainFine = 0;
    int32_t mEMGainMode = 0;        // 0 to 3
    uint8_t mbIsBaselineClamp = 0;  // the baseline clamp can be set
    int32_t mBaselineClamp = 1;
    int32_t mBaselineClampLevel = 1000;
    int32_t mPrescans = 0;  // pre-scan count kept with the acquisition ("PRECAN")
    int32_t mEMGainActive = 1;
    int32_t mEMAdvanced = 0;
    int32_t mHighCapacity = 0;
    int16_t b_insertionDelay = 0;
    uint8_t bSubImageFull = 0;

    // --- Intensifier and legacy delay-generator values ---
    uint8_t bRemote = 0;
    uint8_t GainType = 255;
    int32_t MCPType = 0;
    int32_t mbGenII = 1;     // the intensifier tube is a Gen II tube
    int32_t mbFilmless = 0;  // the intensifier tube is filmless
    int32_t mSpareIntensifier1 = 1;
    int32_t mSpareIntensifierTable1[10] = {};
    int32_t mSpareIntensifierTable2[10] = {};
    uint16_t mTempTripHigh = 5120;
    uint16_t mTempTripHyst = 768;
    uint16_t mTempTripLow = 62272;
    int32_t mImageSetupValues[2] = {};  // read by Initialize and SetImage
    uint8_t mSpareIntensifier2 = 6;
    int32_t mIntensifierGain = 0;  // detector.ini key Gain of intensified heads
    // The Strobex setting: detector.ini key Strobex, replaced by Initialize on intensified heads.
    int32_t mVudurezuviv = 0;
    int32_t mIOCRangeValues[2] = {1, 0};
    // Non-zero: the integrate-on-chip pulses are off while both gate-step sequences are active,
    // and the kinetics of a series need no delay-generator commands of their own.
    uint32_t mIOCStepLock = 0;
    // Non-zero: outside read mode 0 the shutter's closing time counts toward the exposure that
    // the delay generator's pulses must fit into.
    uint32_t mShutterAllowance = 0;
    int32_t mSpareIntensifier3 = 1;
    // Gate times of classic intensified heads: output delay in nanoseconds, gate delay and width
    // in picoseconds.
    double mClassicOutputDelay = 0.0;
    double mClassicGateDelay = 0.0;
    double mClassicGateWidth = 0.0;
    uint8_t mSpareIntensifierBytes[4] = {18, 16, 17, 4};
    uint8_t mFrontEndI2CAddress = 112;

    // --- Head family and readout channels ---
    uint8_t bVexa = 0;  // sequencer-family head: speeds and timings from pattern files
    uint8_t mbInGaAsSensor = 0;
    std::string mMasterPatternFile;  // the head's readout pattern file (detector.ini)
    int32_t mNumChannels = kChannels;
    int32_t mNumAmplifiers = 1;
    int32_t mAmplifier = 0;
    int32_t mBaseline = 1000;
    int32_t mBaselineOffset = 0;
    int32_t mSpareHead1[5] = {};
    // The head's maximum EM gain (MaxGain): limit of the EM gain conversion in gain modes 2
    // and 3.
    uint16_t mEMGainDACLimit = 255;
    uint8_t mEMGainDACBits = 8;
    uint8_t mSpareHead2 = 0;
    int32_t miInternalShutter = 0;
    int32_t miInternalFan = 1;
    int32_t miFortify = 0;
    int32_t mSpareHead3 = 0;
    TChannelRecord mADChannel[kChannels];

    // --- Readout tables and delay generators ---
    uint8_t SpeedRegisterTable[1008];  // 8 each
    char SpeedRegisterNames[10][10] = {};
    TDDGSettings mDDGSettings{kDDGOutputs};
    TPhotonCountingLevels mPhotonCountingLevels;
    TDDGLiteSettings mDDGLiteSettings;
    float mEMGainCoefficients[16][5];  // -1.0 each: unset

    // --- EM gain fit ---
    int32_t mEMGainCalcMode = 0;
    uint8_t mbFullEMRange = 0;
    // The head takes an EM over-exposure protection threshold (decided at initialisation).
    uint8_t mbEMProtectionSupported = 0;
    int8_t mEMFitTemperature = -50;
    uint8_t mPatternBuilderByte = 0;
    uint8_t mSpareEMFit[2] = {1, 1};

    // --- Pre-amplifier gains and speed limits ---
    float mPreAmpGain[16];      // 1.0 each
    float mMaxLSSpeed = 11.0f;  // amplifier 0 and pattern speeds without "-HR"
    float mMaxHRSpeed = 3.4f;   // pattern speeds tagged "-HR"
    float mMaxHSSpeed = 11.0f;  // amplifier 1: the smaller of this and mMaxHRSpeed
    int32_t mPreAmpGainIndex = 0;
    int32_t mNumPreAmpGains = 1;
    uint8_t mAnaloguePreAmpSetting[48] = {};
    uint8_t mSparePreAmp[270] = {};
    int32_t EdgeChange = 100;
    int32_t mSparePreAmp2[3] = {};
    int32_t mHeadFeatureLevel = 0;  // the head structure version, as the head data give it
    char mHeadboard[6] = {};        // copied into the head controller at acquisition set-up
    char mSystemConfig[3] = {};
    uint8_t bSpool = 0;
    std::string mSpoolFileStem;
    std::string mSpoolFolder;
    int32_t miSpoolType = 0;  // types 5 and 6 can carry the automatic suffix
    int32_t miSpoolMode = 0;
    uint8_t mbSpoolRamDisk = 0;
    uint8_t mbOpenSpooledAfterAcquisition = 0;
    uint8_t mbAppendSpoolFile = 0;
    int32_t miUpdateDisplay = 0;
    uint8_t mbNewHeadHardware = 0;
    uint8_t mSRDumpCapability = 0;
    uint8_t mSRDump = 0;
    uint8_t mbInternalMechanicalShutter = 0;
    uint8_t mSpareSpoolBytes[2] = {};
    int32_t mSpareSpoolInts[2] = {1, 1};

    // --- Tracks, dummy pixels and sensor geometry ---
    int32_t track_height = 1;
    int32_t multitrack_tracks = 1;
    int32_t track_offset = 0;
    int32_t right_dummy_pixels = 8;
    int32_t left_dummy_pixels = 8;
    int32_t top_dummy_pixels = 0;
    int32_t bottom_dummy_pixels = 0;
    int32_t mInitialRightDummyPixels = 0;
    int32_t mInitialLeftDummyPixels = 0;
    int32_t mInitialTopDummyPixels = 0;
    int32_t mInitialBottomDummyPixels = 0;
    int32_t mInitialDetectorWidth = 0;
    int32_t mInitialDetectorHeight = 0;
    int32_t EMCCDRegisterSize = 0;
    int32_t FTStorageRows = 0;
    int32_t BaselineCorrection = 128;
    int32_t NoDarkColumnsLeft = 0;
    int32_t NoDarkColumnsRight = 0;
    int32_t NoDarkRowsTop = 0;
    int32_t NoDarkRowsBottom = 0;
    int32_t NoOverScanLeft = 0;
    int32_t NoOverScanRight = 0;
    uint8_t mbEMCCDGeometry = 0;  // 1 when detector.ini gave the nine EMCCD geometry keys
    int32_t data_type = 1;
    int16_t RadiometricDataType = 11;
    int32_t x_data_type = 1;
    int32_t single_track_width = 1;
    int32_t center_row = 0;  // half the detector height, set by the constructor
    // Volts: the delay generator's external trigger level.
    float trigger_level = 1.0f;
    float exposure_time = 0.0f;
    float delay = 0.0f;
    float accumulate_cycle_time = 0.0f;
    float kinetic_cycle_time = 0.0f;
    int32_t PlayRate = 0;
    int32_t PlayMode = 0;
    float gate_delay = 0.0f;
    float gate_width = 0.0f;
    float gate_step = 0.0f;
    float pixel_width = 26.0f;  // micrometres
    float pixel_height = 26.0f;
    float mCrystalSpeed = 25.0f;
    uint8_t mSpareGeometry[2] = {};
    float x_cal[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    TTemperatureRateControl TemperatureRateControl;
    TUSBQuellDDGSettings mUSBQuellDDGSettings;
    float dummy_h_shift_speed = 1.6e-5f;  // seconds per dummy pixel
    float dummy_v_shift_speed = 1.6e-5f;
    float data_h_shift_speed = 1.6e-5f;  // 1e-6 / selected horizontal speed in MHz
    float data_v_shift_speed = 1.6e-5f;
    float vertical_horizontal_time = 1.6e-5f;
    int32_t VertClockAmp = 0;
    // Vertical clock amplitudes offered (1 to 5): the head's maximum, or on Brenta and Kolm heads
    // as many steps as their clock DAC base allows; set by the settings derivation and the set-up.
    int32_t miNumberVSAmplitudes = 5;
    int32_t VirtualChip = 0;
    int32_t no_horizontal_pixels = 512;
    int32_t no_vertical_pixels = 512;

    // --- Speed lists ---
    int32_t number_readout_speeds = kMaxCombinedSpeeds;
    float readout_speed[kMaxCombinedSpeeds] = {};  // MHz, ascending
    float mAllowedEMSpeeds[8] = {};
    float mAllowedConvSpeeds[8] = {};
    int32_t mPatternBuilderValue = 0;
    int32_t v_readout_index = 0;
    int32_t readout_index = 0;
    int32_t readout_channel[kMaxCombinedSpeeds] = {};  // owning AD channel of each entry
    int32_t mSpareSpeedTable[4][3][2] = {};
    int32_t mSpareSpeed = 0;
    int32_t number_v_readout_speeds = 16;
    float v_readout_speed[16] = {};
    int32_t number_fkv_readout_speeds = 16;
    float fkv_readout_speed[16] = {};
    uint8_t mBrentaReferenceOffset[4] = {};
    uint8_t mBrentaHCGLow = 0;
    uint8_t mBrentaHCGHigh = 0;
    uint8_t mBrentaVoltages[80] = {};
    uint8_t mBrentaCDSSamples[4] = {};
    uint8_t mbPotsVoltagesEnabled = 0;
    uint8_t mPotsVoltages[2][16][3] = {};
    int16_t mBrentaCDSSamples16[4] = {};
    TRecordOwned<TCCDVoltageAdjust> mCCDVoltageAdjust;  // may stay null
    int16_t mSpeedTables[6][64] = {};                   // the third to fifth are EM gain tables
    int16_t mEMGainTableValue = 0;
    uint8_t mSpareSpeedByte = 255;
    int16_t mSpeedTables2[2][64] = {};
    // The selected pre-amplifier gain: its index in the gain list (SetPreAmpGain on heads with
    // per-channel or per-speed gains) and, on per-speed heads, its gain slot (0 to 2).
    int32_t mPreAmpGainRequestIndex = 0;
    int32_t mPreAmpGainSlot = 0;
    uint16_t mCDSSamples[4] = {};
    uint16_t mDigitalPAGDivider[16] = {};
    uint8_t mDigitalPAGOffset[16] = {};
    uint8_t mDigitalBinPAGOffset[16] = {};

    // --- Regions and image area ---
    // Keep flag of each sorted combined speed position: 0 drops that speed.
    uint8_t mbHSSpeedEnabled[kHSSpeedKeepFlags] = {1, 1, 1, 1, 1, 1, 1, 1};
    std::vector<TTrackArea> sub_images;  // readout regions of the next acquisition
    int32_t no_subimages = 0;
    int32_t set_temperature = 0;
    uint8_t AutoScaleAcquisition = 1;
    uint8_t DamageWarnings = 1;
    int32_t SingleTrackHBin = 1;
    int32_t MultiTrackHBin = 1;
    int32_t CustomTrackHBin = 1;
    int32_t FullImageVBin = 1;
    int32_t FullImageHBin = 1;
    int32_t FullImageVStart = 1;
    int32_t FullImageHStart = 1;
    int32_t FullImageVEnd = 0;  // the detector height, set by the constructor
    int32_t FullImageHEnd = 0;  // the detector width, set by the constructor
    int32_t FullResolution = 1;
    int32_t MultiTrackHStart = 1;
    int32_t MultiTrackHEnd = 0;  // the detector width, set by the constructor
    // Set-up values 1 to 3 that saved images carry (the head controller's set-up reads them too).
    int32_t mSavedImageValues[3] = {0, 1, 1};
    // The system's operation type: detector.ini's Operation key of section System, replaced on
    // heads with a head description by the class their model gives (2, 4, or 5 for intensified
    // heads).
    int32_t SystemOperation = 4;
    std::string mHeadModel;
    TUserTimes mUserTimes;
    uint8_t mSpareRegions[533] = {};

    // --- Fast kinetics and readout options ---
    int32_t FKRows = 1;
    int32_t FKTracks = 1;
    int32_t FKHBin = 1;
    int32_t FKVBin = 1;
    int32_t FKOffset = 0;
    int32_t mSpareFK = 0;
    int32_t FKReadMode = 4;
    float FKExposureTime = 1e-6f;
    float FKVerticalShift = 1.6e-5f;
    int32_t DumpMode = 0;      // 1: no row dump time in the timing model
    int32_t RegisterMode = 0;  // 1: no row clear time
    int32_t Rounding = 1000;
    int32_t ChipType = 0;  // 1: frame-transfer sensor
    int32_t FTTime = 0;
    // Fast-kinetics storage and time-scan modes as saved images record them.
    int32_t miFastKineticsStorageMode = 0;
    int32_t miFastKineticsTimeScanMode = -1;
    // Two read-mode-6 values and a flag that saved images carry; nothing else writes them.
    int32_t miReadMode6Value1 = 1;
    int32_t miReadMode6Value2 = 1;
    uint8_t mbDDGRecordFlag = 0;
    uint8_t mSpareReadout[226] = {};
    uint8_t mbImageFlipX = 0;
    uint8_t mbImageFlipY = 0;
    uint8_t mbImageClock = 0;
    uint8_t mbImageAntiClock = 0;
    uint8_t mbFVBFlipX = 0;
    uint8_t mbMultiTrackFlipX = 0;
    uint8_t mbSingleTrackFlipX = 0;
    uint8_t IsValid = 0;
    int32_t mFVBHBin = 1;
    int32_t FrameTransferAcqMode = 0;
    // The kinetic-series flag of modes 6 and 11: 1 a kinetic series, 0 accumulations only.
    int32_t TimeScanAcqMode = 1;
    int32_t NumberKeepCleans = -1;
    int32_t mSpareReadout2 = 0;
    int32_t mSpareReadout3 = 0;
    uint8_t mHeadCapabilityByte = 0;  // copied from the head data
    int32_t mSpareReadout4 = 0;
    float mSequencerTimingValue = 0.0f;  // handed to the readout sequencer by the timing model
    uint8_t mSpareReadoutBytes[3] = {};
    std::string pathToAcqFiles;  // folder of saved acquisitions
    std::string filePrefix = "data";
    int32_t mSpareFiles[3] = {0, 10, 0};
    uint8_t mbRegisterOverride = 0;
    uint8_t mSpareFilesByte = 0;  // set by Initialize
    uint8_t mHeadRecordValue[48] = {};
    char szHead[261] = {};  // head model name, copied in at acquisition set-up
    int32_t mIOLineTable[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    int32_t mIODirection[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t mSpareIOBytes[3] = {};
    char szCameraFriendlyName[30] = "Not Available";
    int32_t bRelative = 1;
    float FrameTransferSpeed = 16.0f;
    uint8_t ExtStartMode = 0;
    int32_t FakeSlowVerticalSpeedFactor = 1;
    int32_t PhotonCountingCCD = 0;
    int32_t Quell = 0;  // intensified camera
    // Set while the readout pattern is rebuilt around an interface reset of a product-1 head;
    // the pattern generator reads it when it chooses pattern blocks.
    int32_t mPatternSwitchWord = 0;
    int32_t PipeLine[8] = {2, 2, 1, 1, 0, 0, 0, 0};
    TRandomTracks RandomTrack;
    TRealCCD mRealCCD;
    int32_t Expert = 0;
    TShutterSettings shutter;
    // Seconds per binned pixel, in place of the data pixel time while mbFastBinning is set (by
    // Initialize for head firmware builds 501 to 519); read by the timing calculator.
    float mBinHShiftSpeed = 0.0f;
    uint8_t mbFastBinning = 0;
    TAcqMemSpoolSettings mAcqMemConfig;
    // Averaging of the acquisition memory: mode 0 none, 5 recursive (each image replaced by the
    // running average, divided by the factor), 6 frame averaging (every frame-count images
    // become one).
    int32_t mAveragingMode = 0;
    int32_t mAveragingFrameCount = 1;
    int32_t mAveragingFactor = 1;
    int32_t mRealDetectorWidth = 0;
    int32_t mRealDetectorHeight = 0;
    uint8_t mSpareController[4] = {};
    int32_t mSpareControllerInts[3] = {};
    int32_t mControllerClock = 0;  // Hz
    int32_t miEngineVersion = 0;   // above 100: a newer-generation head controller
    int32_t miEngineRevision = 0;
    char mSensorName[256] = {};
    TCropMode crop;
    int32_t miMaxNumberVerticalClockVoltages = 5;
    int32_t miVerticalClockVoltageStep = 25;
    uint8_t mbAllVerticalPatternBlocks = 0;
    float mRingExposureTimes[16] = {};
    float mRingExposureTimes2[16] = {};
    int32_t mSpareRing = 0;
    int32_t mNumRingExposures = 1;
    // Shortest and longest time the timing generator can give with the ring's prescaler (0 until
    // the head reported them); written by SetExposureTime and SetRingExposureTimes.
    float mRingExposureValues[2] = {};
    int32_t mSRNPermitted = 1;
    int32_t mFanMode = 0;
    int32_t mSpareFan = 0;  // set by Initialize
    uint8_t mbSupportsKeepCleanTime = 0;
    uint8_t mbSupportsStartUpTime = 0;
    char mIniFileName[kIniFileNameSize] = {};
    int32_t mSlotTableValues[4] = {};  // set by Initialize from a per-slot table
    TReadMode6Tracks mReadMode6Tracks;
    int32_t mSpareTracks[4] = {};
    int32_t mSpareTracks2 = 0;
    char mModeName[50] = "No Mode Active";
    int32_t mImageInformationValue = 0;  // set-up value 4 that saved images carry
    int16_t mSpareShorts[2] = {-1, -1};
    uint8_t mSpareBlock[32] = {};
    int16_t mSpareShort = 0;
    int16_t mAdditionalDataFlags[3] = {0, 0, 1};
    float mSpareFloat = 25.0f;
    uint8_t mFanSpeedLow = 140;
    uint8_t mFanSpeedHigh = 68;
    uint8_t mPortsAvailablePerSensorHalf = 2;
    uint8_t mPortsDirection = 2;
    uint8_t mSensorHighCapacityConfig = 3;
    int32_t mSpareFanInts[2] = {1, 1};
    int16_t mSpareFanShort = 0;
    int32_t mTimingChipRegister[2][8][3][9] = {};
    uint8_t mTimingChipShortenConfig[2][8][3][5] = {};
    uint8_t mR2HVConfig[2][8][3][4] = {};
    int16_t mPreHClockConfig[2][8][12] = {};
    int16_t mSpareClockShort1 = 0;
    uint8_t mSpareClockBlock[192] = {};
    int16_t mSpareClockShort2 = 0;
    int16_t mClockConfigsEnabled = 0;
    uint8_t mVClockConfig[18] = {};
    uint8_t mHClockConfig[10] = {};
    TPortMode mPortMode;
    TSensorPort mSensorPort;
    TPreAmpGainTable mPreAmpGainTable;
    TInversionDelay mHRInversionDelay;  // pattern-file "noid" entries tagged "-HR"
    TInversionDelay mInversionDelay;    // the other "noid" entries
    TConvertPortData mConvertPortData;  // snapshot for the port converter
    int32_t mConfigFileSource = 0;  // 0 disk/archive and camera memory, 1 disk/archive, 2 camera
    int32_t mSRNSupportLevel = 0;   // 0, 1 or 4
    uint8_t mSpareSRN = 0;
    int32_t mHeadNewFirmware = 0;
    int32_t mSpareFirmware = 1;
    uint8_t mSpareFirmwareFlag = 1;
    uint8_t mbCountConvertAlways = 0;

    // --- Device initialisation ---
    // The camera is a USB camera set up over USB (or a demonstration camera with a product id).
    uint8_t mbUSBActive = 0;
    // The head restarts its frame counter (the pattern generator reads it); device
    // initialisation replaces it by the head's firmware feature.
    uint8_t mbFrameCounterWrap = 1;
    // The SDK's own product version (major, minor, revision, build in its four bytes), stored by
    // Initialize.
    uint32_t mProductVersionWord = 0;

    // --- Head values that the settings derivation fills (the rest of them have their places
    // above: geometry, channel records, gain and register tables, EM gain fit) ---
    int32_t miEPROMVersion = 0;  // head structure version
    bool mbKolm = false;
    // The head data's frame-transfer flag (ChipType is detector.ini's).
    int32_t miFrameTransferChip = 0;
    bool mbUSBPlatformProduct = false;
    // The head controller applies the per-channel, per-speed register values of the selected
    // speed (not on Tirel and Pemrin heads).
    bool mbApplyChannelRegisters = true;
    float mMetadataTickInterval = 25.0f;
    int8_t mTemperatureOffset[2] = {};
    int32_t mAmpRstV = 0;
    int32_t mCdsBiasV = 0;
    int32_t mR2hvDrV = 0;
    int32_t mTempCal = 0;
    uint8_t mExtCdsCap = 0;
    uint8_t mModelTypeMajor = 0;
    uint8_t mModelTypeMinor = 0;
    uint8_t mModelTypeRevision = 0;
    int32_t mSerialNumber = 0;
    uint8_t mMinMCPDAC = 0;
    uint8_t mMaxMCPDAC = 255;
    int32_t mMinMCPPot = 0;
    int32_t mMaxMCPPot = 0;
    // The head's intensifier gain table (its Gain key); mIntensifierGain is detector.ini's Gain.
    int32_t mIntensifierGainTable[10] = {};
    float mPhotoElectrons[10] = {};
    int32_t mDeltaX = 0;  // colour-chip offsets
    int32_t mDeltaY = 0;
    uint8_t mAFEOptions = 0;
    int32_t mOffsetRangeAdjust = 0;
    float mSpeedPAGState[4][3][2] = {};  // [speed][pre-amp gain][state]
    float mfBaselineTempCalibration = 0.0f;
    uint16_t mXCDSSamples[16] = {};
    uint16_t mXDigitalPAGDivider[64] = {};
    uint16_t mXDigitalPAGOffset[64] = {};
    uint16_t mXDigitalBinPAGOffset[64] = {};
    // The register-139 EM tables (value at EM DAC 1, value at the top point, the top point) and
    // their flag: register 139 follows the EM gain when it is set.
    uint16_t mXDigitalPAGDynamicOffsetMin[64] = {};
    uint16_t mXDigitalPAGDynamicOffsetMax[64] = {};
    uint16_t mXDigitalPAGDynamicOffsetRange[64] = {};
    uint16_t mHighCapacityPAGOffsetStandard[64] = {};
    uint16_t mHighCapacityPAGOffsetBin[64] = {};
    uint16_t mDynamicCDSOffsetEnabled = 0;
    uint16_t mColumnCorrection[16] = {};
    uint16_t mColumnCorrectionEnabled = 0;
    uint16_t mAdditionalDataEnabled = 0;  // read by the head controller's additional data
    uint16_t mTemperatureCircuitVersion = 0;
    uint16_t mTopoutValueEM = 0xFFFF;
    uint16_t mTopoutValueConventional = 0xFFFF;
    // Recommended vertical shift time (microseconds): the API's recommended vertical speed is the
    // first entry of v_readout_speed not below it.
    float mRecommendedVSSpeed = 0.0f;
    int32_t min_v_readout_index = 0;  // candidate vertical speeds faster than the head allows
    int32_t miMaxImageHBin = 1;
    int32_t miMaxImageVBin = 1;
    uint8_t mbHellLoopMode = 0;
    uint8_t mbPhotonCountingCamera = 0;
    // The EM-gain-sensor flag (set with the register size of a photon-counting CCD).
    bool GetSettingsOptionFlag() const { return mbPhotonCountingCamera != 0; }
    uint8_t mbHasFIHCDNPattern = 0;
    uint8_t mbPerSpeedPreAmpGains = 0;
    uint16_t mTimingChipEnabled = 0;
    uint16_t mR2HVEnabled = 0;
    uint16_t mPreHClockEnabled = 0;
    uint8_t mLowFreqNoiseSuppression = 0xFF;  // eight enable bits

    // --- What the readout pattern generator reads of the readout set-up ---
    // Copy of the read-mode capability bit 0x20, set by Initialize: multi-tracks with gaps run as
    // random tracks.
    uint8_t mbTrackSetUp = 0;
    int32_t mCropModeValue = 0;  // image crop: 0 high speed, 1 low latency
    uint8_t mbLoopingFlag = 0;
    int32_t mNKValue = 0;
    bool GetLoopingFlag() const { return mbLoopingFlag != 0; }
    int32_t GetNKValue() const { return mNKValue; }
    TReadoutSchemeValues mSchemeValues;
    // Register-block readout: the option set on a frame-transfer sensor without crop, trigger 0
    // or 6, acquisition mode 6 or 7, image read mode.
    bool IsRegisterBlockReadout() const;

    // --- The head's sensor readout mode and port outputs (head identity set-up) ---
    int32_t mSensorModeWord = 0;
    int32_t mSensorModeRequest = 0;  // 1: restart the sensor in its mode
    uint8_t mbPatternReload = 0;     // set while the pattern is rebuilt around a mode switch
    uint8_t mbTimingLayoutFlag = 0;  // the timing generator's layout, as the head reports it
    int32_t miDualPortSelector = 0;  // which half a dual-port readout uses
    void SetSRNSupport(int32_t level) { mSRNSupportLevel = level; }
    void SetTimingLayoutFlag(int32_t flag) { mbTimingLayoutFlag = static_cast<uint8_t>(flag & 1); }

    // --- What the acquisition set-up writes to the head beyond the fields above ---
    uint8_t mbExternalShutterControl = 0;     // bit 0: the head drives an external shutter output
    uint8_t mRegister248SpeedMask = 0;        // bit i: register 248 at speed index i (J/K channels)
    uint8_t mKolmLSpeedMask = 255;            // bit i: the Kolm-L speed bit at speed index i
    uint8_t mSensorVoltages[2][20] = {};      // sensor voltage table rows, per high-capacity flag
    uint8_t mLowOutputGateVoltage[2] = {};    // the single clock-voltage bytes (normal, high cap.)
    uint8_t mbRegisterTriples = 0;            // the triples below apply
    uint8_t mRegisterTriples[2][16][3] = {};  // (device, register, value) per amplifier index
    int32_t mFrontEndBoardId = 0;             // as the head reported them at the last set-up
    int32_t mFrontEndRevision = 0;

private:
    TAcqData(const TAcqData&) = default;

    TRecordOwned<TCountConvert> mCountConvert;
    TRecordOwned<TPhotonCounting> mPhotonCounting;
    TRecordOwned<TNoiseFilter> mNoiseFilter;
    // Created and released through the port-converter operations; restores the geometry it
    // changed when freed, so it goes before the fields it writes back to.
    TRecordOwned<IConvertPort> mPortConverter;
};
