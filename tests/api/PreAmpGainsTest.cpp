// Pre-amplifier gains: the gain table Initialize derives from a head's gain tables, the per-speed
// gain map, and the availability and selection calls over both and over the settings' own gains,
// on cameras of shipped descriptions brought up by Initialize.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "api/PlainSpeedListFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "head/PreAmpGainMap.h"
#include "settings/PreAmpGainTable.h"
#include "support/StructureEntries.h"

namespace {

std::vector<float> GainValues(const TPreAmpGainTable& table) {
    std::vector<float> values;
    for (int32_t gain = 0; gain < table.GetNumberGains(); ++gain) {
        values.push_back(table.GetGain(gain));
    }
    return values;
}

// default.ini's PCI camera brought up by Initialize.
class PreAmpGainTablePciTest : public OrvelTest::ApiShippedPciTest {
protected:
    void SetUp() override {
        ApiShippedPciTest::SetUp();
        InitializeShippedCamera();
    }
};

// default.ini's head behind a classic card: outside the sequencer family.
using PreAmpGainPlainListTest = OrvelTest::ApiPlainSpeedListTest;

// The table is what heads with per-channel gains offer: usb-two-channel.ini's Ysolt (product 13,
// no extended tables), brought up by Initialize with its head structure's gain tables replaced.
class PreAmpGainTableYsoltTest : public OrvelTest::ApiShippedUsbTest {
protected:
    // Brings the camera up with gain tables whose first entries are `cds` and `dividers` (the
    // rest 0) and answers its table.
    const TPreAmpGainTable& InitializeWithGainTables(std::vector<uint16_t> cds,
                                                     std::vector<uint16_t> dividers) {
        mCdsSamples = std::move(cds);
        mDividers = std::move(dividers);
        InitializeShippedCamera();
        return *TheSlotMicro().GetPreAmpGainTable();
    }
    OrvelSim::CameraDescription UsbCamera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("usb-two-channel.ini");
        camera.structure.push_back({"CDSSamples", Listed(mCdsSamples, 4)});
        camera.structure.push_back({"DigitalPAGDivider", Listed(mDividers, 16)});
        return camera;
    }

private:
    static std::string Listed(std::vector<uint16_t> values, std::size_t size) {
        values.resize(size);
        std::string text;
        for (const uint16_t value : values) {
            text += (text.empty() ? "" : ",") + std::to_string(value);
        }
        return text;
    }

    std::vector<uint16_t> mCdsSamples;
    std::vector<uint16_t> mDividers;
};

// usb-emccd.ini's camera, which takes the settings' own gains.
using PreAmpGainSequencerUsbTest = OrvelTest::ApiShippedUsbTest;

}  // namespace

TEST_F(PreAmpGainTableYsoltTest, GainsOfTheWorkedExample) {
    const TPreAmpGainTable& table = InitializeWithGainTables({4}, {4, 2, 1, 8});
    EXPECT_EQ(GainValues(table), (std::vector<float>{1.0f, 2.0f, 4.0f, 0.5f}));
    for (int32_t gain = 0; gain < 4; ++gain) {
        EXPECT_TRUE(table.IsGainAvailable(0, gain)) << gain;
        EXPECT_FALSE(table.IsGainAvailable(1, gain)) << gain;
    }
    EXPECT_EQ(table.FindSpeedIndexForGain(0, 1), 1) << "the entry with denominator 2";
    EXPECT_FLOAT_EQ(table.GetMinimumGain(0), 0.5f);
    EXPECT_FLOAT_EQ(table.GetMinimumGain(1), 999.0f);
    for (const int32_t gain : {-1, 4}) {
        EXPECT_FALSE(table.IsGainAvailable(0, gain));
        EXPECT_EQ(table.GetGain(gain), 0.0f);
        EXPECT_EQ(table.FindSpeedIndexForGain(0, gain), -1);
    }
    // Speeds at or beyond the first table's four entries offer nothing.
    EXPECT_FALSE(table.IsGainAvailable(4, 0));
    EXPECT_FALSE(table.IsGainAvailable(1 << 30, 0)) << "no index overflow";
}

