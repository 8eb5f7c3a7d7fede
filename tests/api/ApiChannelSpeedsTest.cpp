// AD channel and horizontal speed selection, the combined-to-usable index map, the detector size,
// bit depths and pixel depths, over cameras of shipped descriptions brought up by Initialize.
#include <gtest/gtest.h>

#include <string>

#include "api/KolmXLFixture.h"
#include "api/PlainSpeedListFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ApiKolmXLTest;
using OrvelTest::ApiPlainSpeedListTest;
using OrvelTest::ShippedCamera;

// usb-two-channel.ini's camera: channel 0 owns 5 MHz, channel 1 owns 0.5, 1, 3 and 10 MHz
// (combined list 0.5, 1, 3, 5, 10 with owners 1, 1, 1, 0, 1); the conventional amplifier (1)
// may use 3 MHz and below, so channel 0 offers it nothing.
class ApiChannelSpeedsTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    void SetUp() override {
        ApiChosenUsbCameraTest::SetUp();
        InitializeUsbCamera(ShippedCamera("usb-two-channel.ini"));
    }
    uint8_t Changed() const { return gSlotSettingsChanged[0].load(); }
    void ClearChanged() { gSlotSettingsChanged[0].store(0); }
};

}  // namespace

TEST_F(ApiChannelSpeedsTest, ChannelSelectsItsFastestSpeedTheAmplifierMayUse) {
    ASSERT_EQ(SetADChannel(0), 20002u);
    EXPECT_EQ(Settings().readout_index, 3) << "5 MHz, channel 0's only speed";
    ClearChanged();
    EXPECT_EQ(SetADChannel(1), 20002u);
    EXPECT_EQ(Settings().readout_index, 4) << "10 MHz";
    EXPECT_FLOAT_EQ(Settings().data_h_shift_speed, 1e-6f / 10.0f);
    EXPECT_EQ(Changed(), 1);

    // The conventional amplifier on channel 0 (which keeps the selection: no speed there suits
    // it), then channel 1: 10 MHz is beyond the amplifier's limit.
    ASSERT_EQ(SetADChannel(0), 20002u);
    ASSERT_EQ(SetOutputAmplifier(1), 20002u);
    ClearChanged();
    EXPECT_EQ(SetADChannel(1), 20002u);
    EXPECT_EQ(Settings().readout_index, 2) << "3 MHz";
    EXPECT_FLOAT_EQ(Settings().data_h_shift_speed, 1e-6f / 3.0f);
    EXPECT_EQ(Changed(), 1);

    ClearChanged();
    EXPECT_EQ(SetADChannel(0), 20001u) << "no speed of channel 0 suits the amplifier";
    EXPECT_EQ(Settings().readout_index, 2);
    EXPECT_EQ(Changed(), 0);
    EXPECT_EQ(SetADChannel(1), 20002u) << "already current";
    EXPECT_EQ(Changed(), 0);
    EXPECT_EQ(SetADChannel(-1), 20066u);
    EXPECT_EQ(SetADChannel(2), 20066u);
}

TEST_F(ApiChannelSpeedsTest, SpeedIndexCountsTheCurrentChannelsUsableSpeeds) {
    ASSERT_EQ(SetADChannel(1), 20002u);
    ASSERT_EQ(Settings().readout_index, 4);
    ClearChanged();
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    EXPECT_EQ(Settings().readout_index, 4) << "index 0 is the fastest usable speed";
    EXPECT_EQ(Changed(), 0);
    ASSERT_EQ(SetHSSpeed(0, 2), 20002u);
    EXPECT_EQ(Settings().readout_index, 1) << "1 MHz";
    EXPECT_FLOAT_EQ(Settings().data_h_shift_speed, 1e-6f);
    EXPECT_EQ(Changed(), 1);
    ASSERT_EQ(SetHSSpeed(1, 0), 20002u);
    EXPECT_EQ(Settings().mAmplifier, 1);
    EXPECT_EQ(Settings().readout_index, 2) << "3 MHz: the fastest amplifier 1 may use";
}

