// The capability record: the twelve capability words of the simulated EMCCD heads (the PCI head of
// the sequencer family and the USB head of product 12), the camera type rules, pattern keys read
// from real pattern files (the archive's and files on disk), the front-end version read over the
// simulated head's I2C bus, and the model-text and readout-rate rules.
#include "settings/CameraCapabilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pattern/PatternFileQueries.h"
#include "settings/AcqData.h"
#include "settings/SimulatedHeadQueries.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/system/SimulatedSystem.h"
#include "support/SourceTree.h"

namespace {

namespace fs = std::filesystem;
using OrvelSim::SimulatedSystem;
using OrvelSim::SimulationDescriptionReader;

fs::path ShippedSystems() {
    return OrvelTest::ShippedSystems();
}

// One value per capability word, so a test states its whole expectation in a single designated
// initializer. A bit word left out of that initializer is expected to be 0.
struct TWords {
    uint32_t acqModes = 0;
    uint32_t readModes = 0;
    uint32_t triggerModes = 0;
    // Empty means that no type is reported, which stays distinct from the reported type 0.
    std::optional<uint32_t> cameraType;
    uint32_t pixelModes = 0;
    uint32_t setFunctions = 0;
    uint32_t getFunctions = 0;
    uint32_t features = 0;
    int32_t maxReadoutRate = 0;
    uint32_t emGain = 0;
    uint32_t ftReadModes = 0;
    uint32_t features2 = 0;
};

// Takes a snapshot through the public getters. Ten words are bit masks fetched by TCapabilityWord;
// the camera type and the readout rate have getters of their own, because they are plain numbers.
TWords Collect(const TCameraCapabilities& capabilities) {
    return {
        .acqModes = capabilities.GetCapabilityBits(TCapabilityWord::AcqModes),
        .readModes = capabilities.GetCapabilityBits(TCapabilityWord::ReadModes),
        .triggerModes = capabilities.GetCapabilityBits(TCapabilityWord::TriggerModes),
        .cameraType = capabilities.GetReportedCameraType(),
        .pixelModes = capabilities.GetCapabilityBits(TCapabilityWord::PixelModes),
        .setFunctions = capabilities.GetCapabilityBits(TCapabilityWord::SetFunctions),
        .getFunctions = capabilities.GetCapabilityBits(TCapabilityWord::GetFunctions),
        .features = capabilities.GetCapabilityBits(TCapabilityWord::Features),
        .maxReadoutRate = capabilities.GetMaxReadoutRate(),
        .emGain = capabilities.GetCapabilityBits(TCapabilityWord::EMGain),
        .ftReadModes = capabilities.GetCapabilityBits(TCapabilityWord::FTReadModes),
        .features2 = capabilities.GetCapabilityBits(TCapabilityWord::Features2),
    };
}

// Uses EXPECT and not ASSERT, so a single run lists every word that differs, with its label,
// instead of stopping at the first.
void ExpectWords(const TWords& actual, const TWords& expected) {
    EXPECT_EQ(actual.acqModes, expected.acqModes) << "acquisition modes";
    EXPECT_EQ(actual.readModes, expected.readModes) << "read modes";
    EXPECT_EQ(actual.triggerModes, expected.triggerModes) << "trigger modes";
    EXPECT_EQ(actual.cameraType, expected.cameraType) << "camera type";
    EXPECT_EQ(actual.pixelModes, expected.pixelModes) << "pixel modes";
    EXPECT_EQ(actual.setFunctions, expected.setFunctions) << "set functions";
    EXPECT_EQ(actual.getFunctions, expected.getFunctions) << "get functions";
    EXPECT_EQ(actual.features, expected.features) << "features";
    EXPECT_EQ(actual.maxReadoutRate, expected.maxReadoutRate) << "maximum readout rate";
    EXPECT_EQ(actual.emGain, expected.emGain) << "EM gain";
    EXPECT_EQ(actual.ftReadModes, expected.ftReadModes) << "frame-transfer read modes";
    EXPECT_EQ(actual.features2, expected.features2) << "features 2";
}

// Fills one channel record and leaves mNumChannels alone, so a test can prepare a channel that is
// not yet in use. Leaving out the name writes an empty one over whatever the record held.
void SetChannel(TAcqData& acqData, int index, const std::string& patternFile, int32_t bitDepth,
                const char* name = "") {
    TChannelRecord& channel = acqData.mADChannel[index];
    channel.mPatternFileName = patternFile;
    channel.mBitDepth = bitDepth;
    // The size argument bounds the copy to the fixed array: a longer name is cut and still ends
    // with a zero.
    std::snprintf(channel.mChannelName, sizeof(channel.mChannelName), "%s", name);
}

// A directory of pattern files read from disk (its detector.ini allows the disk).
class PatternDirectory {
public:
    // The process id keeps test programs that run at the same time apart, and the counter does so
    // for several directories within one process.
    PatternDirectory() {
        static int counter = 0;
        mPath = fs::temp_directory_path() / ("orvel-capabilities-" + std::to_string(::getpid()) +
                                             "-" + std::to_string(counter++));
        fs::create_directories(mPath);
        Write("detector.ini", "[System]\nTryDir=1\n");
    }
    // Uses the error_code form of remove_all, because an exception leaving a destructor would end
    // the test program.
    ~PatternDirectory() {
        std::error_code ignored;
        fs::remove_all(mPath, ignored);
    }
    // Not copyable: the first of two copies to be destroyed would delete the files the other still
    // names.
    PatternDirectory(const PatternDirectory&) = delete;
    PatternDirectory& operator=(const PatternDirectory&) = delete;

