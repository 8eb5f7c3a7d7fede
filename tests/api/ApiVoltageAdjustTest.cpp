// The adjustable sensor voltages of USB heads, reached as an application reaches them: after a
// real Initialize of a shipped Kolm (product 12) or Vexa Ultra (product 17) the head data and the
// settings each carry the product's voltage adjuster (nothing is installed by hand), the
// information items 570 to 572 set the head data's values, and a commit writes them to the head's
// EEPROM, from whose reload the settings take them.
#include <gtest/gtest.h>

#include <cstdint>

#include "api/CameraSlots.h"
#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "settings/VoltageAdjustValues.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

class ApiVoltageAdjustTest : public InitializedUsbCameraTest,
                             public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        InitializedUsbCameraTest::SetUp();
        InitializeUsbCamera(ShippedCamera(GetParam()));
    }

    static uint8_t Item(unsigned int id) {
        uint8_t value = 0xA5;
        EXPECT_EQ(ovsys_EEPRD(id, &value), kSuccess) << id;
        return value;
    }
    static void SetItem(unsigned int id, uint8_t value) {
        EXPECT_EQ(ovsys_SetInformationItem(id, &value), kSuccess) << id;
    }
};

TEST_P(ApiVoltageAdjustTest, CommittedVoltagesReachTheSettingsThroughTheEEPROM) {
    const IVoltageAdjustValues* settings =
        VoltageAdjustValuesOf(gSlotAcqData[0]->mCCDVoltageAdjust.get());
    ASSERT_NE(settings, nullptr) << "Initialize gives the settings the product's adjuster";

    SetItem(570, 11);
    SetItem(571, 22);
    SetItem(572, 1);
    EXPECT_EQ(Item(570), 11) << "the head data's adjuster holds the items";
    ASSERT_EQ(ovsys_CommitHeadData(), kSuccess);

    settings = VoltageAdjustValuesOf(gSlotAcqData[0]->mCCDVoltageAdjust.get());
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(settings->GetVoltage(0), 11);
    EXPECT_EQ(settings->GetVoltage(1), 22);
    EXPECT_EQ(settings->GetEnable(), 1);
    EXPECT_EQ(Item(571), 22) << "read back from the reloaded head data";
    EXPECT_EQ(Item(572), 1);
}

INSTANTIATE_TEST_SUITE_P(ShippedUsbHeads, ApiVoltageAdjustTest,
                         ::testing::Values("usb-emccd.ini", "usb-vexa-ultra.ini"));

}  // namespace
}  // namespace OrvelTest