TEST_F(PreAmpGainTableYsoltTest, EqualRatiosAreOneGainAndEmptyTablesOfferNone) {
    EXPECT_EQ(InitializeWithGainTables({2, 1}, {4, 0, 0, 0, 2}).GetNumberGains(), 1)
        << "2/4 and 1/2";
    EXPECT_TRUE(TheSlotMicro().GetPreAmpGainTable()->IsGainAvailable(1, 0));

    const TPreAmpGainTable& table = InitializeWithGainTables({}, {4, 2, 1, 8});
    EXPECT_EQ(table.GetNumberGains(), 0);
    EXPECT_EQ(table.GetGain(0), 0.0f);
    EXPECT_FALSE(table.IsGainAvailable(0, 0));
    EXPECT_FLOAT_EQ(table.GetMinimumGain(0), 999.0f);
    // No match at any speed is -1, not a made-up entry before the speed's first.
    EXPECT_EQ(table.FindSpeedIndexForGain(0, 0), -1);
    EXPECT_EQ(table.FindSpeedIndexForGain(3, 0), -1);
    EXPECT_TRUE(TPreAmpGainTable().IsUnbound());
    EXPECT_TRUE(TPreAmpGainTable().BuildGainList().empty());
}

TEST_F(PreAmpGainTableYsoltTest, YsoltGainsKeepTheHeadsTableOrder) {
    EXPECT_EQ(GainValues(InitializeWithGainTables({4, 4}, {4, 2, 1, 8, 16})),
              (std::vector<float>{1.0f, 2.0f, 4.0f, 0.5f, 0.25f}));
}

namespace {

// usb-vexa-ultra.ini's camera (product 17: per-speed and per-channel gains, extended tables),
// with its per-speed gain codes and dividers as the test gives them, and the slot's gain map.
// Its EM amplifier's allowed speeds are 10, 5 and 1 MHz (head speeds 0 to 2); 10 MHz is entry 4
// of the combined list 0.5, 1, 3, 5, 10 and selected first.
class PreAmpGainMapTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    // Brings the camera up with the first per-speed gain codes replaced by `codes` (three per head
    // speed of the EM amplifier, head speed 0 first) and its extended dividers by `dividers`.
    void InitializeWithCodes(const std::string& codes, const char* dividers = kOneGainPerSpeed) {
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("usb-vexa-ultra.ini");
        camera.structure.push_back({"AnaloguePreAmpSetting", codes});
        camera.structure.push_back({"XDigitalPAGDivider", dividers});
        InitializeUsbCamera(camera);
        ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
        ASSERT_EQ(Settings().readout_index, kTenMHz);
    }
    TPreAmpGainMap& Map() { return *gSlotPreAmpGainMap[0]; }

    static constexpr int32_t kTenMHz = 4;
    // 4 CDS samples over 4 at every speed: one gain, 1.0.
    static constexpr const char* kOneGainPerSpeed =
        "4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0,"
        "4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0,4,0,0,0";
};

}  // namespace

TEST_F(PreAmpGainMapTest, EqualCandidatesAreKeptOnce) {
    InitializeWithCodes("1,1,2");
    EXPECT_EQ(Map().GetNumberGains(), 3);
    EXPECT_TRUE(Map().IsGainAvailable(kTenMHz, 1, 0));
    EXPECT_EQ(Map().GetDistinctCount(), 2);
    EXPECT_EQ(Map().GetSlot(1).mSlot, 2);
    EXPECT_FALSE(Map().IsGainAvailable(kTenMHz, 2, 0));
    EXPECT_FALSE(Map().IsGainAvailable(kTenMHz, -1, 0));

    ASSERT_EQ(SetPreAmpGain(1), 20002u);
    EXPECT_EQ(Settings().mPreAmpGainSlot, 2);
    EXPECT_EQ(Settings().mPreAmpGainRequestIndex, 0);
    EXPECT_EQ(SetPreAmpGain(2), 20066u) << "two distinct gains";
    EXPECT_EQ(Settings().mPreAmpGainSlot, 2) << "unchanged";
    Map().SetGain(kTenMHz, 2);
    EXPECT_EQ(Settings().mPreAmpGainSlot, 0) << "not available: slot 0, gain 0";
    EXPECT_EQ(Map().GetHeadGainCode(2), 2);

    // The same gain under different codes stays distinct.
    InitializeWithCodes("1,2,3");
    EXPECT_TRUE(Map().IsGainAvailable(kTenMHz, 2, 0));
}