    std::string Write(const std::string& name, const std::string& text) const {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the path is returned and a build opens the file. Writing the same name again replaces
        // the file.
        std::ofstream(mPath / name) << text;
        return (mPath / name).string();
    }
    std::string IniPath() const { return (mPath / "detector.ini").string(); }

private:
    fs::path mPath;
};

// A master file whose header precedes its blocks, each block closed.
std::string MasterFile(bool acceleratedCrop, const std::vector<std::string>& blocks) {
    // The header sets the keep-clean key but has no start-up key, which is why a build from this
    // file leaves mbSupportsKeepCleanTime at 1 and mbSupportsStartUpTime at 0.
    std::string text = "// test master\nSupportsGetKeepCleanTimeFunction = 1\n";
    text += "SupportsAcceleratedCropMode = " + std::string(acceleratedCrop ? "1" : "0") + "\n";
    text += "FileVersion = 10\nStructureVersion = 2\nVersion = 3\nCCD = TEST\n\n";
    // The blocks share one minimal body and differ in name alone, so what a test sees change
    // depends on which names are present. In the literals, "<\\" is the two characters that open a
    // closing tag.
    for (const std::string& block : blocks) {
        text += "<" + block + "><description>\n<LB1>\n<READROWS>\n";
        text += "HS\t1\t01000000\t00000110\t000000000\t00000000\n<\\READROWS>\n<\\LB1>\n";
        text += "<\\" + block + ">\n";
    }
    return text + "-1\n";
}

// Builds a channel file with no header keys, just the named blocks. Leaving a name out of the list
// is how a test makes a channel that lacks a pattern.
std::string ChannelFile(const std::vector<std::string>& blocks) {
    std::string text = "// test channel\n";
    for (const std::string& block : blocks) {
        text += "<" + block + "><pattern>\n00010000\t0\t0\t0\t0\t0\n<\\" + block + ">\n";
    }
    return text;
}

// Tests first load a system, then adjust mHead and mAcqData, then build a record. Most steps build
// afresh after changing an input, since the record is derived from those inputs when it is
// constructed.
class CameraCapabilitiesTest : public ::testing::Test {
protected:
    // Has to run before Build or any use of mHead, both of which dereference pointers that are
    // null until this call.
    void LoadSystem(const char* file) {
        mSystem = std::make_unique<SimulatedSystem>(
            SimulationDescriptionReader::ReadFile(ShippedSystems() / file));
        mHead = std::make_unique<SimulatedHeadQueries>(mSystem->Camera(0));
    }

    // Reaches the simulated head beneath mHead, for tests that set controller registers or inject
    // bus faults. The return type is qualified because the method hides the type of the same name
    // inside this class.
    OrvelSim::SimulatedHead& SimulatedHead() { return mSystem->Camera(0); }

