// EM gain control through the head controller over the shipped simulated cameras, their settings
// derived from their own head structure: the EM register value the simulated head ends up with in
// each mode, the enable write once per switch-on, failures on the EM DAC, and the gain the LEDs'
// charge shows in simulated exposures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "MicroSimulation.h"
#include "head/HeadData.h"
#include "head/Micro.h"
#include "settings/AcqData.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "support/SourceTree.h"

namespace OrvelTest {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint8_t kEMDAC = 12;
constexpr uint8_t kEnable = 12;

OrvelSim::CameraDescription ShippedCamera(const char* file) {
    return OrvelSim::SimulationDescriptionReader::ReadFile(ShippedSystems() / file).cameras.at(0);
}

// Derives the slot's settings from the head's structure EEPROM, as Initialize does for an
// EMCCD-family camera.
void LoadHeadSettings(Micro& micro, TAcqData& settings, const std::string& iniPath) {
    settings.SetIniFileName(iniPath);
    settings.bVexa = 1;
    THeadData record(micro, settings);
    ASSERT_EQ(record.Load(true), THeadData::kLoaded);
    micro.SetEMCCDHead(true);
}

size_t CountWrites(const std::vector<OrvelSim::I2CTransfer>& traffic, uint8_t address,
                   const Bytes& bytes) {
    const auto writes = WritesTo(traffic, address);
    return static_cast<size_t>(std::count(writes.begin(), writes.end(), bytes));
}

// The default system's PCI camera: EM DAC on device 12, enable channel 12, inverted value on
// channel 4, 12-bit.
class MicroEMGainPciTest : public MicroPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera("default.ini"); }

    void SetUp() override {
        MicroPciTest::SetUp();
        LoadHeadSettings(OpenMicro(), Settings(), IniPath());
        derivedMode = Settings().mEMGainMode;
        Settings().mEMGainMode = 1;
        Settings().mEMGainActive = 1;
        Settings().mAmplifier = 0;
    }

    TAcqData& Settings() { return Slots().Settings(0); }
    uint32_t ApplyGain(int32_t gain) {
        Settings().Gain = gain;
        return TheMicro().ApplyEMCCDGain(Settings());
    }
    uint32_t RegisterValue() { return Head().CurrentConditions().emRegisterValue; }

    int32_t derivedMode = -1;
};

TEST_F(MicroEMGainPciTest, ModeOneSettingBecomesTheRegisterValue) {
    for (const int32_t gain : {1, 100, 1800, 3300, 4095}) {
        EXPECT_EQ(ApplyGain(gain), kSuccess) << gain;
        EXPECT_EQ(RegisterValue(), static_cast<uint32_t>(gain)) << gain;
    }
}

TEST_F(MicroEMGainPciTest, EnableGoesOncePerSwitchOn) {
    const Bytes enable{kEnable, 47, 255};
    Head().Bus().Log().Clear();
    ApplyGain(500);
    ApplyGain(600);
    EXPECT_EQ(CountWrites(Traffic(), kEMDAC, enable), 1u);
    EXPECT_TRUE(TheMicro().IsEMGainOn());
    ApplyGain(0);
    EXPECT_FALSE(TheMicro().IsEMGainOn());
    ApplyGain(700);
    EXPECT_EQ(CountWrites(Traffic(), kEMDAC, enable), 2u);
    EXPECT_EQ(RegisterValue(), 700u);
}

TEST_F(MicroEMGainPciTest, GainOffAmplifierOneOrFlagClearGiveZero) {
    struct Case {
        const char* name;
        int32_t gain;
        int32_t active;
        int32_t amplifier;
    };
    for (const Case& c : {Case{"setting 0", 0, 1, 0}, Case{"gain flag clear", 900, 0, 0},
                          Case{"amplifier 1", 900, 1, 1}}) {
        ApplyGain(2000);
        ASSERT_EQ(RegisterValue(), 2000u);
        Settings().mEMGainActive = c.active;
        Settings().mAmplifier = c.amplifier;
        EXPECT_EQ(ApplyGain(c.gain), kSuccess) << c.name;
        EXPECT_EQ(RegisterValue(), 0u) << c.name;
        Settings().mEMGainActive = 1;
        Settings().mAmplifier = 0;
    }
}

