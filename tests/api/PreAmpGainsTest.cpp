// Pre-amplifier gains: the gain table derived from a head controller's gain tables, the
// per-speed gain map, and the availability and selection calls over both and over the settings'
// own gains, on simulated PCI and USB heads.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/SpeedSettings.h"
#include "api/orvelsdk.h"
#include "head/PreAmpGainMap.h"
#include "settings/PreAmpGainTable.h"

namespace {

using OrvelTest::ApiPciTest;
using OrvelTest::ApiUsbTest;
using OrvelTest::OneChannelHead;

// Hands `micro` gain tables whose first entries are `first` and `second` (the rest 0), in the
// sizes of its kind (16 and 64 on heads with extended tables).
void GiveGainTables(Micro& micro, std::vector<uint16_t> first, std::vector<uint16_t> second) {
    const std::array<uint8_t, 16> bytes{};
    const std::array<uint16_t, 64> words{};
    first.resize(micro.HasExtendedGainTables() ? 16 : 4);
    second.resize(micro.HasExtendedGainTables() ? 64 : 16);
    micro.SetGainTables({.control = bytes,
                         .cdsSamples = first,
                         .dividers = second,
                         .offsets = bytes,
                         .binOffsets = bytes,
                         .extendedOffsets = words,
                         .extendedBinOffsets = words,
                         .highCapacityOffsets = words,
                         .highCapacityBinOffsets = words});
}

std::vector<float> GainValues(const TPreAmpGainTable& table) {
    std::vector<float> values;
    for (int32_t gain = 0; gain < table.GetNumberGains(); ++gain) {
        values.push_back(table.GetGain(gain));
    }
    return values;
}

class PreAmpGainTablePciTest : public ApiPciTest {
protected:
    void SetUp() override {
        ApiPciTest::SetUp();
        PutCameraInSlot(TSlotState::initialised);
    }
    Micro& TheSlotMicro() { return *gSlotMicro[0]; }
    const TPreAmpGainTable& Table() { return *TheSlotMicro().GetPreAmpGainTable(); }
};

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

// A Kolm-L (product 26: per-speed and per-channel gains, extended tables) on the simulated bus,
// one channel with a 10 MHz speed that is head speed 0, and the slot's gain map.
class PreAmpGainMapTest : public ApiUsbTest {
protected:
    void SetUp() override {
        ApiUsbTest::SetUp();
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(OrvelTest::MicroUsbCamera(26), options);
        Micro& micro = PutCameraInSlot(TSlotState::initialised);
        TAcqData& settings = *gSlotAcqData[0];
        OneChannelHead(settings, {10.0f});
        settings.mAllowedEMSpeeds[0] = 10.0f;
        gSlotPreAmpGainMap[0] = std::make_unique<TPreAmpGainMap>(micro, settings);
        micro.SetPreAmpGainMap(gSlotPreAmpGainMap[0].get());
    }
    TAcqData& Settings() { return *gSlotAcqData[0]; }
    TPreAmpGainMap& Map() { return *gSlotPreAmpGainMap[0]; }
    void Codes(uint8_t a, uint8_t b, uint8_t c, int32_t headSpeed = 0) {
        Settings().mAnaloguePreAmpSetting[headSpeed * 3] = a;
        Settings().mAnaloguePreAmpSetting[headSpeed * 3 + 1] = b;
        Settings().mAnaloguePreAmpSetting[headSpeed * 3 + 2] = c;
    }
};

}  // namespace