TEST_F(PreAmpGainMapTest, LastMatchingHeadSpeedWins) {
    InitializeWithCodes("1,1,1,3,3,7");
    // By hand: no pattern file lists an allowed speed twice, or none that the selection has.
    Settings().mAllowedEMSpeeds[1] = 10.0f;
    EXPECT_EQ(Map().GetHeadGainCode(2), 3) << "head speed 1; only the low two bits";
    Settings().mAllowedEMSpeeds[0] = 9.0f;
    Settings().mAllowedEMSpeeds[1] = 9.0f;
    EXPECT_EQ(Map().GetHeadGainCode(0), 1) << "no match: head speed 0";
}

TEST_F(PreAmpGainMapTest, SelectionOnAPerSpeedHeadAlwaysFlagsTheChange) {
    InitializeWithCodes("1,2,3");
    int status = -1;
    EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, 2, &status), 20002u);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, 3, &status), 20069u) << "three gains";
    EXPECT_EQ(status, 0);
    ASSERT_EQ(SetPreAmpGain(1), 20002u);
    EXPECT_EQ(Settings().mPreAmpGainSlot, 1);
    gSlotSettingsChanged[0].store(0);
    ASSERT_EQ(SetPreAmpGain(1), 20002u);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
}

// Outside the sequencer family every gain the settings count is usable at every speed: the
// classic head counts one.
TEST_F(PreAmpGainPlainListTest, AvailabilityChecksInOrderOverTheSettingsOwnGains) {
    ASSERT_EQ(Settings().GetPreAmpGainCount(), 1);
    int status = -1;
    EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, 0, nullptr), 20076u);
    struct Case {
        int channel, amplifier, index, pa;
        uint32_t result;
        int status;
    };
    for (const Case c :
         {Case{0, 0, 1, 0, 20002, 1}, Case{1, 0, 0, 0, 20066, 0}, Case{0, 1, 0, 0, 20067, 0},
          Case{0, 0, 4, 0, 20068, 0}, Case{0, 0, 0, 1, 20069, 0}, Case{0, 0, 0, -1, 20069, 0}}) {
        status = -1;
        EXPECT_EQ(IsPreAmpGainAvailable(c.channel, c.amplifier, c.index, c.pa, &status), c.result)
            << c.channel << "/" << c.amplifier << "/" << c.index << "/" << c.pa;
        EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(SetPreAmpGain(1), 20066u) << "refused inside the availability check";
    EXPECT_EQ(SetPreAmpGain(-1), 20066u);
    gSlotSettingsChanged[0].store(0);
    EXPECT_EQ(SetPreAmpGain(0), 20002u);
    EXPECT_EQ(Settings().mPreAmpGainIndex, 0);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0) << "already selected";

    ShutDownShippedCamera();
    EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, 0, &status), 20075u);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Log().HasParamsAndResult("GetNumberHSSpeeds")) << "asked before the checks";
    EXPECT_EQ(SetPreAmpGain(0), 20075u);
}

// A per-speed head (type 21) numbers its gains and names them by number.
TEST_F(PreAmpGainMapTest, PerSpeedGainsAreNumberedOneToThree) {
    InitializeWithCodes("1,2,3");
    int gains = -1;
    EXPECT_EQ(GetNumberPreAmpGains(&gains), 20002u);
    EXPECT_EQ(gains, 3);
    float factor = 0.0f;
    EXPECT_EQ(GetPreAmpGain(1, &factor), 20002u);
    EXPECT_FLOAT_EQ(factor, 2.0f);
    char text[32] = "";
    EXPECT_EQ(GetPreAmpGainText(0, text, sizeof(text)), 20002u);
    EXPECT_STREQ(text, "Gain 1");
    EXPECT_EQ(GetPreAmpGainText(2, text, 5), 20002u);
    EXPECT_STREQ(text, "Gain") << "cut to the buffer";
    EXPECT_EQ(GetPreAmpGainText(0, text, 0), 20068u) << "no room even for the terminator";
    EXPECT_EQ(GetPreAmpGainText(3, text, sizeof(text)), 20066u);
    EXPECT_EQ(GetPreAmpGainText(0, nullptr, 8), 20067u);
    InitializeShippedDeviceOnly();
    EXPECT_EQ(GetPreAmpGainText(0, text, sizeof(text)), 20013u)
        << "InitializeDevice builds no capabilities";
}

