// SetReadMode and SetSensorPortMode: the modes stored, the flags they change (also for refused
// values whose low byte differs), the all-ports Kolm-XL's image-only rule, and each port mode
// bringing back its own image area.
#include <gtest/gtest.h>

#include "api/InitializedCameraFixture.h"
#include "api/KolmXLFixture.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ApiKolmXLTest;

// The answer of the shutter re-application: the result of head command 22, which the head
// takes at once.
constexpr uint32_t kShutterApplied = 20002;

// default.ini's camera brought up by Initialize: read mode 4, the image.
using ApiReadModePciTest = OrvelTest::InitializedDefaultCameraTest;

}  // namespace

// SetReadMode compares the low byte of the requested mode with the stored one before it checks the
// range. So 7 raises the flag although it is refused, while 260 (0x104, low byte 4) matches the
// stored 4 and leaves the flag clear.
TEST_F(ApiReadModePciTest, ModesAreStoredAndFlagTheChange) {
    struct Case {
        const char* what;
        int mode;
        uint32_t result;
        int storedAfter;
        bool flagged;
    };
    // Each case starts from mode 4 with the flags clear.
    const Case cases[] = {
        {"same mode: shutter re-sent, no flags", 4, kShutterApplied, 4, false},
        {"mode 0", 0, kShutterApplied, 0, true},
        {"mode 6", 6, kShutterApplied, 6, true},
        {"7: low byte differs, then refused", 7, 20066, 4, true},
        {"260: low byte 4 agrees, refused", 260, 20066, 4, false},
        {"-1: low byte 255 differs, refused", -1, 20066, 4, true},
    };
    for (const Case& c : cases) {
        // Going back to mode 4 after a case that stored 0 or 6 is itself a change and raises the
        // flag, so the preparation has to come after it, not before.
        ASSERT_EQ(SetReadMode(4), kShutterApplied);
        ASSERT_EQ(PrepareAcquisition(), 20002u) << "clears the changed flag";
        EXPECT_EQ(SetReadMode(c.mode), c.result) << c.what;
        EXPECT_EQ(Settings().readout_mode, c.storedAfter) << c.what;
        EXPECT_EQ(gSlotSettingsChanged[0].load(), c.flagged ? 1 : 0) << c.what;
    }
    EXPECT_TRUE(Log().HasParamsAndResult("SetReadMode"));
}

TEST_F(ApiReadModePciTest, UninitialisedSlotChangesNothing) {
    // With the flag cleared first, a SetReadMode that compared modes before checking the slot
    // would show here, since mode 0 differs from the image mode 4.
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    ShutDownShippedCamera();
    EXPECT_EQ(SetReadMode(0), 20075u);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0);
}

TEST_F(ApiReadModePciTest, PortModeIsKolmXLOnly) {
    InitializeShippedDeviceOnly();
    EXPECT_EQ(SetSensorPortMode(0), 20013u) << "InitializeDevice builds no capability record";

    InitializeShippedCamera();
    // Even 7, which no camera takes, answers 20991 and not the 20066 of a bad value: the camera's
    // type is checked before the mode's range.
    for (const int mode : {0, 1, 7}) {
        EXPECT_EQ(SetSensorPortMode(mode), 20991u) << mode;
    }
    EXPECT_TRUE(Settings().mPortMode.IsSinglePort());
}

TEST_F(ApiKolmXLTest, AllPortsReadImagesOnly) {
    ASSERT_EQ(SetSensorPortMode(1), 20002u);
    // Selecting a port mode raises the changed flag, so it is cleared here to let the refusal
    // below be judged on its own.
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_EQ(SetReadMode(0), 20066u);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0) << "refused before the flags";
    EXPECT_EQ(SetReadMode(4), kShutterApplied);

    // Back on a single port the image-only rule is lifted, and modes 0 to 6 are all accepted
    // again.
    ASSERT_EQ(SetSensorPortMode(0), 20002u);
    for (int mode = 0; mode <= 6; ++mode) {
        EXPECT_EQ(SetReadMode(mode), kShutterApplied) << mode;
        EXPECT_EQ(Settings().readout_mode, mode);
    }
}

TEST_F(ApiKolmXLTest, PortModesOutsideSingleAndAllPortsAreRefused) {
    ASSERT_EQ(SetSensorPortMode(1), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    // Taken after the switch to all ports, because each port mode has its own image area.
    const int32_t hend = Settings().FullImageHEnd;
    for (const int mode : {2, 3, -1}) {
        EXPECT_EQ(SetSensorPortMode(mode), 20066u) << mode;
    }
    EXPECT_TRUE(Settings().mPortMode.IsAllPorts());
    EXPECT_EQ(Settings().FullImageHEnd, hend);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0);
}

TEST_F(ApiKolmXLTest, EachPortModeBringsBackItsOwnArea) {
    // Read before the first switch, as the reference for the single-port area once the all-ports
    // area has been changed.
    const int32_t builtHEnd = Settings().FullImageHEnd;
    const int32_t builtVEnd = Settings().FullImageVEnd;
    ASSERT_EQ(SetSensorPortMode(1), 20002u);
    ASSERT_EQ(SetImage(2, 2, 257, 768, 257, 768), 20002u);
    ASSERT_EQ(SetSensorPortMode(0), 20002u);
    EXPECT_EQ(Settings().FullImageHStart, 1) << "the single-port area as Initialize built it";
    EXPECT_EQ(Settings().FullImageHEnd, builtHEnd);
    EXPECT_EQ(Settings().FullImageVEnd, builtVEnd);
    // The figures differ from those of the all-ports area, so a value carried over from the wrong
    // port mode shows up below.
    ASSERT_EQ(SetImage(1, 1, 11, 110, 21, 120), 20002u);

    // Clears the flag the calls above raised, so that the 1 checked below comes from the switch
    // alone.
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    ASSERT_EQ(SetSensorPortMode(1), 20002u);
    EXPECT_EQ(Settings().FullImageHBin, 2);
    EXPECT_EQ(Settings().FullImageHStart, 257);
    EXPECT_EQ(Settings().FullImageVEnd, 768);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);

    ASSERT_EQ(SetSensorPortMode(0), 20002u);
    EXPECT_EQ(Settings().FullImageHStart, 11);
    EXPECT_EQ(Settings().FullImageVEnd, 120);
    EXPECT_FALSE(TheSlotMicro().IsMultiPortReadout());
    EXPECT_FALSE(TheSlotMicro().IsDualPortReadout());
}

TEST_F(ApiKolmXLTest, SelectingTheModeInForceAgainFlagsIt) {
    ASSERT_EQ(SetSensorPortMode(1), 20002u);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    // Unlike SetReadMode, which leaves the flag clear when the mode is unchanged,
    // SetSensorPortMode raises it without comparing.
    EXPECT_EQ(SetSensorPortMode(1), 20002u);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
    EXPECT_TRUE(TheSlotMicro().IsMultiPortReadout());
}
