// Horizontal speeds per AD channel and output amplifier, the speed-index map, the AD channel and
// amplifier counts, the amplifier test and the amplifier selection, over cameras of shipped
// descriptions brought up by Initialize.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <string>

#include "api/PlainSpeedListFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ShippedCamera;

// The speed calls' outputs, with the result each call is expected to give.
class SpeedQueries {
protected:
    static int Count(int channel, int amplifier, uint32_t expected = 20002) {
        int count = -1;
        EXPECT_EQ(GetNumberHSSpeeds(channel, amplifier, &count), expected);
        return count;
    }
    static float Speed(int channel, int amplifier, int index, uint32_t expected = 20002) {
        float speed = -1.0f;
        EXPECT_EQ(GetHSSpeed(channel, amplifier, index, &speed), expected);
        return speed;
    }
    static int Mapped(int channel, int amplifier, int index, uint32_t expected = 20002) {
        int mapped = -1;
        EXPECT_EQ(ovsys_MapToAcqDataSpeedIndex(channel, amplifier, index, &mapped), expected);
        return mapped;
    }
};

// default.ini's PCI camera: one AD channel with 10 and 1 MHz (combined list 1, 10), an EM and a
// conventional amplifier, the conventional one limited to 3.4 MHz.
class ApiSpeedsPciTest : public OrvelTest::ApiShippedPciTest, protected SpeedQueries {
protected:
    void SetUp() override {
        ApiShippedPciTest::SetUp();
        InitializeShippedCamera();
    }
};

}  // namespace

TEST_F(ApiSpeedsPciTest, UsableSpeedsCountFromTheFastestTheAmplifierMayUse) {
    EXPECT_EQ(Count(0, 0), 2);
    EXPECT_EQ(Count(0, 1), 1);
    EXPECT_FLOAT_EQ(Speed(0, 0, 0), 10.0f);
    EXPECT_FLOAT_EQ(Speed(0, 0, 1), 1.0f);
    EXPECT_FLOAT_EQ(Speed(0, 1, 0), 1.0f);
    EXPECT_FLOAT_EQ(Speed(0, 1, 1, 20068), -1.0f) << "output untouched";

    // Usable index i of the EM amplifier is combined entry 1 - i of the ascending list 1, 10.
    EXPECT_EQ(Mapped(0, 0, 0), 1);
    EXPECT_EQ(Mapped(0, 0, 1), 0);
    EXPECT_EQ(Mapped(0, 1, 0), 0);
    EXPECT_EQ(Mapped(0, 0, 2, 20068), 0);
    EXPECT_EQ(Mapped(1, 0, 0, 20066), 0);
    EXPECT_EQ(Mapped(0, 2, 0, 20067), 0);
    EXPECT_EQ(ovsys_MapToAcqDataSpeedIndex(0, 0, 0, nullptr), 20069u);

    // By hand: no pattern file names a speed that is not a number; such a speed does not compare
    // with the limit and is not usable.
    Settings().mADChannel[0].mSpeeds[0] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Count(0, 0), 1);
    Settings().mADChannel[0].mSpeeds[0] = 10.0f;

    // By hand: the combined list is made from the channels' speeds, so it always holds them; a
    // speed it does not hold maps to 0 with success.
    Settings().readout_speed[1] = 9.0f;
    EXPECT_EQ(Mapped(0, 0, 0), 0);
    EXPECT_FALSE(Log().RecordsOf("ovsys_MapToAcqDataSpeedIndex").empty());
}

TEST_F(ApiSpeedsPciTest, ChecksInTheirOrder) {
    EXPECT_EQ(GetNumberHSSpeeds(0, 0, nullptr), 20068u);
    EXPECT_EQ(Count(1, 0, 20066), 0);
    EXPECT_EQ(Count(-1, 0, 20066), 0);
    EXPECT_EQ(Count(0, 2, 20067), 0);
    EXPECT_FLOAT_EQ(Speed(0, 0, 0, 20002), 10.0f);
    EXPECT_EQ(GetHSSpeed(0, 0, 0, nullptr), 20069u);
    EXPECT_FLOAT_EQ(Speed(1, 0, 0, 20066), -1.0f);
    EXPECT_FLOAT_EQ(Speed(0, -1, 0, 20067), -1.0f);
    // By hand: the head data never counts more channels than the four records held; such a
    // count never reads past them.
    Settings().mNumChannels = 9;
    EXPECT_EQ(Count(4, 0, 20066), 0);
    Settings().mNumChannels = 1;

    // A series that runs until it is aborted: the speeds are still answered.
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    ASSERT_EQ(gSlotState[0].load(), TSlotState::acquiring);
    EXPECT_EQ(Count(0, 0), 2);

    ShutDownShippedCamera();
    EXPECT_EQ(GetNumberHSSpeeds(0, 0, nullptr), 20068u) << "the pointer before the slot";
    EXPECT_EQ(Count(0, 0, 20075), 0);
    EXPECT_EQ(GetHSSpeed(0, 0, 0, nullptr), 20075u) << "the slot before the pointer";

    InitializeShippedDeviceOnly();
    int count = -1;
    EXPECT_EQ(GetNumberHSSpeeds(0, 0, &count), 20002u) << "a slot holding the device answers";
}

