// The readout-configuration calls over the simulated two-channel USB head of
// sim/systems/usb-two-channel.ini (product 13), loaded through the real loaders: each channel its
// own speeds and bit depth, a combined list whose entries alternate between the channels, and
// per-channel pre-amplifier gains in the head's table order.
#include <gtest/gtest.h>

#include <vector>

#include "api/LoadedHeadFixture.h"
#include "api/orvelsdk.h"
#include "settings/PreAmpGainTable.h"

namespace {

class ApiTwoChannelTest : public OrvelTest::ApiLoadedUsbHeadTest {
protected:
    void SetUp() override {
        ApiLoadedUsbHeadTest::SetUp();
        LoadShippedHead("usb-two-channel.ini");
    }
};

}  // namespace

TEST_F(ApiTwoChannelTest, CountsSpeedsAndBitDepthsFollowTheDescription) {
    int value = -1;
    EXPECT_EQ(GetNumberADChannels(&value), 20002u);
    ASSERT_EQ(value, 2);
    EXPECT_EQ(GetNumberAmp(&value), 20002u);
    EXPECT_EQ(value, 2);
    for (const int channel : {0, 1}) {
        EXPECT_EQ(GetBitDepth(channel, &value), 20002u);
        EXPECT_EQ(value, 16) << channel;
    }
    // 5 MHz is in both channels' lists and stays with the first.
    EXPECT_EQ(Speeds(0, 0), (std::vector<float>{5.0f}));
    EXPECT_EQ(Speeds(0, 1), (std::vector<float>{}));
    EXPECT_EQ(Speeds(1, 0), (std::vector<float>{10.0f, 3.0f, 1.0f, 0.5f}));
    EXPECT_EQ(Speeds(1, 1), (std::vector<float>{3.0f, 1.0f, 0.5f}));
    const TAcqData& settings = Settings();
    ASSERT_EQ(settings.number_readout_speeds, 5);
    EXPECT_EQ(std::vector<int>(settings.readout_channel, settings.readout_channel + 5),
              (std::vector<int>{1, 1, 1, 0, 1}));
}

TEST_F(ApiTwoChannelTest, EachSpeedSelectsItsOwnEntryAcrossTheChannels) {
    TAcqData& settings = Settings();
    struct Case {
        int channel, amplifier, index;
        uint32_t result;
        float speed;  // selected afterwards
    };
    for (const Case c :
         {Case{1, 0, 0, 20002, 10.0f}, Case{1, 0, 1, 20002, 3.0f}, Case{1, 0, 3, 20002, 0.5f},
          Case{1, 0, 4, 20067, 0.5f}, Case{0, 0, 0, 20002, 5.0f}, Case{0, 0, 1, 20067, 5.0f},
          Case{1, 1, 0, 20002, 3.0f}, Case{1, 1, 2, 20002, 0.5f}}) {
        ASSERT_EQ(SetADChannel(c.channel), 20002u);
        gSlotSettingsChanged[0].store(0);
        const int before = settings.readout_index;
        EXPECT_EQ(SetHSSpeed(c.amplifier, c.index), c.result)
            << c.channel << "/" << c.amplifier << "/" << c.index;
        EXPECT_EQ(settings.readout_speed[settings.readout_index], c.speed)
            << c.channel << "/" << c.amplifier << "/" << c.index;
        EXPECT_EQ(settings.readout_channel[settings.readout_index], c.channel);
        EXPECT_FLOAT_EQ(settings.data_h_shift_speed, 1e-6f / c.speed);
        if (c.result == 20002u) {
            EXPECT_EQ(gSlotSettingsChanged[0].load(), settings.readout_index != before ? 1 : 0);
        }
    }
    // Channel 0 offers the conventional amplifier no speed: a failing change restores the
    // amplifier and the selection.
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    ASSERT_EQ(SetADChannel(0), 20002u);
    EXPECT_EQ(SetHSSpeed(1, 0), 20067u);
    EXPECT_EQ(settings.readout_speed[settings.readout_index], 5.0f);
    EXPECT_EQ(settings.mAmplifier, 0);
    EXPECT_FLOAT_EQ(settings.data_h_shift_speed, 1e-6f / 5.0f);
}

TEST_F(ApiTwoChannelTest, GainsKeepTheHeadsTableOrder) {
    const TPreAmpGainTable* const table = gSlotMicro[0]->GetPreAmpGainTable();
    ASSERT_NE(table, nullptr);
    std::vector<float> tableGains;
    for (int gain = 0; gain < table->GetNumberGains(); ++gain) {
        tableGains.push_back(table->GetGain(gain));
    }
    EXPECT_EQ(tableGains, (std::vector<float>{1.0f, 2.0f, 4.0f, 0.5f})) << "not sorted";

    int gains = 0;
    ASSERT_EQ(GetNumberPreAmpGains(&gains), 20002u);
    ASSERT_EQ(gains, 4);
    ASSERT_EQ(SetADChannel(1), 20002u);
    ASSERT_EQ(SetHSSpeed(0, 3), 20002u);  // 0.5 MHz, combined entry 0
    std::vector<float> factors;
    for (int gain = 0; gain < gains; ++gain) {
        float factor = 0.0f;
        EXPECT_EQ(GetPreAmpGain(gain, &factor), 20002u) << gain;
        factors.push_back(factor);
    }
    // 4 over 4, 2, 1 and 8 in the table's order, each against the lowest, 0.5.
    EXPECT_EQ(factors, (std::vector<float>{2.0f, 4.0f, 8.0f, 1.0f}));
    gSlotSettingsChanged[0].store(0);
    EXPECT_EQ(SetPreAmpGain(3), 20002u);
    EXPECT_EQ(Settings().mPreAmpGainRequestIndex, 3);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
}