// default.ini's PCI head reports product -1: neither per-speed nor per-channel gains, so it
// counts the settings' own gains, the head structure's PreAmpMult 1, 2, 4.
TEST_F(PreAmpGainTablePciTest, OtherHeadsCountTheSettingsOwnGains) {
    EXPECT_FALSE(TheSlotMicro().HasPerChannelPreAmpGains(0));
    EXPECT_FALSE(TheSlotMicro().HasPerSpeedPreAmpGains());
    int gains = -1;
    EXPECT_EQ(GetNumberPreAmpGains(&gains), 20002u);
    EXPECT_EQ(gains, 3);
    EXPECT_EQ(GetNumberPreAmpGains(nullptr), 20066u);
}

// usb-emccd.ini's Kolm head (structure version 30) checks its gains against its channel's gain
// tables, which cover every speed: the three gains of PreAmpMult 1, 2, 4 are all offered.
TEST_F(PreAmpGainSequencerUsbTest, TheHeadsStructureVersionOpensItsGainTables) {
    InitializeShippedCamera();
    EXPECT_EQ(Settings().mHeadFeatureLevel, 30);
    int gains = 0;
    ASSERT_EQ(GetNumberPreAmpGains(&gains), 20002u);
    ASSERT_EQ(gains, 3);
    for (int gain = 0; gain < gains; ++gain) {
        int status = -1;
        EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, gain, &status), 20002u);
        EXPECT_EQ(status, 1) << gain;
    }
    ASSERT_EQ(SetPreAmpGain(2), 20002u);
    EXPECT_EQ(Settings().mPreAmpGainIndex, 2);
    float factor = 0.0f;
    EXPECT_EQ(GetPreAmpGain(2, &factor), 20002u);
    EXPECT_FLOAT_EQ(factor, 4.0f);
}

// Its texts name the factors ("4x"), read as GetPreAmpGain reads them: during a series the text
// is refused as the factor is.
TEST_F(PreAmpGainSequencerUsbTest, FactorTextsAreRefusedDuringASeries) {
    InitializeShippedCamera();
    char text[16] = "";
    ASSERT_EQ(GetPreAmpGainText(2, text, sizeof(text)), 20002u);
    EXPECT_STREQ(text, "4x");
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);  // until ended
    ASSERT_EQ(StartAcquisition(), 20002u);
    float factor = 0.0f;
    EXPECT_EQ(GetPreAmpGain(2, &factor), 20072u);
    EXPECT_EQ(GetPreAmpGainText(2, text, sizeof(text)), 20072u);
    // ShutDown ends the series.
}

// default.ini's head as shipped, and with its EM amplifier's offset ranges unset (ChRange -1,
// every gain, channel and speed): a gain is offered on an amplifier where its tables are.
class PreAmpGainTablesPerAmplifierTest : public OrvelTest::ApiShippedPciTest,
                                         public ::testing::WithParamInterface<bool> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        const OrvelSim::CameraDescription camera = ApiShippedPciTest::Camera();
        return GetParam() ? OrvelTest::WithEMOffsetRangesUnset(camera) : camera;
    }
};

TEST_P(PreAmpGainTablesPerAmplifierTest, EachAmplifiersGainTablesDecideItsGains) {
    InitializeShippedCamera();
    const bool emRangesUnset = GetParam();
    EXPECT_EQ(Settings().mHeadFeatureLevel, 30);
    for (int amplifier = 0; amplifier < 2; ++amplifier) {
        const int offered = amplifier == 0 && emRangesUnset ? 0 : 1;
        for (int gain = 0; gain < 3; ++gain) {
            int status = -1;
            EXPECT_EQ(IsPreAmpGainAvailable(0, amplifier, 0, gain, &status), 20002u);
            EXPECT_EQ(status, offered) << amplifier << " " << gain;
        }
    }
    EXPECT_EQ(SetPreAmpGain(2), emRangesUnset ? 20066u : 20002u);
    EXPECT_EQ(Settings().mPreAmpGainIndex, emRangesUnset ? 0 : 2);
    ASSERT_EQ(SetOutputAmplifier(1), 20002u);
    EXPECT_EQ(SetPreAmpGain(1), 20002u);
    EXPECT_EQ(Settings().mPreAmpGainIndex, 1);
}

