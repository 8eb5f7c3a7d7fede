// The shipped simulated heads, loaded through the real EEPROM sources from the head's own
// structure EEPROM and derived into a settings record: the record each yields in full, with its
// pattern files found in the archive whatever their letter case, and the readout programs built
// on it walking in the simulated sequencer as the generator times them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "DerivationRig.h"
#include "files/CalibImageData.h"
#include "pattern/GeneratorWalk.h"
#include "pattern/PatternGenerator.h"
#include "sim/head/SequencerWalk.h"
#include "sim/head/SimulatedSensitivityTable.h"
#include "sim/system/SimulatedSystem.h"
#include "support/ScopedTimeScale.h"
#include "support/SimulatedHeadController.h"
#include "support/SourceTree.h"
#include "support/StructureEntries.h"
#include "support/TempDirectory.h"

namespace {

namespace fs = std::filesystem;
using DerivationTest::RecordingHeadSetup;

fs::path ShippedSystems() {
    return OrvelTest::ShippedSystems();
}

// The simulated head's controller, with the recording head setup as its own head state.
class SimulatedSetupController final : public IHeadController {
public:
    explicit SimulatedSetupController(OrvelSim::SimulatedHead& head) : mHead(head) {}

    OrvelTest::SimulatedHeadController& Head() { return mHead; }
    RecordingHeadSetup setup;

    uint32_t GetProductID(int32_t& productId) override { return mHead.GetProductID(productId); }
    bool IsUSB() const override { return mHead.IsUSB(); }
    bool IsDemoMode() const override { return mHead.IsDemoMode(); }
    const char* GetIniPath() const override { return mHead.GetIniPath(); }
    uint32_t I2CRead(uint8_t device, uint8_t reg, uint8_t& value) override {
        return mHead.I2CRead(device, reg, value);
    }
    uint32_t I2CBlockWrite(uint8_t device, std::span<const uint8_t> bytes) override {
        return mHead.I2CBlockWrite(device, bytes);
    }
    uint32_t I2CBurstRead(uint8_t device, std::span<uint8_t> bytes) override {
        return mHead.I2CBurstRead(device, bytes);
    }
    uint32_t OrvelVendorRequest(uint8_t request, uint16_t value, uint16_t index, int32_t direction,
                                std::span<uint8_t> buffer) override {
        return mHead.OrvelVendorRequest(request, value, index, direction, buffer);
    }
    uint32_t ResetReadoutCapabilityProbe() override { return mHead.ResetReadoutCapabilityProbe(); }
    uint32_t SetHeadSetting(int32_t setting, int32_t value) override {
        return mHead.SetHeadSetting(setting, value);
    }
    IHeadSetup* GetHeadSetup() override { return &setup; }

private:
    OrvelTest::SimulatedHeadController mHead;
};

// A shipped system's first camera, loaded and derived as Initialize does for an EMCCD-family
// camera whose detector.ini sits in its own folder.
class SimulatedHeadDerivation : public ::testing::Test {
protected:
    void Load(const char* file, uint16_t firmwareBuild,
              IPatternGeneratorProgram* slotGenerator = nullptr) {
        mSystem = OrvelSim::SimulatedSystem::FromFile(ShippedSystems() / file);
        OrvelSim::SimulatedHead& head = mSystem->Camera(0);
        mController = std::make_unique<SimulatedSetupController>(head);
        mController->Head().iniPath = IniPath();
        mController->setup.firmwareBuild = firmwareBuild;
        mController->setup.generator.openFiles = true;
        mController->setup.slotGenerator = slotGenerator;
        mAcqData.SetIniFileName(IniPath());
        mAcqData.SetCountConvert(
            std::make_unique<OrvelSim::SimulatedSensitivityTable>(head.Description().productId));
        mAcqData.bVexa = 1;  // set by the detector.ini reader for the EMCCD family
        mRecord = std::make_unique<THeadData>(*mController, mAcqData);
        mResult = mRecord->Load(true);
    }