    // The PCI head of default.ini as a sequencer-family EMCCD head with the archive's master
    // file and two channels.
    void ConfigurePciSequencerHead() {
        LoadSystem("default.ini");
        TAcqData& acq = *mAcqData;
        // Makes this a sequencer head. The flag affects more than the camera type: the readout
        // rate no longer comes from the speed list, and the 16-bit pixel mode then depends on the
        // channels in use.
        acq.bVexa = 1;
        acq.mbEMCCD = 1;
        acq.mEMGainDACBits = 12;
        acq.mHeadModel = "QU8C97_BV";
        acq.mMasterPatternFile = "mstr+emccd512.mst";
        acq.mNumChannels = 2;
        // The 14-bit and 16-bit channels here go with pixel modes 0x6 in the expected words; the
        // USB head, with a single 16-bit channel, has 0x4.
        SetChannel(acq, 0, "PATC97_2G.txt", 14);
        SetChannel(acq, 1, "PATC97_2N.txt", 16);
        acq.mNumAmplifiers = 2;
        acq.mbNewHeadHardware = 1;
        // The build is the low half of the word: 0x041A is 4 x 256 + 26 = 1050.
        mHead->driverVersion = 0x0302041A;  // build 1050
        mHead->calibratedGainResult = 1;
    }

    // The USB head of usb-emccd.ini (product 12): an EMCCD head with a frame-transfer sensor and
    // SRN-capable patterns.
    void ConfigureUsbEmccdHead() {
        // No product id is set in this setup: the head keeps the one it got from the loaded
        // system, and the camera type 12 expected by the test depends on it.
        LoadSystem("usb-emccd.ini");
        TAcqData& acq = *mAcqData;
        acq.mbEMCCD = 1;
        acq.mEMGainDACBits = 12;
        acq.mHeadModel = "QU8C97_UB";
        // Together with the master file this yields frame-transfer read modes 0x37. The PCI setup
        // names the same master without setting ChipType and gets 0x7.
        acq.ChipType = 1;
        acq.mSRNSupportLevel = 1;
        acq.mMasterPatternFile = "mstr+emccd512.mst";
        acq.mNumChannels = 1;
        SetChannel(acq, 0, "PATC97_2N.txt", 16);
        acq.mbUSBActive = 1;
        std::snprintf(acq.mSensorName, sizeof(acq.mSensorName), "CCD97");
        mHead->firmwareFeature = true;
        mHead->deviceFeature = 1;
    }

    // Derives a new record from the present state of mHead and mAcqData. Construction also writes
    // flags back into mAcqData, so a test that checks those flags has to read them after this
    // call.
    TCameraCapabilities Build() { return TCameraCapabilities(*mHead, *mAcqData, mPatternFiles); }

    // Declared before mHead, which is made from this system's camera, so that on teardown mHead is
    // destroyed first.
    std::unique_ptr<SimulatedSystem> mSystem;
    std::unique_ptr<SimulatedHeadQueries> mHead;
    std::unique_ptr<TAcqData> mAcqData = std::make_unique<TAcqData>();
    const TPatternFileQueries mPatternFiles;
};

}  // namespace

TEST_F(CameraCapabilitiesTest, PciSequencerEmccdHeadReportsItsWords) {
    ConfigurePciSequencerHead();
    const TCameraCapabilities capabilities(*mHead, *mAcqData, mPatternFiles);
    // The camera type and the reported type are separate numberings: type 2 here is reported as 1
    // in the words below.
    EXPECT_EQ(capabilities.GetCameraType(), 2);
    // The rate of 10000000 is what a sequencer head gives when neither fastReadout nor
    // highSpeedOption is set; the readout-rate test covers the two faster values.
    ExpectWords(Collect(capabilities), {.acqModes = 0x2F,
                                        .readModes = 0x37,
                                        .triggerModes = 0x13,
                                        .cameraType = 1,
                                        .pixelModes = 0x6,
                                        .setFunctions = 0x0400B377,
                                        .getFunctions = 0x802D,
                                        .features = 0x007201CF,
                                        .maxReadoutRate = 10000000,
                                        .emGain = 0x7,
                                        .ftReadModes = 0x7,
                                        .features2 = 0x0});
    // What the build writes back: the master's header flags, the clamp and the vertical keys.
    EXPECT_EQ(mAcqData->mbSupportsKeepCleanTime, 1);
    // The archive's master sets this flag, whereas the header written by MasterFile lacks the
    // start-up key and leaves it at 0.
    EXPECT_EQ(mAcqData->mbSupportsStartUpTime, 1);
    EXPECT_EQ(mAcqData->mbIsBaselineClamp, 1);
    EXPECT_EQ(mAcqData->mbAllVerticalPatternBlocks, 0);
}

