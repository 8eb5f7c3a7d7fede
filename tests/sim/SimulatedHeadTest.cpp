// A whole simulated head driven as the host drives it: controller registers through the
// mailbox, the structure EEPROM probed and written page by page, the cooler register, and the
// EM gain, LED and vertical-shift DACs feeding the sensor physics.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "FakeClock.h"
#include "MailboxHost.h"
#include "sim/head/SimulatedHead.h"

namespace {

using namespace OrvelSim;
using namespace OrvelSimTest;
using Bytes = std::vector<uint8_t>;

// Base description for the PCI tests, returned by value so that a test can change its own copy
// before building a head. With no reading noise, temperature readings repeat from run to run.
CameraDescription PciCamera() {
    CameraDescription description;
    description.section = "Camera1";
    description.structureVersion = 30;
    description.hasLeds = true;
    description.sensor.ledElectronsPerSecond = 1000.0;
    description.temperature.readingNoiseCelsius = 0.0;
    return description;
}

// GoogleTest builds a new fixture for each test, so registers, faults and EEPROM bytes written by
// one test do not reach the next.
class SimulatedHeadTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order: the clock must exist before the head takes its
    // function, and the head before its mailbox is bound.
    FakeClock clock;
    SimulatedHead head{PciCamera(), clock.Function()};
    Mailbox& mailbox = head.CommandMailbox();
};

TEST_F(SimulatedHeadTest, ControllerAnswersItsIdentityAndModeRegisters) {
    EXPECT_EQ(I2CRead(mailbox, 112, 0).reply.word1, 20u);
    EXPECT_EQ(I2CRead(mailbox, 112, 255).reply.word1, 25u);
    // The controller adds bit 7 to the mode written: 0x01 reads back as 0x01 + 0x80 = 0x81.
    I2CWrite(mailbox, 112, 128, 0x01);
    EXPECT_EQ(I2CRead(mailbox, 112, 128).reply.word1, 0x81u) << "mode switch done";
}

TEST_F(SimulatedHeadTest, CoolerRegisterSwitchesAndReportsTheCooler) {
    I2CWrite(mailbox, 112, 176, 1);
    EXPECT_TRUE(head.Thermal().IsCoolerOn());
    EXPECT_EQ(I2CRead(mailbox, 112, 176).reply.word1, 0x01u);
    I2CWrite(mailbox, 112, 176, 0);
    EXPECT_FALSE(head.Thermal().IsCoolerOn());
    EXPECT_EQ(I2CRead(mailbox, 112, 176).reply.word1, 0x00u);
    // The fault is raised while the cooler is off, so bit 0 is clear and the trip bit stands
    // alone: 0x80, not 0x81.
    head.Faults().overTemperature = true;
    EXPECT_EQ(I2CRead(mailbox, 112, 176).reply.word1, 0x80u) << "trip bit";
}

// The host's device-80 page read: a one-byte read of register 0, then a burst of 255.
Bytes ReadPage(Mailbox& mailbox, uint32_t page) {
    // Braces make a vector holding this one byte. The read must come first, because the burst
    // names no register and carries on behind it at byte 1; together they give 1 + 255 = 256
    // bytes.
    Bytes bytes{static_cast<uint8_t>(I2CRead(mailbox, 80 + page, 0).reply.word1)};
    const Transaction rest = I2CBurstRead(mailbox, 80 + page, 255);
    bytes.insert(bytes.end(), rest.bytes.begin(), rest.bytes.end());
    return bytes;
}

TEST_F(SimulatedHeadTest, StructureEepromAnswersTheHostsPageReads) {
    EXPECT_TRUE(Succeeded(I2CRead(mailbox, 80, 0), 28)) << "the device-80 probe";
    EXPECT_FALSE(Succeeded(I2CRead(mailbox, 88, 0), 28)) << "no ninth page";
    const Bytes page = ReadPage(mailbox, 0);
    ASSERT_EQ(page.size(), 256u);
    EXPECT_EQ(std::memcmp(page.data(), "Orvel", 6), 0);
    EXPECT_EQ(page[10], 30);
}