INSTANTIATE_TEST_SUITE_P(DefaultHead, PreAmpGainTablesPerAmplifierTest,
                         ::testing::Values(false, true));

// The settings' own factor (the classic head's one gain, 1), but no gain texts.
TEST_F(PreAmpGainPlainListTest, OutsideTheEMCCDFamilyThereAreNoGainTexts) {
    float factor = 0.0f;
    EXPECT_EQ(GetPreAmpGain(0, &factor), 20002u);
    EXPECT_FLOAT_EQ(factor, 1.0f);
    EXPECT_EQ(GetPreAmpGain(1, &factor), 20066u);
    EXPECT_EQ(GetPreAmpGain(0, nullptr), 20067u);
    char text[32] = "";
    EXPECT_EQ(GetPreAmpGainText(0, text, sizeof(text)), 20991u);
    EXPECT_STREQ(text, "") << "untouched";
}

// Gains 0.5 and 1 at 0.5 MHz (4 CDS samples over 8 and 4) read as 1 and 2.
TEST_F(PreAmpGainTableYsoltTest, PerChannelGainsReadRelativeToTheLowestAtTheSpeed) {
    InitializeWithGainTables({4}, {8, 4});
    ASSERT_EQ(SetADChannel(1), 20002u);
    ASSERT_EQ(SetHSSpeed(0, 3), 20002u);
    ASSERT_EQ(Settings().readout_index, 0) << "0.5 MHz";
    float factor = 0.0f;
    EXPECT_EQ(GetPreAmpGain(0, &factor), 20002u);
    EXPECT_FLOAT_EQ(factor, 1.0f);
    EXPECT_EQ(GetPreAmpGain(1, &factor), 20002u);
    EXPECT_FLOAT_EQ(factor, 2.0f);
    char text[32] = "";
    EXPECT_EQ(GetPreAmpGainText(1, text, sizeof(text)), 20002u);
    EXPECT_STREQ(text, "2x");
    EXPECT_EQ(GetPreAmpGain(2, &factor), 20066u);

    // The selection is the table's gain index; only a new one flags a change.
    gSlotSettingsChanged[0].store(0);
    ASSERT_EQ(SetPreAmpGain(1), 20002u);
    EXPECT_EQ(Settings().mPreAmpGainRequestIndex, 1);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
    gSlotSettingsChanged[0].store(0);
    ASSERT_EQ(SetPreAmpGain(1), 20002u);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0) << "already selected";
}

// The register blocks and sensitivities of a head with per-channel gains follow the gain the
// channel selected, not the settings' own gain index.
TEST_F(PreAmpGainTableYsoltTest, BlockIndexIsTheChannelsSelectedGain) {
    InitializeWithGainTables({4}, {8, 4});
    ASSERT_EQ(SetADChannel(1), 20002u);
    ASSERT_EQ(SetHSSpeed(0, 3), 20002u);
    ASSERT_EQ(SetPreAmpGain(1), 20002u);
    EXPECT_EQ(TheSlotMicro().GetPreAmpGainBlockIndex(Settings(), 1), 1);
    ASSERT_EQ(SetPreAmpGain(0), 20002u);
    EXPECT_EQ(TheSlotMicro().GetPreAmpGainBlockIndex(Settings(), 1), 0);
}

TEST_F(PreAmpGainTablePciTest, SensitivityOfAChannelSpeedAmplifierAndGain) {
    float value = -1.0f;
    EXPECT_EQ(GetSensitivity(0, 0, 0, 0, nullptr), 20076u);
    EXPECT_EQ(GetSensitivity(0, 0, 0, 0, &value), 20002u);
    // The head's table: ElectronsPerCount 10 at the highest of its gains 1, 2 and 4 (PreAmpMult),
    // four times that at the lowest.
    EXPECT_EQ(value, 40.0f);
    ShutDownShippedCamera();
    value = -1.0f;
    EXPECT_EQ(GetSensitivity(0, 0, 0, 0, &value), 20075u);
    EXPECT_EQ(value, -1.0f) << "nothing written";
}

TEST_F(PreAmpGainPlainListTest, SensitivityIsZeroOutsideTheSequencerFamily) {
    float value = -1.0f;
    EXPECT_EQ(GetSensitivity(0, 0, 0, 0, &value), 20002u);
    EXPECT_EQ(value, 0.0f);
}
