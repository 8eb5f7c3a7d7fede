// Fake libusb-0.1 ("libusb-0.1.so.4") over the simulated USB bus. It exports the functions of the
// Linux library as <usb.h> declares them and builds the library's public records (bus list, device
// records with descriptors and configuration trees) as that header lays them out. Like the real
// library it keeps a device record while the device stays on the bus and frees it at the first
// usb_find_devices after the device left; errors are negative errno values. Handles are checked:
// a null, closed or busy handle is reported to the test monitor instead of crashing.
#include <usb.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/libs/SimulatedMachine.h"
#include "sim/usb/FakeLibraryMonitor.h"
#include "util/SystemErrorText.h"
#include "util/UntilProcessEnd.h"

using OrvelSim::FakeLibraryMonitor;
using OrvelSim::IUsbBus;
namespace SimulatedMachine = OrvelSim::SimulatedMachine;
using OrvelSim::UsbDeviceDescription;

// The library's own handle record; opaque to its users.
struct usb_dev_handle {
    uint64_t device = 0;  // attachment id on the bus
    struct usb_device* record = nullptr;
    uint64_t owner = 0;  // names the handle to the bus for interface claims
    // Atomic because transfers on several threads count up and down here without holding the
    // library lock.
    std::atomic<int> transfersInFlight{0};
    // -1 while nothing is claimed. It holds the last interface claimed, which usb_close gives back
    // if the caller has not.
    int claimedInterface = -1;
};

// The exported bus list, as the real library keeps it.
struct usb_bus* usb_busses = nullptr;