    std::string IniPath() const { return (mFolder / "detector.ini").string(); }
    std::string InFolder(const std::string& name) const {
        return mFolder.Path().string() + "/" + name;
    }
    RecordingHeadSetup& Recorded() { return mController->setup; }

    // What both shipped heads share.
    void ExpectCommonRecord() {
        const TAcqData& a = mAcqData;
        EXPECT_EQ(a.SystemOperation, 4);
        EXPECT_EQ(a.mbInGaAsSensor, 0);
        EXPECT_EQ(a.miEPROMVersion, 30);
        EXPECT_STREQ(a.mSystemConfig, "");
        EXPECT_EQ(a.mbInternalMechanicalShutter, 0);
        EXPECT_EQ(a.mHeadNewFirmware, 1);  // board 20, revision 25
        EXPECT_EQ(a.miMaxNumberVerticalClockVoltages, 5);
        EXPECT_EQ(a.miVerticalClockVoltageStep, 25);
        EXPECT_EQ(a.miNumberVSAmplitudes, 5);

        // Geometry and electronics.
        EXPECT_EQ(a.mCrystalSpeed, 25.0f);
        EXPECT_EQ(a.pixel_width, 16.0f);
        EXPECT_EQ(a.pixel_height, 16.0f);
        EXPECT_EQ(TCalibImageData::GetHeadDefaults().pixelWidth, 16.0f);
        EXPECT_EQ(a.no_horizontal_pixels, 512);
        EXPECT_EQ(a.no_vertical_pixels, 512);
        EXPECT_EQ(a.mRealDetectorWidth, 512);
        EXPECT_EQ(a.mInitialDetectorHeight, 512);
        EXPECT_EQ(a.left_dummy_pixels, 12);
        EXPECT_EQ(a.right_dummy_pixels, 12);
        EXPECT_EQ(a.top_dummy_pixels, 8);
        EXPECT_EQ(a.bottom_dummy_pixels, 8);
        EXPECT_EQ(a.mNumAmplifiers, 2);
        EXPECT_EQ(a.EMCCDRegisterSize, 552);
        EXPECT_EQ(a.FTStorageRows, 528);
        EXPECT_EQ(a.mBaseline, 1000);

        // Pre-amplifier gains 1, 2 and 4 (structure version 30).
        EXPECT_EQ(a.mNumPreAmpGains, 3);
        EXPECT_EQ(std::vector<float>(a.mPreAmpGain, a.mPreAmpGain + 3),
                  (std::vector<float>{1.0f, 2.0f, 4.0f}));

        // Vertical speeds of the 25 ns clock and the default eight-instruction shift, from
        // 1 µs (the head's fastest) to 13 µs.
        ASSERT_EQ(a.number_v_readout_speeds, 5);
        const std::vector<float> expected{1.0f, 1.8f, 3.4f, 6.6f, 13.0f};
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(a.v_readout_speed[i], expected[static_cast<std::size_t>(i)], 1e-4) << i;
        }
        EXPECT_EQ(a.min_v_readout_index, 3);
        EXPECT_EQ(a.v_readout_index, 0);
        EXPECT_FLOAT_EQ(a.data_v_shift_speed, 1e-6f);
        EXPECT_FLOAT_EQ(a.FKVerticalShift, 13e-6f);
        EXPECT_EQ(a.number_fkv_readout_speeds, 5);
        EXPECT_EQ(a.EdgeChange, 130);
        EXPECT_FLOAT_EQ(a.mRecommendedVSSpeed, 3.4f);
        EXPECT_EQ(Recorded().generator.CallsOf("SecondVSTimingCode"),
                  std::vector<std::string>{"SecondVSTimingCode 6"});

        // Image binning: 512 columns over channel 2's pipeline of 3.
        EXPECT_EQ(a.miMaxImageHBin, 170);
        EXPECT_EQ(a.miMaxImageVBin, 512);
        EXPECT_EQ(a.FullImageVEnd, 512);
        EXPECT_EQ(a.FullImageHEnd, 512);