TEST_F(SimulatedHeadTest, StructureRowsAreWrittenOnlyWhileWriteEnabled) {
    // Braces again: one element of value 16, the offset within the page, not sixteen zeros. The
    // loop adds the data 0x40 to 0x4F behind it, 17 bytes in all.
    Bytes row{16};
    for (uint32_t i = 0; i < 16; ++i) {
        row.push_back(static_cast<uint8_t>(0x40 + i));
    }
    const std::vector<uint32_t> units(row.begin(), row.end());
    const Transaction refused = I2CBlockWrite(mailbox, 81, units);
    EXPECT_EQ(refused.reply.word1, HeadError::kI2CNotDone) << "register 251 not set";

    I2CWrite(mailbox, 112, 251, 1);
    EXPECT_TRUE(Succeeded(I2CBlockWrite(mailbox, 81, units), 29));
    I2CWrite(mailbox, 112, 251, 0);
    const Bytes page = ReadPage(mailbox, 1);
    // Offset 16 puts the row in bytes 16 to 31 of page 1; the comparison skips the row's own first
    // element, which is the offset.
    EXPECT_EQ(Bytes(page.begin() + 16, page.begin() + 32), Bytes(row.begin() + 1, row.end()));
    // The write that has just worked is refused again once register 251 is cleared, so the enable
    // has to stay set for as long as rows are written.
    EXPECT_FALSE(Succeeded(I2CBlockWrite(mailbox, 81, units), 29));
}

TEST_F(SimulatedHeadTest, ReadBackFaultShowsInThePage) {
    I2CWrite(mailbox, 112, 251, 1);
    head.Faults().eepromReadBackDiffers = true;
    I2CBlockWrite(mailbox, 82, {0, 0x10, 0x20});
    // Byte 0 was written as 0x10 and comes back as 0x11, so a comparison with the written data
    // fails.
    EXPECT_EQ(ReadPage(mailbox, 2)[0], 0x11);
}

TEST(SimulatedHead, StructureOfTheUsbMediumStartsAtByte8) {
    // The description reader picks the medium and temperature path of a USB camera by itself; a
    // description made in code has to set them.
    CameraDescription description;
    description.transport = Transport::Usb;
    description.productId = 12;
    description.eepromMedium = EepromMedium::Usb81;
    description.temperature.path = TemperaturePath::Register8Bit;
    description.structureVersion = 22;
    SimulatedHead head(description);
    EXPECT_EQ(head.StructureOffset(), 8u);
    const Bytes contents = head.StructureEeprom().Contents();
    EXPECT_EQ(std::memcmp(contents.data() + 8, "Orvel", 6), 0);
    EXPECT_EQ(contents[18], 22);

    const Bytes image{1, 2, 3};
    head.LoadStructureImage(image);
    EXPECT_EQ(head.StructureEeprom().Contents()[8], 1);
    // Protected access and write protection are opposites: granting the first clears the second,
    // and ending it sets the protection again.
    head.SetProtectedAccess(true);
    EXPECT_FALSE(head.WriteProtect().IsSet());
    head.SetProtectedAccess(false);
    EXPECT_TRUE(head.WriteProtect().IsSet());
}

// The host's generic EM gain writer on a 12-bit DAC: enable [12, 47, 255], then the inverted
// value 4095 - d on channel 4; [12, 32, 0] switches the register off.
TEST_F(SimulatedHeadTest, EmRegisterValueFollowsTheGenericWriter) {
    EXPECT_EQ(head.CurrentConditions().emRegisterValue, 0u) << "off at power-up";
    const uint32_t d = 3300;
    // For d = 3300, c is 795 = 0x31B, sent as 32 + 3 = 35 and 0x1B = 27. The head takes off the
    // 32, rebuilds 795 and inverts it: 4095 - 795 = 3300.
    const uint32_t c = 4095 - d;
    I2CBlockWrite(mailbox, 12, {12, 47, 255});
    I2CBlockWrite(mailbox, 12, {4, 32 + (c >> 8), c & 0xFF});
    EXPECT_EQ(head.CurrentConditions().emRegisterValue, d);
    // Only the enable channel is written here, yet the register value falls to 0: without the
    // enable, the code on channel 4 does not count.
    I2CBlockWrite(mailbox, 12, {12, 32, 0});
    EXPECT_EQ(head.CurrentConditions().emRegisterValue, 0u);
}

