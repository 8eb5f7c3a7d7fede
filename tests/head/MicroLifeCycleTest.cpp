// A head controller's whole life with a simulated camera on each transport: constructed, its
// head found, its device opened, its downloads made, its I2C bus used, and closed with the
// close-time head writes in the simulator's traffic log.
#include <gtest/gtest.h>

#include <vector>

#include "head/MicroSimulation.h"

namespace {

using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kControlDevice = 112;

TEST_F(MicroPciTest, PciCameraFromConstructionToClose) {
    Micro& micro = MakeMicro();
    micro.SetEMCCDHead(true);
    micro.SetCoolerMode(1);
    // The wrong transport would make the rest of the test meaningless, so it stops here.
    ASSERT_FALSE(micro.IsUSB());

    ASSERT_EQ(micro.OpenDevice(false), kSuccess);
    EXPECT_EQ(micro.LoadCodeFile((Directory() / "vexa.cof").string().c_str()), kSuccess);
    EXPECT_EQ(micro.LoadFlexFile((Directory() / "vexa.rbf").string().c_str()), kSuccess);
    EXPECT_EQ(micro.AllocateAcquisitionBuffer(32, 16), kSuccess);
    EXPECT_EQ(micro.I2CWrite(kControlDevice, 59, 42), kSuccess);
    uint8_t value = 0;
    EXPECT_EQ(micro.I2CRead(kControlDevice, 59, value), kSuccess);
    EXPECT_EQ(value, 42);

    const auto records = Head().Commands().Records();
    // The size is asserted before the elements are used. The sections arrive in order: command 1
    // and then command 6, both from the one code file.
    ASSERT_EQ(records.programSections.size(), 2u);
    EXPECT_EQ(records.programSections[0].command, 1u);
    EXPECT_EQ(records.programSections[1].command, 6u);
    EXPECT_EQ(records.fpgaLoads, 1u);

    // The log is cleared just before the controller goes, so what follows is the close sequence
    // alone.
    Head().Bus().Log().Clear();
    DestroyMicro();

    // The order matters as much as the values. Registers 41 and 42 are written twice, with 0 both
    // times here, while the USB head with the same settings gets 1 in its second pair. Registers
    // 35 and 36 are set to 0 last on both transports.
    EXPECT_EQ(WritesTo(Traffic(), kControlDevice),
              (std::vector<Bytes>{{41, 0}, {42, 0}, {41, 0}, {42, 0}, {35, 0}, {36, 0}}));
    EXPECT_EQ(Slots().Generator(0).releases, 1);
}

TEST_F(MicroUsbTest, UsbCameraFromConstructionToClose) {
    OrvelSim::UsbCameraOptions options;
    options.idsBeforeFirmware = true;
    AttachCamera(OrvelTest::MicroUsbCamera(12), options);
    Micro& micro = MakeMicro();
    micro.SetEMCCDHead(true);
    micro.SetCoolerMode(1);
    ASSERT_TRUE(micro.IsUSB());

    // The camera has been attached without its firmware running, so this load comes before the
    // device is opened and the I2C bus is used.
    ASSERT_TRUE(micro.LoadFirmware());
    EXPECT_EQ(Camera().Program(), OrvelSim::UsbControllerProgram::CameraFirmware);
    EXPECT_EQ(micro.OpenDevice(false), kSuccess);
    // OpenDevice reports success and yet IsDeviceOpen stays false, so on USB the flag says nothing
    // about whether the head can be used.
    EXPECT_FALSE(micro.IsDeviceOpen()) << "a USB device has no mailbox to open";
    EXPECT_EQ(micro.I2CWrite(kControlDevice, 59, 42), kSuccess);
    uint8_t value = 0;
    EXPECT_EQ(micro.I2CRead(kControlDevice, 59, value), kSuccess);
    EXPECT_EQ(value, 42);

    Head().Bus().Log().Clear();
    DestroyMicro();

    EXPECT_EQ(WritesTo(Traffic(), kControlDevice),
              (std::vector<Bytes>{{41, 0}, {42, 0}, {41, 1}, {42, 1}, {35, 0}, {36, 0}}));
    // The slot's generator must be given back exactly once over the whole life: not left held, and
    // not released twice.
    EXPECT_EQ(Slots().Generator(0).releases, 1);
}

}  // namespace
