// The libusb-0.1 back end: construction, the bus scan, the device records and the opening,
// refreshing and closing of devices. Everything that changes slots or records holds all slot locks
// (taken by a thread that holds no slot lock yet); the library's lists are walked only under the
// library's list lock.
#include "device/CypressLibUsbDirect.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "device/UsbIds.h"
#include "device/UsbTrace.h"

using OrvelUsb::kFailure;
using OrvelUsb::kSlotCount;
using OrvelUsb::kSuccess;
using OrvelUsb::TAllSlotsLock;
using OrvelUsb::TLibUsbDeviceInfo;
using OrvelUsb::TLibUsbOpenDevice;
using OrvelUsb::TUsbDeviceKey;

namespace {

constexpr auto kSupportedProductIds = std::to_array<uint32_t>(
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 17, 18, 21, 22, 26, 243, 34323});

TUsbDeviceKey KeyOf(const struct usb_device& device) {
    return TUsbDeviceKey::FromAddress(device.bus != nullptr ? device.bus->location : 0,
                                      device.devnum);
}

}  // namespace

CypressLibUsbDirect::CypressLibUsbDirect(const TPathString& directory, bool directoryOnly)
    : mBinding(std::make_shared<TLibUsbIF>(directory.ForwardSlashed(), directoryOnly)) {
    for (auto& timeOut : mTimeOuts) {
        timeOut = kDefaultTimeOutMs;
    }
    if (!mBinding->IsLoaded()) {
        return;
    }
    mBinding->usb_init();
    Initialise();
}

CypressLibUsbDirect::~CypressLibUsbDirect() {
    CloseAll();
}

bool CypressLibUsbDirect::IsSupportedDevice(uint32_t vendorId, uint32_t productId) {
    const bool vendorKnown =
        vendorId == OrvelUsb::kCameraVendorId || vendorId == OrvelUsb::kCypressVendorId;
    return vendorKnown &&
           std::ranges::find(kSupportedProductIds, productId) != kSupportedProductIds.end();
}

bool CypressLibUsbDirect::IsLoaded() const {
    return mBinding->IsLoaded();
}

uint32_t CypressLibUsbDirect::Initialise() {
    GetOrvelDevices();
    return kSuccess;
}

// Walks the supported devices of every bus in the library's order, after letting the library
// rescan. False when the library lists no bus.
bool CypressLibUsbDirect::VisitSupportedDevices(const DeviceVisitor& visit, bool logScan) {
    std::lock_guard listLock(TLibUsbIF::ListLock());
    mBinding->usb_find_busses();
    mBinding->usb_find_devices();
    struct usb_bus* const busses = mBinding->usb_get_busses();
    if (busses == nullptr) {
        return false;
    }
    for (struct usb_bus* bus = busses; bus != nullptr; bus = bus->next) {
        if (logScan) {
            OrvelUsb::Trace(OrvelLog::Severity::debug, "GetOrvelDevices",
                            std::string("BusDir = [ ") + bus->dirname + " ]\n");
        }
        for (struct usb_device* device = bus->devices; device != nullptr; device = device->next) {
            if (!IsSupportedDevice(device->descriptor.idVendor, device->descriptor.idProduct)) {
                continue;
            }
            if (logScan) {
                OrvelUsb::Trace(OrvelLog::Severity::debug, "GetOrvelDevices",
                                std::string("Filename = [ ") + device->filename + " ]\n");
            }
            if (!visit(*device)) {
                return true;
            }
        }
    }
    return true;
}

// Opens a device of the library's lists (list lock held); null when the library refuses.
CypressLibUsbDirect::OpenDevicePointer CypressLibUsbDirect::OpenLocked(struct usb_device& device) {
    usb_dev_handle* const handle = mBinding->usb_open(&device);
    if (handle == nullptr) {
        return nullptr;
    }
    return std::make_shared<TLibUsbOpenDevice>(mBinding, handle, TLibUsbDeviceInfo::Read(device));
}

uint32_t CypressLibUsbDirect::GetOrvelDevices() {
    uint32_t result = kSuccess;
    const TAllSlotsLock allSlots(mSlotLocks);
    for (size_t slot = 0; slot < mSlotCount; ++slot) {
        CloseSlot(slot);
    }
    mSlotCount = 0;
    bool slotsFull = false;
    const bool listed = VisitSupportedDevices(
        [&](struct usb_device& device) {
            if (mSlotCount == kSlotCount) {
                slotsFull = true;
                return false;
            }
            // A device that does not open keeps its place with an empty slot.
            mSlots[mSlotCount] = OpenLocked(device);
            ++mOpenCounts[mSlotCount];
            ++mSlotCount;
            return true;
        },
        true);
    if (!listed) {
        result = kFailure;
    }
    if (slotsFull) {
        OrvelUsb::Trace(OrvelLog::Severity::warning, "GetOrvelDevices",
                        "More than 256 supported USB devices: the others are not opened");
    }
    UpdateDeviceRecords();
    return result;
}

