// The readout-configuration calls over the simulated USB Vexa Ultra of
// sim/systems/usb-vexa-ultra.ini, loaded from its own head structure EEPROM through the real
// loaders: allowed speeds per amplifier, per-speed gain codes and the extended gain tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "api/LoadedHeadFixture.h"
#include "api/orvelsdk.h"
#include "settings/PreAmpGainTable.h"

namespace {

class ApiVexaUltraTest : public OrvelTest::ApiLoadedUsbHeadTest {
protected:
    void SetUp() override {
        ApiLoadedUsbHeadTest::SetUp();
        LoadShippedHead("usb-vexa-ultra.ini");
        ASSERT_TRUE(gSlotMicro[0]->IsVexaUltra());
    }
};

// The same head with a count conversion table whose entries tell their indices apart: combined
// speed s (0.5, 1, 3, 5, 10 MHz), gain g and amplifier a hold 10 s + 2 g + a + 1.
class ApiVexaUltraTableTest : public ApiVexaUltraTest {
private:
    OrvelSim::CameraDescription UsbCamera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::ShippedCamera("usb-vexa-ultra.ini");
        camera.structure.push_back(
            {"Sensitivities",
             "1,2,3,4,5,6,11,12,13,14,15,16,21,22,23,24,25,26,31,32,33,34,35,36,41,"
             "42,43,44,45,46"});
        return camera;
    }
};

}  // namespace

TEST_F(ApiVexaUltraTest, CountsAndSpeedsFollowTheDescription) {
    int value = -1;
    int y = -1;
    EXPECT_EQ(GetDetector(&value, &y), 20002u);
    EXPECT_EQ(value, 512);
    EXPECT_EQ(y, 512);
    EXPECT_EQ(GetNumberAmp(&value), 20002u);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(GetNumberADChannels(&value), 20002u);
    ASSERT_EQ(value, 1);
    EXPECT_EQ(GetBitDepth(0, &value), 20002u);
    EXPECT_EQ(value, 16) << "the pattern file's Digitization line";

    // The allowed lists in the speed section's order; the channel holds every speed within the
    // limits (11 and 3.4 MHz): 17 and the conventional 5 MHz are dropped.
    EXPECT_EQ(std::vector<float>(Settings().mAllowedEMSpeeds, Settings().mAllowedEMSpeeds + 4),
              (std::vector<float>{10.0f, 5.0f, 1.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(Settings().mAllowedConvSpeeds, Settings().mAllowedConvSpeeds + 3),
              (std::vector<float>{3.0f, 0.5f, 0.0f}));
    EXPECT_EQ(Settings().number_readout_speeds, 5) << "0.5, 1, 3, 5 and 10 MHz";

    // The set-up names the head by its product, so a Vexa Ultra counts only the speeds of its
    // allowed lists.
    EXPECT_EQ(Speeds(0, 0), (std::vector<float>{10.0f, 5.0f, 1.0f}));
    EXPECT_EQ(Speeds(0, 1), (std::vector<float>{3.0f, 0.5f}));

    int vertical = 0;
    EXPECT_EQ(GetNumberVSSpeeds(&vertical), 20002u);
    EXPECT_EQ(vertical, 5);
    int gains = 0;
    EXPECT_EQ(GetNumberPreAmpGains(&gains), 20002u);
    EXPECT_EQ(gains, 3) << "three gain slots per speed";
}

TEST_F(ApiVexaUltraTest, SpeedsSelectTheirOwnEntryAndAnIndexWithoutOneIsRefused) {
    TAcqData& settings = Settings();
    struct Case {
        int amplifier, index;
        uint32_t result;
        float speed;  // selected afterwards
    };
    for (const Case c : {Case{0, 0, 20002, 10.0f}, Case{0, 2, 20002, 1.0f}, Case{1, 0, 20002, 3.0f},
                         Case{1, 1, 20002, 0.5f}, Case{0, 3, 20067, 0.5f}, Case{0, 4, 20067, 0.5f},
                         Case{1, 2, 20067, 0.5f}}) {
        gSlotSettingsChanged[0].store(0);
        const int before = settings.readout_index;
        EXPECT_EQ(SetHSSpeed(c.amplifier, c.index), c.result) << c.amplifier << "/" << c.index;
        EXPECT_EQ(settings.readout_speed[settings.readout_index], c.speed)
            << c.amplifier << "/" << c.index;
        EXPECT_FLOAT_EQ(settings.data_h_shift_speed, 1e-6f / c.speed);
        if (c.result == 20002u) {
            EXPECT_EQ(settings.mAmplifier, c.amplifier);
            EXPECT_EQ(gSlotSettingsChanged[0].load(), settings.readout_index != before ? 1 : 0);
        }
    }

    // An index past the amplifier's allowed speeds offers no gain and no sensitivity.
    int status = -1;
    EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 3, 0, &status), 20068u);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(IsPreAmpGainAvailable(0, 0, 0, 0, &status), 20002u);
    EXPECT_EQ(status, 1);
    float sensitivity = -1.0f;
    EXPECT_EQ(GetSensitivity(0, 3, 0, 0, &sensitivity), 20002u);
    EXPECT_EQ(sensitivity, 0.0f);
    EXPECT_EQ(GetSensitivity(0, 7, 0, 0, &sensitivity), 20002u);
    EXPECT_EQ(sensitivity, 0.0f) << "outside the usable speeds";
}

