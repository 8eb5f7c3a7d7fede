// The libusb-0.1 binding: where it finds the library, its fixed answers without one, and its calls
// into the (fake) library.
#include "device/LibUsbIF.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "UsbSimulation.h"
#include "sim/usb/UsbDeviceProfile.h"

using OrvelSim::FakeLibraryMonitor;
using OrvelSim::UsbDeviceProfile;
using OrvelTest::SimLibsDirectory;

namespace {

// Exercises TLibUsbIF, first without a library and then against a fake libusb-0.1 backed by the
// simulated bus. The calls follow the order that API needs: find the busses, find the devices,
// then walk the list or open a device from it. That list is shared by the whole process, so the
// tests that walk it hold TLibUsbIF::ListLock for as long as they use its pointers.
class LibUsbBinding : public OrvelTest::UsbBusTest {};

std::string EmptyDirectory() {
    // The process id in the name keeps test programs running at the same time apart, and creating
    // a directory that already exists is not an error.
    const auto directory =
        std::filesystem::temp_directory_path() / ("orvel_nolib_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    return directory.string();
}

TEST_F(LibUsbBinding, LoadsTheLibraryFromTheDirectoryWithOrWithoutTrailingSeparator) {
    for (const std::string& directory : {SimLibsDirectory(), SimLibsDirectory() + "/"}) {
        TLibUsbIF binding(directory.c_str(), true);
        EXPECT_TRUE(binding.IsLoaded()) << directory;
    }
}

TEST_F(LibUsbBinding, DirectoryOnlyWithoutTheLibraryStaysUnloadedAndAnswersFixedValues) {
    const std::string empty = EmptyDirectory();
    // With the second argument true, an empty directory leaves the binding unloaded, whatever
    // libusb the machine itself may have.
    TLibUsbIF binding(empty.c_str(), true);
    ASSERT_FALSE(binding.IsLoaded());
    binding.usb_init();
    EXPECT_EQ(binding.usb_find_busses(), 1);
    EXPECT_EQ(binding.usb_find_devices(), 1);
    EXPECT_EQ(binding.usb_get_busses(), nullptr);
    EXPECT_EQ(binding.usb_open(nullptr), nullptr);
    EXPECT_EQ(binding.usb_close(nullptr), 1);
    EXPECT_EQ(binding.usb_device(nullptr), nullptr);
    // libusb-0.1 reports failed transfers as negative numbers, so the fixed 1 does not look like a
    // failure and could pass for one byte moved. IsLoaded is what tells a caller that there is no
    // library.
    EXPECT_EQ(binding.usb_control_msg(nullptr, 0, 0, 0, 0, nullptr, 0, 0), 1);
    EXPECT_EQ(binding.usb_bulk_read(nullptr, 0x82, nullptr, 0, 0), 1);
    EXPECT_EQ(binding.usb_get_version(), nullptr);
    EXPECT_EQ(FakeLibraryMonitor::CallCount("usb_init"), 0u);
}

TEST_F(LibUsbBinding, ListsTheDevicesOfTheSimulatedBusInTheRecordsOfUsbH) {
    Bus().Attach(UsbDeviceProfile::Camera(12), 1);
    Bus().Attach(UsbDeviceProfile::TriggerBoard(), 2);
    TLibUsbIF binding(SimLibsDirectory().c_str(), true);
    ASSERT_TRUE(binding.IsLoaded());
    binding.usb_init();
    // The lock is static, so it covers every binding in the process. It is held to the end of the
    // test because the bus and device pointers below lead into the shared list.
    std::lock_guard lock(TLibUsbIF::ListLock());
    binding.usb_find_busses();
    binding.usb_find_devices();
    struct usb_bus* const first = binding.usb_get_busses();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_STREQ(first->dirname, "001");
    EXPECT_EQ(first->next->location, 2u);
    const struct usb_device* const camera = first->devices;
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->descriptor.idProduct, 12);
    EXPECT_EQ(camera->devnum, 1);
    ASSERT_NE(camera->config, nullptr);
    ASSERT_EQ(camera->config->interface->altsetting->bNumEndpoints, 4);
    // In 0x82 the top bit marks the IN direction and the low bits give endpoint 2.
    EXPECT_EQ(camera->config->interface->altsetting->endpoint[1].bEndpointAddress, 0x82);
    EXPECT_EQ(first->next->devices->descriptor.idVendor, 0x11FF);
}

TEST_F(LibUsbBinding, PassesCallsAndResultsThroughUnchanged) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    // Three bytes are queued for a buffer of eight, so the read must report the 3 that arrived and
    // not the size asked for.
    camera->QueueIn(0x82, {1, 2, 3});
    TLibUsbIF binding(SimLibsDirectory().c_str(), true);
    std::lock_guard lock(TLibUsbIF::ListLock());
    binding.usb_find_busses();
    binding.usb_find_devices();
    usb_dev_handle* const handle = binding.usb_open(binding.usb_get_busses()->devices);
    ASSERT_NE(handle, nullptr);
    char data[8] = {};
    EXPECT_EQ(binding.usb_bulk_read(handle, 0x82, data, sizeof data, 100), 3);
    EXPECT_EQ(data[2], 3);
    // The library's negative errno has to reach the caller as it is, not replaced by the fixed 1
    // of an unloaded binding.
    camera->FailNextTransfers(0x82, ETIMEDOUT);
    EXPECT_EQ(binding.usb_bulk_read(handle, 0x82, data, sizeof data, 100), -ETIMEDOUT);
    EXPECT_EQ(binding.usb_close(handle), 0);
}

// The Linux library has no usb_get_version; the binding then stands for libusb 0.1.12.
TEST_F(LibUsbBinding, LinuxLibraryWithoutVersionFunctionReportsItsOwnVersion) {
    TLibUsbIF binding(SimLibsDirectory().c_str(), true);
    const TLibUsbVersion* const version = binding.usb_get_version();
    // Null is the answer of an unloaded binding, so a loaded one must hand out a record even
    // though the library cannot supply it.
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->driver.major, 0);
    EXPECT_EQ(version->driver.minor, 1);
    EXPECT_EQ(version->driver.micro, 12);
}

}  // namespace