namespace {

// The record's pointers lead to the other members of the same object: config to configuration,
// then to interface, setting and the endpoint array. The object must therefore stay at its address
// once filled, which is why the lists hold it by unique_ptr. Callers see the address of `record`
// and nothing else.
struct FakeDevice {
    struct usb_device record {};
    uint64_t id = 0;
    usb_config_descriptor configuration{};
    usb_interface interface {};
    usb_interface_descriptor setting{};
    std::vector<usb_endpoint_descriptor> endpoints;
};

// Held by pointer for the same reason: the neighbours in the bus list and the devices' bus fields
// point at `record`, and inserting another bus must not move it.
struct FakeBus {
    usb_bus record{};
    uint8_t number = 0;
    std::vector<std::unique_ptr<FakeDevice>> devices;
};

struct LibraryState {
    std::mutex mutex;
    std::vector<std::unique_ptr<FakeBus>> busses;
    // Keyed by the pointer the caller holds, so a pointer can be checked by lookup without reading
    // through it. The shared pointer lets a call that is already running keep its handle when
    // another thread closes it.
    std::map<usb_dev_handle*, std::shared_ptr<usb_dev_handle>> handles;
    // Starts at 1, so the 0 of a fresh handle does not match an owner given out by usb_open.
    uint64_t nextOwner = 1;
};

// Kept as a C library keeps its own state: made at the first use, there for the SDK's
// process-end handler, which still closes devices through the library, and freed when the
// library is unloaded.
LibraryState& State() {
    static OrvelUtility::TUntilProcessEnd<LibraryState> state;
    return state.Get();
}

// One process-wide error text, as the library keeps it. Not thread_local: a thread-local of a
// library that is unloaded again leaves a stale entry that crashes the leak checker at exit.
// Device threads fail at the same time (after an unplug), so writes take the lock.
std::mutex gLastErrorMutex;
char gLastError[512] = "No error";

// Takes a negative errno value, stores a text such as "usb_open: ..." with the system's wording
// for it, and returns the same value, so that a caller can write `return Fail(...)`.
int Fail(int result, const char* what) {
    std::lock_guard lock(gLastErrorMutex);
    std::snprintf(gLastError, sizeof gLastError, "%s: %s", what, SystemErrorText(-result));
    return result;
}

// The returned pointer shares ownership, so the bus stays alive until the calling function is done
// with it. It is null when the process has no simulated bus.
std::shared_ptr<IUsbBus> Bus() {
    return SimulatedMachine::UsbBus();
}

void FillDevice(FakeDevice& device, const UsbDeviceDescription& description, usb_bus* bus) {
    device.id = description.id;
    // The device name is the bus address in three digits: address 5 gives "005".
    std::snprintf(device.record.filename, sizeof device.record.filename, "%03u",
                  static_cast<unsigned>(description.address));
    device.record.bus = bus;
    usb_device_descriptor& descriptor = device.record.descriptor;
    descriptor.bLength = USB_DT_DEVICE_SIZE;
    descriptor.bDescriptorType = USB_DT_DEVICE;
    descriptor.bcdUSB = description.bcdUsb;
    // 0xFF is the vendor-specific class of the USB standard, so the device claims no standard
    // class.
    descriptor.bDeviceClass = 0xFF;
    descriptor.bDeviceSubClass = 0xFF;
    descriptor.bDeviceProtocol = 0xFF;
    descriptor.bMaxPacketSize0 = 64;
    descriptor.idVendor = description.vendorId;
    descriptor.idProduct = description.productId;
    descriptor.bcdDevice = description.bcdDevice;
    descriptor.bNumConfigurations = 1;
    device.record.devnum = description.address;

    // The endpoint array is filled completely before its address is taken below; a later push_back
    // could move the storage and leave the record pointing at freed memory.
    for (const auto& endpoint : description.endpoints) {
        usb_endpoint_descriptor record{};
        record.bLength = USB_DT_ENDPOINT_SIZE;
        record.bDescriptorType = USB_DT_ENDPOINT;
        record.bEndpointAddress = endpoint.address;
        record.bmAttributes = endpoint.attributes;
        record.wMaxPacketSize = endpoint.maxPacketSize;
        record.bInterval = endpoint.interval;
        device.endpoints.push_back(record);
    }
    device.setting.bLength = USB_DT_INTERFACE_SIZE;
    device.setting.bDescriptorType = USB_DT_INTERFACE;
    device.setting.bInterfaceNumber = description.interfaceNumber;
    device.setting.bNumEndpoints = static_cast<uint8_t>(device.endpoints.size());
    device.setting.bInterfaceClass = 0xFF;
    // An interface without endpoints gets a null pointer, so users must go by bNumEndpoints.
    device.setting.endpoint = device.endpoints.empty() ? nullptr : device.endpoints.data();
    device.interface.altsetting = &device.setting;
    device.interface.num_altsetting = 1;
    device.configuration.bLength = USB_DT_CONFIG_SIZE;
    device.configuration.bDescriptorType = USB_DT_CONFIG;
    // The total covers the configuration, its one interface and the endpoints, as on the wire.
    // With sizes of 9, 9 and 7 bytes, three endpoints give 9 + 9 + 21 = 39.
    device.configuration.wTotalLength =
        static_cast<uint16_t>(USB_DT_CONFIG_SIZE + USB_DT_INTERFACE_SIZE +
                              USB_DT_ENDPOINT_SIZE * device.endpoints.size());
    device.configuration.bNumInterfaces = 1;
    device.configuration.bConfigurationValue = description.configurationValue;
    device.configuration.interface = &device.interface;
    device.record.config = &device.configuration;
}

// Rebuilds the prev/next links of the bus list and of each bus's device list.
void LinkLists(LibraryState& state) {
    // The links are rebuilt from nothing in vector order, so nothing remains of a device that was
    // erased. The caller holds the state lock and must call this after changing either vector,
    // before the lock is released.
    usb_bus* previousBus = nullptr;
    for (auto& bus : state.busses) {
        bus->record.prev = previousBus;
        bus->record.next = nullptr;
        if (previousBus != nullptr) {
            previousBus->next = &bus->record;
        }
        previousBus = &bus->record;
        struct usb_device* previousDevice = nullptr;
        for (auto& device : bus->devices) {
            device->record.prev = previousDevice;
            device->record.next = nullptr;
            if (previousDevice != nullptr) {
                previousDevice->next = &device->record;
            }
            previousDevice = &device->record;
        }
        bus->record.devices = bus->devices.empty() ? nullptr : &bus->devices.front()->record;
    }
    // The exported head is set last, after the links behind it are complete.
    usb_busses = state.busses.empty() ? nullptr : &state.busses.front()->record;
}

// Compares addresses without reading through the caller's pointer, so a record freed by an earlier
// usb_find_devices is simply not found. The caller must hold the state lock, and must hold it for
// as long as it uses the result.
FakeDevice* FindDeviceLocked(LibraryState& state, const struct usb_device* record) {
    for (auto& bus : state.busses) {
        for (auto& device : bus->devices) {
            if (&device->record == record) {
                return device.get();
            }
        }
    }
    return nullptr;
}

// The live handle behind a caller's pointer, or null after reporting the misuse.
std::shared_ptr<usb_dev_handle> CheckedHandle(usb_dev_handle* handle, const char* entryPoint) {
    if (handle == nullptr) {
        FakeLibraryMonitor::ReportMisuse(std::string(entryPoint) + ": null handle");
        return nullptr;
    }
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    const auto found = state.handles.find(handle);
    if (found == state.handles.end()) {
        FakeLibraryMonitor::ReportMisuse(std::string(entryPoint) + ": stale handle");
        return nullptr;
    }
    // The caller gets a share of the handle and not just the pointer, since the lock is released
    // on return and usb_close may remove the entry while the call is still running.
    return found->second;
}

// Counts a transfer as running on its handle for the lifetime of the object.
class TransferInFlight {
public:
    explicit TransferInFlight(usb_dev_handle& handle) : mHandle(handle) {
        ++mHandle.transfersInFlight;
    }
    ~TransferInFlight() { --mHandle.transfersInFlight; }
    TransferInFlight(const TransferInFlight&) = delete;
    TransferInFlight& operator=(const TransferInFlight&) = delete;

private:
    usb_dev_handle& mHandle;
};

// The common path of the bulk and interrupt calls, which differ in the direction bit, the
// interrupt flag and the name they are counted and reported under. Arguments are checked before
// the bus is touched. The result is the number of bytes moved or a negative errno value, with the
// error text set in the latter case.
int Transfer(usb_dev_handle* dev, const char* entryPoint, int endpoint, char* bytes, int size,
             int timeout, bool interrupt) {
    FakeLibraryMonitor::CountCall(entryPoint);
    const auto handle = CheckedHandle(dev, entryPoint);
    if (!handle) {
        return Fail(-EBADF, entryPoint);
    }
    if (size < 0 || (bytes == nullptr && size > 0)) {
        return Fail(-EINVAL, entryPoint);
    }
    const auto bus = Bus();
    if (!bus) {
        return Fail(-ENODEV, entryPoint);
    }
    // Counted from here until return, so usb_close can tell that a transfer is still running.
    // Calls refused above are not counted as transfers.
    const TransferInFlight inFlight(*handle);
    // A negative time-out is raised to 0 before the cast; -1 would otherwise become about 4.29
    // billion milliseconds.
    const int result = bus->Transfer(handle->device, static_cast<uint8_t>(endpoint),
                                     reinterpret_cast<uint8_t*>(bytes), static_cast<uint32_t>(size),
                                     static_cast<uint32_t>(std::max(timeout, 0)), interrupt);
    return result < 0 ? Fail(result, entryPoint) : result;
}

}  // namespace

