// The gain of a USB intensified head is its MCP gain: after Initialize of the USB intensified CCD
// camera of sim/systems/usb-intensified.ini, the acquisition set-up writes the stored gain to the
// MCP DAC of its board of revision D.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

class IntensifiedGainTest : public ApiChosenUsbCameraTest {
protected:
    // The head's gain on the 12-bit scale (SetEMCCDGain is for EM gain, which these heads do
    // not have), applied by the acquisition set-up.
    uint32_t PrepareWithGain(int32_t gain) {
        TAcqData& settings = *gSlotAcqData[0];
        EXPECT_EQ(settings.mEMGainMode, 1);
        settings.Gain = gain;
        settings.mEMGainActive = 1;
        gSlotSettingsChanged[0].store(1);
        return PrepareAcquisition();
    }
};

TEST_F(IntensifiedGainTest, IntensifiedCCDGainReachesTheMCPDAC) {
    InitializeUsbCamera(ShippedCamera("usb-intensified.ini", 1));
    ASSERT_EQ(PrepareWithGain(1000), kSuccess);
    ASSERT_NE(Head().McpDac(96), nullptr);
    // The 12-bit DAC runs inverted on this board.
    EXPECT_EQ(Head().McpDac(96)->Value(), 4095 - 1000);
}

}  // namespace
}  // namespace OrvelTest
