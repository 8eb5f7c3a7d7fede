// The far side of the USB camera protocol: the simulated controller's download rules, the
// programs it recognises, its place on the bus, its faults, and the cameras a simulation
// description attaches. Requests go straight to the simulated bus here.
#include "sim/usb/SimulatedUsbCamera.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "UsbCameraSimulation.h"
#include "device/DeviceUSBLoaderImage.h"
#include "device/DeviceUSBRequests.h"
#include "device/UsbIds.h"
#include "sim/system/SimulatedSystem.h"
#include "util/ByteOrder.h"

using OrvelSim::UsbControllerProgram;
using OrvelSim::UsbControlSetup;

namespace {

// Requests run from Out and HoldCpu through Control, which finds the camera on the bus and passes
// on the bus's result: a byte count, or a negative errno such as -EPIPE for a refused request. The
// tests then compare that result with the state the simulated camera shows, its program, memory
// and bus identity. Order matters throughout: the processor is held before RAM is written, and
// releasing it makes the controller judge what was loaded.
constexpr uint8_t kVendorOut = 0x40;
constexpr uint8_t kVendorIn = 0xC0;

// Fixture that turns vendor requests into single calls, so a test reads as a list of requests and
// expected byte counts.
class SimulatedUsbCameraTest : public OrvelTest::UsbCameraTest {
protected:
    // One control transfer to the camera as the bus has it now.
    int Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                std::vector<uint8_t>& data) {
        // The camera is looked up again for each transfer because a replug gives it a new bus id;
        // an id kept from before would address a device that has gone.
        const auto description = Bus().Describe(Camera().Device());
        if (!description) {
            return -ENODEV;
        }
        // The vector's size becomes the length field in both directions, so a caller that reads
        // must size its vector to the answer it expects, for example 1 byte for the loader query.
        const UsbControlSetup setup{requestType, request, value, index,
                                    static_cast<uint16_t>(data.size())};
        // An empty vector goes out as a null pointer with length 0, which the FX3 jump request
        // below depends on.
        return Bus().Control(description->id, setup, data.empty() ? nullptr : data.data(), 1000);
    }

    // Takes the data by value so that a braced list can be passed, while Control still gets the
    // modifiable vector it needs.
    int Out(uint8_t request, uint16_t value, uint16_t index, std::vector<uint8_t> data = {}) {
        return Control(kVendorOut, request, value, index, data);
    }

    // Writes a single byte to the processor control address, 1 to hold and 0 to release, so
    // success is a return value of 1 in both cases.
    int HoldCpu(bool hold) {
        return Out(OrvelUsb::Request::kFirmwareLoad, OrvelUsb::kFx2CpuControlAddress, 0,
                   {static_cast<uint8_t>(hold ? 1 : 0)});
    }

    // Gives 0 for a camera that is off the bus, so a missing camera fails a comparison with a real
    // vendor id instead of stopping the test.
    uint16_t VendorIdOnTheBus() {
        const auto description = Bus().Describe(Camera().Device());
        return description ? description->vendorId : 0;
    }
};

TEST_F(SimulatedUsbCameraTest, Fx2TakesRamWritesOnlyWhileItsProcessorIsHeld) {
    AttachCamera();
    const uint8_t load = OrvelUsb::Request::kFirmwareLoad;
    EXPECT_EQ(Out(load, 0x0100, 0, {1, 2}), -EPIPE) << "the processor runs";
    EXPECT_EQ(HoldCpu(true), 1);
    EXPECT_EQ(Out(load, 0x0100, 0, {1, 2}), 2);
    // The processor is still held here, so the refusal comes from the address: 0x0100 was accepted
    // one line earlier and 0x2001 is not.
    EXPECT_EQ(Out(load, 0x2001, 0, {1}), -EPIPE) << "external memory needs the loader";
    EXPECT_EQ(Out(OrvelUsb::Request::kLoaderWriteExternal, 0x8000, 0, {1}), -EPIPE);
    std::vector<uint8_t> answer(1);
    // The query doubles as a test for the loader: it stalls while no loader program runs and
    // answers 1 byte once one does, as the next test shows.
    EXPECT_EQ(Control(kVendorIn, OrvelUsb::Request::kLoaderQuery, 0, 0, answer), -EPIPE);
    EXPECT_EQ(Out(OrvelUsb::Request::kRwI2C, 0, 0x70, {1, 2}), -EPIPE) << "no camera firmware";
}