extern "C" {

void usb_init(void) {
    FakeLibraryMonitor::CountCall("usb_init");
}

void usb_set_debug(int /*level*/) {}

int usb_find_busses(void) {
    FakeLibraryMonitor::CountCall("usb_find_busses");
    const auto bus = Bus();
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    // Without a simulated bus the lists stay as they are and no change is reported.
    if (!bus) {
        return 0;
    }
    // Bus 1 is always there (the root hub of the first host controller), the others as far as
    // the simulated bus has devices on them.
    std::vector<uint8_t> numbers{1};
    for (const UsbDeviceDescription& device : bus->Devices()) {
        numbers.push_back(device.busNumber);
    }
    // Sorted first because std::unique removes only neighbouring duplicates. Three devices on bus
    // 2 give {1, 2, 2, 2} and then {1, 2}.
    std::ranges::sort(numbers);
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    int changes = 0;
    for (const uint8_t number : numbers) {
        // A known bus keeps its record, so pointers the caller took from an earlier search stay
        // valid. Buses are added here but not removed, even when their last device has left.
        const bool known = std::ranges::any_of(
            state.busses, [number](const auto& known) { return known->number == number; });
        if (known) {
            continue;
        }
        auto added = std::make_unique<FakeBus>();
        added->number = number;
        std::snprintf(added->record.dirname, sizeof added->record.dirname, "%03u",
                      static_cast<unsigned>(number));
        added->record.location = number;
        // Inserts before the first higher number, which keeps the list ascending: with buses 1 and
        // 3 known, bus 2 goes between them. At the end of the list the position is end(), which
        // appends.
        const auto position = std::ranges::find_if(
            state.busses, [number](const auto& known) { return known->number > number; });
        state.busses.insert(position, std::move(added));
        ++changes;
    }
    LinkLists(state);
    // The number of buses added by this call, 0 when nothing is new, so a second call in a row
    // normally returns 0.
    return changes;
}

// Brings the device lists in line with the simulated bus. Devices are filed under buses already in
// the list, so usb_find_busses has to run first: a device on a bus not yet known is passed over
// without an error. Without a simulated bus the present list is empty and the records of all
// devices are freed.
int usb_find_devices(void) {
    FakeLibraryMonitor::CountCall("usb_find_devices");
    const auto bus = Bus();
    const std::vector<UsbDeviceDescription> present =
        bus ? bus->Devices() : std::vector<UsbDeviceDescription>{};
    LibraryState& state = State();
    std::lock_guard lock(state.mutex);
    int changes = 0;
    for (auto& fakeBus : state.busses) {
        // Devices that left are freed, as the real library frees them.
        const auto gone = std::ranges::remove_if(fakeBus->devices, [&](const auto& device) {
            return std::ranges::none_of(
                present, [&](const UsbDeviceDescription& p) { return p.id == device->id; });
        });
        // Counted before the erase, and departures add to the same total as arrivals: one device
        // gone and one new give 2.
        changes += static_cast<int>(std::distance(gone.begin(), gone.end()));
        fakeBus->devices.erase(gone.begin(), gone.end());
        for (const UsbDeviceDescription& description : present) {
            if (description.busNumber != fakeBus->number) {
                continue;
            }
            // A device still present keeps its record and its address, and with them the pointers
            // the caller holds.
            const bool known = std::ranges::any_of(
                fakeBus->devices, [&](const auto& device) { return device->id == description.id; });
            if (known) {
                continue;
            }
            auto added = std::make_unique<FakeDevice>();
            FillDevice(*added, description, &fakeBus->record);
            fakeBus->devices.push_back(std::move(added));
            ++changes;
        }
    }
    // Relinked before the lock is released; until then the neighbours of an erased device still
    // point at its freed record.
    LinkLists(state);
    return changes;
}

// Hands out the list as the last searches left it and does not look at the bus itself.
struct usb_bus* usb_get_busses(void) {
    FakeLibraryMonitor::CountCall("usb_get_busses");
    std::lock_guard lock(State().mutex);
    return usb_busses;
}

usb_dev_handle* usb_open(struct usb_device* dev) {
    FakeLibraryMonitor::CountCall("usb_open");
    LibraryState& state = State();
    uint64_t id = 0;
    {
        // The lock covers the lookup alone. The id is copied out, so the bus can be opened without
        // the lock even if the record is freed in the meantime.
        std::lock_guard lock(state.mutex);
        const FakeDevice* const device = FindDeviceLocked(state, dev);
        if (device == nullptr) {
            FakeLibraryMonitor::ReportMisuse("usb_open: not a device of the current lists");
            // Takes the error-text lock while the state lock is held. That is the one order in use
            // here; code that holds the error-text lock must not ask for the state lock.
            Fail(-EINVAL, "usb_open");
            return nullptr;
        }
        id = device->id;
    }
    const auto bus = Bus();
    // A missing bus is treated like a device that has gone, so both ways of failing share the
    // error path below.
    const int opened = bus ? bus->Open(id) : -ENODEV;
    if (opened < 0) {
        Fail(opened, "usb_open");
        return nullptr;
    }
    auto handle = std::make_shared<usb_dev_handle>();
    handle->device = id;
    handle->record = dev;
    std::lock_guard lock(state.mutex);
    // Each open gets its own number, so two handles on the same device are two different owners to
    // the bus when they claim an interface.
    handle->owner = state.nextOwner++;
    // Fetched before the move below, which leaves `handle` empty.
    usb_dev_handle* const raw = handle.get();
    state.handles.emplace(raw, std::move(handle));
    return raw;
}

int usb_close(usb_dev_handle* dev) {
    FakeLibraryMonitor::CountCall("usb_close");
    const auto handle = CheckedHandle(dev, "usb_close");
    if (!handle) {
        return Fail(-EBADF, "usb_close");
    }
    // The misuse is reported, yet the close goes on. The running transfer holds its own share of
    // the handle, so the memory is freed when that transfer returns and not under it.
    if (handle->transfersInFlight > 0) {
        FakeLibraryMonitor::ReportMisuse("usb_close: handle closed while a transfer is running");
    }
    // Gives back a claim the caller has left open, since the bus records it under this handle's
    // owner number and that number is not handed out again. A failure of the release is ignored.
    if (handle->claimedInterface >= 0) {
        if (const auto bus = Bus()) {
            bus->ReleaseInterface(handle->device, handle->claimedInterface, handle->owner);
        }
    }
    std::lock_guard lock(State().mutex);
    // From here on the pointer counts as stale, and a second close is reported and gets -EBADF.
    State().handles.erase(dev);
    return 0;
}

struct usb_device* usb_device(usb_dev_handle* dev) {
    FakeLibraryMonitor::CountCall("usb_device");
    const auto handle = CheckedHandle(dev, "usb_device");
    // Returns the record given to usb_open. It is stored as a pointer, so it is usable as long as
    // that device stays in the lists.
    return handle ? handle->record : nullptr;
}

// Passes the number to the bus, which decides whether it is acceptable; the published descriptors
// are not changed by it.
int usb_set_configuration(usb_dev_handle* dev, int configuration) {
    FakeLibraryMonitor::CountCall("usb_set_configuration");
    const auto handle = CheckedHandle(dev, "usb_set_configuration");
    if (!handle) {
        return Fail(-EBADF, "usb_set_configuration");
    }
    const auto bus = Bus();
    const int result = bus ? bus->SetConfiguration(handle->device, configuration) : -ENODEV;
    return result < 0 ? Fail(result, "usb_set_configuration") : 0;
}

int usb_claim_interface(usb_dev_handle* dev, int interface) {
    FakeLibraryMonitor::CountCall("usb_claim_interface");
    const auto handle = CheckedHandle(dev, "usb_claim_interface");
    if (!handle) {
        return Fail(-EBADF, "usb_claim_interface");
    }
    const auto bus = Bus();
    const int result =
        bus ? bus->ClaimInterface(handle->device, interface, handle->owner) : -ENODEV;
    if (result < 0) {
        return Fail(result, "usb_claim_interface");
    }
    // Noted after the bus has agreed, so a refused claim is not released at close.
    handle->claimedInterface = interface;
    return 0;
}

int usb_release_interface(usb_dev_handle* dev, int interface) {
    FakeLibraryMonitor::CountCall("usb_release_interface");
    const auto handle = CheckedHandle(dev, "usb_release_interface");
    if (!handle) {
        return Fail(-EBADF, "usb_release_interface");
    }
    const auto bus = Bus();
    const int result =
        bus ? bus->ReleaseInterface(handle->device, interface, handle->owner) : -ENODEV;
    // The claim is forgotten even if the bus reports an error, so usb_close does not try the same
    // release again. Releasing some other interface leaves the note alone.
    if (handle->claimedInterface == interface) {
        handle->claimedInterface = -1;
    }
    return result < 0 ? Fail(result, "usb_release_interface") : 0;
}

// FillDevice publishes a single alternate setting, number 0, so choosing 0 succeeds without asking
// the bus and other numbers are invalid. This call is not counted by the monitor.
int usb_set_altinterface(usb_dev_handle* dev, int alternate) {
    const auto handle = CheckedHandle(dev, "usb_set_altinterface");
    if (!handle) {
        return Fail(-EBADF, "usb_set_altinterface");
    }
    return alternate == 0 ? 0 : Fail(-EINVAL, "usb_set_altinterface");
}

int usb_control_msg(usb_dev_handle* dev, int requesttype, int request, int value, int index,
                    char* bytes, int size, int timeout) {
    FakeLibraryMonitor::CountCall("usb_control_msg");
    const auto handle = CheckedHandle(dev, "usb_control_msg");
    if (!handle) {
        return Fail(-EBADF, "usb_control_msg");
    }
    // The length field of a setup packet has 16 bits; a larger size would lose its upper bits in
    // the cast below, and 0x10000 would turn into a request without data.
    if (size < 0 || size > 0xFFFF || (bytes == nullptr && size > 0)) {
        return Fail(-EINVAL, "usb_control_msg");
    }
    const auto bus = Bus();
    if (!bus) {
        return Fail(-ENODEV, "usb_control_msg");
    }
    const OrvelSim::UsbControlSetup setup{
        static_cast<uint8_t>(requesttype), static_cast<uint8_t>(request),
        static_cast<uint16_t>(value), static_cast<uint16_t>(index), static_cast<uint16_t>(size)};
    // Control requests count as transfers too, so closing the handle during one is reported.
    const TransferInFlight inFlight(*handle);
    const int result = bus->Control(handle->device, setup, reinterpret_cast<uint8_t*>(bytes),
                                    static_cast<uint32_t>(std::max(timeout, 0)));
    return result < 0 ? Fail(result, "usb_control_msg") : result;
}

int usb_bulk_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) {
    // The direction comes from the function and not from the caller's endpoint number: bit 0x80 is
    // cleared for writing, so 0x82 becomes 0x02. The const_cast is needed because both directions
    // share one buffer type.
    return Transfer(dev, "usb_bulk_write", ep & ~USB_ENDPOINT_IN, const_cast<char*>(bytes), size,
                    timeout, false);
}

