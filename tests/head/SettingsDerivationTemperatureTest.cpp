// The settings derivation's temperature rate control: copied, switched on for the EMCCD family's
// "df" heads, clamped into range and written to the head as a rate per check interval.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "DerivationRig.h"
#include "head/SettingsDerivation.h"
#include "util/SafeString.h"

namespace {

using DerivationTest::DerivationRig;

// Each table row drives a full derivation on a fresh rig, and a second test calls the temperature
// step directly. Data runs from the head record through overrides and limits into the acquisition
// settings, and from there to the head as one recorded set point. The rate sent is the rate times
// the check interval divided by 60, so 10 at an interval of 60 gives 10. The record is the input
// and has to be filled before the derivation runs.
struct RateCase {
    const char* name;
    TTemperatureRateControl head;
    bool sequencer = false;
    bool usb = false;
    uint16_t build = 0;
    // The default has no "df" in it, so a row that leaves the model out tests an ordinary head.
    const char* model = "53";
    TTemperatureRateControl expected;
    float rate;
};

TEST(SettingsDerivationTemperature, RateControlIsCopiedOverriddenClampedAndWritten) {
    // Rows name only the fields that matter to them; the rest keep the defaults above. The
    // clamping rows show limits of 1 and 40 for the rate, -100 for the lowest shutdown and 300 for
    // the longest interval. An enabled df head gets all four fields replaced: the USB row goes in
    // as 3, 20, 120 and comes out as 4, 10, 60, and it needs no build number.
    const RateCase cases[] = {
        {.name = "as given",
         .head = {true, 10, 20, 60},
         .expected = {true, 10, 20, 60},
         .rate = 10.0f},
        {.name = "rate and interval clamped",
         .head = {false, 0, 10, 1000},
         .expected = {false, 1, 10, 300},
         .rate = 5.0f},
        {.name = "negative values read as large",
         .head = {false, 0xFFFFFFFF, -150, 0xFFFFFFFF},
         .expected = {false, 40, -100, 300},
         .rate = 200.0f},
        {.name = "df head after build 53",
         .head = {false, 3, 10, 60},
         .sequencer = true,
         .build = 54,
         .model = "Df53",
         .expected = {true, 4, 10, 60},
         .rate = 4.0f},
        {.name = "df head on a PCI card with build 53",
         .head = {false, 3, 10, 60},
         .sequencer = true,
         .build = 53,
         .model = "dF53",
         .expected = {false, 3, 10, 60},
         .rate = 3.0f},
        {.name = "df head on USB",
         .head = {false, 3, 20, 120},
         .sequencer = true,
         .usb = true,
         .model = "DF53",
         .expected = {true, 4, 10, 60},
         .rate = 4.0f},
        {.name = "df head outside the EMCCD family",
         .head = {false, 3, 10, 60},
         .usb = true,
         .build = 60,
         .model = "DF53",
         .expected = {false, 3, 10, 60},
         .rate = 3.0f},
        {.name = "other head after build 53",
         .head = {false, 3, 10, 60},
         .sequencer = true,
         .build = 60,
         .expected = {false, 3, 10, 60},
         .rate = 3.0f},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        DerivationRig rig(0, c.usb);
        rig.D().TemperatureRateControl = c.head;
        // This flag, not the model name, puts the head in the family. The row without it keeps its
        // own values although its model, USB link and build would otherwise qualify.
        rig.acqData.bVexa = c.sequencer ? 1 : 0;
        rig.Setup().firmwareBuild = c.build;
        SafeStrCpy(rig.D().HeadModelNumber, c.model);
        rig.Derive();
        const TTemperatureRateControl& got = rig.acqData.TemperatureRateControl;
        EXPECT_EQ(got.TempRateControlEnable, c.expected.TempRateControlEnable);
        EXPECT_EQ(got.TemperatureRate, c.expected.TemperatureRate);
        EXPECT_EQ(got.TemperatureShutdown, c.expected.TemperatureShutdown);
        EXPECT_EQ(got.TemperatureCheckInterval, c.expected.TemperatureCheckInterval);
        // The size must be asserted because the next lines index the first element. A new rig for
        // each row keeps earlier set points out of the count.
        ASSERT_EQ(rig.Setup().setPoints.size(), 1u);
        EXPECT_FLOAT_EQ(rig.Setup().setPoints[0].ratePerInterval, c.rate);
        EXPECT_EQ(rig.Setup().setPoints[0].shutdown, c.expected.TemperatureShutdown);
        EXPECT_EQ(rig.Setup().setPoints[0].enable, c.expected.TempRateControlEnable);
        // The head record keeps its own values.
        EXPECT_EQ(rig.D().TemperatureRateControl.TemperatureShutdown, c.head.TemperatureShutdown);
    }
}

// Without the rest of the derivation, 6 at an interval of 30 gives 6 x 30 / 60 = 3 in the one
// recorded set point, and a shutdown of -20 is in range and passes unchanged.
TEST(SettingsDerivationTemperature, StepAloneWritesTheSetPointOnce) {
    DerivationRig rig;
    rig.D().TemperatureRateControl = {true, 6, -20, 30};
    EXPECT_EQ(ApplyTemperatureRateControl(rig.head.get(), &rig.acqData), 0);
    ASSERT_EQ(rig.Setup().setPoints.size(), 1u);
    EXPECT_FLOAT_EQ(rig.Setup().setPoints[0].ratePerInterval, 3.0f);
    EXPECT_EQ(rig.Setup().setPoints[0].shutdown, -20);
    // A missing head is not an error for this step: it returns the same 0 as a successful write.
    EXPECT_EQ(ApplyTemperatureRateControl(nullptr, &rig.acqData), 0);
}

}  // namespace
