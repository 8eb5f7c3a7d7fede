// Horizontal speeds per AD channel and output amplifier, the speed-index map, the AD channel and
// amplifier counts, the amplifier test and the amplifier selection, on the current slot's
// settings over simulated PCI and USB cameras.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "api/ApiFixture.h"
#include "api/SpeedSelection.h"
#include "api/SpeedSettings.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ApiPciTest;
using OrvelTest::ApiUsbTest;
using OrvelTest::OneChannelHead;

class ApiSpeedsPciTest : public ApiPciTest {
protected:
    void SetUp() override {
        ApiPciTest::SetUp();
        PutCameraInSlot(TSlotState::initialised);
        BuildCapabilities();
    }
    TAcqData& Settings() { return *gSlotAcqData[0]; }

    int Count(int channel, int amplifier, uint32_t expected = 20002) {
        int count = -1;
        EXPECT_EQ(GetNumberHSSpeeds(channel, amplifier, &count), expected);
        return count;
    }
    float Speed(int channel, int amplifier, int index, uint32_t expected = 20002) {
        float speed = -1.0f;
        EXPECT_EQ(GetHSSpeed(channel, amplifier, index, &speed), expected);
        return speed;
    }
    int Mapped(int channel, int amplifier, int index, uint32_t expected = 20002) {
        int mapped = -1;
        EXPECT_EQ(ovsys_MapToAcqDataSpeedIndex(channel, amplifier, index, &mapped), expected);
        return mapped;
    }
};

}  // namespace

TEST_F(ApiSpeedsPciTest, UsableSpeedsCountFromTheFastestTheAmplifierMayUse) {
    OneChannelHead(Settings(), {10.0f, 5.0f, 3.0f, 1.0f});
    EXPECT_EQ(Count(0, 0), 4);
    EXPECT_EQ(Count(0, 1), 2);
    EXPECT_FLOAT_EQ(Speed(0, 0, 0), 10.0f);
    EXPECT_FLOAT_EQ(Speed(0, 1, 0), 3.0f);
    EXPECT_FLOAT_EQ(Speed(0, 1, 1), 1.0f);
    EXPECT_FLOAT_EQ(Speed(0, 1, 2, 20068), -1.0f) << "output untouched";
    Settings().mMaxHRSpeed = 5.0f;
    EXPECT_EQ(Count(0, 1), 3) << "a speed equal to the limit is usable";
    Settings().mADChannel[0].mSpeeds[1] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Count(0, 0), 3) << "a speed that does not compare with the limit is not usable";
    Settings().mADChannel[0].mSpeeds[1] = 5.0f;

    // Usable index i is combined entry 3 - i of the ascending list 1, 3, 5, 10.
    for (const int index : {0, 1, 2, 3}) {
        EXPECT_EQ(Mapped(0, 0, index), 3 - index);
    }
    EXPECT_EQ(Mapped(0, 0, 4, 20068), 0);
    EXPECT_EQ(Mapped(1, 0, 0, 20066), 0);
    EXPECT_EQ(Mapped(0, 2, 0, 20067), 0);
    EXPECT_EQ(ovsys_MapToAcqDataSpeedIndex(0, 0, 0, nullptr), 20069u);

    // A speed the combined list does not hold maps to 0 with success.
    Settings().readout_speed[3] = 9.0f;
    EXPECT_EQ(Mapped(0, 0, 0), 0);
    EXPECT_FALSE(Log().RecordsOf("ovsys_MapToAcqDataSpeedIndex").empty());
}

TEST_F(ApiSpeedsPciTest, ChecksInTheirOrder) {
    OneChannelHead(Settings(), {10.0f, 5.0f});
    EXPECT_EQ(GetNumberHSSpeeds(0, 0, nullptr), 20068u);
    EXPECT_EQ(Count(1, 0, 20066), 0);
    EXPECT_EQ(Count(-1, 0, 20066), 0);
    EXPECT_EQ(Count(0, 2, 20067), 0);
    EXPECT_FLOAT_EQ(Speed(0, 0, 0, 20002), 10.0f);
    EXPECT_EQ(GetHSSpeed(0, 0, 0, nullptr), 20069u);
    EXPECT_FLOAT_EQ(Speed(1, 0, 0, 20066), -1.0f);
    EXPECT_FLOAT_EQ(Speed(0, -1, 0, 20067), -1.0f);
    // A channel count beyond the four records held never reads past them.
    Settings().mNumChannels = 9;
    EXPECT_EQ(Count(4, 0, 20066), 0);

    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(GetNumberHSSpeeds(0, 0, nullptr), 20068u) << "the pointer before the slot";
    EXPECT_EQ(Count(0, 0, 20075), 0);
    EXPECT_EQ(GetHSSpeed(0, 0, 0, nullptr), 20075u) << "the slot before the pointer";
    for (const TSlotState state : {TSlotState::deviceOnly, TSlotState::acquiring}) {
        gSlotState[0].store(state);
        EXPECT_EQ(Count(0, 0), 2);
    }
}