// A refused speed puts amplifier, selection, shift times and the changed flag back.
TEST_F(ApiChannelSpeedsTest, RefusedSpeedChangesNothing) {
    ASSERT_EQ(SetADChannel(1), 20002u);
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    ClearChanged();
    struct Case {
        const char* what;
        int type;
        int index;
        uint32_t result;
    };
    for (const Case& c : {Case{"amplifier 2", 2, 0, 20066}, Case{"index n", 1, 3, 20067},
                          Case{"index -1", 1, -1, 20067}, Case{"index 4", 0, 4, 20067}}) {
        EXPECT_EQ(SetHSSpeed(c.type, c.index), c.result) << c.what;
        EXPECT_EQ(Settings().mAmplifier, 0) << c.what;
        EXPECT_EQ(Settings().readout_index, 4) << c.what;
        EXPECT_FLOAT_EQ(Settings().data_h_shift_speed, 1e-7f) << c.what;
        EXPECT_EQ(Changed(), 0) << c.what;
    }
    ShutDownShippedCamera();
    EXPECT_EQ(SetHSSpeed(0, 0), 20075u);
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
        {1, 0, 4, 20002, 0}, {1, 0, 0, 20002, 3}, {1, 1, 2, 20002, 0},
        {1, 1, 1, 20002, 1}, {1, 1, 4, 20002, 0},  // 10 MHz is not usable with amplifier 1
        {0, 0, 3, 20002, 0}, {0, 0, 0, 20002, 0},  // 0.5 MHz is no speed of channel 0
        {1, 0, 5, 20068, 0}, {2, 0, 0, 20066, 0}, {1, 2, 0, 20067, 0},
    };
    for (const Case& c : cases) {
        int usable = -1;
        EXPECT_EQ(ovsys_MapToChannelSpeedIndex(c.channel, c.amplifier, c.entry, &usable), c.result)
            << c.channel << "/" << c.amplifier << "/" << c.entry;
        EXPECT_EQ(usable, c.usable) << c.channel << "/" << c.amplifier << "/" << c.entry;
    }
    EXPECT_EQ(ovsys_MapToChannelSpeedIndex(0, 0, 0, nullptr), 20069u);
    ShutDownShippedCamera();
    int usable = -1;
    EXPECT_EQ(ovsys_MapToChannelSpeedIndex(0, 0, 0, &usable), 20075u);
}

TEST_F(ApiChannelSpeedsTest, DetectorSizeAndBitDepths) {
    int depth = -1;
    EXPECT_EQ(GetBitDepth(1, &depth), 20002u);
    EXPECT_EQ(depth, 16);
    depth = -1;
    EXPECT_EQ(GetBitDepth(2, &depth), 20066u);
    EXPECT_EQ(depth, 16) << "written before the channel is refused";
    EXPECT_EQ(GetBitDepth(0, nullptr), 20067u);

    int x = -1;
    int y = -1;
    EXPECT_EQ(GetDetector(nullptr, nullptr), 20066u);
    EXPECT_EQ(GetDetector(&x, nullptr), 20067u);
    EXPECT_EQ(x, -1);
    // A series that runs until it is aborted.
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    ASSERT_EQ(StartAcquisition(), 20002u);
    EXPECT_EQ(GetDetector(&x, &y), 20002u);
    EXPECT_EQ(x, 512);
    EXPECT_EQ(y, 512);

    ShutDownShippedCamera();
    EXPECT_EQ(GetBitDepth(0, nullptr), 20075u);
    EXPECT_EQ(GetDetector(&x, &y), 20075u);
}

// Outside the sequencer family the list has no channels to choose and its index is its entry.
TEST_F(ApiPlainSpeedListTest, PlainSpeedListTakesTheIndexAsItsEntry) {
    ASSERT_EQ(Settings().bVexa, 0);
    ASSERT_EQ(Settings().readout_index, 0);
    EXPECT_EQ(SetADChannel(-7), 20002u);
    EXPECT_EQ(Settings().readout_index, 0);
    EXPECT_EQ(SetHSSpeed(7, 2), 20002u) << "the amplifier is not used";
    EXPECT_EQ(Settings().readout_index, 2);
    EXPECT_EQ(Settings().mAmplifier, 0);
    EXPECT_EQ(SetHSSpeed(0, 4), 20067u);
    int usable = -1;
    EXPECT_EQ(ovsys_MapToChannelSpeedIndex(0, 0, 3, &usable), 20002u);
    EXPECT_EQ(usable, 3);
    for (const int channel : {7, -1}) {
        int depth = -1;
        EXPECT_EQ(GetBitDepth(channel, &depth), 20002u);
        EXPECT_EQ(depth, 16);
    }
}

