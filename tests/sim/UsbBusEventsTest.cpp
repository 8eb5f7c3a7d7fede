// Bus events at any time (UsbHotPlug), as each fake USB library shows them: a camera whose device
// left answers no request through a handle opened before (the library's no-device code) and
// reaches no other camera; the library's fresh list holds the cameras plugged in now, each at its
// place, those that came back under a new address and after the cameras that stayed, with the ids
// their firmware (or its loss) gives them; and each listed device reaches its own camera only.
// A description times the same events for a program that cannot call the simulator.
#include <gtest/gtest.h>
#include <libusb-1.0/libusb.h>
#include <usb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FakeUsbLibrary.h"
#include "device/CyUserEntryPoints.h"
#include "device/UsbIds.h"
#include "device/UsbSimulation.h"
#include "sim/config/SimulationDescriptionReader.h"
#include "sim/system/SimulatedSystem.h"
#include "sim/system/UsbHotPlug.h"
#include "support/SourceTree.h"
#include "support/WaitUntil.h"

namespace {

using OrvelSim::UsbPlace;
using OrvelTest::FakeUsbLibrary;

constexpr uint32_t kA = 1001;
constexpr uint32_t kB = 1002;
constexpr uint32_t kC = 1003;

// Cameras A (port 14) and B (port 16) on bus 1 with their firmware running, and C, whose cable is
// out at start, at port 3 of bus 2.
const std::string kThreeCameras =
    "[CameraA]\nTransport=usb\nProductId=12\nUsbFirmwareLoaded=1\nUsbPort=14\nSerialNumber=1001\n"
    "[CameraB]\nTransport=usb\nProductId=12\nUsbFirmwareLoaded=1\nUsbPort=16\nSerialNumber=1002\n"
    "[CameraC]\nTransport=usb\nProductId=12\nUsbFirmwareLoaded=1\nUsbBus=2\nUsbPort=3\n"
    "SerialNumber=1003\nUsbPluggedInAtStart=0\n";

// What a library shows of one listed device: bus and address (not by the driver library), the
// port path (libusb-1.0 only) and the vendor id.
struct Shown {
    uint8_t bus = 0;
    std::vector<uint8_t> path;
    uint8_t address = 0;
    uint16_t vendorId = 0;
};

// How a request through a handle ended.
enum class Answer { done, noDevice, other };

// One fake library as a program uses it: a fresh list, handles opened from it, one vendor
// request (the firmware's revision read) through a handle.
class LibraryView {
public:
    virtual ~LibraryView() = default;
    virtual std::vector<Shown> List() = 0;
    // Opens the device at `index` of the latest list; the number of the handle.
    virtual size_t Open(size_t index) = 0;
    virtual Answer Request(size_t handle) = 0;
    // Waits for the status pipe's next byte (the driver library: up to its time-out of 5 s).
    virtual Answer ReadStatus(size_t handle) = 0;
};

constexpr uint8_t kVendorIn = 0xC0;
constexpr uint8_t kGetRevision = 0xB7;
constexpr uint16_t kRevisionLength = 6;
constexpr uint8_t kStatusPipe = 0x81;

class LibUsb10View : public LibraryView {
public:
    LibUsb10View() : mLibrary("libusb-1.0.dll") {
        EXPECT_EQ(mLibrary.Entry<int (*)(libusb_context*)>("libusb_init")(nullptr), 0);
    }
    ~LibUsb10View() override {
        const auto close = mLibrary.Entry<void (*)(libusb_device_handle*)>("libusb_close");
        for (libusb_device_handle* handle : mHandles) {
            close(handle);
        }
        FreeList();
        mLibrary.Entry<void (*)(libusb_context*)>("libusb_exit")(nullptr);
    }