        // EM gain: a 12-bit DAC whose calibration (here the rig's) does not convert works over
        // the full DAC range.
        EXPECT_EQ(a.mEMGainDACBits, 12);
        EXPECT_EQ(a.mEMGainDACLimit, 1000);
        EXPECT_EQ(a.mEMGainMode, 1);
        EXPECT_EQ(Recorded().convertedGains, std::vector<int32_t>{1000});
        EXPECT_EQ(a.mEMFitTemperature, -65);
        EXPECT_EQ(a.IsValid, 1);
        EXPECT_EQ(a.mbPhotonCountingCamera, 0);

        // Temperature rate control: off, in range, written as 3 degrees per minute.
        EXPECT_FALSE(a.TemperatureRateControl.TempRateControlEnable);
        EXPECT_EQ(a.TemperatureRateControl.TemperatureRate, 3u);
        EXPECT_EQ(a.TemperatureRateControl.TemperatureShutdown, 10);
        EXPECT_EQ(a.TemperatureRateControl.TemperatureCheckInterval, 60u);
        ASSERT_EQ(Recorded().setPoints.size(), 1u);
        EXPECT_FLOAT_EQ(Recorded().setPoints[0].ratePerInterval, 3.0f);

        // The master file, named as the head gives it, read from the archive.
        EXPECT_EQ(a.mMasterPatternFile, InFolder("mstr+emccd512.mst"));
        EXPECT_EQ(Recorded().finPatternPaths, std::vector<std::string>{a.mMasterPatternFile});
        EXPECT_EQ(Recorded().generator.CallsOf("Master"),
                  std::vector<std::string>{"Master " + a.mMasterPatternFile});
    }

    OrvelTest::ScopedTimeScale mFastClock{1000.0};
    OrvelTest::TempDirectory mFolder;
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::unique_ptr<SimulatedSetupController> mController;
    TAcqData mAcqData;
    std::unique_ptr<THeadData> mRecord;
    int32_t mResult = -1;
};

TEST_F(SimulatedHeadDerivation, PciEmccdHeadYieldsItsSettingsRecord) {
    Load("default.ini", 163);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    const TAcqData& a = mAcqData;
    EXPECT_STREQ(a.szHead, "QU8C97_BV");
    EXPECT_STREQ(a.szCameraFriendlyName, "Simulated EMCCD 512");
    EXPECT_EQ(a.mSerialNumber, 9701);
    EXPECT_FALSE(a.mbKolm);
    EXPECT_FALSE(a.mbUSBPlatformProduct);
    EXPECT_EQ(a.miFrameTransferChip, 1);  // a PCI head reports no product
    ExpectCommonRecord();
    // The factory's EM gain fit of the structure's four speed rows: four coefficients each, the
    // fifth unused.
    const OrvelSim::CameraDescription& camera = mSystem->Camera(0).Description();
    for (int row = 0; row < 4; ++row) {
        std::vector<float> expected =
            OrvelTest::StructureFloats(camera, "SpeedPar" + std::to_string(row));
        ASSERT_EQ(expected.size(), 4u) << row;
        expected.push_back(-1.0f);
        EXPECT_EQ(std::vector<float>(a.mEMGainCoefficients[row], a.mEMGainCoefficients[row] + 5),
                  expected)
            << row;
    }
    EXPECT_EQ(a.mEMGainCoefficients[4][0], -1.0f);

    // One AD channel: channel 2 of type G, 14 bits, EM speeds 10 and 1 MHz in file order.
    ASSERT_EQ(a.mNumChannels, 1);
    const TChannelRecord& channel = a.mADChannel[0];
    EXPECT_STREQ(channel.mChannelName, "2G");
    EXPECT_EQ(channel.mPatternFileName, InFolder("PATC97_2G.txt"));
    EXPECT_EQ(channel.mBitDepth, 14);
    EXPECT_EQ(std::vector<float>(channel.mSpeeds, channel.mSpeeds + channel.mNumSpeeds),
              (std::vector<float>{10.0f, 1.0f}));
    EXPECT_EQ(channel.mPipeLine, 3);
    ASSERT_EQ(a.number_readout_speeds, 2);
    EXPECT_EQ(a.readout_speed[0], 1.0f);
    EXPECT_EQ(a.readout_speed[1], 10.0f);
    EXPECT_EQ(Recorded().generator.CallsOf("Pattern"),
              std::vector<std::string>{"Pattern 0 " + channel.mPatternFileName});
}