TEST(SimulatedHead, EightBitEmCodesAreScaledToTheFullRange) {
    CameraDescription description = PciCamera();
    description.emDac = {8, 12, 1, 3, true};  // a classic head: value command 1, enable 3
    SimulatedHead head(description);
    const uint8_t d = 200;
    // d = 200 gives c = 55 = 0x37. The code sits in the upper eight of twelve bits, so it goes out
    // as 32 + 3 = 35 and 7 * 16 = 112.
    const uint8_t c = 255 - d;
    head.Bus().Write(12, Bytes{3, 47, 255});
    head.Bus().Write(
        12, Bytes{1, static_cast<uint8_t>(32 + (c >> 4)), static_cast<uint8_t>((c & 15) * 16)});
    // Adding 127 rounds the division to the nearest: 819127 / 255 gives 3212, where 819000 / 255
    // would be cut to 3211.
    EXPECT_EQ(head.CurrentConditions().emRegisterValue, (200u * 4095 + 127) / 255);
}

// Heads that swap the EM and compensation DACs drive the EM register from device 13, beside
// the LED channel.
TEST(SimulatedHead, EmDacCanSitAtDevice13) {
    CameraDescription description = PciCamera();
    description.emDac.address = 13;
    SimulatedHead head(description);
    // One write carries three groups of channel, high and low byte: the enable, the inverted EM
    // code 0x3FF (4095 - 1023 = 3072) and the LED level 0x800 = 2048.
    head.Bus().Write(13, Bytes{12, 47, 255, 4, 32 + 0x03, 0xFF, 2, 32 + 0x08, 0x00});
    EXPECT_EQ(head.CurrentConditions().emRegisterValue, 4095u - 0x3FF);
    EXPECT_EQ(head.CurrentConditions().ledDac, 0x800);
    head.Bus().Write(12, Bytes{12, 32, 0});
    EXPECT_EQ(head.CurrentConditions().emRegisterValue, 4095u - 0x3FF) << "device 12 is not it";
}

TEST(SimulatedHead, UsbPlatformEmCodeIsTakenAsWritten) {
    CameraDescription description;
    description.transport = Transport::Usb;
    description.productId = 12;
    description.eepromMedium = EepromMedium::Usb81;
    description.temperature.path = TemperaturePath::Register8Bit;
    // With no enable channel and no inversion, the two data bytes are the value itself: 0x0A and
    // 0xBC give 0xABC = 2748.
    description.emDac = {12, 12, 1, std::nullopt, false};
    SimulatedHead head(description);
    head.Bus().Write(12, Bytes{1, 32 + 0x0A, 0xBC});
    EXPECT_EQ(head.CurrentConditions().emRegisterValue, 0xABCu);
}

TEST_F(SimulatedHeadTest, LedDriveComesFromDevice13AndRegister59) {
    I2CBlockWrite(mailbox, 13, {2, 47, 255});
    I2CWrite(mailbox, 112, 59, 128);
    const SensorConditions conditions = head.CurrentConditions();
    EXPECT_EQ(conditions.ledDac, 4095);
    EXPECT_EQ(conditions.ledBrightness, 128);

    ExposureRequest request;
    request.area = {1, 512, 1, 512, 1, 64};
    request.exposureSeconds = 0.01;
    const auto frame = head.Expose(request);
    // Both pixels lie in the frame's first row of 512. The margin is added to the dark side
    // because the counts are unsigned and a subtraction could wrap.
    EXPECT_GT(frame[100], frame[400] + 20) << "lit left half, dark right half";
}