    std::vector<Shown> List() override {
        FreeList();
        const ssize_t count = mLibrary.Entry<ssize_t (*)(libusb_context*, libusb_device***)>(
            "libusb_get_device_list")(nullptr, &mList);
        EXPECT_GE(count, 0);
        const auto bus = mLibrary.Entry<uint8_t (*)(libusb_device*)>("libusb_get_bus_number");
        const auto address =
            mLibrary.Entry<uint8_t (*)(libusb_device*)>("libusb_get_device_address");
        const auto ports =
            mLibrary.Entry<int (*)(libusb_device*, uint8_t*, int)>("libusb_get_port_numbers");
        const auto descriptor = mLibrary.Entry<int (*)(libusb_device*, libusb_device_descriptor*)>(
            "libusb_get_device_descriptor");
        std::vector<Shown> shown;
        for (ssize_t i = 0; i < count; ++i) {
            uint8_t path[7] = {};
            const int length = ports(mList[i], path, 7);
            libusb_device_descriptor device{};
            EXPECT_EQ(descriptor(mList[i], &device), 0);
            shown.push_back({bus(mList[i]),
                             {path, path + std::max(length, 0)},
                             address(mList[i]),
                             device.idVendor});
        }
        return shown;
    }

    size_t Open(size_t index) override {
        libusb_device_handle* handle = nullptr;
        EXPECT_EQ(mLibrary.Entry<int (*)(libusb_device*, libusb_device_handle**)>("libusb_open")(
                      mList[index], &handle),
                  0);
        mHandles.push_back(handle);
        return mHandles.size() - 1;
    }

    Answer Request(size_t handle) override {
        unsigned char revision[kRevisionLength] = {};
        const int result =
            mLibrary.Entry<int (*)(libusb_device_handle*, uint8_t, uint8_t, uint16_t, uint16_t,
                                   unsigned char*, uint16_t, unsigned int)>(
                "libusb_control_transfer")(mHandles.at(handle), kVendorIn, kGetRevision, 0, 0,
                                           revision, kRevisionLength, 1000);
        return AnswerOf(result);
    }

    Answer ReadStatus(size_t handle) override {
        unsigned char status = 0;
        int length = 0;
        return AnswerOf(mLibrary.Entry<int (*)(libusb_device_handle*, unsigned char, unsigned char*,
                                               int, int*, unsigned int)>(
            "libusb_interrupt_transfer")(mHandles.at(handle), kStatusPipe, &status, 1, &length, 0));
    }

private:
    static Answer AnswerOf(int result) {
        return result >= 0                        ? Answer::done
               : result == LIBUSB_ERROR_NO_DEVICE ? Answer::noDevice
                                                  : Answer::other;
    }

    void FreeList() {
        if (mList != nullptr) {
            mLibrary.Entry<void (*)(libusb_device**, int)>("libusb_free_device_list")(mList, 1);
            mList = nullptr;
        }
    }

    FakeUsbLibrary mLibrary;
    libusb_device** mList = nullptr;
    std::vector<libusb_device_handle*> mHandles;
};

class LibUsb01View : public LibraryView {
public:
    LibUsb01View() : mLibrary("libusb0.dll") { mLibrary.Entry<void (*)()>("usb_init")(); }
    ~LibUsb01View() override {
        const auto close = mLibrary.Entry<int (*)(usb_dev_handle*)>("usb_close");
        for (usb_dev_handle* handle : mHandles) {
            close(handle);
        }
    }

    // The bus folder's number and the device file's (its address), bus after bus.
    std::vector<Shown> List() override {
        mLibrary.Entry<int (*)()>("usb_find_busses")();
        mLibrary.Entry<int (*)()>("usb_find_devices")();
        mList.clear();
        std::vector<Shown> shown;
        for (usb_bus* bus = mLibrary.Entry<usb_bus* (*)()>("usb_get_busses")(); bus != nullptr;
             bus = bus->next) {
            for (struct usb_device* device = bus->devices; device != nullptr;
                 device = device->next) {
                mList.push_back(device);
                shown.push_back({static_cast<uint8_t>(std::atoi(bus->dirname)),
                                 {},
                                 static_cast<uint8_t>(std::atoi(device->filename)),
                                 device->descriptor.idVendor});
            }
        }
        return shown;
    }

    size_t Open(size_t index) override {
        usb_dev_handle* const handle =
            mLibrary.Entry<usb_dev_handle* (*)(struct usb_device*)>("usb_open")(mList.at(index));
        EXPECT_NE(handle, nullptr);
        mHandles.push_back(handle);
        return mHandles.size() - 1;
    }

    Answer Request(size_t handle) override {
        char revision[kRevisionLength] = {};
        const int result =
            mLibrary.Entry<int (*)(usb_dev_handle*, int, int, int, int, char*, int, int)>(
                "usb_control_msg")(mHandles.at(handle), kVendorIn, kGetRevision, 0, 0, revision,
                                   kRevisionLength, 1000);
        return AnswerOf(result);
    }

