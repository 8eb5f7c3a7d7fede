// AD channel and horizontal speed selection, the combined-to-usable index map, the detector size,
// bit depths and pixel depths, on the current slot's settings over simulated cameras.
#include <gtest/gtest.h>

#include <cstring>

#include "api/KolmXLFixture.h"
#include "api/SpeedSelection.h"
#include "api/SpeedSettings.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ApiKolmXLTest;
using OrvelTest::ApiPciTest;
using OrvelTest::OneChannelHead;

// Channel 0 owns 10, 5, 3 and 1 MHz, channel 1 owns 0.05 MHz: combined list 0.05, 1, 3, 5, 10.
void TwoChannelHead(TAcqData& settings) {
    OneChannelHead(settings, {10.0f, 5.0f, 3.0f, 1.0f});
    settings.mNumChannels = 2;
    settings.mADChannel[1].mNumSpeeds = 1;
    settings.mADChannel[1].mSpeeds[0] = 0.05f;
    const float speeds[] = {0.05f, 1.0f, 3.0f, 5.0f, 10.0f};
    const int32_t owners[] = {1, 0, 0, 0, 0};
    std::memcpy(settings.readout_speed, speeds, sizeof(speeds));
    std::memcpy(settings.readout_channel, owners, sizeof(owners));
    settings.number_readout_speeds = 5;
    settings.readout_index = 0;
}

class ApiChannelSpeedsTest : public ApiPciTest {
protected:
    void SetUp() override {
        ApiPciTest::SetUp();
        PutCameraInSlot(TSlotState::initialised);
        BuildCapabilities();
        TwoChannelHead(Settings());
    }
    TAcqData& Settings() { return *gSlotAcqData[0]; }
    uint8_t Changed() const { return gSlotSettingsChanged[0].load(); }
    void ClearChanged() { gSlotSettingsChanged[0].store(0); }
};

}  // namespace

TEST_F(ApiChannelSpeedsTest, ChannelSelectsItsFastestSpeedTheAmplifierMayUse) {
    struct Case {
        const char* what;
        float maxSpeed;
        uint32_t result;
        int32_t selected;
    };
    for (const Case& c :
         {Case{"10 MHz allowed", 11.0f, 20002, 4}, Case{"10 MHz beyond the limit", 6.0f, 20002, 3},
          Case{"no speed allowed", 0.5f, 20001, 0}}) {
        Settings().readout_index = 0;
        Settings().mMaxLSSpeed = c.maxSpeed;
        ClearChanged();
        EXPECT_EQ(SetADChannel(0), c.result) << c.what;
        EXPECT_EQ(Settings().readout_index, c.selected) << c.what;
        EXPECT_EQ(Changed(), c.result == 20002 ? 1 : 0) << c.what;
    }
    EXPECT_FLOAT_EQ(Settings().data_h_shift_speed, 1e-6f / 5.0f);

    Settings().readout_index = 4;
    ClearChanged();
    EXPECT_EQ(SetADChannel(0), 20002u) << "already current";
    EXPECT_EQ(Changed(), 0);
    EXPECT_EQ(SetADChannel(-1), 20066u);
    EXPECT_EQ(SetADChannel(2), 20066u);
    Settings().bVexa = 0;
    EXPECT_EQ(SetADChannel(-7), 20002u) << "a plain speed list has no channels to choose";
    EXPECT_EQ(Settings().readout_index, 4);
}

TEST_F(ApiChannelSpeedsTest, SpeedIndexCountsTheCurrentChannelsUsableSpeeds) {
    Settings().readout_index = 4;  // channel 0
    ClearChanged();
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    EXPECT_EQ(Settings().readout_index, 4) << "index 0 is the fastest usable speed";
    EXPECT_EQ(Changed(), 0);
    ASSERT_EQ(SetHSSpeed(0, 3), 20002u);
    EXPECT_EQ(Settings().readout_index, 1) << "1 MHz";
    EXPECT_FLOAT_EQ(Settings().data_h_shift_speed, 1e-6f);
    EXPECT_EQ(Changed(), 1);
    ASSERT_EQ(SetHSSpeed(1, 0), 20002u);
    EXPECT_EQ(Settings().mAmplifier, 1);
    EXPECT_EQ(Settings().readout_index, 2) << "3 MHz: the fastest amplifier 1 may use";
}

