// The USB device facade: which back end it chooses from the libraries present and the devices
// they see, and what it answers itself.
#include "device/CypressCombo.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "UsbSimulation.h"
#include "sim/usb/UsbDeviceProfile.h"
#include "support/ResultCodes.h"

using OrvelSim::FakeLibraryMonitor;
using OrvelSim::UsbDeviceProfile;
using OrvelTest::SimLibsDirectory;
using OrvelTest::SimLibsVariant;
using OrvelUsb::TUsbLibraryLocation;

namespace {

// Each back end answers a version text of its own, so these three distinct strings let a test tell
// which one the facade chose without looking inside it.
constexpr const char* kLibUsb01Version = "0.1.12.0";
constexpr const char* kLibUsb10Version = "1.0.26.0";
constexpr const char* kCyUserVersion = "1.6.1536.0";

TUsbLibraryLocation Location(const std::string& directory) {
    return TUsbLibraryLocation{TPathString(directory.c_str()), true};
}

// The result code is dropped and the buffer starts zeroed, so a call that writes nothing comes
// back as an empty string and matches none of the expected versions.
std::string DriverVersion(CypressCombo& facade) {
    char text[16] = {};
    facade.GetDriverVersion(text);
    return text;
}

class UsbFacade : public OrvelTest::UsbBusTest {
protected:
    // The process id in the name keeps test processes running side by side apart, and
    // create_directories accepts a directory that is already there, so repeated calls are fine.
    std::string EmptyDirectory() {
        const auto directory =
            std::filesystem::temp_directory_path() / ("orvel_nousb_" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        return directory.string();
    }
};

TEST_F(UsbFacade, LibUsb01WinsWhenItSeesACamera) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressCombo facade(Location(SimLibsDirectory()), Location(SimLibsDirectory()));
    EXPECT_EQ(DriverVersion(facade), kLibUsb01Version);
    EXPECT_TRUE(facade.IsLoaded());
    // A count of 0 shows the Cypress library was not even initialised, rather than tried first and
    // then passed over.
    EXPECT_EQ(FakeLibraryMonitor::CallCount("cyUserInitialise"), 0u);
}

TEST_F(UsbFacade, CypressLibraryServesWhenLibUsb01SeesNoCamera) {
    // The bus is not empty here: a trigger board is attached, but it does not count as a camera,
    // so libusb-0.1 loses although its library is present.
    Bus().Attach(UsbDeviceProfile::TriggerBoard());
    CypressCombo facade(Location(SimLibsDirectory()), Location(SimLibsDirectory()));
    EXPECT_EQ(DriverVersion(facade), kCyUserVersion);
    EXPECT_TRUE(facade.IsLoaded());
}

TEST_F(UsbFacade, LibUsb01StaysWhenNeitherSeesACamera) {
    const std::string libUsbOnly = SimLibsVariant("libusb01-only");
    CypressCombo facade(Location(libUsbOnly), Location(libUsbOnly));
    EXPECT_EQ(DriverVersion(facade), kLibUsb01Version);
    EXPECT_TRUE(facade.IsLoaded()) << "the libusb-0.1 back end reports its library loaded";
    // Starts at 9 so that the 0 expected below must have been written by the call.
    uint32_t count = 9;
    EXPECT_EQ(facade.GetNumberUSBdevices(count), kSuccess);
    EXPECT_EQ(count, 0u);
}

TEST_F(UsbFacade, LibUsb10StandsInWhenLibUsb01IsMissing) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    const std::string libUsb10Only = SimLibsVariant("libusb10-only");
    CypressCombo facade(Location(libUsb10Only), Location(libUsb10Only));
    EXPECT_EQ(DriverVersion(facade), kLibUsb10Version);
    EXPECT_TRUE(facade.IsLoaded());
    int32_t handle = 0;
    EXPECT_EQ(facade.OpenUSBDevice(0, handle), kSuccess);
}

