// The readout-configuration calls over a simulated USB EMCCD head brought up by Initialize, its
// settings derived from its own head structure EEPROM.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/ShippedCameraFixture.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"

namespace {

// usb-emccd.ini's camera brought up by Initialize.
class ApiLoadedHeadTest : public OrvelTest::ApiShippedUsbTest {
protected:
    void SetUp() override {
        // The base fixture is set up first, because the camera is brought up on top of it.
        ApiShippedUsbTest::SetUp();
        InitializeShippedCamera();
    }
};

}  // namespace

TEST_F(ApiLoadedHeadTest, CountsSizesAndSpeedsFollowTheHeadsDescription) {
    int value = -1;
    int y = -1;
    EXPECT_EQ(GetDetector(&value, &y), 20002u);
    EXPECT_EQ(value, 512);
    EXPECT_EQ(y, 512);
    EXPECT_EQ(GetNumberAmp(&value), 20002u);
    EXPECT_EQ(value, 2);
    int channels = 0;
    ASSERT_EQ(GetNumberADChannels(&channels), 20002u);
    // Without at least one channel the loops below would check nothing.
    ASSERT_GE(channels, 1);

    // Each usable speed of every channel maps to a combined-list entry that holds it and
    // belongs to the channel, and back.
    const TAcqData& settings = *gSlotAcqData[0];
    int counted = 0;
    // A speed has two indices: its position among the usable speeds of one channel and amplifier,
    // and its entry in the list that all channels share. The loops go from the first to the second
    // and back, and must arrive at the index they started from.
    for (int channel = 0; channel < channels; ++channel) {
        for (int amplifier = 0; amplifier < 2; ++amplifier) {
            int speeds = -1;
            ASSERT_EQ(GetNumberHSSpeeds(channel, amplifier, &speeds), 20002u);
            counted += speeds;
            for (int index = 0; index < speeds; ++index) {
                float speed = 0.0f;
                ASSERT_EQ(GetHSSpeed(channel, amplifier, index, &speed), 20002u);
                int entry = -1;
                ASSERT_EQ(ovsys_MapToAcqDataSpeedIndex(channel, amplifier, index, &entry), 20002u);
                // Both values should be the same stored float, so they are compared exactly.
                EXPECT_EQ(settings.readout_speed[entry], speed);
                EXPECT_EQ(settings.readout_channel[entry], channel);
                int back = -1;
                ASSERT_EQ(ovsys_MapToChannelSpeedIndex(channel, amplifier, entry, &back), 20002u);
                EXPECT_EQ(back, index);
            }
        }
    }
    // Guards against a pass with no speeds at all, where the inner loop never runs.
    EXPECT_GT(counted, 0);

    // Vertical speeds from 1 to 13 µs; the recommended one is not faster than the head's
    // recommendation.
    int vertical = 0;
    ASSERT_EQ(GetNumberVSSpeeds(&vertical), 20002u);
    ASSERT_EQ(vertical, 5);
    float speed = 0.0f;
    // Index 4 is the last of the five speeds. The values are times per shift, so the largest
    // number is the slowest shift.
    EXPECT_EQ(GetVSSpeed(4, &speed), 20002u);
    EXPECT_FLOAT_EQ(speed, 13.0f);
    int index = -1;
    EXPECT_EQ(GetFastestRecommendedVSSpeed(&index, &speed), 20002u);
    EXPECT_GE(speed, settings.mRecommendedVSSpeed);
    // The index handed back with the recommended speed must be one that SetVSSpeed accepts.
    EXPECT_EQ(SetVSSpeed(index), 20002u);

    int gains = 0;
    EXPECT_EQ(GetNumberPreAmpGains(&gains), 20002u);
    EXPECT_EQ(gains, 3) << "gains 1, 2 and 4 of the head's structure";
}