TEST_F(PreAmpGainMapTest, EqualCandidatesAreKeptOnce) {
    GiveGainTables(*gSlotMicro[0], {4}, {4});  // one gain, 1.0, at speed 0
    Codes(1, 1, 2);
    EXPECT_EQ(Map().GetNumberGains(), 3);
    EXPECT_TRUE(Map().IsGainAvailable(0, 1, 0));
    EXPECT_EQ(Map().GetDistinctCount(), 2);
    EXPECT_EQ(Map().GetSlot(1).mSlot, 2);
    EXPECT_FALSE(Map().IsGainAvailable(0, 2, 0));
    EXPECT_FALSE(Map().IsGainAvailable(0, -1, 0));

    Map().SetGain(0, 1);
    EXPECT_EQ(Settings().mPreAmpGainSlot, 2);
    EXPECT_EQ(Settings().mPreAmpGainRequestIndex, 0);
    Map().SetGain(0, 2);
    EXPECT_EQ(Settings().mPreAmpGainSlot, 0) << "not available: slot 0, gain 0";
    EXPECT_EQ(Map().GetHeadGainCode(2), 2);

    // The same gain under different codes stays distinct.
    Codes(1, 2, 3);
    EXPECT_TRUE(Map().IsGainAvailable(0, 2, 0));
}

TEST_F(PreAmpGainMapTest, LastMatchingHeadSpeedWins) {
    GiveGainTables(*gSlotMicro[0], {4}, {4});
    Codes(1, 1, 1, 0);
    Codes(3, 3, 7, 1);
    Settings().mAllowedEMSpeeds[1] = 10.0f;
    EXPECT_EQ(Map().GetHeadGainCode(2), 3) << "head speed 1; only the low two bits";
    Settings().mAllowedEMSpeeds[0] = 9.0f;
    Settings().mAllowedEMSpeeds[1] = 9.0f;
    EXPECT_EQ(Map().GetHeadGainCode(0), 1) << "no match: head speed 0";
}

TEST_F(PreAmpGainMapTest, SelectionOnAPerSpeedHeadAlwaysFlagsTheChange) {
    GiveGainTables(*gSlotMicro[0], {4}, {4});
    Codes(1, 2, 3);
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

TEST_F(PreAmpGainTablePciTest, AvailabilityChecksInOrderOverTheSettingsOwnGains) {
    TAcqData& settings = *gSlotAcqData[0];
    OneChannelHead(settings, {10.0f, 5.0f});
    settings.bVexa = 0;  // no per-channel gain timing data: every gain in range is usable
    settings.mNumPreAmpGains = 3;
    int status = -1;
    EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, 0, nullptr), 20076u);
    struct Case {
        int channel, amplifier, index, pa;
        uint32_t result;
        int status;
    };
    for (const Case c :
         {Case{0, 0, 1, 2, 20002, 1}, Case{1, 0, 0, 0, 20066, 0}, Case{0, 2, 0, 0, 20067, 0},
          Case{0, 0, 2, 0, 20068, 0}, Case{0, 0, 0, 3, 20069, 0}, Case{0, 0, 0, -1, 20069, 0}}) {
        status = -1;
        EXPECT_EQ(IsPreAmpGainAvailable(c.channel, c.amplifier, c.index, c.pa, &status), c.result)
            << c.channel << "/" << c.amplifier << "/" << c.index << "/" << c.pa;
        EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(SetPreAmpGain(3), 20066u) << "refused inside the availability check";
    EXPECT_EQ(SetPreAmpGain(-1), 20066u);
    gSlotSettingsChanged[0].store(0);
    EXPECT_EQ(SetPreAmpGain(2), 20002u);
    EXPECT_EQ(settings.mPreAmpGainIndex, 2);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
    gSlotSettingsChanged[0].store(0);
    EXPECT_EQ(SetPreAmpGain(2), 20002u);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0) << "already selected";

    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, 0, &status), 20075u);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Log().HasParamsAndResult("GetNumberHSSpeeds")) << "asked before the checks";
    EXPECT_EQ(SetPreAmpGain(0), 20075u);
}