TEST_F(SimulatedUsbCameraTest, LoaderProgramServesExternalWritesAndTheQuery) {
    AttachCamera();
    HoldCpu(true);
    // Each record goes to its own address, and only the first record.length bytes of its data are
    // sent. ASSERT ends the test at the first refused record, since later checks mean nothing with
    // a partial loader.
    for (const TLoaderRecord& record : Fx2LoaderImage()) {
        ASSERT_EQ(Out(OrvelUsb::Request::kFirmwareLoad, record.address, 0,
                      {record.data.begin(), record.data.begin() + record.length}),
                  record.length);
    }
    // The release comes after the last record because this is the moment the controller recognises
    // the program in its RAM.
    EXPECT_EQ(HoldCpu(false), 1);
    EXPECT_EQ(Camera().Program(), UsbControllerProgram::Fx2Loader);
    std::vector<uint8_t> answer(1);
    EXPECT_EQ(Control(kVendorIn, OrvelUsb::Request::kLoaderQuery, 0, 0, answer), 1);
    EXPECT_EQ(answer[0], 1);
    EXPECT_EQ(Out(OrvelUsb::Request::kLoaderWriteExternal, 0x8000, 0, {7, 8}), 2);
    // The newest entry of the controller's memory must be the external write just made, which
    // shows that it was stored and not merely acknowledged.
    EXPECT_EQ(Camera().ControllerMemory().back().address, 0x8000u);
    EXPECT_EQ(VendorIdOnTheBus(), OrvelUsb::kCypressVendorId) << "the loader does not enumerate";
}

// A firmware whose external part did not arrive (no loader was used) does not start.
TEST_F(SimulatedUsbCameraTest, FirmwareWithoutItsExternalPartDoesNotStart) {
    AttachCamera();
    std::vector<uint8_t> identity(OrvelSim::UsbFirmwareIdentity::kTag.begin(),
                                  OrvelSim::UsbFirmwareIdentity::kTag.end());
    // Growing the vector fills the new bytes with zeros, so the offsets not set below, such as 22
    // and 32 to 35, are zero.
    identity.resize(OrvelSim::UsbFirmwareIdentity::kSize);
    OrvelUtility::StoreLittleEndian16(&identity[16], OrvelUsb::kCameraVendorId);
    OrvelUtility::StoreLittleEndian16(&identity[18], 0x0050);
    OrvelUtility::StoreLittleEndian16(&identity[20], 0x0200);
    // These two fields announce 16 bytes of firmware at 0x8000, an address that only the loader
    // can write. The test never sends them, so the release finds the firmware incomplete.
    OrvelUtility::StoreLittleEndian32(&identity[24], 0x8000);
    OrvelUtility::StoreLittleEndian32(&identity[28], 16);
    HoldCpu(true);
    // The block itself arrives whole, all 36 bytes, so the crash that follows can only come from
    // the absent external part.
    ASSERT_EQ(Out(OrvelUsb::Request::kFirmwareLoad, 0x1000, 0, identity), 36);
    HoldCpu(false);
    EXPECT_EQ(Camera().Program(), UsbControllerProgram::Crashed);
    EXPECT_EQ(VendorIdOnTheBus(), OrvelUsb::kCypressVendorId);
}

// Value carries the low half and index the high half of a 32-bit address, so the four bytes land
// at 0x40000000. A later request with no data means a jump to its address, here 0x40001000, where
// nothing was loaded.
TEST_F(SimulatedUsbCameraTest, Fx3ThatJumpsIntoNothingStaysAwayUntilItLosesPower) {
    AttachCamera(OrvelTest::UsbEmccdCamera(22));
    EXPECT_EQ(Out(OrvelUsb::Request::kFirmwareLoad, 0x0000, 0x4000, {1, 2, 3, 4}), 4);
    EXPECT_EQ(Out(OrvelUsb::Request::kFirmwareLoad, 0x0000, 0x4000, std::vector<uint8_t>(4097, 0)),
              -EPIPE)
        << "boot loader chunks are at most 4096 bytes";
    EXPECT_EQ(Out(OrvelUsb::Request::kFirmwareLoad, 0x1000, 0x4000), 0);
    EXPECT_EQ(Camera().Program(), UsbControllerProgram::Crashed);
    EXPECT_FALSE(Camera().IsPluggedIn());
    // A plain replug keeps the controller's state, so the crashed program keeps the camera off the
    // bus. Passing true also cuts the power, which brings the boot loader back.
    Camera().Replug();
    EXPECT_FALSE(Bus().Describe(Camera().Device())) << "still away";
    Camera().Replug(true);
    const auto description = Bus().Describe(Camera().Device());
    ASSERT_TRUE(description);
    EXPECT_EQ(description->productId, 0x00F3);
    EXPECT_EQ(Camera().Program(), UsbControllerProgram::BootLoader);
}