TEST_F(CameraCapabilitiesTest, UsbEmccdHeadOfProduct12ReportsItsWords) {
    ConfigureUsbEmccdHead();
    const TCameraCapabilities capabilities(*mHead, *mAcqData, mPatternFiles);
    EXPECT_EQ(capabilities.GetCameraType(), 12);
    // The maximum rate is 0 because this setup lists no readout speeds, and a head without bVexa
    // takes its rate from that list. In the frame-transfer word, 0x37 is the 0x7 of the PCI head
    // plus the two bits 0x10 and 0x20.
    ExpectWords(Collect(capabilities), {.acqModes = 0x3F,
                                        .readModes = 0x3F,
                                        .triggerModes = 0x13B,
                                        .cameraType = 13,
                                        .pixelModes = 0x4,
                                        .setFunctions = 0x7A77,
                                        .getFunctions = 0x802D,
                                        .features = 0x0060262F,
                                        .maxReadoutRate = 0,
                                        .emGain = 0x3,
                                        // The master file's frame-transfer track block
                                        // (FIHCIN) adds the multi-track and random-track bits.
                                        .ftReadModes = 0x37,
                                        .features2 = 0x1});
    // The SRN level is read live; the baseline clamp follows the board id read from device 112.
    mAcqData->mSRNSupportLevel = 0;
    // The record is deliberately not rebuilt. It consults mAcqData at the call, so a record must
    // not outlive the settings it was built from.
    EXPECT_FALSE(capabilities.TriggerMode10Available());
    EXPECT_TRUE(capabilities.CanSetBaselineClamp());
}

TEST_F(CameraCapabilitiesTest, TypeRulesTakeTheFirstMatch) {
    // Here type is what GetCameraType returns and reported is the word given to callers. A
    // productId of -1 stands for a product that has no rule of its own, which lets the later rules
    // be reached.
    struct Case {
        const char* name;
        int32_t productId;
        std::function<void(TAcqData&)> settings;
        int32_t type;
        uint32_t reported;
    };
    // Rows are paired to expose the order of the rules. Product 17 appears twice with a setting
    // that wins over it, giving types 0 and 18. With bVexa set, product 22 gives type 22 but an
    // unlisted product gives 2, so the product still counts among sequencer heads.
    const std::vector<Case> cases{
        {"system operation 1 before the product", 17,
         [](TAcqData& acq) { acq.SystemOperation = 1; }, 0, 0},
        {"InGaAs before the product", 17, [](TAcqData& acq) { acq.mbInGaAsSensor = 1; }, 18, 14},
        {"sequencer head of product 22", 22, [](TAcqData& acq) { acq.bVexa = 1; }, 22, 28},
        {"sequencer head of an unlisted product", -1, [](TAcqData& acq) { acq.bVexa = 1; }, 2, 1},
        {"product 26", 26, [](TAcqData&) {}, 23, 31},
        {"intensified", -1, [](TAcqData& acq) { acq.Quell = 1; }, 11, 5},
        {"system operation 5", -1, [](TAcqData& acq) { acq.SystemOperation = 5; }, 4, 2},
        {"product 18", 18, [](TAcqData&) {}, 17, 21},
        {"EM head", -1, [](TAcqData& acq) { acq.mbEMCCD = 1; }, 19, 3},
        {"plain head", -1, [](TAcqData&) {}, 6, 4},
    };
    LoadSystem("default.ini");
    for (const Case& c : cases) {
        // Fresh settings for each case, or a flag such as SystemOperation = 1 would carry over and
        // win in the rows below. The record of the previous pass is already gone when its settings
        // are replaced.
        mAcqData = std::make_unique<TAcqData>();
        mHead->productId = c.productId;
        c.settings(*mAcqData);
        const TCameraCapabilities capabilities = Build();
        EXPECT_EQ(capabilities.GetCameraType(), c.type) << c.name;
        EXPECT_EQ(capabilities.GetReportedCameraType(), c.reported) << c.name;
    }
}