    Answer ReadStatus(size_t handle) override {
        char status = 0;
        return AnswerOf(mLibrary.Entry<int (*)(usb_dev_handle*, int, char*, int, int)>(
            "usb_interrupt_read")(mHandles.at(handle), kStatusPipe, &status, 1, 0));
    }

private:
    static Answer AnswerOf(int result) {
        return result >= 0 ? Answer::done : result == -ENODEV ? Answer::noDevice : Answer::other;
    }

    FakeUsbLibrary mLibrary;
    std::vector<struct usb_device*> mList;
    std::vector<usb_dev_handle*> mHandles;
};

// The driver library lists devices by index only; a device's ids need a handle.
class CyUserView : public LibraryView {
public:
    CyUserView() : mLibrary("cyuser.dll") {
        EXPECT_EQ(mLibrary.Entry<CyUserInitialiseFunction>("cyUserInitialise")(), kSuccess);
    }
    ~CyUserView() override {
        const auto close = mLibrary.Entry<CyUserCloseUSBDeviceFunction>("cyUserCloseUSBDevice");
        for (const int32_t handle : mHandles) {
            close(handle);
        }
        mLibrary.Entry<CyUserFinaliseFunction>("cyUserFinalise")();
    }

    std::vector<Shown> List() override {
        uint32_t count = 0;
        EXPECT_EQ(
            mLibrary.Entry<CyUserGetNumberUSBdevicesFunction>("cyUserGetNumberUSBdevices")(&count),
            kSuccess);
        std::vector<Shown> shown;
        for (uint32_t index = 0; index < count; ++index) {
            int32_t handle = 0;
            EXPECT_EQ(mLibrary.Entry<CyUserOpenUSBDeviceFunction>("cyUserOpenUSBDevice")(
                          static_cast<int32_t>(index), &handle),
                      kSuccess);
            Shown device;
            uint16_t productId = 0;
            uint16_t release = 0;
            EXPECT_EQ(mLibrary.Entry<CyUserGetDeviceDetailsFunction>("cyUserGetDeviceDetails")(
                          handle, &device.vendorId, &productId, &release),
                      kSuccess);
            mLibrary.Entry<CyUserCloseUSBDeviceFunction>("cyUserCloseUSBDevice")(handle);
            shown.push_back(device);
        }
        return shown;
    }

    size_t Open(size_t index) override {
        int32_t handle = 0;
        EXPECT_EQ(mLibrary.Entry<CyUserOpenUSBDeviceFunction>("cyUserOpenUSBDevice")(
                      static_cast<int32_t>(index), &handle),
                  kSuccess);
        mHandles.push_back(handle);
        return mHandles.size() - 1;
    }

    Answer Request(size_t handle) override {
        uint8_t revision[kRevisionLength] = {};
        VendorRequestSetup setup;
        setup.direction = 1;
        setup.requestType = 2;
        setup.request = kGetRevision;
        const uint32_t result = mLibrary.Entry<CyUserVendorRequestFunction>("cyUserVendorRequest")(
            mHandles.at(handle), kRevisionLength, nullptr, revision, &setup);
        return AnswerOf(result);
    }

    // A one-byte read is the driver's read of the status pipe.
    Answer ReadStatus(size_t handle) override {
        uint8_t status = 0;
        uint32_t transferred = 0;
        return AnswerOf(mLibrary.Entry<CyUserBulkTransferInFunction>("cyUserBulkTransferIn")(
            mHandles.at(handle), &status, 1, &transferred));
    }

private:
    static Answer AnswerOf(uint32_t result) {
        return result == kSuccess     ? Answer::done
               : result == kIoFailure ? Answer::noDevice
                                      : Answer::other;
    }