// A refused speed puts amplifier, selection, shift times and the changed flag back.
TEST_F(ApiChannelSpeedsTest, RefusedSpeedChangesNothing) {
    Settings().readout_index = 4;
    Settings().data_h_shift_speed = 1e-7f;
    Settings().dummy_h_shift_speed = 1e-7f;
    ClearChanged();
    struct Case {
        const char* what;
        int type;
        int index;
        uint32_t result;
    };
    for (const Case& c : {Case{"amplifier 2", 2, 0, 20066}, Case{"index n", 1, 2, 20067},
                          Case{"index -1", 1, -1, 20067}, Case{"index 5", 0, 5, 20067}}) {
        EXPECT_EQ(SetHSSpeed(c.type, c.index), c.result) << c.what;
        EXPECT_EQ(Settings().mAmplifier, 0) << c.what;
        EXPECT_EQ(Settings().readout_index, 4) << c.what;
        EXPECT_FLOAT_EQ(Settings().data_h_shift_speed, 1e-7f) << c.what;
        EXPECT_EQ(Changed(), 0) << c.what;
    }
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(SetHSSpeed(0, 0), 20075u);
}

TEST_F(ApiChannelSpeedsTest, PlainSpeedListTakesTheIndexAsItsEntry) {
    Settings().bVexa = 0;
    EXPECT_EQ(SetHSSpeed(7, 2), 20002u) << "the amplifier is not used";
    EXPECT_EQ(Settings().readout_index, 2);
    EXPECT_EQ(Settings().mAmplifier, 0);
    EXPECT_EQ(SetHSSpeed(0, 5), 20067u);
}

TEST_F(ApiChannelSpeedsTest, CombinedEntryMapsToTheUsableIndexOfItsSpeed) {
    struct Case {
        int channel;
        int amplifier;
        int entry;
        uint32_t result;
        int usable;
    };
    const Case cases[] = {
        {0, 0, 4, 20002, 0}, {0, 0, 1, 20002, 3}, {0, 1, 2, 20002, 0}, {0, 1, 1, 20002, 1},
        {0, 1, 4, 20002, 0},  // 10 MHz is not usable with amplifier 1
        {1, 0, 0, 20002, 0}, {0, 0, 5, 20068, 0}, {2, 0, 0, 20066, 0}, {0, 2, 0, 20067, 0},
    };
    for (const Case& c : cases) {
        int usable = -1;
        EXPECT_EQ(ovsys_MapToChannelSpeedIndex(c.channel, c.amplifier, c.entry, &usable), c.result)
            << c.channel << "/" << c.amplifier << "/" << c.entry;
        EXPECT_EQ(usable, c.usable) << c.channel << "/" << c.amplifier << "/" << c.entry;
    }
    EXPECT_EQ(ovsys_MapToChannelSpeedIndex(0, 0, 0, nullptr), 20069u);
    Settings().bVexa = 0;
    int usable = -1;
    EXPECT_EQ(ovsys_MapToChannelSpeedIndex(1, 0, 3, &usable), 20002u);
    EXPECT_EQ(usable, 3);
    TearDownSlots();
    EXPECT_EQ(ovsys_MapToChannelSpeedIndex(0, 0, 0, &usable), 20075u);
}

