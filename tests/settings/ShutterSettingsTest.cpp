/*
 * Checks a shutter record's defaults, which modes SetMode stores, and the text the record streams.
 * The mode tests first set the public mode, mbAcceptAnyMode or unsupported_mode fields to a known
 * state, then call SetMode and read both the mode and the refused value. The text tests go through
 * TextOf and compare every byte.
 */
#include "settings/ShutterSettings.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string TextOf(const TShutterSettings& shutter) {
    std::ostringstream text;
    text << shutter;
    return text.str();
}

struct SetModeCase {
    bool acceptAnyMode;
    signed char value;
    int expectedMode;
    int expectedUnsupported;
};

}  // namespace

TEST(ShutterSettings, FreshRecordHoldsItsDefaults) {
    const TShutterSettings shutter;
    EXPECT_EQ(shutter.GetType(), 1);
    EXPECT_EQ(shutter.GetMode(), 0);
    EXPECT_EQ(shutter.GetCustomBgMode(), 2);
    EXPECT_EQ(shutter.GetSecondaryMode(), 0);
    EXPECT_EQ(shutter.GetClosingTime(), 0.0f);
    EXPECT_EQ(shutter.GetOpeningTime(), 0.0f);
    EXPECT_EQ(shutter.freqLimit, 0.0f);
    EXPECT_FALSE(shutter.IsFreqLimitEnabled());
    EXPECT_EQ(shutter.GetExtMode(), 1);
    EXPECT_EQ(shutter.GetExtType(), 1);
    EXPECT_EQ(shutter.mbAcceptAnyMode, 1);
    EXPECT_EQ(shutter.unsupported_mode, 0);
}

TEST(ShutterSettings, SetModeStoresOnlySupportedModesUnlessAnyModeIsAccepted) {
    // Each case starts at mode 2, so a refused value shows as an unchanged 2. With the flag off, 1
    // and 3 are stored, while 0, 4 and -2 are refused and recorded as unsigned bytes: -2 gives 256
    // - 2 = 254.
    const SetModeCase cases[] = {
        {true, 0, 0, 0},  {true, 7, 7, 0},  {true, -1, 255, 0}, {false, 0, 2, 0},
        {false, 1, 1, 0}, {false, 3, 3, 0}, {false, 4, 2, 4},   {false, -2, 2, 254},
    };
    for (const SetModeCase& c : cases) {
        TShutterSettings shutter;
        shutter.mode = 2;
        shutter.mbAcceptAnyMode = c.acceptAnyMode ? 1 : 0;
        shutter.SetMode(c.value);
        EXPECT_EQ(shutter.GetMode(), c.expectedMode)
            << "accept any " << c.acceptAnyMode << ", value " << int{c.value};
        EXPECT_EQ(shutter.unsupported_mode, c.expectedUnsupported)
            << "accept any " << c.acceptAnyMode << ", value " << int{c.value};
    }
}

TEST(ShutterSettings, RefusedModeLeavesTheModeAndZeroIsRecordedAsUnsupported) {
    TShutterSettings shutter;
    shutter.mbAcceptAnyMode = 0;
    // Starts at 9 because a recorded 0 could not be told from the field's default of 0.
    shutter.unsupported_mode = 9;
    shutter.SetMode(0);
    EXPECT_EQ(shutter.GetMode(), 0);
    EXPECT_EQ(shutter.unsupported_mode, 0);
    shutter.SetMode(2);
    EXPECT_EQ(shutter.GetMode(), 2);
}

TEST(ShutterSettings, TextFormWritesModeBytesRawAndTimesAsFloats) {
    TShutterSettings shutter;
    shutter.SetType(65);
    shutter.SetMode(2);
    shutter.SetCustomBgMode(0);
    shutter.SetSecondaryMode(10);
    shutter.SetClosingTime(0.025f);
    shutter.SetOpeningTime(1.5f);
    shutter.SetExtMode(7);  // not part of the text
    // The control bytes are appended as single chars, since a null inside a C string literal would
    // cut the expected text short. Type 65 appears as the letter A and secondary mode 10 as a
    // newline.
    const std::string expected =
        std::string("65538 A ") + '\x02' + ' ' + '\0' + ' ' + '\n' + " 0.025 1.5";
    EXPECT_EQ(TextOf(shutter), expected);
}

TEST(ShutterSettings, TextFormOfAFreshRecord) {
    const std::string expected =
        std::string("65538 ") + '\x01' + ' ' + '\0' + ' ' + '\x02' + ' ' + '\0' + " 0 0";
    EXPECT_EQ(TextOf(TShutterSettings{}), expected);
}