TEST(SimulatedHead, WithoutLedsTheLedRegistersDriveNothing) {
    CameraDescription description = PciCamera();
    description.hasLeds = false;
    SimulatedHead head(description);
    head.Bus().Write(13, Bytes{2, 47, 255});
    head.Bus().Write(112, Bytes{59, 255});
    EXPECT_EQ(head.CurrentConditions().ledDac, 0);
    EXPECT_EQ(head.CurrentConditions().ledBrightness, 0);
}

// The calibration's VS DAC writes: [device, 0x20 + bits 8-15, bits 0-7] to address 12, or
// [3, level] to device 44 on single-channel heads.
TEST(SimulatedHead, VerticalShiftDifferenceFollowsTheVsDacWrites) {
    SimulatedHead twoChannel(PciCamera());
    twoChannel.Bus().Write(12, Bytes{1, 0x20 + 0x08, 0x00});
    twoChannel.Bus().Write(12, Bytes{2, 0x20, 0x00});
    // The difference is channel 2 minus channel 1: 0 - 0x800 = -2048 here, and 0x100 - 0 = 256
    // after the next two writes.
    EXPECT_EQ(twoChannel.CurrentConditions().verticalShiftDifference, -2048);
    twoChannel.Bus().Write(12, Bytes{1, 0x20, 0x00});
    twoChannel.Bus().Write(12, Bytes{2, 0x20 + 0x01, 0x00});
    EXPECT_EQ(twoChannel.CurrentConditions().verticalShiftDifference, 256);

    CameraDescription description = PciCamera();
    description.verticalShiftSource = VerticalShiftSource::Device44Register3;
    SimulatedHead singleChannel(description);
    singleChannel.Bus().Write(44, Bytes{3, 255});
    // The 8-bit level is stretched to the 12-bit range and counts as channel 1 does, so 255
    // becomes 4095 with a minus sign.
    EXPECT_EQ(singleChannel.CurrentConditions().verticalShiftDifference, -4095);
}

TEST_F(SimulatedHeadTest, TemperatureOfTheConditionsIsTheSensors) {
    RunTransaction(mailbox, {16, 0, 0, 0});  // code 0: the scale maximum, 20 degrees
    RunTransaction(mailbox, {16, 255, 0, 0});
    // Two simulated hours let the temperature settle to within the 1e-6 allowed below, without any
    // real waiting.
    clock.AdvanceSeconds(7200.0);
    EXPECT_NEAR(head.CurrentConditions().celsius, -120.0, 1e-6);
}

// Scene light reaches the sensor only while the shutter is open: command 22's control value (0
// keeps it closed, 1, 5 and 7 let it in, bit 8 the line's polarity only) decides; a head without
// command 22 (USB) goes by register 54's line level against the level that opens its shutter.
// The leak of a room that is not dark passes whatever the shutter does.
struct ShutterCase {
    const char* name;
    // Empty means never sent, which is not the same as 0: a 0 is sent and closes the shutter.
    std::optional<uint32_t> command22;
    std::optional<uint8_t> register54;
    bool opensOnHighLine;
    bool open;
};

class SimulatedHeadShutterTest : public ::testing::TestWithParam<ShutterCase> {};

TEST_P(SimulatedHeadShutterTest, SceneLightPassesOnlyTheOpenShutter) {
    const ShutterCase& shutter = GetParam();
    CameraDescription description = PciCamera();
    description.hasLeds = false;
    description.sensor.sceneLightElectronsPerSecond = 20000.0;
    description.sensor.strayLightElectronsPerSecond = 3000.0;
    description.shutterOpensOnHighLine = shutter.opensOnHighLine;
    FakeClock clock;
    SimulatedHead head(description, clock.Function());
    if (shutter.register54) {
        I2CWrite(head.CommandMailbox(), 112, 54, *shutter.register54);
    }
    if (shutter.command22) {
        ASSERT_TRUE(
            Succeeded(RunTransaction(head.CommandMailbox(), {22, *shutter.command22, 20, 30}), 22));
    }
    const SensorConditions conditions = head.CurrentConditions();
    EXPECT_EQ(conditions.shutterOpen, shutter.open);
    const double lit = head.Sensor().LitElectronsPerPixel(0.1, conditions);
    // 0.1 s of 20000 + 3000 electrons per second gives 2300 through an open shutter; a closed one
    // leaves the stray 3000 * 0.1 = 300.
    EXPECT_DOUBLE_EQ(lit, shutter.open ? 2300.0 : 300.0);
}

