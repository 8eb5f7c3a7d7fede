// The head controller's I2C access on both transports, its I2C interfaces and adapters, its
// traffic log entries and the switch-register block's board probe.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "head/CameraI2c.h"
#include "head/MicroI2C.h"
#include "head/MicroSimulation.h"
#include "head/SwitchRegisterBlock.h"
#include "support/FileContents.h"
#include "support/ScopedWorkingDirectory.h"

namespace {

using OrvelTest::CountOf;
using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;

// A 7-bit address, so it passes the check that a PCI head's transfers make before anything is
// sent.
constexpr uint8_t kControlDevice = 112;

TEST_F(MicroPciTest, AddressOutsideSevenBitsIsRefusedAfterTheWriteIsLogged) {
    const OrvelTest::ScopedWorkingDirectory inDirectory(Directory());
    WriteIni("[System]\nLogI2C=1\n");
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();

    // The cases take 0, the first value above seven bits (128) and one well beyond it (200).
    for (const uint8_t address : {uint8_t{0}, uint8_t{128}, uint8_t{200}}) {
        EXPECT_EQ(micro.I2CWrite(address, 1, 2), 20066u) << int{address};
        const uint8_t block[] = {1, 2};
        EXPECT_EQ(micro.I2CBlockWrite(address, 2, block), 20066u) << int{address};
        uint8_t value = 9;
        // A refused read also clears the output, so a caller that ignores the code sees 0 and not
        // its old value.
        EXPECT_EQ(micro.I2CRead(address, 1, value), 20066u) << int{address};
        EXPECT_EQ(value, 0);
    }

    EXPECT_TRUE(Traffic().empty());
    DestroyMicro();
    const std::string log = OrvelTest::ReadWholeFile(Directory() / "I2CLog0.txt");
    // Three addresses with one write of each kind make three entries each. The entry is made
    // before the address is judged, so the log holds attempts as well as transfers.
    EXPECT_EQ(CountOf(log, "I2C_WR:"), 3u);
    EXPECT_EQ(CountOf(log, "I2C_BWR:"), 3u);
}

TEST_F(MicroPciTest, BlockOfNoBytesIsDoneWithoutTrafficOrLogEntry) {
    const OrvelTest::ScopedWorkingDirectory inDirectory(Directory());
    WriteIni("[System]\nLogI2C=1\n");
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();

    // The zero count is settled before the pointer is looked at. With a count of 2, the same null
    // pointer is refused with 20068.
    EXPECT_EQ(micro.I2CBlockWrite(kControlDevice, 0, nullptr), kSuccess);

    EXPECT_TRUE(Traffic().empty());
    DestroyMicro();
    EXPECT_EQ(CountOf(OrvelTest::ReadWholeFile(Directory() / "I2CLog0.txt"), "I2C_BWR:"), 0u);
}

TEST_F(MicroPciTest, MalformedBlocksAreRefused) {
    Micro& micro = OpenMicro();
    uint8_t byte = 0;

    // The pointer is good here, so only the negative count can cause the refusal. The null cases
    // below have a good count for the same reason, which keeps 20067 and 20068 apart.
    EXPECT_EQ(micro.I2CBlockWrite(kControlDevice, -1, &byte), 20067u);
    EXPECT_EQ(micro.I2CBlockWrite(kControlDevice, 2, nullptr), 20068u);
    EXPECT_EQ(micro.I2CBurstRead(kControlDevice, -5, &byte), 20067u);
    EXPECT_EQ(micro.I2CBurstRead(kControlDevice, 1, nullptr), 20068u);
}

TEST_F(MicroPciTest, HeadBusInterfaceReachesTheHeadThroughTheMailbox) {
    Micro& micro = OpenMicro();
    // The interface answers in the controller's own codes, with 20002 for success.
    TI2CInterface& bus = *micro.GetI2CInterface();

    EXPECT_EQ(bus.Write(kControlDevice, 70, 9), 20002);
    const uint8_t block[] = {71, 4, 5};
    // The count covers the register number too: 3 bytes are register 71 and the two data bytes 4
    // and 5.
    EXPECT_EQ(bus.BlockWrite(kControlDevice, 3, block), 20002);
    uint8_t value = 0;
    EXPECT_EQ(bus.Read(kControlDevice, 70, &value), 20002);
    EXPECT_EQ(value, 9);
    EXPECT_EQ(Head().Controller().Register(71), (Bytes{4, 5}));
    EXPECT_EQ(bus.SetProtectedAccess(1), 20013) << "PCI heads have no protected access";
}

TEST_F(MicroPciTest, ExternalBusOfAPciHeadIsTheHeadBus) {
    Micro& micro = OpenMicro();
    TMicroExternalI2C external(micro);

    EXPECT_EQ(external.Write(kControlDevice, 72, 3), 20002);
    uint8_t value = 0;
    EXPECT_EQ(external.Read(kControlDevice, 72, &value), 20002);
    EXPECT_EQ(value, 3);
    Head().Bus().Log().Clear();
    // The external bus accepts the request and does nothing, whereas the head bus interface of the
    // same kind of head answers 20013. Code that swaps one interface for the other must expect
    // this difference.
    EXPECT_EQ(external.SetProtectedAccess(1), 20002);
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(MicroPciTest, CameraI2cAdapterTakesTheBytesBeforeTheCountAndAnswersZeroOrTwo) {
    Micro& micro = OpenMicro();
    TCameraI2c adapter(micro);
    const uint8_t block[] = {73, 1, 2, 3};

    // This adapter takes the pointer before the count, the reverse of TI2CInterface::BlockWrite.
    // The count again includes the register number, so 4 bytes leave 3 for register 73.
    EXPECT_EQ(adapter.BlockWrite(kControlDevice, block, 4), TCameraI2c::kDone);
    EXPECT_EQ(Head().Controller().Register(73), (Bytes{1, 2, 3}));
    // Device 80 does not acknowledge. Whatever code the controller gives for that, the adapter's
    // caller sees just kFailed, for the write as for the read.
    Head().Faults().SetI2CNack(80, true);
    EXPECT_EQ(adapter.BlockWrite(80, block, 4), TCameraI2c::kFailed);

    uint8_t bytes[3] = {};
    EXPECT_EQ(adapter.BlockRead(kControlDevice, bytes, 3), TCameraI2c::kDone);
    EXPECT_EQ(adapter.BlockRead(80, bytes, 3), TCameraI2c::kFailed);
}

TEST_F(MicroUsbTest, UsbHeadWritesGoToTheDeviceWithoutTheAddressCheck) {
    AttachProgrammedCamera();
    Micro& micro = MakeMicro();
    Head().Bus().Log().Clear();

    EXPECT_EQ(micro.I2CWrite(kControlDevice, 59, 7), kSuccess);
    EXPECT_EQ(micro.I2CBlockWrite(kControlDevice, Bytes{74, 8, 9}), kSuccess);
    uint8_t value = 0;
    EXPECT_EQ(micro.I2CRead(kControlDevice, 59, value), kSuccess);
    EXPECT_EQ(value, 7);
    // The test fixes only that the controller's own address refusal, 20066, does not occur.
    // Another code may come back from the device.
    EXPECT_NE(micro.I2CWrite(200, 1, 2), 20066u) << "the device judges the address";

    // Only the first write is compared, because others to the same device follow it in the log.
    EXPECT_EQ(WritesTo(Traffic(), kControlDevice).front(), (Bytes{59, 7}));
    EXPECT_EQ(Head().Controller().Register(74), (Bytes{8, 9}));
}

// The interface's contract for 16-bit-addressed EEPROMs: the area brings the memory address in
// its first two bytes.
TEST_F(MicroUsbTest, EepromBlockReadOnUsbStartsAtTheAddressTheAreaBrings) {
    AttachProgrammedCamera(17);
    const uint8_t stored[] = {0xA1, 0xB2, 0xC3, 0xD4};
    Head().AdditionalDataEeprom(0x52)->Load(stored, 0x0140);
    Micro& micro = MakeMicro();

    // The first two bytes give the memory address with the high byte first: 0x01, 0x40 is 0x0140,
    // where the data was loaded. The read then overwrites all four bytes, the address included, so
    // a caller must set it again before each read.
    std::array<uint8_t, 4> area{0x01, 0x40, 0, 0};
    EXPECT_EQ(micro.GetI2CInterface()->BlockRead(0x52, 4, area.data()), 20002);

    EXPECT_EQ(area, (std::array<uint8_t, 4>{0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST_F(MicroUsbTest, UsbHeadOpensAndClosesItsProtectedRegisters) {
    AttachProgrammedCamera();
    Micro& micro = MakeMicro();
    ClearTraffic();

    EXPECT_EQ(micro.GetI2CInterface()->SetProtectedAccess(1), 20002);
    EXPECT_EQ(micro.GetI2CInterface()->SetProtectedAccess(0), 20002);

    // One opening and one closing make one request of each number. This product uses device
    // requests, while product 17 writes to I2C device 47 instead.
    EXPECT_EQ(RequestsOf(193), 1u);
    EXPECT_EQ(RequestsOf(194), 1u);
}

// Product-1 heads probe their board (device 16, register 0) once; version 10 or later moves the
// block's probe to address 83.
TEST_F(MicroUsbTest, SwitchRegisterBlockProbesTheBoardOfProductOneHeadsOnly) {
    const struct {
        int32_t productId;
        uint8_t boardVersion;
        uint8_t probeAddress;
        std::size_t boardReads;
    } cases[] = {{1, 12, 83, 1}, {1, 10, 83, 1}, {1, 9, 104, 1}, {12, 12, 104, 0}};
    for (const auto& c : cases) {
        OrvelSim::CameraDescription description = OrvelTest::MicroUsbCamera(c.productId);
        // The simulated head is given a plain register device at address 16, so that the board
        // probe has something to read.
        description.registerDevices = {16};
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(description, options);
        const uint8_t version[] = {0, c.boardVersion};
        // The version is put straight on the simulated bus: register 0, then the value. This has
        // to follow AttachCamera, which supplies the head, and come before the probe.
        Head().Bus().Write(16, version);
        Micro& micro = MakeMicro();
        // Traffic from making the controller is dropped, so the count below covers
        // CreateTemperatureDevice alone.
        Head().Bus().Log().Clear();

        micro.CreateTemperatureDevice();

        // This is an ASSERT because the lines below use the pointer.
        ASSERT_NE(micro.GetSwitchRegisterBlock(), nullptr);
        EXPECT_EQ(micro.GetSwitchRegisterBlock()->GetProbeAddress(), c.probeAddress)
            << "product " << c.productId << ", board " << int{c.boardVersion};
        EXPECT_TRUE(micro.GetSwitchRegisterBlock()->ProbeWaitsBeforeRead());
        const auto traffic = Traffic();
        // Only reads are counted. Selecting the register may add a write to the same device, which
        // must not be taken for a second probe.
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(
                      traffic.begin(), traffic.end(),
                      [](const OrvelSim::I2CTransfer& t) {
                          return t.address == 16 &&
                                 t.direction == OrvelSim::I2CTransfer::Direction::Read;
                      })),
                  c.boardReads);
    }
}

}  // namespace
