// The libusb-1.0 binding: initialising and ending the library, its fixed answers without the
// library, for missing entry points and for throwing calls.
#include "device/LibUsb10IF.h"

#include <gtest/gtest.h>

#include <string>

#include "UsbSimulation.h"
#include "sim/usb/UsbDeviceProfile.h"

using OrvelSim::FakeLibraryMonitor;
using OrvelSim::UsbDeviceProfile;
using OrvelTest::SimLibsDirectory;
using OrvelTest::SimLibsVariant;

namespace {

// Exercises TLibUsb10IF against a fake libusb-1.0, chosen by the directory handed to the
// constructor: complete, absent, or lacking some entry points. FakeLibraryMonitor counts the calls
// that reach the library and can make an entry point throw, while the simulated bus supplies the
// devices. Whatever goes wrong, the binding is expected to answer a fixed value instead of
// crashing or throwing.
class LibUsb10Binding : public OrvelTest::UsbBusTest {};

TEST_F(LibUsb10Binding, InitialisesTheLibraryOnceAndEndsItAtDestruction) {
    {
        // The inner scope ends the binding's life, so its destructor has run before the last count
        // is taken.
        TLibUsb10IF binding(SimLibsDirectory().c_str(), true);
        ASSERT_TRUE(binding.IsLoaded());
        EXPECT_TRUE(binding.LoadError().empty());
        EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_init"), 1u);
        EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_exit"), 0u);
    }
    EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_exit"), 1u);
}

TEST_F(LibUsb10Binding, WithoutTheLibraryAnswersFixedValues) {
    TLibUsb10IF binding(SimLibsVariant("cyuser-only").c_str(), true);
    ASSERT_FALSE(binding.IsLoaded());
    EXPECT_NE(binding.LoadError().find("Error Opening OrvelUtility::TOrvelDynamicLoader for "),
              std::string::npos);
    // The made-up handle is only compared, never used. Starting from null could not show that a
    // failed open leaves the caller's variable alone.
    libusb_device_handle* handle = reinterpret_cast<libusb_device_handle*>(0x1);
    EXPECT_EQ(binding.libusb_open(nullptr, &handle), -99);
    EXPECT_EQ(handle, reinterpret_cast<libusb_device_handle*>(0x1));
    // The port number is an unsigned byte, and -99 squeezed into one is 256 - 99 = 157.
    EXPECT_EQ(binding.libusb_get_port_number(nullptr), 157);
    EXPECT_EQ(binding.libusb_get_device(nullptr), nullptr);
    EXPECT_EQ(binding.libusb_get_version(), nullptr);
    libusb_device** list = nullptr;
    EXPECT_EQ(binding.libusb_get_device_list(nullptr, &list), -99);
    binding.libusb_close(nullptr);
}

TEST_F(LibUsb10Binding, ThrowingEntryPointsAnswerTheirFixedValues) {
    Bus().Attach(UsbDeviceProfile::Camera(12));
    TLibUsb10IF binding(SimLibsDirectory().c_str(), true);
    ASSERT_TRUE(binding.IsLoaded());
    // The entry points start throwing only after the binding has loaded, so loading itself is not
    // disturbed. With a camera attached, a list call that got through would count one device
    // instead of answering -99.
    for (const char* name : {"libusb_get_version", "libusb_get_device", "libusb_get_port_number",
                             "libusb_get_device_list", "libusb_close"}) {
        FakeLibraryMonitor::SetThrowing(name, true);
    }
    EXPECT_EQ(binding.libusb_get_version(), nullptr);
    EXPECT_EQ(binding.libusb_get_device(nullptr), nullptr);
    EXPECT_EQ(binding.libusb_get_port_number(nullptr), 157);
    libusb_device** list = nullptr;
    EXPECT_EQ(binding.libusb_get_device_list(nullptr, &list), -99);
    EXPECT_EQ(list, nullptr);
    binding.libusb_close(nullptr);
}

TEST_F(LibUsb10Binding, MissingEntryPointsAnswerWithoutCalling) {
    TLibUsb10IF binding(SimLibsVariant("libusb10-partial").c_str(), true);
    // Being loaded does not promise that each entry point exists, so the binding has to check them
    // one by one.
    ASSERT_TRUE(binding.IsLoaded());
    EXPECT_EQ(binding.libusb_get_version(), nullptr);
    EXPECT_EQ(binding.libusb_control_transfer(nullptr, 0x40, 0xB0, 0, 0, nullptr, 0, 100), -99);
    EXPECT_EQ(FakeLibraryMonitor::CallCount("libusb_control_transfer"), 0u);
}

TEST_F(LibUsb10Binding, LibraryResultsPassThroughUnchanged) {
    const auto camera = Bus().Attach(UsbDeviceProfile::Camera(12));
    TLibUsb10IF binding(SimLibsDirectory().c_str(), true);
    libusb_device** list = nullptr;
    ASSERT_EQ(binding.libusb_get_device_list(nullptr, &list), 1);
    libusb_device_handle* handle = nullptr;
    ASSERT_EQ(binding.libusb_open(list[0], &handle), 0);
    // The list may be freed once the device is open, since an open handle holds its own reference
    // to the device; list[0] must not be used afterwards.
    binding.libusb_free_device_list(list, 1);
    camera->FailNextTransfers(0x82, EIO);
    unsigned char data[4];
    int moved = -1;
    EXPECT_EQ(binding.libusb_bulk_transfer(handle, 0x82, data, 4, &moved, 10), LIBUSB_ERROR_IO);
    camera->Stall(0x01);
    EXPECT_EQ(binding.libusb_bulk_transfer(handle, 0x01, data, 4, &moved, 10), LIBUSB_ERROR_PIPE);
    binding.libusb_close(handle);
}

}  // namespace
