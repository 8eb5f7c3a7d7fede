// Where a description places its USB cameras (UsbBus, UsbHubPorts, UsbPort), as each fake USB
// library shows it: libusb-1.0 by bus number, port path and address, libusb-0.1 by its bus folder
// and the bus's own addresses, the driver library in its list. Two cameras whose port numbers or
// addresses coincide stay two devices, and a camera keeps its bus and path through a
// re-enumeration and a replug.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>
#include <usb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeUsbLibrary.h"
#include "device/CyUserEntryPoints.h"
#include "device/UsbSimulation.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/system/SimulatedSystem.h"
#include "support/SourceTree.h"

namespace {

// One USB device as a library lists it; libusb-0.1 gives no port path.
struct Listed {
    uint8_t bus = 0;
    std::vector<uint8_t> path;
    uint8_t address = 0;

    auto operator<=>(const Listed&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Listed& listed) {
    out << "bus " << int{listed.bus} << " path";
    for (const uint8_t port : listed.path) {
        out << ' ' << int{port};
    }
    return out << " address " << int{listed.address};
}

using FakeLibrary = OrvelTest::FakeUsbLibrary;

std::vector<Listed> Sorted(std::vector<Listed> listed) {
    std::ranges::sort(listed);
    return listed;
}

std::vector<Listed> ListedByLibUsb10() {
    const FakeLibrary library("libusb-1.0.dll");
    EXPECT_EQ(library.Entry<int (*)(libusb_context**)>("libusb_init")(nullptr), 0);
    libusb_device** list = nullptr;
    const ssize_t count = library.Entry<ssize_t (*)(libusb_context*, libusb_device***)>(
        "libusb_get_device_list")(nullptr, &list);
    const auto bus = library.Entry<uint8_t (*)(libusb_device*)>("libusb_get_bus_number");
    const auto address = library.Entry<uint8_t (*)(libusb_device*)>("libusb_get_device_address");
    const auto port = library.Entry<uint8_t (*)(libusb_device*)>("libusb_get_port_number");
    const auto ports =
        library.Entry<int (*)(libusb_device*, uint8_t*, int)>("libusb_get_port_numbers");
    std::vector<Listed> listed;
    for (ssize_t i = 0; i < count; ++i) {
        uint8_t path[7] = {};
        const int length = ports(list[i], path, 7);
        Listed device{bus(list[i]), {path, path + std::max(length, 0)}, address(list[i])};
        EXPECT_EQ(port(list[i]), device.path.empty() ? 0 : device.path.back()) << device;
        listed.push_back(device);
    }
    if (count >= 0) {
        library.Entry<void (*)(libusb_device**, int)>("libusb_free_device_list")(list, 1);
    }
    library.Entry<void (*)(libusb_context*)>("libusb_exit")(nullptr);
    return Sorted(listed);
}

// The devices of every bus libusb-0.1 lists, by the bus folder's number and the device file's
// (the address, as devnum says too).
std::vector<Listed> ListedByLibUsb01() {
    const FakeLibrary library("libusb0.dll");
    library.Entry<void (*)()>("usb_init")();
    library.Entry<int (*)()>("usb_find_busses")();
    library.Entry<int (*)()>("usb_find_devices")();
    std::vector<Listed> listed;
    for (usb_bus* bus = library.Entry<usb_bus* (*)()>("usb_get_busses")(); bus != nullptr;
         bus = bus->next) {
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            const auto number = static_cast<uint8_t>(std::atoi(bus->dirname));
            const auto address = static_cast<uint8_t>(std::atoi(device->filename));
            EXPECT_EQ(bus->location, number);
            EXPECT_EQ(device->devnum, address);
            listed.push_back({number, {}, address});
        }
    }
    return Sorted(listed);
}

// libusb-1.0's list without the port paths.
std::vector<Listed> WithoutPaths(std::vector<Listed> listed) {
    for (Listed& device : listed) {
        device.path.clear();
    }
    return Sorted(listed);
}

uint32_t DriverLibraryCount() {
    const FakeLibrary library("cyuser.dll");
    uint32_t count = 0;
    EXPECT_EQ(library.Entry<CyUserGetNumberUSBdevicesFunction>("cyUserGetNumberUSBdevices")(&count),
              20002u);
    return count;
}

constexpr const char* kUsbCamera = "Transport=usb\nProductId=12\nUsbIdsBeforeFirmware=1\n";

struct PlaceCase {
    const char* name;
    std::string description;
    std::vector<Listed> expected;  // by libusb-1.0, sorted; address 0: any of the bus's own
};

class UsbCameraPlaces : public OrvelTest::UsbBusTest,
                        public ::testing::WithParamInterface<PlaceCase> {};

// Each camera's libusb-1.0 entry is at its expected bus and path, under an address of its own on
// its bus, and (`firstAddresses`: as first plugged in) at its expected address, 0 matching any.
void ExpectPlaces(const std::vector<Listed>& listed, const std::vector<Listed>& expected,
                  bool firstAddresses) {
    ASSERT_EQ(listed.size(), expected.size());
    std::vector<std::pair<uint8_t, uint8_t>> busAddresses;
    for (size_t i = 0; i < listed.size(); ++i) {
        EXPECT_EQ(listed[i].bus, expected[i].bus) << listed[i];
        EXPECT_EQ(listed[i].path, expected[i].path) << listed[i];
        if (firstAddresses && expected[i].address != 0) {
            EXPECT_EQ(listed[i].address, expected[i].address) << listed[i];
        }
        busAddresses.emplace_back(listed[i].bus, listed[i].address);
    }
    std::ranges::sort(busAddresses);
    EXPECT_EQ(std::ranges::adjacent_find(busAddresses), busAddresses.end())
        << "two devices at one address of one bus";
}

TEST_P(UsbCameraPlaces, EveryLibraryShowsEachCameraAtItsPlaceThroughReplugsAndReenumerations) {
    const PlaceCase& c = GetParam();
    OrvelSim::SimulatedSystem system(OrvelSim::SimulationDescriptionReader::ReadText(
        c.description, OrvelTest::ShippedSystems()));
    system.AttachUsbCameras(SharedBus());

    const std::vector<Listed> first = ListedByLibUsb10();
    ExpectPlaces(first, c.expected, true);
    EXPECT_EQ(ListedByLibUsb01(), WithoutPaths(first));
    EXPECT_EQ(DriverLibraryCount(), c.expected.size());

    // A firmware download's re-enumeration, an unplug and replug, and a replug after a loss of
    // power each leave every camera at its place under an address of its bus.
    for (const auto& camera : system.UsbCameras()) {
        Bus().Reenumerate(camera->Device());
    }
    ExpectPlaces(ListedByLibUsb10(), c.expected, false);
    for (const auto& camera : system.UsbCameras()) {
        camera->Unplug();
        camera->Replug(true);
    }
    const std::vector<Listed> replugged = ListedByLibUsb10();
    ExpectPlaces(replugged, c.expected, false);
    EXPECT_EQ(ListedByLibUsb01(), WithoutPaths(replugged));
    EXPECT_EQ(DriverLibraryCount(), c.expected.size());
}

// usb-emccd.ini's camera at port 14 takes address 27 (2 x 14 - 1) on its bus.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbCameraPlaces,
    ::testing::Values(PlaceCase{"OnePortOnTwoBussesIsOneAddressOnEach",
                                std::string("[CameraA]\n") + kUsbCamera +
                                    "UsbPort=14\n[CameraB]\n" + kUsbCamera +
                                    "UsbPort=14\nUsbBus=2\n",
                                {{1, {14}, 27}, {2, {14}, 27}}},
                      PlaceCase{"OnePortOfTwoHubs",
                                std::string("[CameraA]\n") + kUsbCamera +
                                    "UsbPort=14\nUsbHubPorts=1\n[CameraB]\n" + kUsbCamera +
                                    "UsbPort=14\nUsbHubPorts=2\n",
                                {{1, {1, 14}, 0}, {1, {2, 14}, 0}}},
                      PlaceCase{"HubsInAChainOnAnotherBus",
                                std::string("[CameraA]\n") + kUsbCamera +
                                    "UsbBus=3\nUsbHubPorts=2, 4\nUsbPort=1\n",
                                {{3, {2, 4, 1}, 1}}},
                      PlaceCase{"TheNextFreePortBehindAHub",
                                std::string("[CameraA]\n") + kUsbCamera +
                                    "UsbHubPorts=5\nUsbPort=1\n[CameraB]\n" + kUsbCamera +
                                    "UsbHubPorts=5\n[CameraC]\n" + kUsbCamera + "UsbPort=1\n",
                                {{1, {1}, 0}, {1, {5, 1}, 1}, {1, {5, 2}, 0}}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.name; });

}  // namespace