TEST_F(ApiSpeedsPciTest, CountsAndAmplifierTests) {
    int value = -1;
    EXPECT_EQ(GetNumberADChannels(nullptr), 20066u);
    EXPECT_EQ(GetNumberADChannels(&value), 20002u);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(GetNumberAmp(&value), 20002u);
    EXPECT_EQ(value, 2);

    // Selected speed 10 MHz: above the 3.4 MHz limit of amplifier 1.
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    EXPECT_EQ(IsAmplifierAvailable(0), 20002u);
    EXPECT_EQ(IsAmplifierAvailable(1), 20100u);
    EXPECT_EQ(IsAmplifierAvailable(-1), 20100u);
    EXPECT_EQ(IsAmplifierAvailable(2), 20100u);
    ASSERT_EQ(SetHSSpeed(0, 1), 20002u);
    EXPECT_EQ(IsAmplifierAvailable(1), 20002u) << "1 MHz";
    // By hand: the head data always lists a speed; an empty list has no selection to test.
    Settings().number_readout_speeds = 0;
    EXPECT_EQ(IsAmplifierAvailable(0), 20100u);
    Settings().number_readout_speeds = 2;

    ShutDownShippedCamera();
    EXPECT_EQ(GetNumberAmp(&value), 20075u);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(IsAmplifierAvailable(0), 20075u);
}

TEST_F(ApiSpeedsPciTest, AmplifierTestNeedsTheCapabilityRecordOfTheFamily) {
    InitializeShippedDeviceOnly();
    EXPECT_EQ(IsAmplifierAvailable(0), 20013u) << "InitializeDevice builds no capabilities";
}

TEST_F(ApiSpeedsPciTest, NewAmplifierMovesTheSelectionToAUsableSpeed) {
    struct Case {
        const char* what;
        int selected;  // usable index of the EM amplifier
        int32_t after;
    };
    // Amplifier 1 can use 1 MHz only, entry 0 of the combined list.
    for (const Case& c : {Case{"10 MHz moves to 1 MHz", 0, 0}, Case{"1 MHz stays", 1, 0}}) {
        ASSERT_EQ(SetHSSpeed(0, c.selected), 20002u) << c.what;
        gSlotSettingsChanged[0].store(0);
        EXPECT_EQ(SetOutputAmplifier(1), 20002u) << c.what;
        EXPECT_EQ(Settings().mAmplifier, 1) << c.what;
        EXPECT_EQ(Settings().readout_index, c.after) << c.what;
        EXPECT_FLOAT_EQ(Settings().data_h_shift_speed, 1e-6f) << c.what;
        EXPECT_EQ(Settings().dummy_h_shift_speed, Settings().data_h_shift_speed) << c.what;
        EXPECT_TRUE(SettingsChanged()) << c.what;
    }
    gSlotSettingsChanged[0].store(0);
    EXPECT_EQ(SetOutputAmplifier(1), 20002u) << "already selected";
    EXPECT_FALSE(SettingsChanged());
    EXPECT_EQ(SetOutputAmplifier(2), 20066u);
    EXPECT_EQ(SetOutputAmplifier(-1), 20066u);
}

namespace {

// default.ini's camera with its conventional amplifier's limit raised to its fastest speed.
class ApiSpeedLimitPciTest : public ApiSpeedsPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ShippedCamera("default.ini");
        camera.structure.push_back({"MaxHRSpeed", "10"});
        return camera;
    }
};

}  // namespace