TEST_F(SimulatedHeadDerivation, UsbEmccdHeadYieldsItsSettingsRecord) {
    Load("usb-emccd.ini", 0);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    const TAcqData& a = mAcqData;
    EXPECT_STREQ(a.szHead, "QU8C97_UB");
    EXPECT_STREQ(a.szCameraFriendlyName, "Simulated USB EMCCD 512");
    EXPECT_EQ(a.mSerialNumber, 9702);
    EXPECT_TRUE(a.mbKolm);
    EXPECT_TRUE(a.mbUSBPlatformProduct);
    EXPECT_STREQ(a.mSensorName, "QU8C97_UB");
    EXPECT_EQ(a.miFrameTransferChip, 0);  // "C97" is no EM sensor code of the head flag
    EXPECT_EQ(a.mbRegisterOverride, 0);
    ExpectCommonRecord();
    EXPECT_EQ(a.mEMGainCoefficients[0][0], -1.0f);  // no EM gain fit

    // One AD channel: channel 2 of type N, 16 bits, EM and conventional speeds sorted.
    ASSERT_EQ(a.mNumChannels, 1);
    const TChannelRecord& channel = a.mADChannel[0];
    EXPECT_STREQ(channel.mChannelName, "2N");
    EXPECT_EQ(channel.mPatternFileName, InFolder("PATC97_2N.txt"));
    EXPECT_EQ(channel.mBitDepth, 16);
    const std::vector<float> speeds{0.5f, 1.0f, 3.0f, 5.0f, 10.0f};
    EXPECT_EQ(std::vector<float>(channel.mSpeeds, channel.mSpeeds + channel.mNumSpeeds), speeds);
    EXPECT_EQ(std::vector<float>(a.readout_speed, a.readout_speed + a.number_readout_speeds),
              speeds);
    EXPECT_EQ(std::vector<float>(a.mAllowedConvSpeeds, a.mAllowedConvSpeeds + 4),
              (std::vector<float>{1.0f, 3.0f, 0.5f, 0.0f}));
    EXPECT_EQ(Recorded().generator.CallsOf("Pattern"),
              std::vector<std::string>{"Pattern 0 " + channel.mPatternFileName});
    // Structure version 30 with Fortify 0: count conversion switched off.
    EXPECT_FALSE(a.GetCountConvert()->IsLoaded());
}

TEST_F(SimulatedHeadDerivation, ReloadingGivesTheSameRecordAndProgram) {
    Load("default.ini", 163);
    ASSERT_EQ(mResult, THeadData::kLoaded);
    const std::vector<std::string> firstProgram = Recorded().generator.calls;
    Recorded().generator.calls.clear();
    ASSERT_EQ(mRecord->Load(true), THeadData::kLoaded);
    EXPECT_EQ(Recorded().generator.calls, firstProgram);
    EXPECT_EQ(mAcqData.number_readout_speeds, 2);
    EXPECT_EQ(mAcqData.number_v_readout_speeds, 5);
}

}  // namespace