void CypressLibUsbDirect::UpdateDeviceRecords() {
    std::vector<std::optional<OrvelUsb::TUsbSlotIdentity>> identities(mSlotCount);
    for (size_t slot = 0; slot < mSlotCount; ++slot) {
        if (mSlots[slot]) {
            identities[slot] = mSlots[slot]->Info().Identity();
        }
    }
    mRecords.Update(identities);
    for (const int32_t slot : mRecords.OpenSlots()) {
        if (slot >= 0 && static_cast<uint32_t>(slot) < mSlotCount && mSlots[slot]) {
            mSlots[slot]->ConfigureAndClaim();
        }
    }
}

// Opens the device with `key` into `slot`, configured and claimed (all slot locks held).
uint32_t CypressLibUsbDirect::OpenDeviceSlot(size_t slot, const TUsbDeviceKey& key) {
    const TAllSlotsLock allSlots(mSlotLocks);
    mSlots[slot].reset();
    OpenDevicePointer opened;
    bool found = false;
    VisitSupportedDevices(
        [&](struct usb_device& device) {
            if (KeyOf(device) != key) {
                return true;
            }
            found = true;
            opened = OpenLocked(device);
            return false;
        },
        false);
    if (!found) {
        return kFailure;
    }
    ++mOpenCounts[slot];
    if (!opened) {
        return kFailure;
    }
    mSlots[slot] = opened;
    const TLibUsbOpenDevice::ConfigureResult configured = opened->ConfigureAndClaim();
    if (configured.configuration < 0 || configured.claim < 0) {
        return kFailure;
    }
    mRecords.SetOpenBySlot(static_cast<int32_t>(slot), true);
    return kSuccess;
}

uint32_t CypressLibUsbDirect::CloseAll() {
    const TAllSlotsLock allSlots(mSlotLocks);
    for (size_t slot = 0; slot < mSlotCount; ++slot) {
        CloseSlot(slot);
        mRecords.SetOpenBySlot(static_cast<int32_t>(slot), false);
    }
    UpdateDeviceRecords();
    mSlotCount = 0;
    return kSuccess;
}

uint32_t CypressLibUsbDirect::GetNumberUSBdevices(uint32_t& count) {
    uint32_t found = 0;
    if (!VisitSupportedDevices(
            [&found](struct usb_device&) {
                ++found;
                return true;
            },
            false)) {
        return kFailure;
    }
    count = found;
    return kSuccess;
}

int32_t CypressLibUsbDirect::GetPortNumber(uint32_t position) {
    const auto lock = LockSlotOfPosition(position);
    if (!lock) {
        return -1;
    }
    const OpenDevicePointer& device = mSlots[lock->Slot()];
    return device ? device->Info().devNum : -1;
}

std::vector<OrvelUsb::TUsbListedDevice> CypressLibUsbDirect::ListDevices() {
    std::vector<OrvelUsb::TUsbListedDevice> devices;
    VisitSupportedDevices(
        [&devices](struct usb_device& device) {
            devices.push_back({device.descriptor.idProduct, KeyOf(device), device.devnum});
            return true;
        },
        false);
    return InRecordOrder(std::move(devices));
}

uint32_t CypressLibUsbDirect::OpenUSBDeviceWithKey(const TUsbDeviceKey& key, int32_t& handle) {
    const TAllSlotsLock allSlots(mSlotLocks);
    GetOrvelDevices();
    return OpenRecordWithKey(key, mSlotCount, handle);
}

// Reads the product id from the library's device record; opening the device is not needed for
// that and would fail for a device another program holds.
uint32_t CypressLibUsbDirect::ProductIDIndexed(uint32_t index, uint32_t& productId) {
    const TAllSlotsLock allSlots(mSlotLocks);
    uint32_t rank = 0;
    std::optional<uint32_t> found;
    VisitSupportedDevices(
        [&](struct usb_device& device) {
            if (rank++ != index) {
                return true;
            }
            found = static_cast<uint32_t>(device.descriptor.idProduct);
            return false;
        },
        false);
    if (!found) {
        return kFailure;
    }
    productId = *found;
    return kSuccess;
}

uint32_t CypressLibUsbDirect::OpenUSBDevice(int32_t position, int32_t& handle) {
    const TAllSlotsLock allSlots(mSlotLocks);
    GetOrvelDevices();
    if (position < 0) {
        return kFailure;
    }
    // The position indexes the records, so it is checked against them (a device that did not
    // open has no record and the list can be shorter than the bus's count).
    return OpenRecordAt(static_cast<size_t>(position), mSlotCount, handle);
}

uint32_t CypressLibUsbDirect::CloseUSBDevice(int32_t handle) {
    return CloseHandle(handle);
}

uint32_t CypressLibUsbDirect::RefreshUSB(int32_t handle) {
    const TAllSlotsLock allSlots(mSlotLocks);
    GetOrvelDevices();
    return ReopenHandle(handle, mSlotCount);
}