TEST_F(ApiSpeedLimitPciTest, ASpeedEqualToTheLimitIsUsable) {
    EXPECT_EQ(Count(0, 1), 2);
    EXPECT_FLOAT_EQ(Speed(0, 1, 0), 10.0f);
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    EXPECT_EQ(IsAmplifierAvailable(1), 20002u) << "10 MHz selected";
}

namespace {

class ApiPlainSpeedsTest : public OrvelTest::ApiPlainSpeedListTest, protected SpeedQueries {};

}  // namespace

TEST_F(ApiPlainSpeedsTest, TheCombinedListServesTheChannelInWholeMicroseconds) {
    ASSERT_EQ(Settings().bVexa, 0);
    EXPECT_EQ(Count(0, 0), 4);
    EXPECT_EQ(Count(1, 0, 20066), 0);
    EXPECT_FLOAT_EQ(Speed(-1, -1, 0), 16.0f) << "channel and amplifier are not used";
    EXPECT_FLOAT_EQ(Speed(0, 0, 1), 2.0f);
    EXPECT_FLOAT_EQ(Speed(0, 0, 2), 4.0f);
    EXPECT_FLOAT_EQ(Speed(0, 0, 3, 20068), -1.0f) << "an entry that is no rate";
    EXPECT_FLOAT_EQ(Speed(0, 0, 4, 20068), -1.0f);
    // The usable index is the combined entry itself: microseconds are never matched to MHz.
    EXPECT_EQ(Mapped(0, 0, 2), 2);
    EXPECT_EQ(Mapped(0, 0, 0), 0);
    // Every amplifier suits a plain list.
    for (const int amplifier : {-1, 0, 5}) {
        EXPECT_EQ(IsAmplifierAvailable(amplifier), 20002u) << amplifier;
    }
}

namespace {

// usb-two-channel.ini's camera: channel 0 owns 5 MHz, channel 1 owns 0.5, 1, 3 and 10 MHz
// (combined list 0.5, 1, 3, 5, 10 with owners 1, 1, 1, 0, 1); the conventional amplifier may
// use 3 MHz and below.
class ApiTwoChannelAmplifierTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    void SetUp() override {
        ApiChosenUsbCameraTest::SetUp();
        InitializeUsbCamera(ShippedCamera("usb-two-channel.ini"));
    }
};

}  // namespace

// The EM amplifier suits each channel's speeds: channel 0's only one, and channel 1's 10 MHz, the
// last of its ascending table.
TEST_F(ApiTwoChannelAmplifierTest, EMAmplifierSuitsEachChannelsSpeeds) {
    ASSERT_EQ(SetADChannel(0), 20002u);
    EXPECT_EQ(IsAmplifierAvailable(0), 20002u) << "5 MHz";
    EXPECT_EQ(IsAmplifierAvailable(1), 20100u) << "5 MHz is beyond the conventional limit";
    ASSERT_EQ(SetADChannel(1), 20002u);
    ASSERT_EQ(Settings().readout_index, 4);
    EXPECT_EQ(IsAmplifierAvailable(0), 20002u) << "10 MHz";
    ASSERT_EQ(SetHSSpeed(1, 0), 20002u);
    EXPECT_EQ(IsAmplifierAvailable(1), 20002u) << "3 MHz";
}

// A channel without a speed the new amplifier can use keeps the selection inside the list.
TEST_F(ApiTwoChannelAmplifierTest, NoUsableSpeedLeavesTheSelection) {
    ASSERT_EQ(SetADChannel(0), 20002u);
    ASSERT_EQ(Settings().readout_index, 3);
    EXPECT_EQ(SetOutputAmplifier(1), 20002u);
    EXPECT_EQ(Settings().mAmplifier, 1);
    EXPECT_EQ(Settings().readout_index, 3);
    EXPECT_EQ(IsAmplifierAvailable(1), 20100u);
}

// The selection moves by its place among its channel's own entries, not by its place in the
// whole list: channel 1's 10 MHz is its fourth entry though it stands fifth, after channel 0's.
TEST_F(ApiTwoChannelAmplifierTest, SelectionMovesByItsPlaceWithinItsChannel) {
    struct Case {
        const char* what;
        int selected;  // usable index of the EM amplifier on channel 1
        int32_t after;
    };
    for (const Case& c : {Case{"10 MHz moves to 3 MHz", 0, 2}, Case{"3 MHz stays", 1, 2},
                          Case{"0.5 MHz stays", 3, 0}}) {
        ASSERT_EQ(SetADChannel(1), 20002u) << c.what;
        ASSERT_EQ(SetHSSpeed(0, c.selected), 20002u) << c.what;
        EXPECT_EQ(SetOutputAmplifier(1), 20002u) << c.what;
        EXPECT_EQ(Settings().readout_index, c.after) << c.what;
        EXPECT_EQ(Settings().readout_channel[Settings().readout_index], 1) << c.what;
    }
}