namespace {

using Names = std::vector<std::string>;

Names PatternNames(const TPatternGenerator& generator, int32_t channel) {
    Names names;
    for (const auto& pattern : *generator.GetPatternList(channel)) {
        names.push_back(pattern->GetName());
    }
    return names;
}

Names MasterNames(const TPatternGenerator& generator) {
    Names names;
    for (int32_t position = 0; position < generator.GetMasterCount(); ++position) {
        names.emplace_back(generator.GetMasterName(position));
    }
    return names;
}

const Names kMasterBlocks{"SIHSIN", "SEHSIN", "FIHSIN", "VIHSIN", "SIHCIN", "SIHMIN", "SEHSNK",
                          "SIHFIN", "KIHSIN", "FIHCIN", "SINSIN", "FINSIN", "SINMIN", "SINCIN"};

// The patterns the master blocks run at any speed: the vertical shifts and the settles between
// the directions.
const Names kSpeedlessPatterns{"VS-allup", "VS-im", "VS-all", "VS-st", "PDT", "HV", "VH"};

// The patterns of a readout at one horizontal speed, each named after its kind and the speed's
// key (the channel's code, the speed in MHz, "-HR" for the conventional output): the shift, a
// column into the node without reset, the conversion, the settle before the row, the
// short-exposure step and the exposure step. The exposure steps make the file's speed section.
// "HS" last: the others begin with it.
constexpr std::array<std::string_view, 6> kSpeedPatternKinds{"HS-SUM",  "HS-CNV", "HS-VH",
                                                             "HS-SEXP", "HS-EXP", "HS"};
constexpr std::string_view kSectionKind = "HS-EXP";

// The speed key in a pattern's name ("2N0.5-HR" of "HS-SUM2N0.5-HR"); none for a pattern of no
// speed.
std::optional<std::string> SpeedKeyOf(const std::string& name) {
    for (const std::string_view kind : kSpeedPatternKinds) {
        if (name.starts_with(kind)) {
            return name.substr(kind.size());
        }
    }
    return std::nullopt;
}

// The pattern list of `channel` holds the speedless patterns, and each speed its speed section
// lists has every pattern of a readout at that speed, as does each speed the derived channel
// reads at through the EM output (`emSpeeds`) and the conventional one (`conventionalSpeeds`).
// A pattern named with a speed names one of the section.
void ExpectEverySpeedHasItsPatterns(const TPatternGenerator& generator, int32_t channel,
                                    const TChannelRecord& record,
                                    const std::vector<float>& conventionalSpeeds) {
    const Names names = PatternNames(generator, channel);
    const std::set<std::string> present(names.begin(), names.end());
    for (const std::string& name : kSpeedlessPatterns) {
        EXPECT_TRUE(present.contains(name)) << name;
    }
    std::set<std::string> section;
    for (const std::string& name : names) {
        if (name.starts_with(kSectionKind)) {
            section.insert(name.substr(kSectionKind.size()));
        }
    }
    const auto keyOf = [&](float speed, const char* output) {
        char text[32];
        std::snprintf(text, sizeof text, "%s%g%s", record.mChannelName, speed, output);
        return std::string(text);
    };
    std::set<std::string> readSpeeds;
    for (int32_t index = 0; index < record.mNumSpeeds; ++index) {
        readSpeeds.insert(keyOf(record.mSpeeds[index], ""));
    }
    for (const float speed : conventionalSpeeds) {
        readSpeeds.insert(keyOf(speed, "-HR"));
    }
    ASSERT_FALSE(readSpeeds.empty());
    for (const std::string& key : readSpeeds) {
        EXPECT_TRUE(section.contains(key)) << "the channel reads at " << key;
    }
    for (const std::string& key : section) {
        for (const std::string_view kind : kSpeedPatternKinds) {
            EXPECT_TRUE(present.contains(std::string(kind) + key)) << kind << key;
        }
    }
    for (const std::string& name : names) {
        const std::optional<std::string> key = SpeedKeyOf(name);
        EXPECT_TRUE(!key || section.contains(*key)) << name << ": a speed the section lacks";
    }
}

// The channel's pattern named `name`, or null.
const TPattern* FindPattern(const TPatternGenerator& generator, int32_t channel,
                            const std::string& name) {
    for (const auto& pattern : *generator.GetPatternList(channel)) {
        if (pattern->GetName() == name) {
            return pattern.get();
        }
    }
    return nullptr;
}

}  // namespace

