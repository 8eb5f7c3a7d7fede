// What sits behind the head's control device besides its plain registers: the analog front ends'
// serial ports, which accept only well-formed frames, and the 16-bit photon-counting threshold
// registers with their corrupted read-back switch.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "sim/i2c/AfeSerialPort.h"
#include "sim/i2c/PhotonCountingRegisters.h"
#include "sim/i2c/RegisterMapDevice.h"

namespace {

using namespace OrvelSim;
using Bytes = std::vector<uint8_t>;

Bytes ReadRegister(RegisterMapDevice& device, uint8_t reg, std::size_t count) {
    const Bytes pointer{reg};
    device.Write(pointer);
    Bytes bytes(count, 0xEE);
    device.Read(bytes);
    return bytes;
}

TEST(AfeSerialPort, OnlyTwoByteFramesWithTheFixedBitsClearLoadARegister) {
    RegisterMapDevice controller;
    const AfeSerialPort port(controller);
    controller.Write(Bytes{200, 0x41, 0xF0});  // register 1 := 124
    controller.Write(Bytes{200, 0x80, 0x00});  // word bit 0 set
    controller.Write(Bytes{200, 0x08, 0x00});  // word bit 4 set
    controller.Write(Bytes{210, 0x41});        // one byte short
    controller.Write(Bytes{200});              // only the pointer: no frame

    const std::vector<AfeSerialPort::Frame> frames = port.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0], (AfeSerialPort::Frame{200, {0x41, 0xF0}, true, 1, 124}));
    EXPECT_FALSE(frames[1].wellFormed);
    EXPECT_FALSE(frames[2].wellFormed);
    EXPECT_FALSE(frames[3].wellFormed);
    EXPECT_EQ(port.Register(200, 1), 124);
    EXPECT_EQ(port.Register(200, 0), std::nullopt);
    EXPECT_EQ(port.Register(210, 1), std::nullopt);
    EXPECT_EQ(port.Register(200, 8), std::nullopt);
}

TEST(PhotonCountingRegisters, ThresholdsAreSixteenBitsAndCanReadBackCorrupted) {
    RegisterMapDevice controller;
    PhotonCountingRegisters registers(controller);
    EXPECT_EQ(registers.Threshold(0), std::nullopt);

    controller.Write(Bytes{102, 0xE8, 0x03, 0x77});
    controller.Write(Bytes{105, 0x10});
    controller.Write(Bytes{106, 0x81});
    EXPECT_EQ(registers.Threshold(0), 1000);
    EXPECT_EQ(registers.Threshold(3), 0x10);
    EXPECT_EQ(registers.Threshold(4), std::nullopt);
    EXPECT_EQ(registers.DivisionRegister(), 0x81);
    EXPECT_EQ(ReadRegister(controller, 102, 3), (Bytes{0xE8, 0x03, 0x00}));

    registers.SetReadBackDiffers(true);
    EXPECT_EQ(ReadRegister(controller, 102, 2), (Bytes{0x17, 0x03}));
    EXPECT_EQ(registers.Threshold(0), 1000) << "the register itself is not changed";
}

}  // namespace
