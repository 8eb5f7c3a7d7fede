// The EM gain calls through the C API over the default system's simulated PCI camera after
// Initialize (12-bit EM DAC, calibrated, MaxGain 1000): bounds per mode, the value that reaches
// the EM register, and the conversion of the stored gain between modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"

namespace {

class ApiEMGainTest : public OrvelTest::InitializedDefaultCameraTest {
protected:
    // The calibrated conversion works at the set point of a running cooler (room temperature
    // when it is off); at the coefficients' fit temperature the top of the DAC's scale is well
    // above the real-gain modes' cap of 300.
    void SetUp() override {
        OrvelTest::InitializedDefaultCameraTest::SetUp();
        ASSERT_EQ(SetTemperature(Settings().mEMFitTemperature), 20002u);
        ASSERT_EQ(CoolerON(), 20002u);
    }

    TAcqData& Settings() { return *gSlotAcqData[0]; }
    uint32_t RegisterValue() { return Head().CurrentConditions().emRegisterValue; }
    int32_t DACOf(int32_t gain) {
        int32_t dac = 0;
        EXPECT_EQ(gSlotMicro[0]->ConvertEMGainToDAC(Settings(), gain, dac), 1) << gain;
        return dac;
    }
};

TEST_F(ApiEMGainTest, BoundsAndRegisterValuesFollowTheMode) {
    struct Case {
        const char* name;
        int mode;
        uint8_t fullRange;
        int gain;
        unsigned int result;
        int stored;
    };
    const std::vector<Case> cases{
        {"mode 0, off", 0, 0, 0, 20002, 0},
        {"mode 0, full range", 0, 1, 200, 20002, 200},
        {"mode 0, above 255", 0, 1, 300, 20066, 255},
        {"mode 1, full range", 1, 1, 5000, 20066, 4095},
        {"mode 2, raised to the lowest gain", 2, 0, 1, 20002, 2},
        {"mode 2, capped at 300", 2, 0, 301, 20066, 300},
        {"mode 3 like mode 2", 3, 0, 1000, 20066, 300},
    };
    for (const Case& c : cases) {
        Settings().mbFullEMRange = c.fullRange;
        Settings().mEMGainMode = c.mode;
        EXPECT_EQ(SetEMCCDGain(c.gain), c.result) << c.name;
        EXPECT_EQ(Settings().Gain, c.stored) << c.name;
        EXPECT_EQ(Settings().mEMGainActive, c.stored > 0 ? 1 : 0) << c.name;
        const uint32_t expected = c.mode == 0   ? static_cast<uint32_t>(c.stored) << 4
                                  : c.mode == 1 ? static_cast<uint32_t>(c.stored)
                                                : static_cast<uint32_t>(DACOf(c.stored));
        EXPECT_EQ(RegisterValue(), expected) << c.name;
    }
}

TEST_F(ApiEMGainTest, NegativeGainChangesNothing) {
    Settings().mEMGainMode = 1;
    ASSERT_EQ(SetEMCCDGain(100), 20002u);
    EXPECT_EQ(SetEMCCDGain(-1), 20066u);
    EXPECT_EQ(Settings().Gain, 100);
    EXPECT_EQ(RegisterValue(), 100u);
}

TEST_F(ApiEMGainTest, OtherAmplifierStoresTheGainButSendsZero) {
    Settings().mEMGainMode = 1;
    Settings().mAmplifier = 1;
    EXPECT_EQ(SetEMCCDGain(100), 20002u);
    EXPECT_EQ(Settings().Gain, 100);
    EXPECT_EQ(RegisterValue(), 0u);
}

TEST_F(ApiEMGainTest, ModeChangesConvertTheStoredGain) {
    Settings().mbFullEMRange = 1;
    ASSERT_EQ(SetEMGainMode(1), 20002u);
    ASSERT_EQ(SetEMCCDGain(4095), 20002u);
    EXPECT_EQ(SetEMGainMode(0), 20002u);
    int gain = 0;
    EXPECT_EQ(GetEMCCDGain(&gain), 20002u);
    EXPECT_EQ(gain, 255);
    EXPECT_EQ(SetEMGainMode(1), 20002u);
    EXPECT_EQ(GetEMCCDGain(&gain), 20002u);
    EXPECT_EQ(gain, 4080);
    EXPECT_EQ(RegisterValue(), 4095u) << "a mode change writes nothing to the head";

    EXPECT_EQ(SetEMGainMode(4), 20066u);
    EXPECT_EQ(SetEMGainMode(-1), 20066u);
    EXPECT_EQ(GetEMCCDGain(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetEMCCDGain").back(), "Result: ui ret[ 20066 ]  gain[ 0 ]");
    gSlotState[0].store(TSlotState::deviceOnly);
    EXPECT_EQ(SetEMCCDGain(10), 20013u);
    EXPECT_EQ(SetEMGainMode(0), 20013u);
}

// Mode 0 counts on the 8-bit scale, the linear modes convert through the full 12-bit DAC scale:
// a switch between them shifts by 4 bits, and a round trip keeps the gain.
TEST_F(ApiEMGainTest, SwitchingBetweenTheEightBitAndLinearModesShiftsTheDACValue) {
    ASSERT_EQ(SetEMGainMode(2), 20002u);
    ASSERT_EQ(SetEMCCDGain(100), 20002u);
    ASSERT_EQ(SetEMGainMode(1), 20002u);
    int fullScale = 0;
    ASSERT_EQ(GetEMCCDGain(&fullScale), 20002u);
    ASSERT_GT(fullScale, 255);
    ASSERT_EQ(SetEMGainMode(2), 20002u);
    ASSERT_EQ(SetEMCCDGain(100), 20002u);

    ASSERT_EQ(SetEMGainMode(0), 20002u);
    int eightBit = 0;
    ASSERT_EQ(GetEMCCDGain(&eightBit), 20002u);
    EXPECT_EQ(eightBit, fullScale >> 4);
    ASSERT_EQ(SetEMCCDGain(eightBit), 20002u);
    EXPECT_EQ(RegisterValue(), static_cast<uint32_t>(eightBit) << 4);

    ASSERT_EQ(SetEMGainMode(2), 20002u);
    int gain = 0;
    ASSERT_EQ(GetEMCCDGain(&gain), 20002u);
    // Only what the 4 dropped bits held is lost: at most 15 DAC steps, a few percent of gain.
    EXPECT_LE(gain, 100);
    EXPECT_GE(gain, 95);
    ASSERT_EQ(SetEMCCDGain(gain), 20002u);
    EXPECT_NEAR(RegisterValue(), static_cast<uint32_t>(eightBit) << 4, 16u);
}

// At the fit temperature the top of the DAC's scale gives a gain above 700: the highest the camera
// reaches.
TEST_F(ApiEMGainTest, AdvancedGainLiftsTheLinearCap) {
    Settings().mEMGainMode = 2;
    ASSERT_EQ(SetEMAdvanced(1), 20002u);
    EXPECT_EQ(SetEMCCDGain(700), 20002u);
    EXPECT_EQ(Settings().Gain, 700);
    ASSERT_EQ(SetEMAdvanced(0), 20002u);
    EXPECT_EQ(Settings().Gain, 700) << "switching keeps the stored gain";
    EXPECT_EQ(SetEMCCDGain(700), 20066u);
    EXPECT_EQ(Settings().Gain, 300);
    EXPECT_EQ(SetEMAdvanced(2), 20066u);
}

}  // namespace