TEST_F(ApiSpeedsPciTest, OutsideTheSequencerFamilyTheCombinedListServesEveryChannel) {
    TAcqData& settings = Settings();
    settings.bVexa = 0;
    settings.mNumChannels = 2;
    settings.mNumAmplifiers = 1;
    settings.number_readout_speeds = 4;
    const float rates[] = {0.0625f, 0.5f, 0.25f, 0.0f};
    std::memcpy(settings.readout_speed, rates, sizeof(rates));
    EXPECT_EQ(Count(0, 0), 4);
    EXPECT_EQ(Count(1, 0), 4);
    EXPECT_EQ(Count(2, 0, 20066), 0);
    EXPECT_FLOAT_EQ(Speed(-1, -1, 0), 16.0f) << "whole microseconds per pixel";
    EXPECT_FLOAT_EQ(Speed(-1, -1, 1), 2.0f);
    EXPECT_FLOAT_EQ(Speed(0, 0, 4, 20068), -1.0f);
    EXPECT_FLOAT_EQ(Speed(0, 0, 3, 20068), -1.0f) << "an entry that is no rate";
    // The usable index is the combined entry itself: microseconds are never matched to MHz.
    EXPECT_EQ(Mapped(1, 0, 2), 2);
    EXPECT_EQ(Mapped(0, 0, 0), 0);
}

TEST_F(ApiSpeedsPciTest, CountsAndAmplifierTests) {
    OneChannelHead(Settings(), {10.0f, 5.0f, 3.0f, 1.0f});
    int value = -1;
    EXPECT_EQ(GetNumberADChannels(nullptr), 20066u);
    EXPECT_EQ(GetNumberADChannels(&value), 20002u);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(GetNumberAmp(&value), 20002u);
    EXPECT_EQ(value, 2);

    // Selected speed 10 MHz: above the 3.4 MHz limit of amplifier 1.
    Settings().readout_index = 3;
    EXPECT_EQ(IsAmplifierAvailable(0), 20002u);
    EXPECT_EQ(IsAmplifierAvailable(1), 20100u);
    EXPECT_EQ(IsAmplifierAvailable(-1), 20100u);
    EXPECT_EQ(IsAmplifierAvailable(2), 20100u);
    Settings().readout_speed[1] = 3.4f;
    Settings().mADChannel[0].mSpeeds[2] = 3.4f;
    Settings().readout_index = 1;
    EXPECT_EQ(IsAmplifierAvailable(1), 20002u) << "a speed equal to the limit passes";
    // An empty list has no selection to test.
    Settings().number_readout_speeds = 0;
    EXPECT_EQ(IsAmplifierAvailable(0), 20100u);

    Settings().bVexa = 0;
    for (const int amplifier : {-1, 0, 5}) {
        EXPECT_EQ(IsAmplifierAvailable(amplifier), 20002u) << amplifier;
    }
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(GetNumberAmp(&value), 20075u);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(IsAmplifierAvailable(0), 20075u);
}

TEST_F(ApiSpeedsPciTest, AmplifierTestNeedsTheCapabilityRecordOfTheFamily) {
    OneChannelHead(Settings(), {10.0f});
    gSlotCapabilities[0].reset();
    gSlotState[0].store(TSlotState::deviceOnly);
    EXPECT_EQ(IsAmplifierAvailable(0), 20013u);
}

TEST_F(ApiSpeedsPciTest, NewAmplifierMovesTheSelectionToAUsableSpeed) {
    OneChannelHead(Settings(), {10.0f, 5.0f, 3.0f, 1.0f});
    struct Case {
        const char* what;
        int32_t selected;
        int32_t after;
    };
    // Amplifier 1 can use 3 and 1 MHz, entries 1 and 0 of the combined list.
    for (const Case& c : {Case{"10 MHz moves to 3 MHz", 3, 1}, Case{"3 MHz stays", 1, 1},
                          Case{"1 MHz stays", 0, 0}}) {
        Settings().mAmplifier = 0;
        Settings().readout_index = c.selected;
        Settings().data_h_shift_speed = 0.0f;
        Settings().dummy_h_shift_speed = 0.0f;
        gSlotSettingsChanged[0].store(0);
        EXPECT_EQ(SetOutputAmplifier(1), 20002u) << c.what;
        EXPECT_EQ(Settings().mAmplifier, 1) << c.what;
        EXPECT_EQ(Settings().readout_index, c.after) << c.what;
        if (c.selected != c.after) {
            EXPECT_FLOAT_EQ(Settings().data_h_shift_speed,
                            1e-6f / Settings().readout_speed[c.after])
                << c.what;
        }
        EXPECT_EQ(Settings().dummy_h_shift_speed, Settings().data_h_shift_speed) << c.what;
        EXPECT_EQ(gSlotSettingsChanged[0].load(), 1) << c.what;
    }
    gSlotSettingsChanged[0].store(0);
    EXPECT_EQ(SetOutputAmplifier(1), 20002u) << "already selected";
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0);
    EXPECT_EQ(SetOutputAmplifier(2), 20066u);
    EXPECT_EQ(SetOutputAmplifier(-1), 20066u);
}

