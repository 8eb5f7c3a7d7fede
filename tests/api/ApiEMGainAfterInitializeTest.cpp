// The EM gain range the calibration's profiles rely on, after a real Initialize of the default
// simulated camera: in mode 1 with advanced gain and the full EM range every raw setting 0 to
// 4095 reaches the EM register as it is; without the full range the calibrated ceiling holds.
#include <gtest/gtest.h>

#include <vector>

#include "api/ApiFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

constexpr unsigned int kOutOfRange = 20066;

class ApiEMGainAfterInitializeTest : public ApiPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera("default.ini"); }
    void SetUp() override {
        ApiPciTest::SetUp();
        WriteIni(kEmccdDetectorIni);
        ASSERT_EQ(Initialize(Directory().string().c_str()), kSuccess);
    }
    void TearDown() override {
        ShutDown();
        TearDownSlots();
        ApiPciTest::TearDown();
    }
    uint32_t RegisterValue() { return Head().CurrentConditions().emRegisterValue; }
};

TEST_F(ApiEMGainAfterInitializeTest, RawModeWithTheFullRangeWritesEverySettingOfTheProfiles) {
    ASSERT_EQ(SetEMGainMode(1), kSuccess);
    ASSERT_EQ(SetEMAdvanced(1), kSuccess);
    ASSERT_EQ(ovsys_EnableFullEMRange(), kSuccess);
    // The two ends and both ranges of the gain-profile schedule.
    for (const int setting : {0, 1, 100, 300, 1000, 1100, 2048, 3300, 4070, 4095}) {
        EXPECT_EQ(SetEMCCDGain(setting), kSuccess) << setting;
        int stored = -1;
        EXPECT_EQ(GetEMCCDGain(&stored), kSuccess);
        EXPECT_EQ(stored, setting);
        EXPECT_EQ(RegisterValue(), static_cast<uint32_t>(setting)) << setting;
    }
    EXPECT_EQ(SetEMCCDGain(4096), kOutOfRange);
    EXPECT_EQ(RegisterValue(), 4095u);
}

// Without the full range, mode 1 stops at the DAC value the calibration gives the maximum gain
// at the cooling set point (uncooled, at 20 degrees, that lies beyond the DAC's scale).
TEST_F(ApiEMGainAfterInitializeTest, RawModeWithoutTheFullRangeStopsAtTheCalibratedCeiling) {
    ASSERT_EQ(SetTemperature(-65), kSuccess);
    ASSERT_EQ(CoolerON(), kSuccess);
    ASSERT_EQ(SetEMGainMode(1), kSuccess);
    ASSERT_EQ(SetEMAdvanced(1), kSuccess);
    EXPECT_EQ(SetEMCCDGain(4095), kOutOfRange);
    int ceiling = 0;
    ASSERT_EQ(GetEMCCDGain(&ceiling), kSuccess);
    ASSERT_GT(ceiling, 1000);
    ASSERT_LT(ceiling, 4095);
    EXPECT_EQ(RegisterValue(), static_cast<uint32_t>(ceiling));
    EXPECT_EQ(SetEMCCDGain(ceiling), kSuccess);

    ASSERT_EQ(ovsys_EnableFullEMRange(), kSuccess);
    EXPECT_EQ(SetEMCCDGain(4095), kSuccess);
    EXPECT_EQ(RegisterValue(), 4095u);
}

}  // namespace
}  // namespace OrvelTest