int usb_bulk_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
    // Sets the direction bit, so a caller may pass 0x02 or 0x82 and reads from 0x82 either way.
    return Transfer(dev, "usb_bulk_read", ep | USB_ENDPOINT_IN, bytes, size, timeout, false);
}

int usb_interrupt_write(usb_dev_handle* dev, int ep, const char* bytes, int size, int timeout) {
    return Transfer(dev, "usb_interrupt_write", ep & ~USB_ENDPOINT_IN, const_cast<char*>(bytes),
                    size, timeout, true);
}

int usb_interrupt_read(usb_dev_handle* dev, int ep, char* bytes, int size, int timeout) {
    return Transfer(dev, "usb_interrupt_read", ep | USB_ENDPOINT_IN, bytes, size, timeout, true);
}

int usb_clear_halt(usb_dev_handle* dev, unsigned int ep) {
    FakeLibraryMonitor::CountCall("usb_clear_halt");
    const auto handle = CheckedHandle(dev, "usb_clear_halt");
    if (!handle) {
        return Fail(-EBADF, "usb_clear_halt");
    }
    const auto bus = Bus();
    const int result = bus ? bus->ClearHalt(handle->device, static_cast<uint8_t>(ep)) : -ENODEV;
    return result < 0 ? Fail(result, "usb_clear_halt") : 0;
}