TEST_F(ApiChannelSpeedsTest, DetectorSizeAndBitDepths) {
    int x = -1;
    int y = -1;
    EXPECT_EQ(GetDetector(nullptr, nullptr), 20066u);
    EXPECT_EQ(GetDetector(&x, nullptr), 20067u);
    EXPECT_EQ(x, -1);
    gSlotState[0].store(TSlotState::acquiring);
    EXPECT_EQ(GetDetector(&x, &y), 20002u);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 512);
    gSlotState[0].store(TSlotState::initialised);

    Settings().mADChannel[0].mBitDepth = 16;
    Settings().mADChannel[1].mBitDepth = 14;
    int depth = -1;
    EXPECT_EQ(GetBitDepth(1, &depth), 20002u);
    EXPECT_EQ(depth, 14);
    EXPECT_EQ(GetBitDepth(2, &depth), 20066u);
    EXPECT_EQ(depth, 16);
    EXPECT_EQ(GetBitDepth(0, nullptr), 20067u);
    Settings().bVexa = 0;
    for (const int channel : {7, -1}) {
        depth = -1;
        EXPECT_EQ(GetBitDepth(channel, &depth), 20002u);
        EXPECT_EQ(depth, 16);
    }
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(GetBitDepth(0, nullptr), 20075u);
    EXPECT_EQ(GetDetector(&x, &y), 20075u);
}

TEST_F(ApiChannelSpeedsTest, PixelDepthsAreKolmXLOnly) {
    Settings().miEPROMVersion = 41;
    EXPECT_EQ(SetBitsPerPixel(17), 20991u) << "the camera before the value";
    EXPECT_EQ(SetBitsPerPixel(18), 20991u);
}

TEST_F(ApiKolmXLTest, PixelDepthFollowsTheDividerTable) {
    Settings().miEPROMVersion = 40;
    EXPECT_EQ(SetBitsPerPixel(18), 20991u);
    Settings().miEPROMVersion = 41;
    Settings().number_readout_speeds = 20;
    Settings().readout_index = 2;
    Settings().mXDigitalPAGDivider[9] = 0;  // the head data gives entry 9 a divider
    EXPECT_EQ(SetBitsPerPixel(17), 20066u);
    EXPECT_EQ(SetBitsPerPixel(18), 20992u) << "entry 9 is 0";
    EXPECT_EQ(Settings().mBitsPerPixel, 16);
    Settings().mXDigitalPAGDivider[9] = 5;
    EXPECT_EQ(SetBitsPerPixel(18), 20002u);
    EXPECT_EQ(Settings().mBitsPerPixel, 18);
    // Entries beyond the table's 16 speeds offer no depth.
    Settings().readout_index = 16;
    EXPECT_EQ(SetBitsPerPixel(16), 20992u);
    Settings().readout_index = -1;
    EXPECT_EQ(SetBitsPerPixel(16), 20992u);
}

TEST_F(ApiKolmXLTest, NewSpeedMovesThePixelDepthToOneItOffers) {
    OneChannelHead(Settings(), {10.0f, 5.0f, 3.0f, 1.0f});
    Settings().miEPROMVersion = 41;
    Settings().readout_index = 3;
    Settings().mBitsPerPixel = 20;
    struct Case {
        const char* what;
        uint16_t sixteen, eighteen, twenty;
        int depth;
    };
    // Each case selects entry 2, then entry 1 (usable indices 1 and 2 of the channel).
    for (const Case& c : {Case{"20 offered: kept", 1, 1, 1, 20}, Case{"16 offered", 1, 1, 0, 16},
                          Case{"only 18", 0, 1, 0, 18}, Case{"none: kept", 0, 0, 0, 20}}) {
        Settings().mBitsPerPixel = 20;
        for (const int32_t entry : {1, 2}) {
            Settings().mXDigitalPAGDivider[4 * entry] = c.sixteen;
            Settings().mXDigitalPAGDivider[4 * entry + 1] = c.eighteen;
            Settings().mXDigitalPAGDivider[4 * entry + 2] = c.twenty;
        }
        Settings().readout_index = 3;
        EXPECT_EQ(SetHSSpeed(0, 1), 20002u) << c.what;
        EXPECT_EQ(Settings().readout_index, 2) << c.what;
        EXPECT_EQ(Settings().mBitsPerPixel, c.depth) << c.what;
    }
}