namespace {

// usb-vexa-ultra.ini's camera: its head structure (version 41) could offer pixel depths, but it
// is no Kolm-XL.
class ApiVexaUltraPixelDepthTest : public OrvelTest::ApiChosenUsbCameraTest {};

}  // namespace

TEST_F(ApiVexaUltraPixelDepthTest, PixelDepthsAreKolmXLOnly) {
    InitializeUsbCamera(ShippedCamera("usb-vexa-ultra.ini"));
    ASSERT_EQ(Settings().miEPROMVersion, 41);
    EXPECT_EQ(SetBitsPerPixel(17), 20991u) << "the camera before the value";
    EXPECT_EQ(SetBitsPerPixel(18), 20991u);
}

// usb-kolm-xl.ini's dividers: 5 MHz (entry 3) offers only 16 bits, 10 MHz (entry 4) 16 and 18.
TEST_F(ApiKolmXLTest, PixelDepthFollowsTheDividerTable) {
    ASSERT_EQ(SetHSSpeed(0, 1), 20002u);
    ASSERT_EQ(Settings().readout_index, 3);
    EXPECT_EQ(SetBitsPerPixel(17), 20066u);
    EXPECT_EQ(SetBitsPerPixel(18), 20992u) << "5 MHz offers 16 bits only";
    EXPECT_EQ(Settings().mBitsPerPixel, 16);
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    EXPECT_EQ(SetBitsPerPixel(18), 20002u);
    EXPECT_EQ(Settings().mBitsPerPixel, 18);
    // By hand: no head lists more than 16 speeds; entries beyond the table's 16 offer no depth.
    Settings().number_readout_speeds = 20;
    Settings().readout_index = 16;
    EXPECT_EQ(SetBitsPerPixel(16), 20992u);
    Settings().readout_index = -1;
    EXPECT_EQ(SetBitsPerPixel(16), 20992u);
}

TEST_F(ApiKolmXLTest, PixelDepthsNeedHeadStructureVersion41) {
    OrvelSim::CameraDescription camera = OrvelTest::KolmXLCamera();
    camera.structureVersion = 40;
    ShutDownShippedCamera();  // before its camera is replaced on the bus
    InitializeUsbCamera(camera);
    EXPECT_EQ(SetBitsPerPixel(18), 20991u);
}

// From 3 MHz (which offers 16, 18 and 20 bits) at 20 bits to 10 MHz, whose divider entries the
// case gives its head structure.
TEST_F(ApiKolmXLTest, NewSpeedMovesThePixelDepthToOneItOffers) {
    struct Case {
        const char* what;
        const char* tenMHzDividers;
        int depth;
    };
    for (const Case& c :
         {Case{"20 offered: kept", "4,2,1,8", 20}, Case{"16 offered", "4,2,0,8", 16},
          Case{"only 18", "0,2,0,8", 18}, Case{"none: kept", "0,0,0,8", 20}}) {
        OrvelSim::CameraDescription camera = OrvelTest::KolmXLCamera();
        camera.structure.push_back(
            {"XDigitalPAGDivider",
             std::string("4,2,1,8,4,2,1,8,4,2,1,8,4,0,0,8,") + c.tenMHzDividers});
        ShutDownShippedCamera();  // before its camera is replaced on the bus
        InitializeUsbCamera(camera);
        ASSERT_EQ(SetHSSpeed(0, 2), 20002u) << c.what;
        ASSERT_EQ(Settings().readout_speed[Settings().readout_index], 3.0f) << c.what;
        ASSERT_EQ(SetBitsPerPixel(20), 20002u) << c.what;
        EXPECT_EQ(SetHSSpeed(0, 0), 20002u) << c.what;
        EXPECT_EQ(Settings().readout_index, 4) << c.what;
        EXPECT_EQ(Settings().mBitsPerPixel, c.depth) << c.what;
    }
}