int usb_resetep(usb_dev_handle* dev, unsigned int ep) {
    // The same operation under its older name; the monitor counts it as usb_clear_halt.
    return usb_clear_halt(dev, ep);
}

// The handle remains open after the reset and must still be closed. If the device returns with a
// new attachment id, this handle keeps the old one and the caller has to search and open again.
int usb_reset(usb_dev_handle* dev) {
    FakeLibraryMonitor::CountCall("usb_reset");
    const auto handle = CheckedHandle(dev, "usb_reset");
    if (!handle) {
        return Fail(-EBADF, "usb_reset");
    }
    const auto bus = Bus();
    const int result = bus ? bus->Reset(handle->device) : -ENODEV;
    return result < 0 ? Fail(result, "usb_reset") : 0;
}

int usb_get_descriptor(usb_dev_handle* udev, unsigned char type, unsigned char index, void* buf,
                       int size) {
    FakeLibraryMonitor::CountCall("usb_get_descriptor");
    // The standard request takes the type in the high byte of the value and the index in the low
    // byte: type 2 with index 0 gives 0x0200. As it goes through usb_control_msg, the handle and
    // size checks are made there and the monitor counts both names.
    return usb_control_msg(udev, USB_ENDPOINT_IN, USB_REQ_GET_DESCRIPTOR, (type << 8) + index, 0,
                           static_cast<char*>(buf), size, 1000);
}