TEST_F(SimulatedHeadDerivation, PciSlotGeneratorHoldsTheChannelPatternsAndMasterBlocks) {
    TPatternGenerator generator;
    Load("default.ini", 163, &generator);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    // The 2G channel's section gives the EM output's speeds only.
    ExpectEverySpeedHasItsPatterns(generator, 0, mAcqData.mADChannel[0], {});
    EXPECT_EQ(generator.GetPatternList(1)->GetItemsInContainer(), 0u);
    EXPECT_EQ(MasterNames(generator), kMasterBlocks);
    // The vertical-shift reference pattern has the eight words the derivation assumes without
    // one, so the vertical speeds are those of the recorded derivation.
    EXPECT_EQ(generator.GetVSAllWordCount(), 8);
    EXPECT_EQ(mAcqData.min_v_readout_index, 3);
    EXPECT_EQ(generator.GetSecondTimingCode(), 6);
}

TEST_F(SimulatedHeadDerivation, UsbSlotGeneratorHoldsTheChannelPatternsAndMasterBlocks) {
    TPatternGenerator generator;
    Load("usb-emccd.ini", 0, &generator);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    // The 2N channel's section gives both outputs' speeds: the conventional output's are the
    // allowed ones up to the first empty entry.
    const std::span<const float> allowed(mAcqData.mAllowedConvSpeeds);
    ExpectEverySpeedHasItsPatterns(
        generator, 0, mAcqData.mADChannel[0],
        std::vector<float>(allowed.begin(), std::ranges::find(allowed, 0.0f)));
    for (const char* name : {"HV-HR", "VH-HR"}) {
        EXPECT_NE(FindPattern(generator, 0, name), nullptr) << name;
    }
    EXPECT_EQ(MasterNames(generator), kMasterBlocks);
    const TPattern* const slowest = FindPattern(generator, 0, "HS2N0.5-HR");
    ASSERT_NE(slowest, nullptr);
    EXPECT_EQ(slowest->GetWordCount(), 4);  // 0.5 MHz: four steps
}

namespace {

// A 1 ms image of the whole sensor on a newer controller, built on the derived record.
void ExpectImageProgramBuilds(TPatternGenerator& generator, TAcqData& settings,
                              const char* speedKey) {
    generator.SetSpeedKey(speedKey);
    generator.SetSpeedKeySuffix("");
    generator.SetAcquisitionMode(1);
    settings.mode = 1;
    settings.trigger_source = 0;
    settings.readout_mode = 4;
    settings.exposure_time = 1e-3f;
    settings.miEngineVersion = 101;
    ASSERT_EQ(generator.Build(settings), 0) << generator.GetComposedCode();
    EXPECT_EQ(generator.GetReadoutKey(), "SIHSIN");
    EXPECT_EQ(generator.BuildLoopPrograms(), 0);
    EXPECT_TRUE(generator.HasMainProgram());
    EXPECT_TRUE(generator.HasLoopPrograms());
}

}  // namespace

TEST_F(SimulatedHeadDerivation, PciDerivedSettingsBuildTheImageProgram) {
    TPatternGenerator generator;
    Load("default.ini", 163, &generator);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    ExpectImageProgramBuilds(generator, mAcqData, "2G10");
}

TEST_F(SimulatedHeadDerivation, UsbDerivedSettingsBuildTheImageProgram) {
    TPatternGenerator generator;
    Load("usb-emccd.ini", 0, &generator);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    ExpectImageProgramBuilds(generator, mAcqData, "2N10");
}