TEST_F(MicroEMGainPciTest, ModeZeroTopSettingIsSentInvertedAs15) {
    Settings().mEMGainMode = 0;
    Head().Bus().Log().Clear();
    EXPECT_EQ(ApplyGain(255), kSuccess);
    EXPECT_EQ(RegisterValue(), 4080u);
    EXPECT_EQ(WritesTo(Traffic(), kEMDAC).back(), (Bytes{4, 32, 15}));
    // Beyond the scale the top of the scale, never a wrapped low gain.
    Settings().mEMGainMode = 1;
    EXPECT_EQ(ApplyGain(70000), kSuccess);
    EXPECT_EQ(RegisterValue(), 4095u);
}

TEST_F(MicroEMGainPciTest, DACWidthOutsideEightToSixteenBitsIsRefused) {
    for (const int bits : {0, 7, 17, 255}) {
        Settings().mEMGainDACBits = static_cast<uint8_t>(bits);
        Head().Bus().Log().Clear();
        EXPECT_EQ(ApplyGain(10), 20066u) << bits;
        EXPECT_TRUE(WritesTo(Traffic(), kEMDAC).empty()) << bits;
    }
}

TEST_F(MicroEMGainPciTest, FailedEnableIsReturnedAndSentAgainNextTime) {
    Head().Faults().SetI2CNack(kEMDAC, true);
    EXPECT_NE(ApplyGain(1000), kSuccess);
    EXPECT_FALSE(TheMicro().IsEMGainOn());
    Head().Faults().SetI2CNack(kEMDAC, false);
    Head().Bus().Log().Clear();
    EXPECT_EQ(ApplyGain(1000), kSuccess);
    EXPECT_EQ(CountWrites(Traffic(), kEMDAC, Bytes{kEnable, 47, 255}), 1u);
    EXPECT_EQ(RegisterValue(), 1000u);
}

// The factory fit converts: the head data chose the real-gain mode, and each real gain reaches
// the EM register as the calibration's DAC value.
TEST_F(MicroEMGainPciTest, ModeTwoGainGoesThroughTheCalibration) {
    EXPECT_EQ(derivedMode, 2);
    TAcqData& s = Settings();
    s.mEMGainMode = 2;
    for (const int32_t gain : {2, 10, 100, 300}) {
        int32_t dac = 0;
        ASSERT_EQ(TheMicro().ConvertEMGainToDAC(s, gain, dac), 1) << gain;
        EXPECT_EQ(ApplyGain(gain), kSuccess) << gain;
        EXPECT_EQ(RegisterValue(), static_cast<uint32_t>(dac)) << gain;
    }
    ApplyGain(1);  // converts to no positive DAC value: the EM gain goes off
    EXPECT_EQ(RegisterValue(), 0u);

    int32_t lowest = 0;
    int32_t highest = 0;
    EXPECT_EQ(TheMicro().GetEMGainRange(s, lowest, highest), kSuccess);
    EXPECT_EQ(lowest, 2);
    EXPECT_EQ(highest, 300) << "MaxGain 1000, capped without advanced mode";
    s.mEMAdvanced = 1;
    // Cooled to the fit temperature, gain 1000 lies within the DAC's range; at room
    // temperature (cooler off) the calibrated gain at the DAC's top ends the range.
    const int32_t coolerSetting = s.set_temperature;
    s.set_temperature = s.mEMFitTemperature;
    TheMicro().GetEMGainRange(s, lowest, highest);
    EXPECT_EQ(highest, 1000);
    s.set_temperature = coolerSetting;

    // From the DAC mode the stored value is converted to the gain it gives.
    s.mEMGainMode = 1;
    s.Gain = 3000;
    int32_t gainAt3000 = 0;
    ASSERT_EQ(TheMicro().ComputeCalibratedEMGain(s, 3000, gainAt3000), 1);
    EXPECT_EQ(TheMicro().SetEMGainMode(s, 2), kSuccess);
    EXPECT_EQ(s.Gain, gainAt3000);
    EXPECT_EQ(TheMicro().SetEMGainMode(s, 3), kSuccess);
    EXPECT_EQ(s.Gain, gainAt3000) << "modes 2 and 3 share their units";
}

