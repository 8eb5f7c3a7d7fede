// The temperature converters on the head's I2C bus, read and written the way the host's three
// temperature paths do, and their codes checked against the host's conversion formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "FakeClock.h"
#include "sim/head/SimulatedHead.h"

namespace {

using namespace OrvelSim;
using OrvelSimTest::FakeClock;
using Bytes = std::vector<uint8_t>;

CameraDescription UsbHead(int32_t productId, TemperaturePath path, TemperatureCodec codec) {
    CameraDescription description;
    description.transport = Transport::Usb;
    description.productId = productId;
    description.eepromMedium = EepromMedium::Usb82;  // keeps 0x50 free for the 12-bit path
    description.temperature.path = path;
    description.temperature.codec = codec;
    description.temperature.readingNoiseCelsius = 0.0;
    return description;
}

class TemperatureDeviceTest : public ::testing::Test {
protected:
    uint8_t ReadByte(SimulatedHead& head, uint8_t address, uint8_t reg) {
        Bytes value(1);
        EXPECT_EQ(head.Bus().WriteRead(address, Bytes{reg}, value), I2CResult::Ack);
        return value[0];
    }
    FakeClock clock;
};

// A USB host writes its set point 3 counts above the sensor code of the target.
TEST_F(TemperatureDeviceTest, EightBitControllerSpeaksTheHostsFormulas) {
    SimulatedHead head(UsbHead(12, TemperaturePath::Register8Bit, {26.54, -0.649, 255}),
                       clock.Function());
    // Host: degrees = 26.54 - 0.649 x code.
    EXPECT_NEAR(26.54 - 0.649 * ReadByte(head, 0x4C, 0x40), 20.0, 0.649 / 2);
    EXPECT_EQ(ReadByte(head, 0x4C, 0x41), 0) << "cooler off: the target channel reads 0";
    const double ambient = (0.0098 * ReadByte(head, 0x4C, 0x42) - 0.395) / 0.0062;
    EXPECT_NEAR(ambient, 20.0, 0.0098 / 0.0062);

    const uint8_t code = 133;  // the host's set point for -60 degrees: sensor code 130
    const uint8_t sensorCode = 130;
    ASSERT_EQ(head.Bus().Write(0x4C, Bytes{0x40, code}), I2CResult::Ack);
    EXPECT_TRUE(head.Thermal().IsCoolerOn());
    EXPECT_NEAR(head.Thermal().Target(), 26.54 - 0.649 * sensorCode, 1e-9);
    EXPECT_EQ(ReadByte(head, 0x4C, 0x41), sensorCode);
    clock.AdvanceSeconds(3600.0);
    EXPECT_EQ(ReadByte(head, 0x4C, 0x40), sensorCode);
    EXPECT_GT(0.03 * ReadByte(head, 0x4C, 0x43), 0.0) << "the cooler draws power";

    head.Bus().Write(0x4C, Bytes{0x40, 0});
    EXPECT_FALSE(head.Thermal().IsCoolerOn());
}

TEST_F(TemperatureDeviceTest, EightBitControllerUsesTheHighBankFromProduct13) {
    SimulatedHead head(UsbHead(22, TemperaturePath::Register8Bit, {26.54, -0.649, 255}),
                       clock.Function());
    head.Bus().Write(0x4C, Bytes{0xC8, 150});
    EXPECT_TRUE(head.Thermal().IsCoolerOn());
    EXPECT_EQ(ReadByte(head, 0x4C, 0xC9), 147);
}

// The hosts' set-point bytes for a target of whole degrees (no temperature offset), each family
// as its host writes it: the sensor code of the target plus a few counts, or a code on the scale
// of the reading.
uint8_t LowByteOf(double value) {
    return static_cast<uint8_t>(static_cast<int32_t>(std::trunc(value)) & 0xFF);
}
uint8_t PciSetPoint(int target, bool model8285) {
    int k = 4;
    if (model8285 && target <= -70) {
        k = static_cast<int>(std::trunc((target + 60) * -0.2 + 3.1));
    }
    return static_cast<uint8_t>(LowByteOf((26.54 - target) / 0.649 + 0.5) + k);
}
uint8_t UsbSetPoint(int target) {
    return LowByteOf((26.54 - target) / 0.649 + 3.5);
}
double ThermistorCode(double celsius) {
    const double r = 2200.0 * std::exp(3950.0 * (1.0 / (273.0 + celsius) - 1.0 / 298.0));
    return 255.0 * r / (48000.0 + r);
}

struct FamilyCase {
    const char* family;
    Transport transport;
    int32_t productId;
    const char* headModel;
    uint8_t structureVersion;
    TemperatureCodec codec;
    std::function<uint8_t(int)> setPoint;
    int coldest, warmest;
    double within;  // half a count where the host rounds, a count where it truncates
};

// Over each family's range the sensor regulates within half a count of the host's target (a whole
// count where the host truncates), and reads the code of where it regulates.
TEST_F(TemperatureDeviceTest, EightBitControllerRegulatesWhereEachFamilysHostAsks) {
    const TemperatureCodec linear{26.54, -0.649, 255};
    const double halfCount = 0.649 / 2 + 1e-9;
    const std::vector<FamilyCase> cases{
        {"PCI", Transport::Pci, -1, "QU8C97_BV", 30, linear,
         [](int t) { return PciSetPoint(t, false); }, -120, 20, halfCount},
        {"PCI 8285", Transport::Pci, -1, "QU8285_BV", 30, linear,
         [](int t) { return PciSetPoint(t, true); }, -120, 20, halfCount},
        {"USB", Transport::Usb, 12, "QU8C97_UB", 30, linear, UsbSetPoint, -100, 20, halfCount},
        {"Tirel 285", Transport::Usb, 7, "QU8C285_UB", 30, linear, UsbSetPoint, -100, 20,
         halfCount},
        {"Tirel",
         Transport::Usb,
         7,
         "QU8C97_UB",
         30,
         {153.56 / 3.4222, -1.0 / 3.4222, 255},
         [](int t) { return LowByteOf(153.56 + t * -3.4222); },
         -20,
         25,
         1.0 / 3.4222},
        {"USB Quell",
         Transport::Usb,
         15,
         "QU8C97_UB",
         30,
         {27.0, -1.0 / 1.53, 255},
         [](int t) { return LowByteOf(1.53 * (27.0 - t)); },
         -100,
         20,
         1.0 / 1.53},
        {"Ysolt thermistor", Transport::Usb, 13, "QU8C97_UB", 30, linear,
         [](int t) { return LowByteOf(ThermistorCode(t) + 0.5); }, -65, 0, halfCount},
    };
    for (const FamilyCase& c : cases) {
        CameraDescription description =
            UsbHead(c.productId, TemperaturePath::Register8Bit, c.codec);
        description.transport = c.transport;
        description.headModel = c.headModel;
        description.structureVersion = c.structureVersion;
        SimulatedHead head(description, clock.Function());
        const uint8_t bank = c.productId >= 13 ? 0xC8 : 0x40;
        for (int target = c.coldest; target <= c.warmest; ++target) {
            ASSERT_EQ(head.Bus().Write(0x4C, Bytes{bank, c.setPoint(target)}), I2CResult::Ack);
            EXPECT_NEAR(head.Thermal().Target(), target, c.within) << c.family << " " << target;
            clock.AdvanceSeconds(3600.0);
            EXPECT_EQ(ReadByte(head, 0x4C, bank), ReadByte(head, 0x4C, bank + 1))
                << c.family << " " << target << ": the sensor reads the code it regulates at";
        }
    }
}

// A Tirel 285 head of a "MONO" model does not regulate: whatever set point the host writes, its
// cooler runs flat out down to the floor, and the sensor reads on the host's thermistor scale
// (degrees = 119.19544 - 30.97691 ln(code), -20 from code 89 on).
TEST_F(TemperatureDeviceTest, UnregulatedTirel285HeadCoolsToItsFloorWhateverTheSetPoint) {
    CameraDescription description = UsbHead(7, TemperaturePath::Register8Bit, {26.54, -0.649, 255});
    description.headModel = "QU8C97_285_MONO";
    description.temperature.coolingFloorCelsius = -15.0;
    SimulatedHead head(description, clock.Function());
    const auto hostReading = [&] {
        const uint8_t code = ReadByte(head, 0x4C, 0x40);
        return code >= 89 ? -20.0 : 119.19544 - 30.97691 * std::log(code);
    };
    EXPECT_NEAR(hostReading(), 20.0, 0.7) << "half a code at room temperature";
    for (const uint8_t setPoint : {uint8_t{239}, uint8_t{40}}) {
        ASSERT_EQ(head.Bus().Write(0x4C, Bytes{0x40, setPoint}), I2CResult::Ack);
        EXPECT_TRUE(head.Thermal().IsCoolerOn()) << int{setPoint};
        EXPECT_GT(ReadByte(head, 0x4C, 0x41), 1) << int{setPoint} << ": the host sees it on";
        clock.AdvanceSeconds(3600.0);
        EXPECT_NEAR(head.Thermal().Temperature(), -15.0, 1e-6) << int{setPoint};
        EXPECT_NEAR(hostReading(), -15.0, 0.25) << int{setPoint};
    }
    head.Bus().Write(0x4C, Bytes{0x40, 0});
    EXPECT_FALSE(head.Thermal().IsCoolerOn());
}

TEST_F(TemperatureDeviceTest, TwelveBitPathReadsKelvinCodes) {
    SimulatedHead head(UsbHead(15, TemperaturePath::Adc12Bit, {-273.16, 0.08058608, 4095}),
                       clock.Function());
    // Host: write 0x00 to 0x50, read two bytes, value = ((b0 & 0x0F) << 8) | b1.
    Bytes bytes(2);
    ASSERT_EQ(head.Bus().WriteRead(0x50, Bytes{0}, bytes), I2CResult::Ack);
    const uint32_t raw = ((bytes[0] & 0x0F) << 8) | bytes[1];
    EXPECT_NEAR(-273.16 + raw * 0.8058608 / 10.0, 20.0, 0.05);

    // Host: the set point as {bits 8-11, bits 0-7} to 0x60; the cooler is switched at 112/176.
    const uint32_t target = static_cast<uint32_t>((-20.0 + 273.16) * 10 / 0.8058608);
    head.Bus().Write(0x60, Bytes{static_cast<uint8_t>(target >> 8), static_cast<uint8_t>(target)});
    EXPECT_NEAR(head.Thermal().Target(), -20.0, 0.1);
    EXPECT_FALSE(head.Thermal().IsCoolerOn());
    head.Bus().Write(112, Bytes{176, 1});
    EXPECT_TRUE(head.Thermal().IsCoolerOn());
}

TEST_F(TemperatureDeviceTest, SixteenBitPathOfVexaUltraSwitchesTheCoolerWithTheCode) {
    const TemperatureCodec codec{-100.0, 0.01, 65535};
    SimulatedHead head(UsbHead(17, TemperaturePath::Adc16Bit, codec), clock.Function());
    // Host: raw = (t - offset) / gain as {0x30, high, low} to 0x41.
    head.Bus().Write(0x41, Bytes{0x30, 0x07, 0xD0});  // 2000: -80 degrees
    EXPECT_TRUE(head.Thermal().IsCoolerOn());
    EXPECT_NEAR(head.Thermal().Target(), -80.0, 1e-9);
    clock.AdvanceSeconds(3600.0);
    Bytes bytes(2);
    ASSERT_EQ(head.Bus().Read(0x14, bytes), I2CResult::Ack);
    EXPECT_EQ((bytes[0] << 8) | bytes[1], 2000);

    head.Bus().Write(0x41, Bytes{0x30, 0, 0});
    EXPECT_FALSE(head.Thermal().IsCoolerOn());
}

TEST_F(TemperatureDeviceTest, SixteenBitSensorOfOtherHeadsSitsAt0x18) {
    SimulatedHead head(UsbHead(26, TemperaturePath::Adc16Bit, {-100.0, 0.01, 65535}),
                       clock.Function());
    Bytes bytes(2);
    EXPECT_EQ(head.Bus().Read(0x18, bytes), I2CResult::Ack);
    EXPECT_EQ(head.Bus().Read(0x14, bytes), I2CResult::AddressNack);
}

TEST_F(TemperatureDeviceTest, SixteenBitSetPointDecodesWithItsOwnEquation) {
    CameraDescription description = UsbHead(26, TemperaturePath::Adc16Bit, {-300.0, 0.01, 65535});
    description.temperature.setPointCodec = TemperatureCodec{-200.0, 0.005, 65535};
    SimulatedHead head(description, clock.Function());
    head.Bus().Write(0x41, Bytes{0x30, 0x3A, 0x98});  // 15000: -200 + 75
    EXPECT_NEAR(head.Thermal().Target(), -125.0, 1e-9);
    EXPECT_FALSE(head.Thermal().IsCoolerOn()) << "Kolm-L heads switch their cooler at 112";

    head.Bus().Write(112, Bytes{176, 1});
    clock.AdvanceSeconds(3600.0);
    Bytes bytes(2);
    ASSERT_EQ(head.Bus().Read(0x18, bytes), I2CResult::Ack);
    EXPECT_EQ((bytes[0] << 8) | bytes[1], 17500) << "read back with the reading's equation";
}

TEST_F(TemperatureDeviceTest, EquationPathSensorSendsItsTwelveBitCodeInTheTopBits) {
    CameraDescription description = UsbHead(22, TemperaturePath::Equation, {-200.0, 0.0625, 4095});
    description.temperature.setPointCodec = TemperatureCodec{-300.0, 0.01, 65535};
    SimulatedHead head(description, clock.Function());
    EXPECT_EQ(head.Bus().Write(24, Bytes{0x88}), I2CResult::Ack) << "the host's configuration";
    Bytes bytes(2);
    ASSERT_EQ(head.Bus().Read(24, bytes), I2CResult::Ack);
    const uint32_t word = (bytes[0] << 8) | bytes[1];
    EXPECT_EQ(word & 0x0F, 0u);
    // Host: degrees = TempDACGetC + TempDACGetM x (word >> 4).
    EXPECT_NEAR(-200.0 + 0.0625 * (word >> 4), 20.0, 0.0625 / 2);

    // Host: the set point as {48, high, low} to 65, raw = (t - TempDACSetC) / TempDACSetM.
    head.Bus().Write(65, Bytes{48, 0x5B, 0xCC});  // 23500: -65 degrees
    EXPECT_NEAR(head.Thermal().Target(), -65.0, 1e-9);
    EXPECT_FALSE(head.Thermal().IsCoolerOn()) << "Kolm-XL heads switch their cooler at 112";
    head.Bus().Write(112, Bytes{176, 1});
    clock.AdvanceSeconds(3600.0);
    ASSERT_EQ(head.Bus().Read(24, bytes), I2CResult::Ack);
    EXPECT_EQ(((bytes[0] << 8) | bytes[1]) >> 4, 2160);  // (-65 + 200) / 0.0625
    EXPECT_EQ(head.Bus().Read(0x41, bytes), I2CResult::Ack);
    EXPECT_EQ(head.Bus().Read(0x18, bytes), I2CResult::Ack) << "24 is the sensor itself";
}

TEST_F(TemperatureDeviceTest, EquationPathHeadWithoutCoolerSwitchCoolsToEverySetPoint) {
    for (const int32_t productId : {5, 12}) {
        CameraDescription description =
            UsbHead(productId, TemperaturePath::Equation, {-200.0, 0.0625, 4095});
        description.temperature.setPointCodec = TemperatureCodec{-300.0, 0.01, 65535};
        SimulatedHead head(description, clock.Function());
        head.Bus().Write(65, Bytes{48, 0x5B, 0xCC});
        EXPECT_TRUE(head.Thermal().IsCoolerOn()) << productId;
        head.Bus().Write(65, Bytes{48, 0, 0});  // a code of 0 is a target like any other
        EXPECT_TRUE(head.Thermal().IsCoolerOn()) << productId;
        EXPECT_NEAR(head.Thermal().Target(), -300.0, 1e-9) << productId;
    }
}

TEST(TemperatureCodec, EncodesTheNearestCodeWithinRange) {
    const TemperatureCodec scale = TemperatureCodec::MailboxScale(20.0, -80.0);
    EXPECT_EQ(scale.Encode(20.0), 0u);
    EXPECT_EQ(scale.Encode(-80.0), 255u);
    EXPECT_EQ(scale.Encode(-500.0), 255u);
    EXPECT_EQ(scale.Encode(100.0), 0u);
    // Host: temperature = maximum + (maximum - minimum) x (r / -255).
    EXPECT_NEAR(scale.Decode(127), 20.0 + 100.0 * (127 / -255.0), 1e-9);
    EXPECT_EQ(scale.Encode(std::nan("")), 0u);
}

}  // namespace