    static constexpr uint32_t kSuccess = 20002;
    static constexpr uint32_t kIoFailure = 20093;  // the driver's answer for a device gone
    FakeUsbLibrary mLibrary;
    std::vector<int32_t> mHandles;
};

struct Library {
    const char* name;
    std::function<std::unique_ptr<LibraryView>()> make;
    bool showsAddresses;
    bool showsPaths;
};

const Library kLibraries[] = {
    {"LibUsb10", [] { return std::make_unique<LibUsb10View>(); }, true, true},
    {"LibUsb01", [] { return std::make_unique<LibUsb01View>(); }, true, false},
    {"CyUser", [] { return std::make_unique<CyUserView>(); }, false, false},
};

// Where a camera is expected after an event, and whether its firmware runs.
struct Expected {
    uint32_t serial;
    UsbPlace place;
    bool firmwareRuns = true;
};

struct EventCase {
    const char* name;
    std::function<void(const OrvelSim::UsbHotPlug&)> make;
    std::set<uint32_t> touched;  // cameras whose device left the bus (and may be back)
    std::vector<Expected> after;
};

const EventCase kEvents[] = {
    {"UnplugOfAClosedCamera",
     [](const OrvelSim::UsbHotPlug& plug) { plug.Unplug(kB); },
     {kB},
     {{kA, {1, {}, 14}}}},
    {"ReplugIntoAnotherPort",
     [](const OrvelSim::UsbHotPlug& plug) {
         plug.Unplug(kA);
         plug.PlugIn(kA, UsbPlace{1, {}, 5});
     },
     {kA},
     {{kA, {1, {}, 5}}, {kB, {1, {}, 16}}}},
    {"ReplugBehindAHubOfAnotherBus",
     [](const OrvelSim::UsbHotPlug& plug) {
         plug.Unplug(kA);
         plug.PlugIn(kA, UsbPlace{3, {2}, 4});
     },
     {kA},
     {{kA, {3, {2}, 4}}, {kB, {1, {}, 16}}}},
    {"AnotherCameraIntoTheLeftPort",
     [](const OrvelSim::UsbHotPlug& plug) {
         plug.Unplug(kA);
         plug.PlugIn(kC, UsbPlace{1, {}, 14});
     },
     {kA},
     {{kB, {1, {}, 16}}, {kC, {1, {}, 14}}}},
    {"AnotherCameraAtItsOwnPlace",
     [](const OrvelSim::UsbHotPlug& plug) { plug.PlugIn(kC); },
     {},
     {{kA, {1, {}, 14}}, {kB, {1, {}, 16}}, {kC, {2, {}, 3}}}},
    {"Swap",
     [](const OrvelSim::UsbHotPlug& plug) { plug.Swap(kA, kB); },
     {kA, kB},
     {{kA, {1, {}, 16}}, {kB, {1, {}, 14}}}},
    {"PowerLostWithTheCableIn",
     [](const OrvelSim::UsbHotPlug& plug) { plug.LosePower(kA); },
     {kA},
     {{kA, {1, {}, 14}, false}, {kB, {1, {}, 16}}}},
    {"LinkBlip",
     [](const OrvelSim::UsbHotPlug& plug) { plug.LinkBlip(kB); },
     {kB},
     {{kA, {1, {}, 14}}, {kB, {1, {}, 16}}}},
};

void PrintTo(const Library& library, std::ostream* out) {
    *out << library.name;
}

void PrintTo(const EventCase& event, std::ostream* out) {
    *out << event.name;
}

class UsbBusEvents : public OrvelTest::UsbBusTest,
                     public ::testing::WithParamInterface<std::tuple<Library, EventCase>> {
protected:
    void SetUp() override {
        UsbBusTest::SetUp();
        mSystem = std::make_unique<OrvelSim::SimulatedSystem>(
            OrvelSim::SimulationDescriptionReader::ReadText(kThreeCameras,
                                                            OrvelTest::ShippedSystems()));
        mSystem->AttachUsbCameras(SharedBus());
        mPlug = std::make_unique<OrvelSim::UsbHotPlug>(*mSystem);
    }

    void TearDown() override {
        mPlug.reset();
        mSystem.reset();
        UsbBusTest::TearDown();
    }

    // The cameras a request through `handle` reached, by their counts of vendor requests.
    std::set<uint32_t> Reached(LibraryView& library, size_t handle, Answer& answer) const {
        std::map<uint32_t, uint64_t> before;
        for (const uint32_t serial : {kA, kB, kC}) {
            before[serial] = mPlug->Traffic(serial).vendorRequests;
        }
        answer = library.Request(handle);
        std::set<uint32_t> reached;
        for (const uint32_t serial : {kA, kB, kC}) {
            if (mPlug->Traffic(serial).vendorRequests != before[serial]) {
                reached.insert(serial);
            }
        }
        return reached;
    }

    // Opens every listed device: the one camera each reaches, in list order.
    std::vector<uint32_t> OpenAll(LibraryView& library, size_t listed, size_t& firstHandle) const {
        std::vector<uint32_t> serials;
        for (size_t index = 0; index < listed; ++index) {
            const size_t handle = library.Open(index);
            firstHandle = index == 0 ? handle : firstHandle;
            Answer answer = Answer::other;
            const std::set<uint32_t> reached = Reached(library, handle, answer);
            EXPECT_EQ(reached.size(), 1u) << "listed device " << index;
            serials.push_back(reached.empty() ? 0 : *reached.begin());
        }
        return serials;
    }

    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::unique_ptr<OrvelSim::UsbHotPlug> mPlug;
};

TEST_P(UsbBusEvents, EachLibraryShowsTheEventAsAHostsLibraryDoes) {
    const auto& [library, event] = GetParam();
    const std::unique_ptr<LibraryView> view = library.make();

    const std::vector<Shown> before = view->List();
    size_t firstHandle = 0;
    const std::vector<uint32_t> opened = OpenAll(*view, before.size(), firstHandle);
    ASSERT_EQ(opened, (std::vector<uint32_t>{kA, kB})) << "C's cable is out at start";

    // A read waits on the status pipe of each camera the event takes off the bus: it ends as the
    // device leaves.
    std::vector<std::pair<uint32_t, std::thread>> reads;
    std::map<uint32_t, Answer> readAnswers;
    std::mutex readAnswersMutex;
    for (size_t i = 0; i < opened.size(); ++i) {
        if (!event.touched.contains(opened[i])) {
            continue;
        }
        reads.emplace_back(opened[i], std::thread([&, i] {
                               const Answer answer = view->ReadStatus(firstHandle + i);
                               const std::lock_guard lock(readAnswersMutex);
                               readAnswers[opened[i]] = answer;
                           }));
        EXPECT_TRUE(mPlug->Camera(opened[i]).Device().WaitForWaitingReader(kStatusPipe, 60000));
    }
    event.make(*mPlug);
    for (auto& [serial, read] : reads) {
        read.join();
        EXPECT_EQ(readAnswers[serial], Answer::noDevice) << "read in flight on camera " << serial;
    }

    // Handles opened before: a camera whose device left answers nothing and no other camera
    // takes its requests; the others go on.
    for (size_t i = 0; i < opened.size(); ++i) {
        Answer answer = Answer::other;
        const std::set<uint32_t> reached = Reached(*view, firstHandle + i, answer);
        if (event.touched.contains(opened[i])) {
            EXPECT_EQ(answer, Answer::noDevice) << "camera " << opened[i];
            EXPECT_TRUE(reached.empty()) << "camera " << opened[i];
        } else {
            EXPECT_EQ(answer, Answer::done) << "camera " << opened[i];
            EXPECT_EQ(reached, std::set<uint32_t>{opened[i]});
        }
    }

    const std::vector<Shown> after = view->List();
    size_t firstAfter = 0;
    const std::vector<uint32_t> listed = OpenAll(*view, after.size(), firstAfter);
    std::set<uint32_t> expectedSerials;
    for (const Expected& expected : event.after) {
        expectedSerials.insert(expected.serial);
    }
    ASSERT_EQ(std::set<uint32_t>(listed.begin(), listed.end()), expectedSerials);
    ASSERT_EQ(listed.size(), expectedSerials.size()) << "one device for each camera";

    std::set<std::pair<uint8_t, uint8_t>> addressesBefore;
    for (const Shown& shown : before) {
        addressesBefore.emplace(shown.bus, shown.address);
    }
    for (const Expected& expected : event.after) {
        const size_t index =
            static_cast<size_t>(std::ranges::find(listed, expected.serial) - listed.begin());
        const Shown& shown = after[index];
        const bool cameBack = event.touched.contains(expected.serial) ||
                              std::ranges::find(opened, expected.serial) == opened.end();
        EXPECT_EQ(shown.vendorId,
                  expected.firmwareRuns ? OrvelUsb::kCameraVendorId : OrvelUsb::kCypressVendorId)
            << "camera " << expected.serial;
        if (library.showsAddresses) {
            EXPECT_EQ(shown.bus, expected.place.busNumber) << "camera " << expected.serial;
            EXPECT_EQ(addressesBefore.contains({shown.bus, shown.address}), !cameBack)
                << "camera " << expected.serial << " at address " << int{shown.address};
        }
        if (library.showsPaths) {
            std::vector<uint8_t> path = expected.place.hubPorts;
            path.push_back(expected.place.port);
            EXPECT_EQ(shown.path, path) << "camera " << expected.serial;
        }
        // A device that came on the bus is listed after those of its bus that stayed.
        for (size_t other = 0; other < listed.size(); ++other) {
            const bool stayed = !event.touched.contains(listed[other]) &&
                                std::ranges::find(opened, listed[other]) != opened.end();
            const bool sameBus = !library.showsAddresses || after[other].bus == shown.bus;
            if (cameBack && stayed && sameBus) {
                EXPECT_LT(other, index)
                    << "camera " << expected.serial << " listed before " << listed[other];
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(LibrariesAndEvents, UsbBusEvents,
                         ::testing::Combine(::testing::ValuesIn(kLibraries),
                                            ::testing::ValuesIn(kEvents)),
                         [](const ::testing::TestParamInfo<std::tuple<Library, EventCase>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A description times the events for a program over the SDK, whether or not a series runs: A
// (bus 1) and B (bus 2) swap places 10 ms after start, C's cable goes in at 20 ms, D loses power
// at 5 ms with its cable in, and B's link drops and comes back at 30 ms.
class UsbBusEventTimeline : public OrvelTest::UsbBusTest {};

TEST_F(UsbBusEventTimeline, ADescriptionTimesBusEventsFromTheStart) {
    const std::string description =
        "[CameraA]\nTransport=usb\nProductId=12\nUsbFirmwareLoaded=1\nUsbPort=14\n"
        "SerialNumber=1001\nFaultUsbUnplugAfterMs=10\nFaultUsbReplugAfterMs=0\n"
        "FaultUsbReplugPort=16\nFaultUsbReplugBus=2\n"
        "[CameraB]\nTransport=usb\nProductId=12\nUsbFirmwareLoaded=1\nUsbBus=2\nUsbPort=16\n"
        "SerialNumber=1002\nFaultUsbUnplugAfterMs=10\nFaultUsbReplugAfterMs=0\n"
        "FaultUsbReplugPort=14\nFaultUsbLinkBlipAfterMs=30\n"
        "[CameraC]\nTransport=usb\nProductId=12\nUsbFirmwareLoaded=1\nUsbPort=9\n"
        "SerialNumber=1003\nFaultUsbPlugInAfterMs=20\nFaultUsbReplugPort=3\n"
        "[CameraD]\nTransport=usb\nProductId=12\nUsbFirmwareLoaded=1\nUsbPort=7\n"
        "SerialNumber=1004\nFaultUsbPowerLostAfterMs=5\n";
    OrvelSim::SimulatedSystem system(
        OrvelSim::SimulationDescriptionReader::ReadText(description, OrvelTest::ShippedSystems()));
    system.AttachUsbCameras(SharedBus());
    const OrvelSim::UsbHotPlug plug(system);
    EXPECT_FALSE(plug.IsPluggedIn(kC)) << "out until its time";

    // Attachment ids rise: after B's link blip, the last event, B's is the latest.
    ASSERT_TRUE(OrvelTest::WaitUntil([&] {
        const auto b = Bus().Describe(plug.Camera(kB).Device());
        const auto c = Bus().Describe(plug.Camera(kC).Device());
        return b && c && b->id > c->id;
    }));
    const auto placeOf = [&](uint32_t serial) {
        const auto shown = Bus().Describe(plug.Camera(serial).Device());
        EXPECT_TRUE(shown.has_value()) << serial;
        return shown ? std::pair(shown->busNumber, shown->portPath)
                     : std::pair(uint8_t{0}, std::vector<uint8_t>{});
    };
    EXPECT_EQ(placeOf(kA), std::pair(uint8_t{2}, std::vector<uint8_t>{16}));
    EXPECT_EQ(placeOf(kB), std::pair(uint8_t{1}, std::vector<uint8_t>{14}));
    EXPECT_EQ(placeOf(kC), std::pair(uint8_t{1}, std::vector<uint8_t>{9}))
        << "its own place; FaultUsbReplugPort moves a replug only";
    const auto d = Bus().Describe(plug.Camera(1004).Device());
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->vendorId, OrvelUsb::kCypressVendorId) << "firmware gone with the power";
}

}  // namespace