TEST_F(ApiVexaUltraTest, GainsComeFromTheExtendedTables) {
    // 4 CDS samples over the dividers 4, 2, 1 and 8: in ascending order, not the table's.
    const TPreAmpGainTable* const table = gSlotMicro[0]->GetPreAmpGainTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetNumberGains(), 4);
    std::vector<float> tableGains;
    for (int gain = 0; gain < 4; ++gain) {
        tableGains.push_back(table->GetGain(gain));
    }
    EXPECT_EQ(tableGains, (std::vector<float>{0.5f, 1.0f, 2.0f, 4.0f}));

    // A per-speed head numbers its three gain slots 1 to 3 and stores the chosen slot.
    int gains = 0;
    ASSERT_EQ(GetNumberPreAmpGains(&gains), 20002u);
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    std::vector<float> factors;
    for (int gain = 0; gain < gains; ++gain) {
        float factor = 0.0f;
        EXPECT_EQ(GetPreAmpGain(gain, &factor), 20002u);
        factors.push_back(factor);
    }
    EXPECT_EQ(factors, (std::vector<float>{1.0f, 2.0f, 3.0f}));
    for (int gain = gains - 1; gain >= 0; --gain) {
        gSlotSettingsChanged[0].store(0);
        EXPECT_EQ(SetPreAmpGain(gain), 20002u) << gain;
        EXPECT_EQ(Settings().mPreAmpGainSlot, gain);
        EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
    }
    EXPECT_EQ(SetPreAmpGain(gains), 20066u);
}

TEST_F(ApiVexaUltraTableTest, SensitivityOfTheLoadedTable) {
    struct Case {
        int amplifier, index, gain;
        float sensitivity;
    };
    // Usable index 0 of the EM amplifier is 10 MHz (combined entry 4), of the conventional
    // amplifier 3 MHz (entry 2); index 3 of the EM amplifier has no entry, 7 is past its speeds.
    for (const Case c : {Case{0, 0, 0, 41.0f}, Case{0, 0, 1, 43.0f}, Case{0, 2, 2, 15.0f},
                         Case{1, 0, 2, 26.0f}, Case{1, 1, 0, 2.0f}, Case{0, 3, 0, 0.0f},
                         Case{0, 7, 0, 0.0f}, Case{0, -1, 0, 0.0f}, Case{0, 0, 3, 0.0f}}) {
        float sensitivity = -1.0f;
        EXPECT_EQ(GetSensitivity(0, c.index, c.amplifier, c.gain, &sensitivity), 20002u);
        EXPECT_EQ(sensitivity, c.sensitivity) << c.amplifier << "/" << c.index << "/" << c.gain;
    }
}

TEST_F(ApiVexaUltraTest, NestedCallsLogInsideTheCallersPair) {
    // Initialize made these calls too: only the lines after it count.
    const std::size_t earlier = Log().LogLines().size();
    ASSERT_EQ(SetHSSpeed(1, 0), 20002u);
    const std::vector<std::string> all = Log().LogLines();
    const std::vector<std::string> lines(all.begin() + static_cast<std::ptrdiff_t>(earlier),
                                         all.end());
    auto position = [&lines](const std::string& function, const char* kind) {
        const std::string tag = "[" + function + "@";
        const auto found = std::ranges::find_if(lines, [&](const std::string& line) {
            return line.find(tag) != std::string::npos && line.find(kind) != std::string::npos;
        });
        return found - lines.begin();
    };
    const auto first = position("SetHSSpeed", "Params: ");
    const auto last = position("SetHSSpeed", "Result: ");
    ASSERT_LT(last, std::ssize(lines));
    for (const char* nested : {"SetOutputAmplifier", "GetNumberHSSpeeds",
                               "ovsys_MapToAcqDataSpeedIndex", "GetHSSpeed"}) {
        const auto params = position(nested, "Params: ");
        const auto result = position(nested, "Result: ");
        EXPECT_LT(first, params) << nested;
        EXPECT_LT(params, result) << nested;
        EXPECT_LT(result, last) << nested;
    }
}