TEST_F(CameraCapabilitiesTest, OneLVariantIsTheFirstChannelNamed1LOfAVexaUltraHead) {
    LoadSystem("default.ini");
    mHead->productId = 17;
    // The name is given in lower case and still counts as the 1L variant.
    SetChannel(*mAcqData, 0, "ERROR", 16, "1l");
    const TCameraCapabilities vexaUltra = Build();
    EXPECT_TRUE(vexaUltra.Is1LVariant());
    EXPECT_FALSE(vexaUltra.FeatureBit27());

    // An InGaAs head of product 17 is type 18: product bit yes, 1L variant no.
    mAcqData->mbInGaAsSensor = 1;
    // Channel 0 is still named "1l", so losing the variant is due to mbInGaAsSensor alone: that
    // rule is tried before the product and turns type 17 into 18.
    const TCameraCapabilities inGaAs = Build();
    EXPECT_TRUE(inGaAs.SetFunctionBit31());
    EXPECT_FALSE(inGaAs.Is1LVariant());
    EXPECT_TRUE(inGaAs.CheckAmplifierForType(0));
}

TEST_F(CameraCapabilitiesTest, ModelTextSelectsReadAndTriggerModes) {
    LoadSystem("default.ini");
    mHead->productId = 7;
    mAcqData->mHeadModel = "DV QL617";
    const TCameraCapabilities tirel = Build();
    EXPECT_TRUE(tirel.ReadModeBit4());
    EXPECT_FALSE(tirel.ReadModeBit3());
    EXPECT_TRUE(tirel.TriggerMode7Available());  // without SRN support
    EXPECT_FALSE(tirel.HasShutterControl());

    // Drops the product so that the model text is tested on a plain EM head, the kind the type
    // table lists as type 19.
    mHead->productId = -1;
    mAcqData->mbEMCCD = 1;
    mAcqData->mHeadModel = "DU4240";
    // Just the three lowest bits remain; the fully configured EMCCD heads above also have 0x30
    // set, with 0x37 and 0x3F.
    EXPECT_EQ(Build().GetCapabilityBits(TCapabilityWord::ReadModes), 0x7u);
}

TEST_F(CameraCapabilitiesTest, PixelMode16BitNeedsA16BitChannelOnlyOnSequencerHeads) {
    LoadSystem("default.ini");
    mAcqData->mNumChannels = 1;
    SetChannel(*mAcqData, 0, "ERROR", 14);
    SetChannel(*mAcqData, 1, "ERROR", 16);  // not in use
    // Without bVexa the 16-bit mode is offered although the one channel in use has 14 bits.
    EXPECT_TRUE(Build().PixelMode16Bit());
    mAcqData->bVexa = 1;
    // On a sequencer head the channel depths decide. Channel 1 has 16 bits but lies beyond
    // mNumChannels, so it does not count.
    EXPECT_FALSE(Build().PixelMode16Bit());
    EXPECT_TRUE(Build().PixelMode14Bit());
    // Raising the count brings the 16-bit record prepared earlier into use; nothing else changes.
    mAcqData->mNumChannels = 2;
    EXPECT_TRUE(Build().PixelMode16Bit());
}

TEST_F(CameraCapabilitiesTest, MaximumReadoutRateComesFromTheFastestSpeedOrTheController) {
    LoadSystem("default.ini");
    mAcqData->mbEMCCD = 1;
    // The fastest entry stands in the middle, so taking the first or the last speed would fail.
    // The rate is the speed times 1000000: 35.0 becomes 35000000.
    mAcqData->number_readout_speeds = 3;
    mAcqData->readout_speed[0] = 1.0f;
    mAcqData->readout_speed[1] = 35.0f;
    mAcqData->readout_speed[2] = 10.0f;
    mAcqData->readout_speed[3] = 80.0f;  // beyond the list
    EXPECT_EQ(Build().GetMaxReadoutRate(), 35000000);
    // A count beyond the list's room reads no further than the list.
    mAcqData->number_readout_speeds = 1000;
    // The entry at index 3 now falls within the count, so 80.0 wins and gives 80000000.
    EXPECT_EQ(Build().GetMaxReadoutRate(), 80000000);
    // The product is taken in single precision, as the speeds are kept.
    const struct {
        float speed;
        int32_t rate;
    } products[] = {{0.7f, 700000}, {3000.0f, 2147483647}};
    // Back to one entry, so the 35.0 and 80.0 left further up the list cannot win over the speed
    // under test.
    mAcqData->number_readout_speeds = 1;
    // 0.7f is slightly less than 0.7. Multiplied in single precision it rounds to 700000, while a
    // double product cut to an integer would give 699999. 3000.0 x 1000000 does not fit in
    // int32_t, so the rate stops at 2147483647.
    for (const auto& c : products) {
        mAcqData->readout_speed[0] = c.speed;
        EXPECT_EQ(Build().GetMaxReadoutRate(), c.rate) << c.speed;
    }

    // The list still holds 3000.0, yet the rate becomes 10000000: a sequencer head ignores the
    // speeds and takes its rate from the controller's options.
    mAcqData->bVexa = 1;
    EXPECT_EQ(Build().GetMaxReadoutRate(), 10000000);
    mHead->fastReadout = true;
    EXPECT_EQ(Build().GetMaxReadoutRate(), 27000000);
    // fastReadout is still set, so 35000000 also shows that the high-speed option takes precedence
    // over it.
    mHead->highSpeedOption = true;
    EXPECT_EQ(Build().GetMaxReadoutRate(), 35000000);
}