// Command values from 8 up carry the polarity bit on top of a control value: 8 is 8 + 0 (closed),
// 13 is 8 + 5 and 15 is 8 + 7 (both open). For register 54, 2 and 0x80 put the line high, 1 and 4
// low. In CommandOverLine the line would open the shutter, but the command closes it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatedHeadShutterTest,
    ::testing::Values(ShutterCase{"NeverTold", std::nullopt, std::nullopt, true, true},
                      ShutterCase{"Closed", 0u, std::nullopt, true, false},
                      ShutterCase{"ClosedTypeOne", 8u, std::nullopt, true, false},
                      ShutterCase{"Open", 7u, std::nullopt, true, true},
                      ShutterCase{"OpenTypeOne", 15u, std::nullopt, true, true},
                      ShutterCase{"Automatic", 1u, std::nullopt, true, true},
                      ShutterCase{"AutomaticFvb", 13u, std::nullopt, true, true},
                      ShutterCase{"CommandOverLine", 0u, uint8_t{2}, true, false},
                      ShutterCase{"LineHighOpens", std::nullopt, uint8_t{2}, true, true},
                      ShutterCase{"LineLowCloses", std::nullopt, uint8_t{1}, true, false},
                      ShutterCase{"LineLowOpensLowShutter", std::nullopt, uint8_t{1}, false, true},
                      ShutterCase{"ExposingHigh", std::nullopt, uint8_t{0x80}, true, true},
                      ShutterCase{"ExposingLow", std::nullopt, uint8_t{4}, true, false}),
    [](const ::testing::TestParamInfo<ShutterCase>& info) { return info.param.name; });

TEST(SimulatedHead, ClosedShutterFrameHoldsBiasAndDarkChargeOnly) {
    CameraDescription description = PciCamera();
    description.hasLeds = false;
    description.sensor.sceneLightElectronsPerSecond = 20000.0;
    FakeClock clock;
    SimulatedHead head(description, clock.Function());
    ExposureRequest request;
    request.area = {1, 256, 1, 64, 1, 1};
    request.exposureSeconds = 0.1;
    // Exposes a new frame at each call, so it measures the shutter state of that moment. Averaging
    // 256 * 64 = 16384 pixels cuts independent pixel noise by a factor of 128, which the 1-count
    // tolerance relies on.
    const auto mean = [&] {
        const std::vector<uint32_t> frame = head.Expose(request);
        double sum = 0.0;
        for (const uint32_t pixel : frame) {
            sum += pixel;
        }
        return sum / static_cast<double>(frame.size());
    };
    const double bias = description.sensor.biasCounts;
    const double light = 2000.0 / description.sensor.electronsPerCount;
    EXPECT_NEAR(mean(), bias + light, 1.0) << "never told: no shutter in the way";
    RunTransaction(head.CommandMailbox(), {22, 8, 0, 0});
    EXPECT_NEAR(mean(), bias, 1.0) << "closed";
    RunTransaction(head.CommandMailbox(), {22, 15, 0, 0});
    EXPECT_NEAR(mean(), bias + light, 1.0) << "open again";
}

TEST(SimulatedHead, TwoDevicesOnOneAddressAreRefused) {
    CameraDescription description = PciCamera();
    // 112 is the address of the head's own controller, so a second device there makes the
    // constructor throw.
    description.registerDevices = {112};
    EXPECT_THROW(SimulatedHead head(description), std::invalid_argument);
}

}  // namespace
