// Single structure values read straight from simulated heads of each medium: the address each
// medium is given, the values the head controller's set-up asks for, and failed reads.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "sim/head/SimulatedHead.h"
#include "support/ScopedTimeScale.h"
#include "support/SimulatedHeadController.h"

namespace {

using namespace OrvelSim;
using OrvelTest::SimulatedHeadController;

// Describes a simulated camera with a 1024 x 256 sensor, the two numbers that the format reads
// below look for. Only a USB camera gets the product ID; others get -1.
CameraDescription Camera(Transport transport, EepromMedium medium, int32_t productId,
                         uint8_t version, std::vector<HeadStructureEntry> structure = {}) {
    CameraDescription camera;
    camera.section = "Camera1";
    camera.transport = transport;
    camera.productId = transport == Transport::Usb ? productId : -1;
    camera.eepromMedium = medium;
    camera.temperature.path =
        transport == Transport::Usb ? TemperaturePath::Register8Bit : TemperaturePath::Mailbox;
    camera.structureVersion = version;
    camera.sensor.width = 1024;
    camera.sensor.height = 256;
    camera.structure = std::move(structure);
    return camera;
}

CameraDescription UsbCamera(int32_t productId, uint8_t version,
                            std::vector<HeadStructureEntry> structure = {}) {
    return Camera(Transport::Usb, EepromMedium::Usb81, productId, version, std::move(structure));
}

// A simulated head, the controller that talks to it and the record under test, with their logs
// emptied so that only a test's own reads are counted.
struct Rig {
    explicit Rig(const CameraDescription& camera)
        : head(camera), controller(head), record(controller, acqData) {
        // Cleared in the body, after all members are built, so traffic from their construction is
        // dropped.
        controller.vendorRequests.clear();
        controller.mailboxCommands.clear();
        head.Bus().Log().Clear();
    }

    // Returns the addresses asked for, in order, and checks on the way that every request is
    // number 178 with index 81.
    std::vector<uint16_t> RequestValues() const {
        std::vector<uint16_t> values;
        for (const auto& request : controller.vendorRequests) {
            EXPECT_EQ(request.request, 178);
            EXPECT_EQ(request.index, 81);
            values.push_back(request.value);
        }
        return values;
    }