TEST_F(SimulatedUsbCameraTest, UnplugAndReplugKeepTheFirmwareAndThePort) {
    AttachProgrammedCamera();
    const auto before = Bus().Describe(Camera().Device());
    ASSERT_TRUE(before);
    Camera().Unplug();
    EXPECT_TRUE(Bus().Devices().empty());
    std::vector<uint8_t> status(4);
    // Control itself returns this -ENODEV, because the lookup finds no device and no request
    // reaches the bus.
    EXPECT_EQ(Control(kVendorIn, OrvelUsb::Request::kGetRegs, 0, 0, status), -ENODEV);
    Camera().Replug();
    const auto after = Bus().Describe(Camera().Device());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->vendorId, OrvelUsb::kCameraVendorId);
    EXPECT_EQ(after->productId, 12);
    // The port path survives a replug and the bus id does not, so only the path can tell that this
    // is the same camera.
    EXPECT_EQ(after->portPath, before->portPath);
    EXPECT_NE(after->id, before->id);
}

TEST_F(SimulatedUsbCameraTest, UsbFaultsHitEveryVendorRequest) {
    AttachCamera();
    Head().Faults().usbTimeout = true;
    EXPECT_EQ(HoldCpu(true), -ETIMEDOUT);
    // Each fault is cleared before the next is set, so every error code has one possible cause.
    // The last request succeeds, which shows that the faults leave no damage behind.
    Head().Faults().usbTimeout = false;
    Head().Faults().usbStall = true;
    EXPECT_EQ(HoldCpu(true), -EPIPE);
    Head().Faults().usbStall = false;
    EXPECT_EQ(HoldCpu(true), 1);
}

// The structure EEPROM answers by byte address and takes writes only while protection is open.
TEST_F(SimulatedUsbCameraTest, StructureEepromTakesWritesOnlyWhenOpened) {
    AttachProgrammedCamera();
    std::vector<uint8_t> status(4);
    // The transfer reports 2 bytes even though the EEPROM is protected. The refusal shows only in
    // the acknowledge bit of the status, so the registers must be read straight after each write.
    EXPECT_EQ(Out(OrvelUsb::Request::kRwEeprom, 0x0210, 81, {0xAB, 0xCD}), 2);
    Control(kVendorIn, OrvelUsb::Request::kGetRegs, 0, 0, status);
    EXPECT_EQ(status[0] & OrvelUsb::kGetRegsAcknowledged, 0) << "protected";

    const auto& text = OrvelUsb::kProtectedAccessUnlockText;
    EXPECT_EQ(Out(OrvelUsb::Request::kEepWrOn, 0, 0, {text.begin(), text.end()}), 16);
    EXPECT_EQ(Out(OrvelUsb::Request::kRwEeprom, 0x0210, 81, {0xAB, 0xCD}), 2);
    Control(kVendorIn, OrvelUsb::Request::kGetRegs, 0, 0, status);
    EXPECT_NE(status[0] & OrvelUsb::kGetRegsAcknowledged, 0);
    std::vector<uint8_t> read(2);
    EXPECT_EQ(Control(kVendorIn, OrvelUsb::Request::kRwEeprom, 0x0210, 81, read), 2);
    EXPECT_EQ(read, (std::vector<uint8_t>{0xAB, 0xCD}));
    // The text has the correct length of 16 bytes, so its content is what gets refused.
    EXPECT_EQ(Out(OrvelUsb::Request::kEepWrOff, 0, 0, std::vector<uint8_t>(16, 'x')), -EPIPE)
        << "the wrong text is refused";
}

TEST_F(SimulatedUsbCameraTest, SystemPlugsInItsUsbCamerasAtTheirPortsWithoutFirmware) {
    OrvelSim::SimulationDescription description =
        OrvelSim::SimulationDescriptionReader::ReadFile(OrvelTest::ShippedSystem("default.ini"));
    // The USB camera is appended to the shipped description, so it becomes camera 1 of the system
    // but the first entry in UsbCameras.
    OrvelSim::CameraDescription usb = OrvelTest::UsbEmccdCamera();
    usb.usbPort = 3;
    usb.usbIdsBeforeFirmware = false;  // a blank boot EEPROM: the controller's own ids
    description.cameras.push_back(usb);
    OrvelSim::SimulatedSystem system(description);
    system.AttachUsbCameras(SharedBus());
    ASSERT_EQ(system.UsbCameras().size(), 1u) << "the PCI camera stays off the bus";
    const std::vector<OrvelSim::UsbDeviceDescription> devices = Bus().Devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].vendorId, OrvelUsb::kCypressVendorId);
    EXPECT_EQ(devices[0].productId, OrvelUsb::kUnprogrammedFx2ProductId);
    EXPECT_EQ(devices[0].portPath.back(), 3);
    // Compares addresses, not values: the camera on the bus and the system must share one head
    // object, so that a change made through either is seen by both.
    EXPECT_EQ(&system.UsbCameras()[0]->Head(), &system.Camera(1));

    system.AttachUsbCameras(SharedBus());
    EXPECT_EQ(Bus().Devices().size(), 1u) << "a second call replaces the cameras";
}

}  // namespace