TEST_F(PreAmpGainMapTest, PerSpeedGainsAreNumberedOneToThree) {
    GiveGainTables(*gSlotMicro[0], {4}, {4});
    Codes(1, 2, 3);
    BuildCapabilities();  // Kolm-L: type 23, which has gain texts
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
    gSlotCapabilities[0].reset();
    EXPECT_EQ(GetPreAmpGainText(0, text, sizeof(text)), 20013u);
}

TEST_F(PreAmpGainTablePciTest, OtherHeadsUseTheSettingsOwnFactors) {
    TAcqData& settings = *gSlotAcqData[0];
    OneChannelHead(settings, {10.0f});
    GiveGainTables(TheSlotMicro(), {4}, {4, 2});
    // A PCI head reports product -1: neither per-speed nor per-channel gains.
    EXPECT_FALSE(TheSlotMicro().HasPerChannelPreAmpGains(0));
    settings.mNumPreAmpGains = 2;
    settings.mPreAmpGain[1] = 2.5f;
    settings.bVexa = 0;
    float factor = 0.0f;
    EXPECT_EQ(GetPreAmpGain(1, &factor), 20002u);
    EXPECT_FLOAT_EQ(factor, 2.5f) << "the settings' own factor";
    EXPECT_EQ(GetPreAmpGain(2, &factor), 20066u);
    EXPECT_EQ(GetPreAmpGain(0, nullptr), 20067u);
    char text[32] = "";
    BuildCapabilities();  // outside the EMCCD family: no gain texts
    EXPECT_EQ(GetPreAmpGainText(1, text, sizeof(text)), 20991u);
    EXPECT_STREQ(text, "") << "untouched";
    settings.bVexa = 1;
    BuildCapabilities();  // type 2
    settings.bVexa = 0;
    EXPECT_EQ(GetPreAmpGainText(1, text, sizeof(text)), 20002u);
    EXPECT_STREQ(text, "2.5x");
}

TEST_F(ApiUsbTest, PerChannelGainsReadRelativeToTheLowestAtTheSpeed) {
    OrvelSim::UsbCameraOptions options;
    options.programmed = true;
    AttachCamera(OrvelTest::MicroUsbCamera(13), options);
    Micro& micro = PutCameraInSlot(TSlotState::initialised);
    TAcqData& settings = *gSlotAcqData[0];
    OneChannelHead(settings, {10.0f});
    GiveGainTables(micro, {4}, {4, 2});  // gains 1 and 2 at speed 0
    BuildCapabilities();
    float factor = 0.0f;
    EXPECT_EQ(GetPreAmpGain(0, &factor), 20002u);
    EXPECT_FLOAT_EQ(factor, 1.0f);
    EXPECT_EQ(GetPreAmpGain(1, &factor), 20002u);
    EXPECT_FLOAT_EQ(factor, 2.0f);
    char text[32] = "";
    EXPECT_EQ(GetPreAmpGainText(1, text, sizeof(text)), 20002u);
    EXPECT_STREQ(text, "2x");
    EXPECT_EQ(GetPreAmpGain(2, &factor), 20066u);
}

TEST_F(PreAmpGainTablePciTest, SensitivityOfAChannelSpeedAmplifierAndGain) {
    TAcqData& settings = *gSlotAcqData[0];
    OneChannelHead(settings, {10.0f, 5.0f});
    float value = -1.0f;
    EXPECT_EQ(GetSensitivity(0, 0, 0, 0, nullptr), 20076u);
    EXPECT_EQ(GetSensitivity(0, 0, 0, 0, &value), 20002u);
    EXPECT_EQ(value, 0.0f) << "no count conversion loaded";
    settings.bVexa = 0;
    EXPECT_EQ(GetSensitivity(0, 0, 0, 0, &value), 20002u);
    EXPECT_EQ(value, 0.0f);
    gSlotState[0].store(TSlotState::none);
    value = -1.0f;
    EXPECT_EQ(GetSensitivity(0, 0, 0, 0, &value), 20075u);
    EXPECT_EQ(value, -1.0f) << "nothing written";
}
