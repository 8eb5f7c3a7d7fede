// The readout-configuration calls over the simulated USB Kolm-XL of sim/systems/usb-kolm-xl.ini
// (structure version 41), loaded through the real loaders: its divider table, with some entries
// 0, decides the pixel depths each speed offers.
#include <gtest/gtest.h>

#include "api/LoadedHeadFixture.h"
#include "api/orvelsdk.h"

namespace {

class ApiKolmXLLoadedTest : public OrvelTest::ApiLoadedUsbHeadTest {
protected:
    void SetUp() override {
        ApiLoadedUsbHeadTest::SetUp();
        LoadShippedHead("usb-kolm-xl.ini");
        ASSERT_TRUE(gSlotMicro[0]->IsKolmXL());
    }
};

}  // namespace

TEST_F(ApiKolmXLLoadedTest, CountsSizesAndSpeedsFollowTheDescription) {
    int x = -1;
    int y = -1;
    EXPECT_EQ(GetDetector(&x, &y), 20002u);
    EXPECT_EQ(x, 1024);
    EXPECT_EQ(y, 1024);
    int value = -1;
    EXPECT_EQ(GetNumberAmp(&value), 20002u);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(GetNumberADChannels(&value), 20002u);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(GetBitDepth(0, &value), 20002u);
    EXPECT_EQ(value, 16);
    EXPECT_EQ(Settings().miEPROMVersion, 41);
    ASSERT_EQ(Settings().number_readout_speeds, 5) << "0.5, 1, 3, 5 and 10 MHz";
    EXPECT_EQ(Settings().mXDigitalPAGDivider[13], 0) << "the description's zero dividers";
    EXPECT_EQ(GetNumberHSSpeeds(0, 0, &value), 20002u);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(GetNumberHSSpeeds(0, 1, &value), 20002u);
    EXPECT_EQ(value, 3) << "3, 1 and 0.5 MHz within the conventional limit";
    EXPECT_EQ(GetNumberVSSpeeds(&value), 20002u);
    EXPECT_EQ(value, 5);
}

TEST_F(ApiKolmXLLoadedTest, EachSpeedOffersThePixelDepthsOfItsDividers) {
    TAcqData& settings = Settings();
    struct Case {
        int index;  // usable speed of the EM amplifier, fastest first
        float speed;
        uint32_t sixteen, eighteen, twenty;
    };
    for (const Case c : {Case{0, 10.0f, 20002, 20002, 20992}, Case{1, 5.0f, 20002, 20992, 20992},
                         Case{4, 0.5f, 20002, 20002, 20002}}) {
        ASSERT_EQ(SetHSSpeed(0, c.index), 20002u);
        ASSERT_EQ(settings.readout_speed[settings.readout_index], c.speed);
        EXPECT_EQ(SetBitsPerPixel(16), c.sixteen) << c.speed;
        EXPECT_EQ(SetBitsPerPixel(18), c.eighteen) << c.speed;
        EXPECT_EQ(SetBitsPerPixel(20), c.twenty) << c.speed;
    }
    EXPECT_EQ(SetBitsPerPixel(17), 20066u);

    // 20 bits at 0.5 MHz; 5 MHz offers 16 only, so the depth moves there, and stays 16 at 10 MHz.
    ASSERT_EQ(SetBitsPerPixel(20), 20002u);
    gSlotSettingsChanged[0].store(0);
    ASSERT_EQ(SetHSSpeed(0, 1), 20002u);
    EXPECT_EQ(settings.mBitsPerPixel, 16);
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
    EXPECT_FLOAT_EQ(settings.data_h_shift_speed, 1e-6f / 5.0f);
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    EXPECT_EQ(settings.mBitsPerPixel, 16);
}