// Entries of another channel between a channel's own ones are not counted: the selection stays
// when its place among its channel's entries is usable, and moves to an entry of its own channel.
TEST_F(ApiTwoChannelAmplifierTest, SelectionMovesWithinItsChannelAcrossAnotherChannelsEntries) {
    // By hand: no shipped head puts another channel's entries before a channel's usable ones;
    // channel 0 gets 10, 3 and 2 MHz between channel 1's 1 and 2.5 MHz.
    TAcqData& settings = Settings();
    settings.mADChannel[0].mNumSpeeds = 3;
    settings.mADChannel[0].mSpeeds[0] = 10.0f;
    settings.mADChannel[0].mSpeeds[1] = 3.0f;
    settings.mADChannel[0].mSpeeds[2] = 2.0f;
    settings.mADChannel[1].mNumSpeeds = 2;
    settings.mADChannel[1].mSpeeds[0] = 2.5f;
    settings.mADChannel[1].mSpeeds[1] = 1.0f;
    const float speeds[] = {1.0f, 2.0f, 2.5f, 3.0f, 10.0f};
    const int32_t owners[] = {1, 0, 1, 0, 0};
    std::copy(std::begin(speeds), std::end(speeds), settings.readout_speed);
    std::copy(std::begin(owners), std::end(owners), settings.readout_channel);
    settings.number_readout_speeds = 5;
    struct Case {
        const char* what;
        int32_t selected;
        int32_t after;
    };
    // Amplifier 1 can use 3 and 2 MHz of channel 0.
    for (const Case& c : {Case{"10 MHz moves to 3 MHz", 4, 3}, Case{"3 MHz stays", 3, 3},
                          Case{"2 MHz stays", 1, 1}}) {
        ASSERT_EQ(SetOutputAmplifier(0), 20002u);
        settings.readout_index = c.selected;
        EXPECT_EQ(SetOutputAmplifier(1), 20002u) << c.what;
        EXPECT_EQ(settings.readout_index, c.after) << c.what;
        EXPECT_EQ(settings.readout_channel[settings.readout_index], 0) << c.what;
    }
}

namespace {

// usb-vexa-ultra.ini's camera: one channel of 0.5, 1, 3, 5 and 10 MHz; the EM amplifier's
// allowed speeds are 10, 5 and 1 MHz, the conventional one's 3 and 0.5 MHz.
class ApiVexaUltraSpeedsTest : public OrvelTest::ApiChosenUsbCameraTest, protected SpeedQueries {
protected:
    void SetUp() override {
        ApiChosenUsbCameraTest::SetUp();
        InitializeUsbCamera(ShippedCamera("usb-vexa-ultra.ini"));
    }
};

}  // namespace

TEST_F(ApiVexaUltraSpeedsTest, SpeedsComeFromItsAllowedList) {
    EXPECT_EQ(Count(0, 0), 3) << "3 MHz is within the limit but no allowed EM speed";
    EXPECT_FLOAT_EQ(Speed(0, 0, 0), 10.0f);
    EXPECT_FLOAT_EQ(Speed(0, 0, 2), 1.0f);
    EXPECT_EQ(Mapped(0, 0, 0), 4) << "10 MHz is entry 4 of 0.5, 1, 3, 5, 10";
    EXPECT_EQ(Mapped(0, 1, 0), 2) << "3 MHz";

    // By hand: no pattern file gives a channel more speeds than the allowed lists' eight
    // entries; usable speeds beyond them have no speed to report.
    TChannelRecord& channel = Settings().mADChannel[0];
    channel.mNumSpeeds = 12;
    for (int position = 0; position < 12; ++position) {
        channel.mSpeeds[position] = 10.0f;
    }
    EXPECT_EQ(Count(0, 0), 12);
    EXPECT_FLOAT_EQ(Speed(0, 0, 8, 20068), -1.0f);
}