TEST_F(ApiLoadedHeadTest, SpeedIndexZeroSelectsTheChannelsFastestEntry) {
    const TAcqData& settings = *gSlotAcqData[0];
    // The channel is taken from the entry now selected, so the test does not depend on which
    // channel the bring-up chose.
    const int channel = settings.readout_channel[settings.readout_index];
    ASSERT_EQ(SetADChannel(channel), 20002u);
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    float fastest = 0.0f;
    // The expected speed is found by searching the shared list itself, without the index mapping
    // that SetHSSpeed relies on. Entries of other channels are passed over, since one of them may
    // be faster.
    for (int entry = 0; entry < settings.number_readout_speeds; ++entry) {
        if (settings.readout_channel[entry] == channel) {
            fastest = std::max(fastest, settings.readout_speed[entry]);
        }
    }
    EXPECT_EQ(settings.readout_speed[settings.readout_index], fastest);
    // Speeds are in MHz and the shift time in seconds per pixel: 10 MHz would give 1e-7 s.
    EXPECT_FLOAT_EQ(settings.data_h_shift_speed, 1e-6f / fastest);
}

// The head's "N"-coded pattern file lists each channel's speeds slowest first; the index a
// caller reads a speed with is still the one that selects it and the one the gain calls take.
TEST_F(ApiLoadedHeadTest, TheIndexThatReadsASpeedSelectsItAndItsGains) {
    const TAcqData& settings = *gSlotAcqData[0];
    int channels = 0;
    ASSERT_EQ(GetNumberADChannels(&channels), 20002u);
    int checked = 0;
    for (int channel = 0; channel < channels; ++channel) {
        const TChannelRecord& record = settings.mADChannel[channel];
        for (int amplifier = 0; amplifier < 2; ++amplifier) {
            int speeds = 0;
            ASSERT_EQ(GetNumberHSSpeeds(channel, amplifier, &speeds), 20002u);
            float previous = 0.0f;
            for (int index = 0; index < speeds; ++index) {
                float speed = 0.0f;
                ASSERT_EQ(GetHSSpeed(channel, amplifier, index, &speed), 20002u);
                // The comparison is strict, so a speed listed twice for one amplifier fails as
                // well as a wrong order. Index 0 has no predecessor to compare with.
                if (index > 0) {
                    EXPECT_LT(speed, previous) << "fastest first";
                }
                previous = speed;
                // SetHSSpeed takes no channel and works within the selected one, so the channel
                // has to be set first.
                ASSERT_EQ(SetADChannel(channel), 20002u);
                ASSERT_EQ(SetHSSpeed(amplifier, index), 20002u)
                    << channel << "/" << amplifier << "/" << index;
                EXPECT_EQ(settings.readout_speed[settings.readout_index], speed)
                    << channel << "/" << amplifier << "/" << index;
                EXPECT_EQ(settings.readout_channel[settings.readout_index], channel);
                EXPECT_EQ(settings.mAmplifier, amplifier);
                EXPECT_FLOAT_EQ(settings.data_h_shift_speed, 1e-6f / speed);

                int gains = 0;
                ASSERT_EQ(GetNumberPreAmpGains(&gains), 20002u);
                for (int gain = 0; gain < gains; ++gain) {
                    int status = -1;
                    // This query names channel, amplifier and speed itself, while SetPreAmpGain
                    // below acts on the current selection. The two can be compared only because
                    // the same combination was selected above.
                    ASSERT_EQ(IsPreAmpGainAvailable(channel, amplifier, index, gain, &status),
                              20002u);
                    // The equality works both ways: an available gain must be accepted, and an
                    // unavailable one must be refused.
                    EXPECT_EQ(SetPreAmpGain(gain) == 20002u, status == 1)
                        << channel << "/" << amplifier << "/" << index << " gain " << gain;
                }
                ++checked;
            }
            // The channel's own table has to run opposite to the order callers see, or using a
            // caller's index directly on it would go unnoticed. Two speeds are needed to tell the
            // order.
            if (speeds > 1) {
                EXPECT_EQ(record.mSpeeds[0] < record.mSpeeds[1], true)
                    << "the table this test is about lists its speeds slowest first";
            }
        }
    }
    // At least three combinations must have been tried, so short or empty speed lists cannot pass
    // unnoticed.
    EXPECT_GT(checked, 2);
}
