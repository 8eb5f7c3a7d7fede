// The fake USB libraries without a bus of the test's own: a program run under ORVEL_SIMULATION
// (the calibration utility, an SDK user's program) finds the USB cameras the description attaches,
// plugged in once per process with the description's options, and a program that installs its own
// bus sees only that. Each case runs in a fresh process, since the description is taken once per
// process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "UsbSimulation.h"
#include "device/LibUsb10IF.h"
#include "device/LibUsbIF.h"
#include "device/UsbIds.h"
#include "sim/usb/UsbDeviceProfile.h"
#include "support/TempDirectory.h"

namespace {

// A device as libusb-1.0 lists it.
struct TListedDevice {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    uint8_t port = 0;
    uint16_t packetSize = 0;  // of the first endpoint; 0 without pipes

    bool operator==(const TListedDevice&) const = default;
};

std::vector<TListedDevice> ListedByLibUsb10() {
    TLibUsb10IF library(OrvelTest::SimLibsDirectory().c_str(), true);
    std::vector<TListedDevice> listed;
    libusb_device** list = nullptr;
    const ssize_t count = library.libusb_get_device_list(nullptr, &list);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor descriptor{};
        library.libusb_get_device_descriptor(list[i], &descriptor);
        TListedDevice device{descriptor.idVendor, descriptor.idProduct, descriptor.bcdDevice,
                             library.libusb_get_port_number(list[i]), 0};
        libusb_config_descriptor* configuration = nullptr;
        if (library.libusb_get_active_config_descriptor(list[i], &configuration) == 0) {
            const libusb_interface_descriptor& setting = configuration->interface->altsetting[0];
            if (setting.bNumEndpoints > 0) {
                device.packetSize = setting.endpoint[0].wMaxPacketSize;
            }
            library.libusb_free_config_descriptor(configuration);
        }
        listed.push_back(device);
    }
    if (count >= 0) {
        library.libusb_free_device_list(list, 1);
    }
    return listed;
}

// Vendor, product and release as libusb-0.1 lists them, compared with libusb-1.0's list.
bool LibUsb01ListsTheSame(const std::vector<TListedDevice>& expected) {
    TLibUsbIF library(OrvelTest::SimLibsDirectory().c_str(), true);
    library.usb_init();
    const std::lock_guard lock(TLibUsbIF::ListLock());
    library.usb_find_busses();
    library.usb_find_devices();
    std::size_t next = 0;
    for (usb_bus* bus = library.usb_get_busses(); bus != nullptr; bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (next == expected.size() || device->descriptor.idVendor != expected[next].vendorId ||
                device->descriptor.idProduct != expected[next].productId ||
                device->descriptor.bcdDevice != expected[next].release) {
                return false;
            }
            ++next;
        }
    }
    return next == expected.size();
}

struct DescribedUsbCase {
    const char* name;
    const char* description;  // nullptr: ORVEL_SIMULATION unset
    bool ownBus;              // the program installs a bus with a camera of its own first
    std::vector<TListedDevice> expected;
};

void PrintTo(const DescribedUsbCase& c, std::ostream* out) {
    *out << c.name;
}

// Two USB cameras with their options and a PCI camera.
constexpr const char* kMixedMachine =
    "[Camera1]\nTransport=usb\nUsbPort=3\nProductId=12\nUsbIdsBeforeFirmware=1\n"
    "[Camera2]\nTransport=usb\nUsbPort=5\nProductId=13\nUsbFirmwareLoaded=1\n"
    "UsbMaxPacketSize=64\n"
    "[Camera3]\nTransport=pci\nCardIndex=0\n";

[[noreturn]] void ListAndCompare(const DescribedUsbCase& c, const std::string& file) {
    if (c.description != nullptr) {
        ::setenv("ORVEL_SIMULATION", file.c_str(), 1);
    }
    std::shared_ptr<OrvelSim::SimulatedUsbBus> bus;
    if (c.ownBus) {
        bus = std::make_shared<OrvelSim::SimulatedUsbBus>();
        bus->Attach(OrvelSim::UsbDeviceProfile::Camera(4), 1, 2);
        OrvelSim::UsbBusPort::Install(bus);
    }
    const std::vector<TListedDevice> first = ListedByLibUsb10();
    if (first != c.expected) {
        std::_Exit(1);
    }
    if (!LibUsb01ListsTheSame(c.expected)) {
        std::_Exit(2);
    }
    std::_Exit(ListedByLibUsb10() == c.expected ? 0 : 3);
}

class DescribedUsbCameras : public ::testing::TestWithParam<DescribedUsbCase> {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_P(DescribedUsbCameras, AreOnTheBusOnceWithTheirOptionsUnlessTheProgramHasItsOwn) {
    const DescribedUsbCase& c = GetParam();
    OrvelTest::TempDirectory directory;
    const std::string file = (directory / "system.ini").string();
    std::ofstream(file) << (c.description != nullptr ? c.description : "");
    EXPECT_EXIT(ListAndCompare(c, file), ::testing::ExitedWithCode(0), "");
}

constexpr uint16_t kCamera = OrvelUsb::kCameraVendorId;

INSTANTIATE_TEST_SUITE_P(
    Cases, DescribedUsbCameras,
    ::testing::Values(
        DescribedUsbCase{"IdsBeforeFirmwareAndAProgrammedCameraOnTheirPorts",
                         kMixedMachine,
                         false,
                         {{kCamera, 12, 0x0001, 3, 0}, {kCamera, 13, 0x0050, 5, 64}}},
        DescribedUsbCase{
            "AnUnprogrammedControllerOnTheNextFreePort",
            "[Camera1]\nTransport=usb\nProductId=12\n",
            false,
            {{OrvelUsb::kCypressVendorId, OrvelUsb::kUnprogrammedFx2ProductId, 0x0001, 1, 0}}},
        DescribedUsbCase{
            "TheProgramsOwnBusAlone", kMixedMachine, true, {{kCamera, 4, 0x0040, 2, 512}}},
        DescribedUsbCase{
            "NoUsbCamerasDescribed", "[Camera1]\nTransport=pci\nCardIndex=0\n", false, {}},
        DescribedUsbCase{"NoDescription", nullptr, false, {}},
        DescribedUsbCase{"AHeadKeepingAFolderIsNoCamera",
                         "[Camera1]\nTransport=usb\nProductId=1\nAdditionalDataEeproms=6\n"
                         "StoredFiles=n:.\n",
                         false,
                         {}}),
    [](const ::testing::TestParamInfo<DescribedUsbCase>& info) { return info.param.name; });

}  // namespace