TEST_F(CameraCapabilitiesTest, FrontEndVersionIsReadOverTheHeadBus) {
    ConfigureUsbEmccdHead();
    struct Case {
        int32_t productId;
        uint8_t major;
        uint8_t minor;
        bool metaData;
        bool frontEndFlag;
    };
    // The pairs sit on both sides of a limit. Product 5 gains metadata between 20.24 and 20.25,
    // and product 26 gains the flag between 14.136 and 14.137. Version 15.0 has the flag although
    // its minor part is 0, so the major part is compared first. Products 14 and 5 lack the flag
    // even at major 20.
    for (const Case& c :
         {Case{14, 20, 0, true, false}, Case{14, 2, 0, false, false}, Case{5, 20, 25, true, false},
          Case{5, 20, 24, false, false}, Case{26, 14, 137, true, true},
          Case{26, 14, 136, true, false}, Case{26, 15, 0, true, true}}) {
        const uint8_t major[] = {c.major};
        const uint8_t minor[] = {c.minor};
        // Register 0 supplies the major part and register 255 the minor. Both are rewritten on
        // each pass because the same simulated controller serves all the cases.
        SimulatedHead().Controller().SetRegister(0, major);
        SimulatedHead().Controller().SetRegister(255, minor);
        mHead->productId = c.productId;
        const TCameraCapabilities capabilities = Build();
        // The cast to int makes the failure text show a number; a uint8_t would be streamed as a
        // character.
        EXPECT_EQ(capabilities.HasMetaData(), c.metaData) << c.productId << " " << int{c.major};
        EXPECT_EQ(capabilities.FeatureBit31(), c.frontEndFlag)
            << c.productId << " " << int{c.minor};
    }
}

TEST_F(CameraCapabilitiesTest, UnreadableFrontEndCountsAsVersionZero) {
    ConfigureUsbEmccdHead();
    mHead->productId = 14;
    EXPECT_TRUE(Build().HasMetaData());  // board id 20 of the description
    // The registers keep their values and the device merely stops acknowledging, so the lost
    // metadata comes from the failed read and not from a lower version.
    SimulatedHead().Faults().SetI2CNack(112, true);
    EXPECT_FALSE(Build().HasMetaData());
}

