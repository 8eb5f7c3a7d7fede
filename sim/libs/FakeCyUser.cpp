// Fake Cypress user-mode driver library ("libcyuser.so") over the simulated USB bus. It lists the
// devices with the camera or the Cypress vendor id, numbers opened devices with handles of its
// own, and answers with the SDK's result codes (20002 success, 20003 failure, 20093 I/O failure,
// 20102 time-out). Its driver version word is the one the test monitor holds.
#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <type_traits>
#include <vector>

#include "device/CyUserEntryPoints.h"
#include "device/UsbIds.h"
#include "sim/libs/SimulatedMachine.h"
#include "sim/usb/FakeLibraryMonitor.h"
#include "util/UntilProcessEnd.h"

using OrvelSim::FakeLibraryMonitor;
namespace SimulatedMachine = OrvelSim::SimulatedMachine;
using OrvelSim::UsbDeviceDescription;

namespace {

// Serves the driver library's C calls by looking up a handle and passing the request on to the
// simulated USB bus. cyUserOpenUSBDevice picks a device by its position in the filtered device
// list, opens it on the bus and files it under a new handle. Later calls copy that record out, use
// its bus id and time-out, and turn the bus's result into a result code. One mutex guards the
// handle table and is not held while the bus works, so a slow transfer does not block calls on
// other handles.
constexpr uint32_t kSuccess = 20002;
constexpr uint32_t kFailure = 20003;
constexpr uint32_t kIoFailure = 20093;
constexpr uint32_t kTimeOut = 20102;
constexpr uint32_t kDefaultTimeOutMs = 5000;

struct OpenDevice {
    uint64_t id = 0;
    uint32_t timeOutMs = kDefaultTimeOutMs;
    // Where the device was opened: a refresh follows a re-enumerated device on its port.
    uint8_t busNumber = 0;
    std::vector<uint8_t> portPath;
};

struct LibraryState {
    // Guards both the table and the handle counter.
    std::mutex mutex;
    std::map<int32_t, OpenDevice> open;
    // Counts up for the life of the library state and is not reset by closing or finalising, so a
    // handle that was closed does not come back naming another device.
    int32_t nextHandle = 1;
};

// Kept as a C library keeps its own state: made at the first use, there for the SDK's
// process-end handler, which still closes devices through the library, and freed when the
// library is unloaded.
LibraryState& State() {
    static OrvelUtility::TUntilProcessEnd<LibraryState> state;
    return state.Get();
}

// Asks the bus anew at each call, so a position in this list holds only until a device arrives or
// leaves. Without a bus the list is empty, which callers see as no devices rather than as an
// error.
std::vector<UsbDeviceDescription> DriverDevices() {
    const auto bus = SimulatedMachine::UsbBus();
    std::vector<UsbDeviceDescription> devices = bus ? bus->Devices() : decltype(devices){};
    std::erase_if(devices, [](const UsbDeviceDescription& d) {
        return d.vendorId != OrvelUsb::kCameraVendorId && d.vendorId != OrvelUsb::kCypressVendorId;
    });
    return devices;
}

// Hands out a copy, so the caller can work without the lock. A time-out change or a refresh made
// meanwhile by another thread therefore takes effect from the next call on, not in the one already
// running.
std::optional<OpenDevice> Opened(int32_t handle) {
    std::lock_guard lock(State().mutex);
    const auto found = State().open.find(handle);
    if (found == State().open.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Finds a device by its bus id among those present now. A handle can outlive its device: once the
// id has gone from the bus this gives nothing, and calls that need the description fail although
// the handle is still in the table.
std::optional<UsbDeviceDescription> Describe(uint64_t id) {
    for (const UsbDeviceDescription& device : DriverDevices()) {
        if (device.id == id) {
            return device;
        }
    }
    return std::nullopt;
}

// The bus answers with a byte count or a negative errno value. A count of 0 or more is a success,
// so a short transfer is no error here; -ETIMEDOUT becomes 20102, -EIO and -ENODEV become 20093,
// and the rest fall back to 20003.
uint32_t CodeOf(int result) {
    if (result >= 0) {
        return kSuccess;
    }
    switch (-result) {
        case ETIMEDOUT:
            return kTimeOut;
        case EIO:
        case ENODEV:
            return kIoFailure;
        default:
            return kFailure;
    }
}

}  // namespace

extern "C" {

uint32_t cyUserInitialise() {
    FakeLibraryMonitor::CountCall("cyUserInitialise");
    return kSuccess;
}

// Forgets the open handles without telling the bus. Calls that still use one of them then fail as
// for an unknown handle.
uint32_t cyUserFinalise() {
    FakeLibraryMonitor::CountCall("cyUserFinalise");
    std::lock_guard lock(State().mutex);
    State().open.clear();
    return kSuccess;
}

uint32_t cyUserGetNumberUSBdevices(uint32_t* count) {
    FakeLibraryMonitor::CountCall("cyUserGetNumberUSBdevices");
    if (count == nullptr) {
        return kFailure;
    }
    *count = static_cast<uint32_t>(DriverDevices().size());
    return kSuccess;
}

// Reports 1 when the device has both the bulk-in endpoint 0x82 and the bulk-out endpoint 0x01, the
// two that the transfer functions below use. A device lacking either still gives success, with 0
// as the answer.
uint32_t cyUserGetPipeInfo(int32_t handle, int32_t* pipesUsable) {
    FakeLibraryMonitor::CountCall("cyUserGetPipeInfo");
    const auto device = Opened(handle);
    const auto description = device ? Describe(device->id) : std::nullopt;
    if (!description || pipesUsable == nullptr) {
        return kFailure;
    }
    const bool in = std::ranges::any_of(description->endpoints,
                                        [](const auto& e) { return e.address == 0x82; });
    const bool out = std::ranges::any_of(description->endpoints,
                                         [](const auto& e) { return e.address == 0x01; });
    *pipesUsable = in && out ? 1 : 0;
    return kSuccess;
}

uint32_t cyUserVendorRequest(int32_t handle, uint32_t length, uint32_t* /*value*/, uint8_t* data,
                             VendorRequestSetup* setup) {
    FakeLibraryMonitor::CountCall("cyUserVendorRequest");
    const auto device = Opened(handle);
    const auto bus = SimulatedMachine::UsbBus();
    // The setup packet holds the length in 16 bits, so a longer request is refused instead of
    // being cut: 0x10001 would otherwise go out as a request for 1 byte. A null buffer passes only
    // with length 0, a request without a data stage.
    if (!device || !bus || setup == nullptr || length > 0xFFFF || (data == nullptr && length > 0)) {
        return kFailure;
    }
    const OrvelSim::UsbControlSetup control{setup->RequestTypeByte(), setup->request, setup->value,
                                            setup->index, static_cast<uint16_t>(length)};
    return CodeOf(bus->Control(device->id, control, data, device->timeOutMs));
}

// Changes the time-out in the handle's own record. It serves the control and bulk transfers of
// this handle; other handles keep theirs, and a later open starts again from the default of 5000
// ms.
uint32_t cyUserSetTimeOut(int32_t handle, uint32_t milliseconds) {
    FakeLibraryMonitor::CountCall("cyUserSetTimeOut");
    std::lock_guard lock(State().mutex);
    const auto found = State().open.find(handle);
    if (found == State().open.end()) {
        return kFailure;
    }
    found->second.timeOutMs = milliseconds;
    return kSuccess;
}

uint32_t cyUserBulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length,
                              uint32_t* transferred) {
    FakeLibraryMonitor::CountCall("cyUserBulkTransferIn");
    // Cleared before the checks, so the caller reads 0 bytes after a failure and not what the
    // variable held before.
    if (transferred != nullptr) {
        *transferred = 0;
    }
    const auto device = Opened(handle);
    const auto bus = SimulatedMachine::UsbBus();
    if (!device || !bus || (buffer == nullptr && length > 0)) {
        return kFailure;
    }
    // The driver reads the status pipe for a single byte and the data pipe otherwise.
    const bool statusByte = length == 1;
    // A read of length 1 goes to endpoint 0x81 as an interrupt transfer, and a read of 2 or more
    // bytes, or of none, goes to 0x82 as a bulk transfer. A caller that wants a single byte of
    // image data cannot get it through this function.
    const int result = bus->Transfer(device->id, statusByte ? 0x81 : 0x82, buffer, length,
                                     device->timeOutMs, statusByte);
    // A negative result is an error code and not a count, so the 0 stored above stays in place.
    if (result >= 0 && transferred != nullptr) {
        *transferred = static_cast<uint32_t>(result);
    }
    return CodeOf(result);
}

uint32_t cyUserBulkTransferOut(int32_t handle, const uint8_t* buffer, uint32_t length) {
    FakeLibraryMonitor::CountCall("cyUserBulkTransferOut");
    const auto device = Opened(handle);
    const auto bus = SimulatedMachine::UsbBus();
    if (!device || !bus || (buffer == nullptr && length > 0)) {
        return kFailure;
    }
    // The bus has one transfer call with a writable buffer for both directions. Endpoint 0x01 has
    // the direction bit 0x80 clear, which makes this an outgoing transfer and the buffer its
    // source.
    return CodeOf(bus->Transfer(device->id, 0x01, const_cast<uint8_t*>(buffer), length,
                                device->timeOutMs, false));
}

// Gives the packet size of the first endpoint in the description, whichever one that is, and 0 for
// a device that lists none.
uint32_t cyUserGetMaxPacketSize(int32_t handle, uint32_t* size) {
    FakeLibraryMonitor::CountCall("cyUserGetMaxPacketSize");
    const auto device = Opened(handle);
    const auto description = device ? Describe(device->id) : std::nullopt;
    if (!description || size == nullptr) {
        return kFailure;
    }
    *size = description->endpoints.empty() ? 0 : description->endpoints.front().maxPacketSize;
    return kSuccess;
}

uint32_t cyUserResetFX2(int32_t handle, uint8_t hold) {
    FakeLibraryMonitor::CountCall("cyUserResetFX2");
    const auto device = Opened(handle);
    const auto bus = SimulatedMachine::UsbBus();
    if (!device || !bus) {
        return kFailure;
    }
    // A host-to-device vendor request with a single data byte, the caller's `hold`, passed on as
    // it is. It runs with a fixed limit of 1000 ms, whatever time-out the handle was given.
    const OrvelSim::UsbControlSetup control{0x40, 0xA0, 0xE600, 0, 1};
    uint8_t data = hold;
    return CodeOf(bus->Control(device->id, control, &data, 1000));
}

uint32_t cyUserProductID(int32_t handle, uint32_t* productId) {
    FakeLibraryMonitor::CountCall("cyUserProductID");
    const auto device = Opened(handle);
    const auto description = device ? Describe(device->id) : std::nullopt;
    if (!description || productId == nullptr) {
        return kFailure;
    }
    *productId = description->productId;
    return kSuccess;
}

uint32_t cyUserProductIDIndexed(uint32_t index, uint32_t* productId) {
    FakeLibraryMonitor::CountCall("cyUserProductIDIndexed");
    // A test can plant a failure for this call. It is taken before the arguments are looked at,
    // and its code goes to the caller unchanged.
    if (const auto failure = FakeLibraryMonitor::TakeFailure("cyUserProductIDIndexed")) {
        return static_cast<uint32_t>(*failure);
    }
    // Works without a handle, so a caller can look at a device before opening it. The index counts
    // in the same filtered list as in cyUserOpenUSBDevice, and both are valid only as long as the
    // devices on the bus stay the same.
    const std::vector<UsbDeviceDescription> devices = DriverDevices();
    if (index >= devices.size() || productId == nullptr) {
        return kFailure;
    }
    *productId = devices[index].productId;
    return kSuccess;
}

uint32_t cyUserGetDeviceDetails(int32_t handle, uint16_t* vendorId, uint16_t* productId,
                                uint16_t* release) {
    FakeLibraryMonitor::CountCall("cyUserGetDeviceDetails");
    const auto device = Opened(handle);
    const auto description = device ? Describe(device->id) : std::nullopt;
    // All three outputs are required; if one is null, none of them is written.
    if (!description || vendorId == nullptr || productId == nullptr || release == nullptr) {
        return kFailure;
    }
    *vendorId = description->vendorId;
    *productId = description->productId;
    *release = description->bcdDevice;
    return kSuccess;
}

// Firmware loading through this call is not simulated: it is counted and refused.
uint32_t cyUserDownload(int32_t /*handle*/, const uint8_t* /*image*/, uint32_t /*length*/) {
    FakeLibraryMonitor::CountCall("cyUserDownload");
    return kFailure;
}

// Like the driver's device interface, a handle survives the device re-enumerating (as it does
// after its firmware download): the refresh binds it to the device now on the same port.
uint32_t cyUserRefreshUSB(int32_t handle) {
    FakeLibraryMonitor::CountCall("cyUserRefreshUSB");
    const auto device = Opened(handle);
    if (!device) {
        return kFailure;
    }
    // While the device is still present under its old id there is nothing to rebind, and the
    // handle stays as it was.
    if (Describe(device->id)) {
        return kSuccess;
    }
    const auto bus = SimulatedMachine::UsbBus();
    for (const UsbDeviceDescription& candidate : DriverDevices()) {
        // Bus number and port path must both match, because the same path can occur on two buses.
        // The candidate must also open on the bus before the handle moves to it; if it does not,
        // the search goes on and the handle keeps its old id.
        if (candidate.busNumber != device->busNumber || candidate.portPath != device->portPath ||
            !bus || bus->Open(candidate.id) < 0) {
            continue;
        }
        std::lock_guard lock(State().mutex);
        // Looked up again because the lock was free since the first lookup, and another thread may
        // have closed the handle in the meantime.
        const auto found = State().open.find(handle);
        if (found == State().open.end()) {
            return kFailure;
        }
        // Only the id changes; the handle number, the time-out and the port stay, so the handle
        // can be refreshed again after the next re-enumeration.
        found->second.id = candidate.id;
        return kSuccess;
    }
    return kFailure;
}

// The handle stays in the table after the reset. If the device comes back under a new id,
// cyUserRefreshUSB is what binds the handle to it.
uint32_t cyUserResetUSB(int32_t handle) {
    FakeLibraryMonitor::CountCall("cyUserResetUSB");
    const auto device = Opened(handle);
    const auto bus = SimulatedMachine::UsbBus();
    return device && bus ? CodeOf(bus->Reset(device->id)) : kFailure;
}

uint32_t cyUserOpenUSBDevice(int32_t index, int32_t* handle) {
    FakeLibraryMonitor::CountCall("cyUserOpenUSBDevice");
    const std::vector<UsbDeviceDescription> devices = DriverDevices();
    const auto bus = SimulatedMachine::UsbBus();
    // The sign is tested first, since a negative index cast to size_t would become a huge number.
    if (index < 0 || static_cast<size_t>(index) >= devices.size() || handle == nullptr || !bus) {
        return kFailure;
    }
    const UsbDeviceDescription& opened = devices[static_cast<size_t>(index)];
    const uint64_t id = opened.id;
    // Opened on the bus before a handle is drawn, so a failed open uses up no number and leaves no
    // entry behind.
    if (bus->Open(id) < 0) {
        return kFailure;
    }
    std::lock_guard lock(State().mutex);
    *handle = State().nextHandle++;
    // Bus number and port path are kept with the id because the id may be gone by the time of a
    // refresh, and the port is then the one way to find the device.
    State().open.emplace(*handle,
                         OpenDevice{id, kDefaultTimeOutMs, opened.busNumber, opened.portPath});
    return kSuccess;
}

uint32_t cyUserCloseUSBDevice(int32_t handle) {
    FakeLibraryMonitor::CountCall("cyUserCloseUSBDevice");
    std::lock_guard lock(State().mutex);
    // The erase count tells a live handle from an unknown one: closing the same handle twice gives
    // success, then failure. The bus is not told of the close.
    return State().open.erase(handle) == 1 ? kSuccess : kFailure;
}

// The driver's abort ends the handle's transfers in flight.
uint32_t cyUserUSBDeviceAbort(int32_t handle) {
    FakeLibraryMonitor::CountCall("cyUserUSBDeviceAbort");
    const auto device = Opened(handle);
    const auto bus = SimulatedMachine::UsbBus();
    // Acts by device id and not by handle, so when two handles name the same device both are
    // addressed.
    return device && bus ? CodeOf(bus->EndTransfersInFlight(device->id)) : kFailure;
}

uint32_t cyUserGetDriverVersion(uint32_t* versionWord) {
    FakeLibraryMonitor::CountCall("cyUserGetDriverVersion");
    if (versionWord == nullptr) {
        return kFailure;
    }
    *versionWord = FakeLibraryMonitor::CyUserDriverVersion();
    return kSuccess;
}

uint32_t cyUserReConnectUSB(int32_t handle) {
    FakeLibraryMonitor::CountCall("cyUserReConnectUSB");
    // The same as a reset, and the monitor counts it under both names.
    return cyUserResetUSB(handle);
}

// The VRM calls describe a machine without such devices: the count is 0 and the others fail. None
// of them is counted by the monitor.
uint32_t cyUserCreateVRMDevice(uint32_t /*index*/, int32_t* /*handle*/) {
    return kFailure;
}

uint32_t cyUserDeleteVRMDevice(int32_t /*handle*/) {
    return kFailure;
}

uint32_t cyUserGetNumberVRMdevices(uint32_t* count) {
    if (count == nullptr) {
        return kFailure;
    }
    *count = 0;
    return kSuccess;
}

uint32_t cyUserVRMVendorRequest(int32_t /*handle*/, uint32_t /*length*/, uint8_t* /*data*/,
                                VendorRequestSetup* /*setup*/) {
    return kFailure;
}

}  // extern "C"

// The exported functions have exactly the types the SDK's binding calls them through.
static_assert(std::is_same_v<decltype(&cyUserInitialise), CyUserInitialiseFunction>);
// A function found by name at run time carries no type, so a changed signature would still link
// and then be called with the wrong arguments. These checks turn that into a compile error.
static_assert(
    std::is_same_v<decltype(&cyUserGetNumberUSBdevices), CyUserGetNumberUSBdevicesFunction>);
static_assert(std::is_same_v<decltype(&cyUserVendorRequest), CyUserVendorRequestFunction>);
static_assert(std::is_same_v<decltype(&cyUserBulkTransferIn), CyUserBulkTransferInFunction>);
static_assert(std::is_same_v<decltype(&cyUserBulkTransferOut), CyUserBulkTransferOutFunction>);
static_assert(std::is_same_v<decltype(&cyUserGetDeviceDetails), CyUserGetDeviceDetailsFunction>);
static_assert(std::is_same_v<decltype(&cyUserOpenUSBDevice), CyUserOpenUSBDeviceFunction>);
static_assert(std::is_same_v<decltype(&cyUserGetDriverVersion), CyUserGetDriverVersionFunction>);
static_assert(std::is_same_v<decltype(&cyUserResetFX2), CyUserResetFX2Function>);
static_assert(std::is_same_v<decltype(&cyUserVRMVendorRequest), CyUserVRMVendorRequestFunction>);