// A channel without a speed the new amplifier can use keeps the selection inside the list.
TEST_F(ApiSpeedsPciTest, NoUsableSpeedLeavesTheSelection) {
    OneChannelHead(Settings(), {10.0f, 5.0f});
    Settings().readout_index = 1;
    EXPECT_EQ(SetOutputAmplifier(1), 20002u);
    EXPECT_EQ(Settings().readout_index, 1);
    EXPECT_EQ(IsAmplifierAvailable(1), 20100u);
}

// The selection of a channel whose entries start later in the combined list moves by its place
// within the channel, not by its place in the whole list.
TEST_F(ApiSpeedsPciTest, SelectionMovesByItsPlaceWithinItsChannel) {
    OneChannelHead(Settings(), {10.0f, 5.0f, 3.0f, 1.0f});
    TAcqData& settings = Settings();
    settings.mNumChannels = 2;
    settings.mADChannel[1].mNumSpeeds = 2;
    settings.mADChannel[1].mSpeeds[0] = 3.0f;
    settings.mADChannel[1].mSpeeds[1] = 1.0f;
    // Combined list: 0.5 (channel 0), then 1 and 3 of channel 1, then 5, 10 of channel 0.
    const float speeds[] = {0.5f, 1.0f, 3.0f, 5.0f, 10.0f};
    const int32_t owners[] = {0, 1, 1, 0, 0};
    std::memcpy(settings.readout_speed, speeds, sizeof(speeds));
    std::memcpy(settings.readout_channel, owners, sizeof(owners));
    settings.number_readout_speeds = 5;
    settings.readout_index = 2;  // 3 MHz of channel 1: its second entry, both usable
    EXPECT_EQ(SetOutputAmplifier(1), 20002u);
    EXPECT_EQ(settings.readout_index, 2);
}

// Entries of another channel between a channel's own ones are not counted: the selection stays
// when its place among its channel's entries is usable, and moves to an entry of its own channel.
TEST_F(ApiSpeedsPciTest, SelectionMovesWithinItsChannelAcrossAnotherChannelsEntries) {
    OneChannelHead(Settings(), {10.0f, 3.0f, 2.0f});
    TAcqData& settings = Settings();
    settings.mNumChannels = 2;
    settings.mADChannel[1].mNumSpeeds = 2;
    settings.mADChannel[1].mSpeeds[0] = 2.5f;
    settings.mADChannel[1].mSpeeds[1] = 1.0f;
    const float speeds[] = {1.0f, 2.0f, 2.5f, 3.0f, 10.0f};
    const int32_t owners[] = {1, 0, 1, 0, 0};
    std::memcpy(settings.readout_speed, speeds, sizeof(speeds));
    std::memcpy(settings.readout_channel, owners, sizeof(owners));
    settings.number_readout_speeds = 5;
    struct Case {
        const char* what;
        int32_t selected;
        int32_t after;
    };
    // Amplifier 1 can use 3 and 2 MHz of channel 0.
    for (const Case& c : {Case{"10 MHz moves to 3 MHz", 4, 3}, Case{"3 MHz stays", 3, 3},
                          Case{"2 MHz stays", 1, 1}}) {
        settings.mAmplifier = 0;
        settings.readout_index = c.selected;
        EXPECT_EQ(SetOutputAmplifier(1), 20002u) << c.what;
        EXPECT_EQ(settings.readout_index, c.after) << c.what;
        EXPECT_EQ(settings.readout_channel[settings.readout_index], 0) << c.what;
    }
}

TEST_F(ApiUsbTest, VexaUltraSpeedsComeFromItsAllowedList) {
    OrvelSim::UsbCameraOptions options;
    options.programmed = true;
    AttachCamera(OrvelTest::MicroUsbCamera(17), options);
    PutCameraInSlot(TSlotState::initialised);
    TAcqData& settings = *gSlotAcqData[0];
    OneChannelHead(settings, {30.0f, 20.0f, 10.0f, 1.0f});
    std::strcpy(settings.szHead, "Vexa Ultra 888");
    settings.mMaxLSSpeed = 30.0f;
    const float allowed[8] = {20.0f, 10.0f, 1.0f};
    std::memcpy(settings.mAllowedEMSpeeds, allowed, sizeof(allowed));

    int count = 0;
    EXPECT_EQ(GetNumberHSSpeeds(0, 0, &count), 20002u);
    EXPECT_EQ(count, 3) << "30 MHz is no allowed speed";
    float speed = 0.0f;
    EXPECT_EQ(GetHSSpeed(0, 0, 0, &speed), 20002u);
    EXPECT_FLOAT_EQ(speed, 20.0f);
    int mapped = -1;
    EXPECT_EQ(ovsys_MapToAcqDataSpeedIndex(0, 0, 0, &mapped), 20002u);
    EXPECT_EQ(mapped, 2) << "20 MHz is entry 2 of 1, 10, 20, 30";

    // Usable speeds beyond the allowed list's eight entries have no speed to report.
    settings.mADChannel[0].mNumSpeeds = 12;
    for (int position = 0; position < 12; ++position) {
        settings.mADChannel[0].mSpeeds[position] = 20.0f;
    }
    EXPECT_EQ(GetHSSpeed(0, 0, 8, &speed), 20068u);
}