TEST_F(CameraCapabilitiesTest, PatternKeysComeFromTheMasterAndEveryChannelFile) {
    LoadSystem("default.ini");
    // Has to stay alive until the last Build of the test, because its destructor deletes the
    // pattern files.
    const PatternDirectory files;
    const std::vector<std::string> allKeys{"VIHSIN", "VIHVIN", "VSHSIN", "VSHVIN",
                                           "VEHSIN", "KIHLIN", "FIHCIN", "CIHCDN",
                                           "SEHPVN", "SEHPSN", "FIHSSN", "SEHTDI"};
    TAcqData& acq = *mAcqData;
    // Set before Build because the files written here exist on disk alone, and this detector.ini
    // is what allows reading them from there.
    std::snprintf(acq.mIniFileName, sizeof(acq.mIniFileName), "%s", files.IniPath().c_str());
    acq.mbEMCCD = 1;
    acq.mHeadCapabilityByte = 1;
    acq.mMasterPatternFile = files.Write("keys.mst", MasterFile(true, allKeys));
    // Both channels use this one file, so the bits that need a block in every channel can be set.
    const std::string full = files.Write("full.pat", ChannelFile({"VS-allup", "VS-im", "VS-imH"}));
    acq.mNumChannels = 2;
    SetChannel(acq, 0, full, 16);
    SetChannel(acq, 1, full, 16);

    const TCameraCapabilities capabilities = Build();
    // Read from the settings and not from the record, since the build stores this result in
    // mAcqData.
    EXPECT_EQ(acq.mbAllVerticalPatternBlocks, 1);
    EXPECT_EQ(acq.mbSupportsKeepCleanTime, 1);
    EXPECT_EQ(acq.mbSupportsStartUpTime, 0);
    EXPECT_TRUE(capabilities.TriggerMode9Available());
    EXPECT_TRUE(capabilities.HasPatternKIHLIN());
    EXPECT_TRUE(capabilities.HasPatternFIHSSN());
    EXPECT_TRUE(capabilities.HasPatternSEHTDI());
    EXPECT_TRUE(capabilities.ReadModeBit6());
    EXPECT_TRUE(capabilities.FeatureBit19());
    EXPECT_TRUE(capabilities.TriggerMode12Available());
    EXPECT_TRUE(capabilities.SetFunctionBit28());

    // "FIHMIN" counts as present with "FIHCIN" (frame-transfer read modes).
    acq.ChipType = 1;
    // The word is 0x37 although allKeys has no "FIHMIN" entry.
    EXPECT_EQ(Build().GetCapabilityBits(TCapabilityWord::FTReadModes), 0x37u);

    // One channel without "VS-allup" or "VS-imH" clears the bits that need it in every file.
    SetChannel(acq, 1, files.Write("partial.pat", ChannelFile({"VS-im"})), 16);
    const TCameraCapabilities partial = Build();
    EXPECT_FALSE(partial.TriggerMode12Available());
    EXPECT_FALSE(partial.SetFunctionBit28());
    // Block keys such as "KIHLIN" are taken from the master, so a poorer channel file does not
    // affect them.
    EXPECT_TRUE(partial.HasPatternKIHLIN());
}

TEST_F(CameraCapabilitiesTest, UnreadableMasterLeavesEveryPatternKeyClear) {
    LoadSystem("default.ini");
    mAcqData->mbEMCCD = 1;
    // Starts at 1 so that the 0 expected below proves the build clears the flag, rather than
    // leaving it untouched.
    mAcqData->mbSupportsKeepCleanTime = 1;
    mAcqData->mMasterPatternFile = "no-such-master.mst";
    const TCameraCapabilities capabilities = Build();
    EXPECT_EQ(mAcqData->mbSupportsKeepCleanTime, 0);
    EXPECT_FALSE(capabilities.HasPatternKIHLIN());
    EXPECT_FALSE(capabilities.TriggerMode12Available());
    EXPECT_FALSE(capabilities.TriggerMode9Available());
}

TEST_F(CameraCapabilitiesTest, MasterPlusPatternNameMatchesInAnyCaseAndKeepsItsCase) {
    ConfigurePciSequencerHead();
    mAcqData->mMasterPatternFile = "MSTR+.TXT";
    const TCameraCapabilities capabilities = Build();
    EXPECT_EQ(mAcqData->mMasterPatternFile, "MSTR+.TXT");
    EXPECT_TRUE(capabilities.SetFunctionBit29());  // both channels have "VS-im"
    EXPECT_TRUE(capabilities.EMGainBit3());
    // Checked again after the queries: neither the build nor a query may store a case-folded name
    // in the settings.
    EXPECT_EQ(mAcqData->mMasterPatternFile, "MSTR+.TXT");
    // One channel whose file cannot be read lacks "VS-im".
    SetChannel(*mAcqData, 1, "no-such-channel.pat", 16);
    EXPECT_FALSE(Build().SetFunctionBit29());
}

TEST_F(CameraCapabilitiesTest, AmplifierSuitsTheCameraType) {
    LoadSystem("usb-emccd.ini");
    mAcqData->mbEMCCD = 1;
    // Types 12 and 19 give opposite answers: type 12 accepts amplifier 0 and refuses 1, while the
    // EM head of type 19 does the reverse.
    const TCameraCapabilities kolm = Build();  // type 12
    EXPECT_TRUE(kolm.CheckAmplifierForType(0));
    EXPECT_FALSE(kolm.CheckAmplifierForType(1));
    mHead->productId = -1;  // an EM head of type 19
    const TCameraCapabilities emHead = Build();
    EXPECT_FALSE(emHead.CheckAmplifierForType(0));
    EXPECT_TRUE(emHead.CheckAmplifierForType(1));
    mHead->productId = 14;
    // mbEMCCD is still set, but the product rule is tried before the EM rule, so product 14 does
    // not get the answer of type 19.
    EXPECT_FALSE(Build().CheckAmplifierForType(1));
}