    // The order matters: members are built in the order they are declared, and each one below
    // needs those above it.
    SimulatedHead head;
    SimulatedHeadController controller;
    TAcqData acqData;
    THeadData record;
};

TEST(HeadDataDirectReaders, UsbAddressesRunFromTheStructuresStartAtTheVersionsStride) {
    {
        Rig rig(UsbCamera(12, 30));
        EXPECT_EQ(rig.record.ReadStructureByte(10, 0), 30);
        EXPECT_EQ(rig.RequestValues(), (std::vector<uint16_t>{18}));
    }
    {
        Rig rig(UsbCamera(12, 15));
        EXPECT_EQ(rig.record.GetFormatWidth(), 1024);
        // Byte 18 is the version, offset 10 of a structure that starts at 8. It is read first
        // because the page stride depends on it: 256 at version 15, so offset 8 of page 1 is at
        // 272.
        EXPECT_EQ(rig.RequestValues(), (std::vector<uint16_t>{18, 8 + 256 + 8}));
    }
    {
        Rig rig(UsbCamera(12, 14));
        EXPECT_EQ(rig.record.GetFormatHeight(), 256);
        // At version 14 the stride is 255, so offset 12 of page 1 is at 8 + 255 + 12 = 275.
        EXPECT_EQ(rig.RequestValues(), (std::vector<uint16_t>{18, 8 + 255 + 12}));
    }
}

TEST(HeadDataDirectReaders, CameraConfigurationPageByProductOutputsAndVersion) {
    struct Case {
        int32_t productId;
        const char* outputs;
        uint8_t version;
        int32_t page;
    };
    // With one output at version 40 the page is 12 for product 5, 13 for 15 and 14 for 17. A
    // second output moves it on by one for products 5 and 15, and version 41 does so for 5 and 17.
    // Product 1 stays at 12 even with both.
    for (const Case c : {Case{5, "1", 40, 12}, Case{5, "1", 41, 13}, Case{5, "2", 40, 13},
                         Case{15, "1", 40, 13}, Case{15, "2", 40, 14}, Case{17, "1", 40, 14},
                         Case{17, "1", 41, 15}, Case{1, "2", 41, 12}}) {
        Rig rig(UsbCamera(c.productId, c.version, {{"NoSensorOutputs", c.outputs}}));
        EXPECT_EQ(rig.record.GetCameraConfigPage(), c.page)
            << "product " << c.productId << " outputs " << c.outputs << " version "
            << int{c.version};
    }
}

TEST(HeadDataDirectReaders, TemperatureCircuitVersionFromVersion33) {
    {
        Rig rig(UsbCamera(22, 32, {{"TemperatureCircuitVersion", "1"}}));
        EXPECT_EQ(rig.record.GetTemperatureCircuitVersion(), 0);
        EXPECT_EQ(rig.RequestValues(), (std::vector<uint16_t>{18})) << "nothing read after";
    }
    // The value has to be found with one output as well as with two.
    for (const char* outputs : {"1", "2"}) {
        Rig rig(UsbCamera(22, 33,
                          {{"TemperatureCircuitVersion", "0x0102"}, {"NoSensorOutputs", outputs}}));
        EXPECT_EQ(rig.record.GetTemperatureCircuitVersion(), 0x0102) << outputs << " outputs";
    }
}

TEST(HeadDataDirectReaders, InstrumentVersionNumberIsTheLeadingDecimal) {
    struct Case {
        const char* text;
        const char* operatorText;
        int32_t number;
    };
    // Leading spaces and a sign are accepted, and parsing stops at the first other character; no
    // digits give 0. Eight digits leave no terminator, so the number runs on into the operator
    // text and becomes 123456789.
    for (const Case c : {Case{" 42abc", "", 42}, Case{"-7", "", -7}, Case{"", "", 0},
                         Case{"x12", "", 0}, Case{"12345678", "9", 123456789}}) {
        Rig rig(
            UsbCamera(12, 30, {{"InstrumentVersionInfo", c.text}, {"Operator", c.operatorText}}));
        EXPECT_EQ(rig.record.GetInstrumentVersionNumber(), c.number) << '"' << c.text << '"';
    }
}

TEST(HeadDataDirectReaders, FailedUsbReadGivesZerosAndTheNarrowStride) {
    Rig rig(UsbCamera(12, 30));
    rig.head.Faults().SetI2CNack(81, true);
    // Filled beforehand to show that a failed read overwrites the buffer with zeros.
    std::array<uint8_t, 4> bytes{1, 2, 3, 4};
    EXPECT_FALSE(rig.record.ReadStructure(bytes, 8, 1));
    EXPECT_EQ(bytes, (std::array<uint8_t, 4>{}));
    // The version byte also reads as 0 here, which is below 15, so the stride is the narrow one.
    EXPECT_EQ(rig.record.GetPageStride(), 255);
    EXPECT_EQ(rig.record.ReadStructureByte(10, 0), 0);
}

TEST(HeadDataDirectReaders, Device80ReadsTheWholePageOfItsDevice) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    Rig rig(Camera(Transport::Pci, EepromMedium::Device80Pages, -1, 30, {{"MaxGain", "0x1234"}}));
    EXPECT_EQ(rig.record.ReadStructureByte(10, 0), 30);
    // This reader takes the page first and then the offset, while ReadStructureByte and
    // ReadStructure take the offset before the page.
    EXPECT_EQ(rig.record.ReadStructureInt(1, 8), 1024);
    std::array<uint8_t, 2> maxGain{};
    EXPECT_TRUE(rig.record.ReadStructure(maxGain, 117, 1));
    // Stored low byte first.
    EXPECT_EQ(maxGain, (std::array<uint8_t, 2>{0x34, 0x12}));
    // One pair of commands for each of the three reads; no extra read of the version comes before
    // them.
    EXPECT_EQ(rig.controller.mailboxCommands, (std::vector<uint32_t>{28, 30, 28, 30, 28, 30}));

    rig.head.Faults().SetI2CNack(81, true);
    EXPECT_EQ(rig.record.ReadStructureInt(1, 8), 0) << "failed register-0 read";

    // Only the medium's eight pages, and only inside a page.
    rig.controller.mailboxCommands.clear();
    std::array<uint8_t, 2> beyond{7, 7};
    // Page 12 is past the eight pages, and two bytes from offset 255 would run over the end of
    // page 0.
    EXPECT_FALSE(rig.record.ReadStructure(beyond, 190, 12));
    EXPECT_FALSE(rig.record.ReadStructure(beyond, 255, 0));
    EXPECT_EQ(beyond, (std::array<uint8_t, 2>{}));
    // Both reads are turned down before anything is sent to the head.
    EXPECT_TRUE(rig.controller.mailboxCommands.empty());
}

TEST(HeadDataDirectReaders, Device81WritesTheTwoByteAddressThenReads) {
    OrvelTest::ScopedTimeScale fast(1000.0);
    Rig rig(Camera(Transport::Pci, EepromMedium::Device81Wide, -1, 30));
    ASSERT_EQ(rig.record.GetEEPROMDevice(), 81);
    EXPECT_EQ(rig.record.GetFormatHeight(), 256);
    // A single pair, so the version is not read first as it is over USB.
    EXPECT_EQ(rig.controller.mailboxCommands, (std::vector<uint32_t>{29, 30}));
    const auto transfers = rig.head.Bus().Log().Transfers();
    // front() on an empty vector is undefined, so the test has to stop here if nothing was logged.
    ASSERT_FALSE(transfers.empty());
    // High byte first: page 1, offset 12, which is address 256 + 12 = 268. The 8 bytes that
    // precede the structure over USB are not added here.
    EXPECT_EQ(transfers.front().bytes, (std::vector<uint8_t>{1, 12}));
}

}  // namespace