namespace {

// The tested readouts beyond the image, each on the derived record: 1 ms exposures on a newer
// controller, internal trigger unless the case says otherwise.
struct TReadoutCase {
    const char* name;
    int32_t mode;         // acquisition mode
    int32_t readoutMode;  // read mode
    int32_t tracks;       // multi-track tracks
    const char* code;     // the block Build selects
    void (*extra)(TAcqData&) = nullptr;
};

const std::vector<TReadoutCase> kReadouts{
    {"full vertical binning", 1, 0, 1, "SIHSIN"},
    {"kinetic series", 3, 4, 1, "SIHSIN"},
    {"frame transfer", 6, 4, 1, "FIHSIN"},
    {"multi-track", 1, 1, 3, "SIHMIN"},
    {"random tracks", 1, 2, 1, "SIHCIN"},
    {"external trigger", 3, 4, 1, "SEHSNK", [](TAcqData& s) { s.trigger_source = 1; }},
    {"crop frame transfer", 7, 4, 1, "SIHFIN",
     [](TAcqData& s) {
         s.ChipType = 1;
         s.crop.SetCropModeEnabled(true);
         s.crop.SetCropXEnd(256);
         s.crop.SetCropYEnd(128);
         s.number_in_series = 600;
     }},
    {"fast kinetics", 4, 4, 1, "KIHSIN",
     [](TAcqData& s) {
         s.FKRows = 64;
         s.FKTracks = 7;
         s.FKVBin = 2;
         s.FKOffset = 0;
     }},
};

void ApplyReadout(TPatternGenerator& generator, TAcqData& settings, const TReadoutCase& c,
                  const char* speedKey) {
    generator.SetSpeedKey(speedKey);
    generator.SetSpeedKeySuffix("");
    generator.SetAcquisitionMode(c.mode);
    settings.mode = c.mode;
    settings.trigger_source = 0;
    settings.readout_mode = c.readoutMode;
    settings.multitrack_tracks = c.tracks;
    settings.track_height = 20;
    settings.track_offset = 0;
    // Three tracks of 10 rows, 5 rows apart.
    settings.mbTrackSetUp = c.readoutMode == 2 ? 1 : 0;
    settings.RandomTrack.Tracks = {TTrackArea{1, 10, 512, 1, 10, 1},
                                   TTrackArea{1, 25, 512, 16, 10, 1},
                                   TTrackArea{1, 40, 512, 31, 10, 1}};
    settings.RandomTrack.noTracks = c.readoutMode == 2 ? 3 : 0;
    settings.number_in_series = c.mode == 3 ? 5 : 1;
    settings.no_of_accumulations = 1;
    settings.kinetic_cycle_time = c.mode == 3 ? 0.1f : 0.0f;
    settings.exposure_time = 1e-3f;
    settings.miEngineVersion = 101;
    settings.ChipType = 0;
    settings.crop.SetCropModeEnabled(false);
    if (c.extra != nullptr) {
        c.extra(settings);
    }
}

int32_t LoopLevels(TPatternGenerator& generator) {
    return static_cast<int32_t>(generator.GetLoopBlocks()->GetItemsInContainer());
}

// Whether every instruction of `block`, down through the blocks it runs, carries a class of the
// kinetic sum: then one run of the block lasts exactly that sum.
bool AllKinetic(TPatternGenerator& generator, int32_t level, const TBlock& block) {
    constexpr int32_t kKineticClasses = 0x04 | 0x08;
    // A block of "0" repeats only is loaded as zero lines, the last ending it: the generator
    // gives it no time, the sequencer one pass over its lines. Its lines are held by their own
    // test.
    bool runs = false;
    for (int32_t i = 1; i <= block.GetInstructionCount(); ++i) {
        runs = runs || block.GetInstructionPtr(i)->GetRepeatText() != "0";
    }
    if (!runs) {
        return false;
    }
    for (int32_t i = 1; i <= block.GetInstructionCount(); ++i) {
        const TLoopInst& instruction = *block.GetInstructionPtr(i);
        if ((instruction.GetClassFlags() & kKineticClasses) == 0) {
            return false;
        }
        if (level == 0) {
            continue;
        }
        const TLoopBlock& below = *generator.GetLoopBlocks()->At(level - 1);
        for (int32_t b = 1; b <= below.GetBlockCount(); ++b) {
            const TBlock& inner = *below.GetBlockPtr(b);
            if (inner.GetName() == instruction.GetPatternName() &&
                !AllKinetic(generator, level - 1, inner)) {
                return false;
            }
        }
    }
    return true;
}

// The simulator's walk of every block whose whole time is of the kinetic classes equals the
// generator's kinetic sum of that block.
void ExpectWalkMatchesTheClassSums(TPatternGenerator& generator, const char* readout) {
    constexpr double kClockPeriod = 25e-9;
    const OrvelSim::SequencerWalk walk = OrvelTest::WalkOf(generator);
    int32_t compared = 0;
    for (int32_t level = 0; level < LoopLevels(generator); ++level) {
        const TLoopBlock& loopBlock = *generator.GetLoopBlocks()->At(level);
        int32_t line = 0;
        for (int32_t b = 1; b <= loopBlock.GetBlockCount(); ++b) {
            const TBlock& block = *loopBlock.GetBlockPtr(b);
            if (AllKinetic(generator, level, block)) {
                float exposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readoutTime = 0.0f;
                generator.GetLoopBlockTimes(exposure, accumulate, kinetic, readoutTime, level,
                                            block.GetName());
                const OrvelSim::SequencerWalk::Result run = walk.BlockClocks(level, line);
                EXPECT_FALSE(run.offArea) << readout << " " << block.GetName();
                EXPECT_FLOAT_EQ(static_cast<float>(run.clocks * kClockPeriod), kinetic)
                    << readout << " " << block.GetName() << " at level " << level;
                ++compared;
            }
            line += block.GetInstructionCount();
        }
    }
    EXPECT_GT(compared, 0) << readout;
}

// `engineVersion` 0 is the heads' own: an older controller, whose blocks the master file
// carries for the readouts of the first five cases.
void ExpectReadoutProgramsBuild(TPatternGenerator& generator, TAcqData& settings,
                                const char* speedKey, int32_t engineVersion = 101) {
    const bool older = engineVersion <= 100;
    for (std::size_t k = 0; k < (older ? 5 : kReadouts.size()); ++k) {
        const TReadoutCase& c = kReadouts[k];
        ApplyReadout(generator, settings, c, speedKey);
        settings.miEngineVersion = engineVersion;
        std::string code = c.code;
        if (older) {
            code[2] = 'N';
        }
        EXPECT_EQ(generator.Build(settings), 0) << c.name << " " << generator.GetComposedCode();
        EXPECT_EQ(generator.GetComposedCode(), code) << c.name;
        EXPECT_EQ(generator.BuildLoopPrograms(), 0) << c.name;
        ASSERT_TRUE(generator.HasLoopPrograms()) << c.name;
        // Random-track levels are rewritten per distinct row count, so their lines do not
        // follow the blocks' instruction counts: their walk is held by their own tests. An
        // older controller's block ends only after its skipped lines, which the walk (of the
        // newer sequencer) runs: its timing is not held against the sums.
        if (c.readoutMode != 2 && !older) {
            ExpectWalkMatchesTheClassSums(generator, c.name);
        }
    }
}

}  // namespace