TEST_F(UsbFacade, WithoutAnyLibraryNothingIsLoaded) {
    const std::string empty = EmptyDirectory();
    CypressCombo facade(Location(empty), Location(empty));
    EXPECT_FALSE(facade.IsLoaded());
    int32_t handle = 0;
    EXPECT_EQ(facade.OpenUSBDevice(0, handle), 20003u);
    // The helper's buffer starts empty, so this text is written by the facade itself even with no
    // back end loaded.
    EXPECT_EQ(DriverVersion(facade), "0.0.0.0");
}

TEST_F(UsbFacade, CypressAnswersPortNumbersWithTheIndexAndTakesNoEndpoint) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12, 0x0044));
    const std::string cyUserOnly = SimLibsVariant("cyuser-only");
    CypressCombo facade(Location(cyUserOnly), Location(cyUserOnly));
    // Everything below holds for the Cypress back end only, so the test stops here if another one
    // was chosen.
    ASSERT_EQ(DriverVersion(facade), kCyUserVersion);
    EXPECT_EQ(facade.GetPortNumber(0), 0);
    // Only one device is attached, so 200 coming back shows the index is returned without being
    // checked against the devices present.
    EXPECT_EQ(facade.GetPortNumber(200), 200);

    int32_t handle = 0;
    ASSERT_EQ(facade.OpenUSBDevice(0, handle), kSuccess);
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    // Preset to a value that is neither 0 nor the expected answer, so 0x0200 below has to come
    // from the call.
    uint16_t usbVersion = 0x1234;
    ASSERT_EQ(facade.GetDeviceDetails(handle, vendorId, productId, release, usbVersion), kSuccess);
    EXPECT_EQ(release, 0x0044);
    EXPECT_EQ(usbVersion, 0x0200);

    // The data waits on 0x82 while the read names 0x86. The read succeeds and the log shows 0x82,
    // so the endpoint passed in does not decide the pipe. Clearing the log first makes its front
    // entry this read.
    camera->QueueIn(0x82, {1, 2});
    Bus().ClearTransferLog();
    uint8_t data[16];
    uint32_t transferred = 0;
    ASSERT_EQ(facade.BulkTransferIn(handle, data, sizeof data, &transferred, 0x86), kSuccess);
    EXPECT_EQ(Bus().TransferLog().front().endpoint, 0x82);

    // ClearHalt answers success for the stalled endpoint, yet no transfer is logged and the
    // endpoint stays halted, so a caller cannot take that success as proof of a cleared halt.
    camera->Stall(0x82);
    Bus().ClearTransferLog();
    EXPECT_EQ(facade.ClearHalt(handle, 0x82), kSuccess);
    EXPECT_TRUE(Bus().TransferLog().empty());
    EXPECT_TRUE(camera->IsHalted(0x82)) << "the facade cleared nothing";
}

TEST_F(UsbFacade, LibUsbBackEndReportsTheDevicesOwnUsbVersion) {
    UsbDeviceProfile usb3 = UsbDeviceProfile::Camera(22);
    // Differs from the 0x0200 seen through the Cypress back end, so a fixed answer would fail
    // here.
    usb3.bcdUsb = 0x0300;
    Bus().Attach(usb3);
    CypressCombo facade(Location(SimLibsDirectory()), Location(SimLibsDirectory()));
    int32_t handle = 0;
    ASSERT_EQ(facade.OpenUSBDevice(0, handle), kSuccess);
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    uint16_t usbVersion = 0;
    ASSERT_EQ(facade.GetDeviceDetails(handle, vendorId, productId, release, usbVersion), kSuccess);
    EXPECT_EQ(usbVersion, 0x0300);
    EXPECT_EQ(productId, 22);
}

// The process-wide facade looks for the libraries where ORVEL_SIM_LIBS points.
TEST_F(UsbFacade, ProcessWideFacadeUsesTheSimulatedLibraries) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    CypressCombo& facade = CypressCombo::GetInstance();
    // Both calls must give the same object, hence the comparison of addresses rather than of
    // contents.
    EXPECT_EQ(&facade, &CypressCombo::GetInstance());
    uint32_t count = 0;
    EXPECT_EQ(facade.GetNumberUSBdevices(count), kSuccess);
    EXPECT_EQ(count, 1u);
}

}  // namespace