TEST_F(MicroEMGainPciTest, ModesZeroAndOneConvertTheSettingByTheDACWidth) {
    TAcqData& s = Settings();
    s.mEMGainMode = 1;
    s.Gain = 4000;
    EXPECT_EQ(TheMicro().SetEMGainMode(s, 0), kSuccess);
    EXPECT_EQ(s.Gain, 250);
    // The calibrated DAC value of MaxGain limits both modes unless the full range is enabled.
    int32_t maxGainDAC = 0;
    ASSERT_EQ(TheMicro().ConvertEMGainToDAC(s, s.mEMGainDACLimit, maxGainDAC), 1);
    int32_t lowest = 0;
    int32_t highest = 0;
    EXPECT_EQ(TheMicro().GetEMGainRange(s, lowest, highest), kSuccess);
    EXPECT_EQ(lowest, 1);
    EXPECT_EQ(highest, std::min(255, maxGainDAC >> 4));
    s.mbFullEMRange = 1;
    TheMicro().GetEMGainRange(s, lowest, highest);
    EXPECT_EQ(highest, 255);
    EXPECT_EQ(TheMicro().SetEMGainMode(s, 1), kSuccess);
    EXPECT_EQ(s.Gain, 4000);
    TheMicro().GetEMGainRange(s, lowest, highest);
    EXPECT_EQ(highest, 4095);
    s.mbFullEMRange = 0;
    TheMicro().GetEMGainRange(s, lowest, highest);
    EXPECT_EQ(highest, std::min(4095, maxGainDAC));

    struct Refusal {
        const char* name;
        int32_t mode;
        int32_t version;
        uint8_t bits;
    };
    for (const Refusal& r : {Refusal{"mode 4", 4, 30, 12}, Refusal{"mode -1", -1, 30, 12},
                             Refusal{"mode 1 on an 8-bit DAC", 1, 30, 8},
                             Refusal{"real gain below structure 9", 2, 8, 12},
                             Refusal{"real gain below structure 9", 3, 8, 12}}) {
        s.mEMGainMode = 0;
        s.Gain = 100;
        s.miEPROMVersion = r.version;
        s.mEMGainDACBits = r.bits;
        EXPECT_EQ(TheMicro().SetEMGainMode(s, r.mode), 20066u) << r.name;
        EXPECT_EQ(s.mEMGainMode, 0) << r.name;
        EXPECT_EQ(s.Gain, 100) << r.name;
    }
}

TEST_F(MicroEMGainPciTest, ProtectionThresholdFollowsTheRealGainModes) {
    TAcqData& s = Settings();
    s.mbEMProtectionSupported = 1;
    s.mEMGainMode = 2;
    s.mPreAmpGainIndex = 0;
    const TChannelRecord& channel = s.mADChannel[s.readout_channel[s.readout_index]];
    ASSERT_GT(channel.mSensitivity, 0.0f);
    ApplyGain(100);
    const auto threshold = Head().Commands().Records().protectionThreshold;
    ASSERT_TRUE(threshold.has_value());
    const double expected =
        std::trunc(200000.0 * s.mPreAmpGain[0] / (channel.mSensitivity * s.mPreAmpGain[2]));
    EXPECT_EQ(*threshold,
              static_cast<uint32_t>(std::min(expected, std::ldexp(1.0, channel.mBitDepth) - 100)));
    EXPECT_TRUE(TheMicro().IsEMProtectionActive());

    // A tiny sensitivity saturates at the converter's range less 100.
    s.mADChannel[s.readout_channel[s.readout_index]].mSensitivity = 1e-6f;
    ApplyGain(100);
    EXPECT_EQ(*Head().Commands().Records().protectionThreshold, (1u << channel.mBitDepth) - 100u);

    s.mEMGainMode = 1;
    ApplyGain(100);
    EXPECT_FALSE(TheMicro().IsEMProtectionActive());
}

// Mean of the window columns over every row of a binned frame.
double WindowMean(const std::vector<uint32_t>& frame, int32_t width, int32_t first, int32_t last) {
    double sum = 0.0;
    int64_t count = 0;
    for (size_t row = 0; row < frame.size() / static_cast<size_t>(width); ++row) {
        for (int32_t column = first; column <= last; ++column) {
            sum += frame[row * static_cast<size_t>(width) + static_cast<size_t>(column - 1)];
            ++count;
        }
    }
    return sum / static_cast<double>(count);
}

// The offset compensation of this head family shares device 13 with the LED DAC (its channel 2
// is zeroed with every EM gain write), so the LEDs are switched on after the EM gain.
TEST_F(MicroEMGainPciTest, ExposuresShowTheGainOfTheRegisterValue) {
    OrvelSim::ExposureRequest request;
    request.area = {1, 512, 1, 384, 1, 64};
    request.exposureSeconds = 0.0005;
    request.accumulations = 10;
    const auto signal = [&] {
        // LEDs on: brightness register 59 of the controller, LED DAC channel 2 of device 13.
        EXPECT_EQ(TheMicro().I2CWrite(112, 59, 255), kSuccess);
        EXPECT_EQ(TheMicro().I2CBlockWrite(13, Bytes{2, 32 + 15, 255}), kSuccess);
        const auto frame = Head().Expose(request);
        return WindowMean(frame, 512, 160, 223) - WindowMean(frame, 512, 288, 351);
    };
    ApplyGain(0);
    const double off = signal();
    ASSERT_GT(off, 30.0);
    for (const int32_t gain : {1500, 2500, 3000}) {
        ApplyGain(gain);
        const auto conditions = Head().CurrentConditions();
        const double expected =
            Head().Sensor().GainLaw().Gain(conditions.emRegisterValue, conditions.celsius);
        EXPECT_NEAR(signal() / off, expected, 0.05 * expected) << gain;
    }
}