TEST_F(SimulatedHeadDerivation, PciDerivedSettingsBuildTheTestedReadouts) {
    TPatternGenerator generator;
    Load("default.ini", 163, &generator);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    ExpectReadoutProgramsBuild(generator, mAcqData, "2G10");
}

TEST_F(SimulatedHeadDerivation, UsbDerivedSettingsBuildTheTestedReadouts) {
    TPatternGenerator generator;
    Load("usb-emccd.ini", 0, &generator);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    ExpectReadoutProgramsBuild(generator, mAcqData, "2N10");
}

TEST_F(SimulatedHeadDerivation, HeadsEngineVersionSelectsTheOlderControllersBlocks) {
    TPatternGenerator generator;
    Load("default.ini", 163, &generator);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    // The simulated head's engine version is 0: the derived record builds as an older
    // controller's, with no value set by hand.
    EXPECT_EQ(mAcqData.miEngineVersion, 0);
    ExpectReadoutProgramsBuild(generator, mAcqData, "2G10", mAcqData.miEngineVersion);
}

TEST_F(SimulatedHeadDerivation, UsbHeadsEngineVersionSelectsTheOlderControllersBlocks) {
    TPatternGenerator generator;
    Load("usb-emccd.ini", 0, &generator);
    ASSERT_EQ(mResult, THeadData::kLoaded) << mRecord->GetErrorText();
    EXPECT_EQ(mAcqData.miEngineVersion, 0);
    ExpectReadoutProgramsBuild(generator, mAcqData, "2N10", mAcqData.miEngineVersion);
}