int usb_get_descriptor_by_endpoint(usb_dev_handle* udev, int ep, unsigned char type,
                                   unsigned char index, void* buf, int size) {
    // The same request with `ep` in the index field. Here the monitor counts usb_control_msg
    // alone.
    return usb_control_msg(udev, USB_ENDPOINT_IN, USB_REQ_GET_DESCRIPTOR, (type << 8) + index, ep,
                           static_cast<char*>(buf), size, 1000);
}

int usb_get_string(usb_dev_handle* dev, int /*index*/, int /*langid*/, char* /*buf*/,
                   size_t /*buflen*/) {
    // String descriptors are not offered: a live handle gets -EPIPE, the errno value Linux uses
    // for a stalled request, and a bad one gets -EBADF. The buffer is left untouched in both
    // cases.
    return CheckedHandle(dev, "usb_get_string") ? Fail(-EPIPE, "usb_get_string")
                                                : Fail(-EBADF, "usb_get_string");
}

int usb_get_string_simple(usb_dev_handle* dev, int /*index*/, char* /*buf*/, size_t /*buflen*/) {
    return CheckedHandle(dev, "usb_get_string_simple") ? Fail(-EPIPE, "usb_get_string_simple")
                                                       : Fail(-EBADF, "usb_get_string_simple");
}

int usb_get_driver_np(usb_dev_handle* /*dev*/, int /*interface*/, char* /*name*/,
                      unsigned int /*namelen*/) {
    // Tells the caller that no kernel driver is bound to the interface. The handle is not looked
    // at, so a null or closed one is not reported here.
    return Fail(-ENODATA, "usb_get_driver_np");
}

int usb_detach_kernel_driver_np(usb_dev_handle* /*dev*/, int /*interface*/) {
    // With no kernel driver bound there is nothing to detach, so callers must expect this error as
    // the normal answer.
    return Fail(-ENODATA, "usb_detach_kernel_driver_np");
}

char* usb_strerror(void) {
    std::lock_guard lock(gLastErrorMutex);
    // Returns the shared buffer itself and not a copy. The text belongs to the last failure on
    // whichever thread, the next failure overwrites it, and a success does not clear it; the
    // caller must not free it.
    return gLastError;
}

}  // extern "C"