// usb-emccd.ini's Kolm head: channel 1 of device 12, between ChMin and ChMax of the readout.
class MicroEMGainUsbTest : public MicroUsbTest {
protected:
    void SetUp() override {
        MicroUsbTest::SetUp();
        AttachProgrammedCamera(12);
        Micro& micro = MakeMicro();
        ASSERT_EQ(micro.OpenDevice(false), kSuccess);
        LoadHeadSettings(micro, Settings(), IniPath());
        Settings().mEMGainMode = 1;
        Settings().mEMGainActive = 1;
        Settings().mAmplifier = 0;
    }
    TAcqData& Settings() { return Slots().Settings(0); }
};

// The head's codes span the EM gain DAC's whole 12-bit scale: a value above 255 is not the top.
// DAC values 1 to 4095 are 4094 steps over the channel's codes 1200 to 3400, 2200/4094 (about
// 0.537) of a code each, whole codes reached only: value v gives 1200 plus the whole codes in
// (v - 1) x 2200/4094 (value 100: 53.2 codes; value 2048: exactly half, 1100).
TEST_F(MicroEMGainUsbTest, DACValueIsInterpolatedBetweenTheChannelCodes) {
    struct Case {
        int32_t value;
        uint32_t code;
    };
    for (const Case c : {Case{1, 1200}, Case{2, 1200}, Case{100, 1253}, Case{255, 1336},
                         Case{256, 1337}, Case{2048, 2300}, Case{4000, 3348}, Case{4095, 3400}}) {
        Settings().Gain = c.value;
        EXPECT_EQ(TheMicro().ApplyEMCCDGain(Settings()), kSuccess) << c.value;
        EXPECT_EQ(Head().CurrentConditions().emRegisterValue, c.code) << c.value;
    }
    Settings().Gain = 0;
    EXPECT_EQ(TheMicro().ApplyEMCCDGain(Settings()), kSuccess);
    EXPECT_EQ(Head().CurrentConditions().emRegisterValue, 0u);
}

// Mode 0's 8-bit settings reach the same codes across the whole span, rising with the setting:
// setting s is DAC value 16 s (setting 255 is 4080, just below the top code), whose code the
// case above gives (setting 17: 1200 plus the whole codes in 271 x 2200/4094 = 145.6).
TEST_F(MicroEMGainUsbTest, ModeZeroSettingsSpanTheChannelCodes) {
    Settings().mEMGainMode = 0;
    struct Case {
        int32_t setting;
        uint32_t code;
    };
    uint32_t previous = 0;
    for (const Case c : {Case{1, 1208}, Case{16, 1337}, Case{17, 1345}, Case{128, 2300},
                         Case{254, 3383}, Case{255, 3391}}) {
        Settings().Gain = c.setting;
        EXPECT_EQ(TheMicro().ApplyEMCCDGain(Settings()), kSuccess) << c.setting;
        const uint32_t code = Head().CurrentConditions().emRegisterValue;
        EXPECT_EQ(code, c.code) << c.setting;
        EXPECT_GT(code, previous) << c.setting;
        previous = code;
    }
}

// The head structure carries four speed columns; the channel's fifth speed (10 MHz, the EM
// amplifier's fastest) keeps the tables' construction defaults, which span nothing, and takes
// the codes of the fourth column. Every speed of the channel spans the same codes.
TEST_F(MicroEMGainUsbTest, EverySpeedOfTheChannelSpansItsCodes) {
    ASSERT_EQ(Settings().number_readout_speeds, 5);
    for (int32_t index = 0; index < Settings().number_readout_speeds; ++index) {
        Settings().readout_index = index;
        for (const auto& [value, code] : {std::pair{1, 1200u}, std::pair{4095, 3400u}}) {
            Settings().Gain = value;
            EXPECT_EQ(TheMicro().ApplyEMCCDGain(Settings()), kSuccess);
            EXPECT_EQ(Head().CurrentConditions().emRegisterValue, code)
                << Settings().readout_speed[index] << " MHz, DAC value " << value;
        }
    }
}

}  // namespace
}  // namespace OrvelTest
