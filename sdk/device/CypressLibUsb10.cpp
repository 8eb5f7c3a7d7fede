// The libusb-1.0 back end. Its locking follows the libusb-0.1 back end: what changes slots or
// records holds all slot locks, taken from a thread that holds none; bulk reads run outside the
// slot lock on their own reference to the handle. Where the library offers them, reads are
// asynchronous transfers that a stop cancels; the frame read has no time-out of its own.
#include "device/CypressLibUsb10.h"

#include <array>
#include <climits>
#include <utility>

#include "device/CypressLibUsbDirect.h"
#include "device/LibUsb10DeviceList.h"
#include "device/UsbDeviceDescriptor.h"
#include "device/UsbDriverVersion.h"
#include "device/UsbTrace.h"
#include "util/Clock.h"

using OrvelUsb::kFailure;
using OrvelUsb::kSlotCount;
using OrvelUsb::kSuccess;
using OrvelUsb::TAllSlotsLock;
using OrvelUsb::TLibUsb10DeviceList;
using OrvelUsb::TLibUsb10OpenDevice;
using OrvelUsb::TUsbDeviceKey;

namespace {

// Runs cameras over libusb-1.0 through numbered slots. GetOrvelDevices opens the supported devices
// into consecutive slots and passes their identities to mRecords; a caller's handle leads through
// its record to a slot, so it can outlast a rescan that moves the device. Opening and refreshing
// rescan first, under all slot locks, which the scan takes again, so one thread must be able to
// take them repeatedly. Cancellable reads are listed in mReadsInFlight under mReadsMutex; a stop
// calls RefuseNewReads first and EndTransfersInFlight second.
constexpr unsigned char kBulkInEndpoint = 0x82;
constexpr unsigned char kBulkOutEndpoint = 0x01;
constexpr uint8_t kSingleReadEndpoint = 0x86;
constexpr uint32_t kShortRequestLimit = 2000;
constexpr unsigned int kShortRequestTimeOutMs = 2000;
constexpr unsigned int kLongRequestTimeOutMs = 20000;
constexpr uint32_t kControlLengthLimit = 0xFFFF;
constexpr unsigned int kFx2ResetTimeOutMs = 1000;
// USB allows at most seven tiers, so this holds the longest port path a device can have.
constexpr int kMaxPortPath = 7;
// The pause before the event handling is asked again after a second failed round in a row.
constexpr uint32_t kFailedEventRoundPauseMs = 10;
// Releases a configuration descriptor of the library when it goes out of scope.
class TConfigurationDescriptor {
public:
    // Fails for a device without an active configuration. Get() then returns null, which users
    // must check, and the destructor frees nothing.
    TConfigurationDescriptor(TLibUsb10IF& binding, libusb_device* device) : mBinding(binding) {
        if (mBinding.libusb_get_active_config_descriptor(device, &mDescriptor) < 0) {
            mDescriptor = nullptr;
        }
    }
    ~TConfigurationDescriptor() {
        if (mDescriptor != nullptr) {
            mBinding.libusb_free_config_descriptor(mDescriptor);
        }
    }
    TConfigurationDescriptor(const TConfigurationDescriptor&) = delete;
    TConfigurationDescriptor& operator=(const TConfigurationDescriptor&) = delete;

    const libusb_config_descriptor* Get() const { return mDescriptor; }

private:
    TLibUsb10IF& mBinding;
    libusb_config_descriptor* mDescriptor = nullptr;
};

// What a read's callback leaves: `completed` for the library's event handling, which reads it
// under its own lock, and `done` for the reader, which looks between two rounds of it.
struct TReadCompletion {
    int completed = 0;
    std::atomic<bool> done{false};
};

// The order is essential. Once `done` is set, the reader may free the transfer and leave the stack
// frame that holds the completion, so nothing may be touched after that store. Its release pairs
// with the acquire in AwaitCompletion and makes the transfer's status and length visible there.
void LIBUSB_CALL MarkReadCompleted(libusb_transfer* transfer) {
    auto* const completion = static_cast<TReadCompletion*>(transfer->user_data);
    completion->completed = 1;
    completion->done.store(true, std::memory_order_release);
}

// A completed transfer's status as the synchronous calls answer it.
int ResultOf(const libusb_transfer& transfer) {
    // The error codes are all negative, so callers test for less than 0. A read ended by a stop
    // comes out as LIBUSB_ERROR_IO and cannot be told from a transfer error.
    switch (transfer.status) {
        case LIBUSB_TRANSFER_COMPLETED:
            return LIBUSB_SUCCESS;
        case LIBUSB_TRANSFER_TIMED_OUT:
            return LIBUSB_ERROR_TIMEOUT;
        case LIBUSB_TRANSFER_STALL:
            return LIBUSB_ERROR_PIPE;
        case LIBUSB_TRANSFER_NO_DEVICE:
            return LIBUSB_ERROR_NO_DEVICE;
        case LIBUSB_TRANSFER_OVERFLOW:
            return LIBUSB_ERROR_OVERFLOW;
        default:  // an error, or cancelled
            return LIBUSB_ERROR_IO;
    }
}

}  // namespace

CypressLibUsb10::CypressLibUsb10(const TPathString& directory, bool directoryOnly)
    : mBinding(std::make_shared<TLibUsb10IF>(directory.ForwardSlashed(), directoryOnly)) {
    // Set before the scan, so each slot has a time-out whether or not a device is ever opened in
    // it.
    for (auto& timeOut : mTimeOuts) {
        timeOut = kDefaultTimeOutMs;
    }
    if (mBinding->IsLoaded()) {
        GetOrvelDevices();
    }
}

CypressLibUsb10::~CypressLibUsb10() {
    // Waits for calls that still hold a slot lock, such as a running control request, before the
    // devices are closed.
    const TAllSlotsLock allSlots(mSlotLocks);
    for (size_t slot = 0; slot < mSlotCount; ++slot) {
        CloseSlot(slot);
    }
    mSlotCount = 0;
}

// A device whose descriptor cannot be read counts as unsupported. The vendor and product check is
// the one the libusb-0.1 back end uses, so both accept the same cameras.
bool CypressLibUsb10::IsSupportedDevice(libusb_device* device) {
    libusb_device_descriptor descriptor{};
    if (mBinding->libusb_get_device_descriptor(device, &descriptor) < 0) {
        return false;
    }
    return CypressLibUsbDirect::IsSupportedDevice(descriptor.idVendor, descriptor.idProduct);
}

// Names a device by where it is plugged in: bus 2 with ports 1 and 4 is one key, bus 2 with ports
// 1 and 3 another. The key stays the same while the device stays in its socket. An error from the
// library gives a negative depth, which is turned into an empty path.
TUsbDeviceKey CypressLibUsb10::KeyOf(libusb_device* device) {
    std::array<uint8_t, kMaxPortPath> ports{};
    const int depth = mBinding->libusb_get_port_numbers(device, ports.data(), kMaxPortPath);
    return TUsbDeviceKey::FromPortPath(
        mBinding->libusb_get_bus_number(device),
        std::span<const uint8_t>(ports.data(), depth > 0 ? static_cast<size_t>(depth) : 0));
}

// Null means the device could not be opened, for instance for lack of access rights. The interface
// is not claimed here; callers do that through Claim().
CypressLibUsb10::OpenDevicePointer CypressLibUsb10::Open(libusb_device* device) {
    libusb_device_handle* handle = nullptr;
    if (mBinding->libusb_open(device, &handle) < 0 || handle == nullptr) {
        return nullptr;
    }
    return std::make_shared<TLibUsb10OpenDevice>(mBinding, handle, kInterfaceNumber);
}

// Closes each slot and fills them anew from the current bus, so slot numbers may change. A
// supported device that cannot be opened still takes a slot: of three devices with the second
// failing, slots 0 and 2 are open, slot 1 is empty, mSlotCount is 3 and the result is kFailure.
// The scan goes on past such a device.
uint32_t CypressLibUsb10::GetOrvelDevices() {
    uint32_t result = kSuccess;
    const TAllSlotsLock allSlots(mSlotLocks);
    for (size_t slot = 0; slot < mSlotCount; ++slot) {
        CloseSlot(slot);
    }
    uint32_t filled = 0;
    bool slotsFull = false;
    {
        // The list can be dropped before the handles are used, since libusb_open takes its own
        // reference to the device.
        const TLibUsb10DeviceList list(*mBinding);
        for (libusb_device* const device : list.Devices()) {
            if (!IsSupportedDevice(device)) {
                continue;
            }
            // Tested only once a further supported device turns up, so exactly kSlotCount cameras
            // raise no warning.
            if (filled == kSlotCount) {
                slotsFull = true;
                break;
            }
            OpenDevicePointer opened = Open(device);
            if (opened) {
                // The result is not needed here: UpdateDeviceRecords tries again for a device in
                // use that is still unclaimed.
                opened->Claim();
            } else {
                result = kFailure;
            }
            mSlots[filled] = std::move(opened);
            // Counts failed opens as well as successful ones, as OpenDeviceSlot does for a device
            // it found.
            ++mOpenCounts[filled];
            ++filled;
        }
    }
    mSlotCount = filled;
    if (slotsFull) {
        OrvelUsb::Trace(OrvelLog::Severity::warning, "GetOrvelDevices",
                        "More than 256 supported USB devices: the others are not opened");
    }
    UpdateDeviceRecords();
    return result;
}

// Needs all slot locks held. The records are matched with the new slots by device identity, an
// empty slot passing none. Slots of records in use then hold fresh handles, so their configuration
// and claim have to be established again.
void CypressLibUsb10::UpdateDeviceRecords() {
    const uint32_t count = mSlotCount;
    std::vector<std::optional<OrvelUsb::TUsbSlotIdentity>> identities(count);
    for (size_t slot = 0; slot < count; ++slot) {
        if (mSlots[slot]) {
            identities[slot] = mSlots[slot]->Identity();
        }
    }
    mRecords.Update(identities);
    for (const int32_t slot : mRecords.OpenSlots()) {
        // The range is checked before mSlots is indexed, so a record without a slot, or with one
        // beyond the present count, is skipped.
        if (slot < 0 || static_cast<uint32_t>(slot) >= count || !mSlots[slot]) {
            continue;
        }
        mBinding->libusb_set_configuration(mSlots[slot]->Handle(), 1);
        if (!mSlots[slot]->IsClaimed()) {
            mSlots[slot]->Claim();
        }
    }
}

// Looks the device up by key in a fresh list, since a slot number alone does not say what is
// plugged in now. When the key is not found, the slot stays empty.
uint32_t CypressLibUsb10::OpenDeviceSlot(size_t slot, const TUsbDeviceKey& key) {
    const TAllSlotsLock allSlots(mSlotLocks);
    // The slot gives up its old handle before the search, so the device is not opened a second
    // time while the slot still holds it.
    mSlots[slot].reset();
    OpenDevicePointer opened;
    bool found = false;
    {
        const TLibUsb10DeviceList list(*mBinding);
        for (libusb_device* const device : list.Devices()) {
            if (IsSupportedDevice(device) && KeyOf(device) == key) {
                found = true;
                opened = Open(device);
                break;
            }
        }
    }
    if (!found) {
        return kFailure;
    }
    ++mOpenCounts[slot];
    if (!opened) {
        return kFailure;
    }
    mSlots[slot] = opened;
    if (mBinding->libusb_set_configuration(opened->Handle(), 1) < 0) {
        return kFailure;
    }
    if (!opened->IsClaimed() && opened->Claim() < 0) {
        return kFailure;
    }
    // Reached only once the configuration is set and the interface claimed. After a failure in
    // either step the slot holds the device, but its record is not marked open here.
    mRecords.SetOpenBySlot(static_cast<int32_t>(slot), true);
    return kSuccess;
}

// Counts what is plugged in now, not what is open, so it can differ from mSlotCount between scans.
uint32_t CypressLibUsb10::SupportedCount() {
    const TLibUsb10DeviceList list(*mBinding);
    uint32_t count = 0;
    for (libusb_device* const device : list.Devices()) {
        if (IsSupportedDevice(device)) {
            ++count;
        }
    }
    return count;
}

uint32_t CypressLibUsb10::Initialise() {
    GetOrvelDevices();
    return kSuccess;
}

uint32_t CypressLibUsb10::GetNumberUSBdevices(uint32_t& count) {
    count = SupportedCount();
    return kSuccess;
}

// The index counts supported devices only. With a hub, camera A and camera B in the list, index 1
// gives B: the hub is skipped, A has rank 0 and B rank 1. An index past the last one leaves
// productId unchanged and still answers kSuccess.
uint32_t CypressLibUsb10::ProductIDIndexed(uint32_t index, uint32_t& productId) {
    const TAllSlotsLock allSlots(mSlotLocks);
    const TLibUsb10DeviceList list(*mBinding);
    uint32_t rank = 0;
    for (libusb_device* const device : list.Devices()) {
        libusb_device_descriptor descriptor{};
        if (mBinding->libusb_get_device_descriptor(device, &descriptor) < 0 ||
            !CypressLibUsbDirect::IsSupportedDevice(descriptor.idVendor, descriptor.idProduct)) {
            continue;
        }
        if (rank++ == index) {
            productId = descriptor.idProduct;
            break;
        }
    }
    return kSuccess;
}

// Answers from the open device's stored identity; -1 stands for a position without a slot or a
// slot whose device could not be opened.
int32_t CypressLibUsb10::GetPortNumber(uint32_t position) {
    const auto lock = LockSlotOfPosition(position);
    if (!lock || !mSlots[lock->Slot()]) {
        return -1;
    }
    return mSlots[lock->Slot()]->Identity().number;
}

// Works from descriptors alone and opens nothing, so a camera that another program holds is listed
// too.
std::vector<OrvelUsb::TUsbListedDevice> CypressLibUsb10::ListDevices() {
    std::vector<OrvelUsb::TUsbListedDevice> devices;
    const TLibUsb10DeviceList list(*mBinding);
    for (libusb_device* const device : list.Devices()) {
        libusb_device_descriptor descriptor{};
        if (mBinding->libusb_get_device_descriptor(device, &descriptor) < 0 ||
            !CypressLibUsbDirect::IsSupportedDevice(descriptor.idVendor, descriptor.idProduct)) {
            continue;
        }
        // The port number is only the last hop, so cameras behind two hubs can share it; the key,
        // with bus and full path, tells them apart.
        devices.push_back(
            {descriptor.idProduct, KeyOf(device), mBinding->libusb_get_port_number(device)});
    }
    return InRecordOrder(std::move(devices));
}

uint32_t CypressLibUsb10::OpenUSBDeviceWithKey(const TUsbDeviceKey& key, int32_t& handle) {
    const TAllSlotsLock allSlots(mSlotLocks);
    // All slot locks stay held from the scan to the open, so the slots cannot change in between.
    // The scan's result is ignored, because another camera that fails to open must not prevent
    // this one from being opened.
    GetOrvelDevices();
    return OpenRecordWithKey(key, mSlotCount, handle);
}

uint32_t CypressLibUsb10::OpenUSBDevice(int32_t position, int32_t& handle) {
    const TAllSlotsLock allSlots(mSlotLocks);
    GetOrvelDevices();
    const uint32_t supported = SupportedCount();
    // Checked against the devices present now, with the sign tested before the cast to unsigned.
    if (position < 0 || static_cast<uint32_t>(position) >= supported) {
        return kFailure;
    }
    return OpenRecordAt(static_cast<size_t>(position), mSlotCount, handle);
}

uint32_t CypressLibUsb10::CloseUSBDevice(int32_t handle) {
    return CloseHandle(handle);
}

// The scan gives the returned device a new libusb handle, perhaps in another slot; the caller's
// handle stays the same number and is connected to it again.
uint32_t CypressLibUsb10::RefreshUSB(int32_t handle) {
    const TAllSlotsLock allSlots(mSlotLocks);
    GetOrvelDevices();
    return ReopenHandle(handle, mSlotCount);
}

// Reports the pipes usable when the active configuration has a bulk endpoint in each direction and
// the device answers a status request. Failing either sets pipesUsable to 0 with kSuccess;
// kFailure is kept for a missing device or configuration.
uint32_t CypressLibUsb10::GetPipeInfo(int32_t handle, int32_t& pipesUsable) {
    const OpenDevicePointer device = OpenDeviceOf(handle);
    libusb_device* const usbDevice =
        device ? mBinding->libusb_get_device(device->Handle()) : nullptr;
    if (usbDevice == nullptr) {
        return kFailure;
    }
    bool hasIn = false;
    bool hasOut = false;
    {
        const TConfigurationDescriptor configuration(*mBinding, usbDevice);
        const libusb_config_descriptor* const config = configuration.Get();
        if (config == nullptr) {
            return kFailure;
        }
        for (uint8_t i = 0; config->interface != nullptr && i < config->bNumInterfaces; ++i) {
            const libusb_interface& interface = config->interface[i];
            for (int s = 0; interface.altsetting != nullptr && s < interface.num_altsetting; ++s) {
                const libusb_interface_descriptor& setting = interface.altsetting[s];
                for (uint8_t e = 0; setting.endpoint != nullptr && e < setting.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
                    // The low two bits of the attributes give the transfer type, and bit 7 of the
                    // address the direction: a bulk endpoint 0x82 sets hasIn, 0x01 sets hasOut.
                    // Endpoints of different interfaces or alternate settings count together.
                    if ((endpoint.bmAttributes & 3) == LIBUSB_TRANSFER_TYPE_BULK) {
                        ((endpoint.bEndpointAddress & 0x80) != 0 ? hasIn : hasOut) = true;
                    }
                }
            }
        }
    }
    VendorRequestSetup getStatus;
    getStatus.direction = 1;
    uint8_t status[2] = {};
    // The descriptors come from the library's memory and would look intact after an unplug, so
    // this request to the device proves that it is still there.
    const uint32_t answered = VendorRequest(handle, sizeof status, nullptr, status, getStatus);
    pipesUsable = hasIn && hasOut && answered == kSuccess ? 1 : 0;
    return kSuccess;
}

uint32_t CypressLibUsb10::VendorRequest(int32_t handle, uint32_t length, uint32_t* /*value*/,
                                        uint8_t* data, const VendorRequestSetup& setup) {
    // The length travels as 16 bits: a longer request would be cut short, so it is refused.
    if (length > kControlLengthLimit || (data == nullptr && length > 0)) {
        return kFailure;
    }
    // Held for the whole transfer, so requests to one device follow one another and its handle
    // cannot be replaced meanwhile. Whoever wants this slot may wait up to the time-out chosen
    // below.
    const auto lock = LockOpenSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    // 2000 bytes still get 2 seconds, 2001 get 20.
    const unsigned int timeOut =
        length > kShortRequestLimit ? kLongRequestTimeOutMs : kShortRequestTimeOutMs;
    const int result = mBinding->libusb_control_transfer(
        mSlots[lock->Slot()]->Handle(), setup.RequestTypeByte(), setup.request, setup.value,
        setup.index, data, static_cast<uint16_t>(length), timeOut);
    return result < 0 ? kFailure : kSuccess;
}

uint32_t CypressLibUsb10::SetTimeOut(int32_t handle, uint32_t milliseconds) {
    const auto slot = SlotOfHandle(handle);
    if (!slot) {
        return kFailure;
    }
    // Picked up at the start of a transfer, so a read already running keeps its old value.
    // One-byte reads and bulk writes use it, frame reads do not. For libusb, 0 means no limit.
    mTimeOuts[*slot] = milliseconds;
    return kSuccess;
}

uint32_t CypressLibUsb10::BulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length,
                                         uint32_t* transferred, uint8_t endpoint) {
    // Cleared first, so the count is 0 on each failing path.
    if (transferred != nullptr) {
        *transferred = 0;
    }
    // libusb takes lengths as int, so a larger value would turn negative in the casts below.
    if (length > INT_MAX || (buffer == nullptr && length > 0)) {
        return kFailure;
    }
    OpenDevicePointer device;
    unsigned int timeOut = 0;
    TReadTarget target;
    target.recordHandle = handle;
    {
        // The lock covers only the copying of what the read needs. A frame read can last
        // indefinitely, and holding the lock over it would block control requests and the stop
        // itself. The shared pointer keeps the handle open even if a rescan empties the slot
        // meanwhile.
        const auto lock = LockSlotOfHandle(handle);
        if (!lock) {
            return kFailure;
        }
        target.slot = lock->Slot();
        device = mSlots[target.slot];
        timeOut = mTimeOuts[target.slot];
    }
    if (!device) {
        return kFailure;
    }
    target.handle = device->Handle();
    int moved = 0;
    int result = 0;
    if (length == 1) {
        // Apart from endpoint 0x86, a one-byte read is made twice and only the second byte and
        // result count. A silent endpoint can thus hold the call for two time-outs: with 500 ms
        // set, about one second.
        if (endpoint != kSingleReadEndpoint) {
            Read(target, endpoint, buffer, 1, moved, timeOut, true);
        }
        result = Read(target, endpoint, buffer, 1, moved, timeOut, true);
    } else {
        // Frame data: as much time as the camera needs; a stop cancels the read.
        result = Read(target, kBulkInEndpoint, buffer, static_cast<int>(length), moved, 0, false);
    }
    // A read that timed out after some bytes is a failure too, and its partial count is not passed
    // on.
    if (result < 0) {
        return kFailure;
    }
    if (transferred != nullptr) {
        *transferred = static_cast<uint32_t>(moved);
    }
    return kSuccess;
}

// Chooses between the two ways of reading. The synchronous calls are not listed in mReadsInFlight,
// so a stop can end them only through the base class's fallback.
int CypressLibUsb10::Read(const TReadTarget& target, uint8_t endpoint, uint8_t* buffer, int length,
                          int& moved, unsigned int timeOut, bool interrupt) {
    if (mBinding->CanCancelTransfers()) {
        return CancellableRead(target, endpoint, buffer, length, moved, timeOut, interrupt);
    }
    return interrupt ? mBinding->libusb_interrupt_transfer(target.handle, endpoint, buffer, length,
                                                           &moved, timeOut)
                     : mBinding->libusb_bulk_transfer(target.handle, endpoint, buffer, length,
                                                      &moved, timeOut);
}

// As libusb's own synchronous calls, with the transfer listed while it is in flight: the events
// are handled until its callback ran.
int CypressLibUsb10::CancellableRead(const TReadTarget& target, uint8_t endpoint, uint8_t* buffer,
                                     int length, int& moved, unsigned int timeOut, bool interrupt) {
    const size_t slot = target.slot;
    libusb_device_handle* const handle = target.handle;
    libusb_transfer* const transfer = mBinding->libusb_alloc_transfer(0);
    if (transfer == nullptr) {
        return LIBUSB_ERROR_NO_MEM;
    }
    // Lives on this stack frame while the library holds a pointer to it, so after a successful
    // submit the function must not return before the callback has run.
    TReadCompletion completion;
    if (interrupt) {
        libusb_fill_interrupt_transfer(transfer, handle, endpoint, buffer, length,
                                       MarkReadCompleted, &completion, timeOut);
    } else {
        libusb_fill_bulk_transfer(transfer, handle, endpoint, buffer, length, MarkReadCompleted,
                                  &completion, timeOut);
    }
    {
        // Listed under the lock the cancels take: a stop either finds it or comes before it. A
        // stop that has begun refuses it, since its last look for reads may have passed already.
        const std::lock_guard lock(mReadsMutex);
        if (mRefusedReadHandles.contains(target.recordHandle)) {
            mBinding->libusb_free_transfer(transfer);
            return LIBUSB_ERROR_IO;
        }
        // After a failed submit no callback will come, so the transfer is freed here and never
        // listed.
        if (const int submitted = mBinding->libusb_submit_transfer(transfer); submitted < 0) {
            mBinding->libusb_free_transfer(transfer);
            return submitted;
        }
        mReadsInFlight.emplace(slot, transfer);
    }
    // Waits without mReadsMutex; holding it would keep EndTransfersInFlight from reaching the
    // transfer it has to cancel.
    AwaitCompletion(transfer, completion.completed, completion.done);
    {
        // Taken off the list before it is freed, so a stop can never cancel a freed transfer. One
        // slot can have several reads in flight, hence the search for this very pointer.
        const std::lock_guard lock(mReadsMutex);
        const auto [first, last] = mReadsInFlight.equal_range(slot);
        for (auto entry = first; entry != last; ++entry) {
            if (entry->second == transfer) {
                mReadsInFlight.erase(entry);
                break;
            }
        }
    }
    // Status and length are part of the transfer, so both are read before it is freed. A read that
    // ended early still reports the bytes it moved.
    const int result = ResultOf(*transfer);
    moved = transfer->actual_length;
    mBinding->libusb_free_transfer(transfer);
    return result;
}

// Returns only once the callback has run, even after errors, because until then the library may
// still write to the buffer and the completion.
void CypressLibUsb10::AwaitCompletion(libusb_transfer* transfer, int& completed,
                                      const std::atomic<bool>& done) {
    uint32_t failedRounds = 0;
    while (!done.load(std::memory_order_acquire)) {
        // Threads reading at the same time share the library's event handling, so another thread
        // may run this transfer's callback. Passing `completed` lets the library notice that under
        // its own lock instead of waiting for an event already handled.
        const int handled = mBinding->libusb_handle_events_completed(nullptr, &completed);
        if (handled >= 0) {
            failedRounds = 0;
            continue;
        }
        // A signal handled on this thread is no failure of the library: its round is retried at
        // once, however many come in a row, as libusb's own synchronous calls retry it.
        if (handled == LIBUSB_ERROR_INTERRUPTED) {
            continue;
        }
        // Only asks for the end of the transfer; its callback still has to be waited for, so the
        // loop goes on. The first failed round is repeated at once, the second and later ones in a
        // row after 10 ms each.
        mBinding->libusb_cancel_transfer(transfer);
        // Rounds failing one after the other are the library's own trouble, which asking without
        // a pause would not mend.
        if (++failedRounds > 1) {
            SleepMilliseconds(kFailedEventRoundPauseMs);
        }
    }
}

// Kept by handle rather than slot, since a rescan may move the device. Reads already in flight are
// not touched, which is why EndTransfersInFlight has to follow. The refusal lasts until this is
// called with false for the same handle; one such call lifts it however often it was set.
void CypressLibUsb10::RefuseNewReads(int32_t handle, bool refused) {
    const std::lock_guard lock(mReadsMutex);
    if (refused) {
        mRefusedReadHandles.insert(handle);
    } else {
        mRefusedReadHandles.erase(handle);
    }
}

// The release is the fallback of a library that cannot cancel a transfer: it relies on the
// host's driver killing the transfers a handle has pending on an interface when the handle lets
// the interface go, as Linux's usbfs does. On a host that did not, a frame read (which has no
// time-out) would go on until the camera sent data, and a stop would wait for it.
uint32_t CypressLibUsb10::EndTransfersInFlight(int32_t handle) {
    if (!mBinding->CanCancelTransfers()) {
        return TLibUsbSlotBackEnd::EndTransfersInFlight(handle);
    }
    const auto slot = SlotOfHandle(handle);
    if (!slot) {
        return kFailure;
    }
    bool cancelled = true;
    {
        // Holding the mutex keeps the listed transfers alive while they are cancelled, since
        // readers take themselves off the list under it before freeing.
        const std::lock_guard lock(mReadsMutex);
        const auto [first, last] = mReadsInFlight.equal_range(*slot);
        for (auto entry = first; entry != last; ++entry) {
            // Not found: it completed, or an earlier stop cancelled it already.
            const int result = mBinding->libusb_cancel_transfer(entry->second);
            cancelled = cancelled && (result == LIBUSB_SUCCESS || result == LIBUSB_ERROR_NOT_FOUND);
        }
    }
    // A cancel only requests the end: success means that the readers will return soon, not that
    // they have. If one cancel failed, the base class's way is tried as well, after mReadsMutex
    // has been released.
    return cancelled ? kSuccess : TLibUsbSlotBackEnd::EndTransfersInFlight(handle);
}

uint32_t CypressLibUsb10::BulkTransferOut(int32_t handle, const uint8_t* buffer, uint32_t length) {
    if (length > INT_MAX || (buffer == nullptr && length > 0)) {
        return kFailure;
    }
    // Unlike a read, a write keeps the slot lock until it ends, so it is limited by the slot's
    // time-out and excludes control requests to the same device.
    const auto lock = LockOpenSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    int moved = 0;
    // libusb-1.0 takes the data of an out transfer without const; it only reads it.
    const int result = mBinding->libusb_bulk_transfer(
        mSlots[lock->Slot()]->Handle(), kBulkOutEndpoint, const_cast<uint8_t*>(buffer),
        static_cast<int>(length), &moved, mTimeOuts[lock->Slot()]);
    return result < 0 ? kFailure : kSuccess;
}

uint32_t CypressLibUsb10::GetMaxPacketSize(int32_t handle, uint32_t& size) {
    const OpenDevicePointer device = OpenDeviceOf(handle);
    libusb_device* const usbDevice =
        device ? mBinding->libusb_get_device(device->Handle()) : nullptr;
    if (usbDevice == nullptr) {
        return kFailure;
    }
    // From here on a missing descriptor part gives size 0 with kSuccess; kFailure is only for a
    // handle without an open device.
    size = 0;
    libusb_device_descriptor descriptor{};
    if (mBinding->libusb_get_device_descriptor(usbDevice, &descriptor) < 0 ||
        descriptor.bNumConfigurations == 0) {
        return kSuccess;
    }
    const TConfigurationDescriptor configuration(*mBinding, usbDevice);
    const libusb_config_descriptor* const config = configuration.Get();
    if (config == nullptr || config->bNumInterfaces == 0 || config->interface == nullptr) {
        return kSuccess;
    }
    const libusb_interface& interface = config->interface[0];
    if (interface.num_altsetting <= 0 || interface.altsetting == nullptr) {
        return kSuccess;
    }
    const libusb_interface_descriptor& setting = interface.altsetting[0];
    if (setting.bNumEndpoints == 0 || setting.endpoint == nullptr) {
        return kSuccess;
    }
    // The first endpoint of the first setting of interface 0 speaks for the device: if that one
    // says 512, 512 is returned whatever the others say.
    size = setting.endpoint[0].wMaxPacketSize;
    return kSuccess;
}

uint32_t CypressLibUsb10::ResetFX2(int32_t handle, uint8_t hold) {
    const auto lock = LockOpenSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    // The request's single data byte is `hold` itself, in a local variable because libusb wants a
    // pointer to writable data.
    unsigned char cpuControl = hold;
    const int result = mBinding->libusb_control_transfer(
        mSlots[lock->Slot()]->Handle(), 0x40, 0xA0, 0xE600, 0, &cpuControl, 1, kFx2ResetTimeOutMs);
    return result < 0 ? kFailure : kSuccess;
}

// Answered from the descriptor the library keeps, without traffic to the device, so success does
// not show that the camera is still attached.
uint32_t CypressLibUsb10::ProductID(int32_t handle, uint32_t& productId) {
    const OpenDevicePointer device = OpenDeviceOf(handle);
    libusb_device* const usbDevice =
        device ? mBinding->libusb_get_device(device->Handle()) : nullptr;
    libusb_device_descriptor descriptor{};
    if (usbDevice == nullptr ||
        mBinding->libusb_get_device_descriptor(usbDevice, &descriptor) < 0) {
        return kFailure;
    }
    productId = descriptor.idProduct;
    return kSuccess;
}

// The descriptor is asked of the device itself, as the libusb-0.1 back end asks it: the library
// keeps the descriptor it read at enumeration with its device record and answers it from there
// also once the device has left the bus, so the link check, which takes a device whose details
// cannot be read for one that is gone, would never see an unplugged camera go.
uint32_t CypressLibUsb10::GetDeviceDetails(int32_t handle, uint16_t& vendorId, uint16_t& productId,
                                           uint16_t& release, uint16_t& usbVersion) {
    const auto lock = LockSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    const OpenDevicePointer& device = mSlots[lock->Slot()];
    // An empty slot is no error: the outputs keep the values the caller put in, so those should be
    // set beforehand.
    if (!device) {
        return kSuccess;
    }
    std::array<uint8_t, OrvelUsb::kDeviceDescriptorSize> descriptor{};
    // The request value has the descriptor type in its high byte and index 0 in the low one: 1 <<
    // 8 is 0x0100.
    const int read = mBinding->libusb_control_transfer(
        device->Handle(), LIBUSB_ENDPOINT_IN, LIBUSB_REQUEST_GET_DESCRIPTOR,
        static_cast<uint16_t>(LIBUSB_DT_DEVICE << 8), 0, descriptor.data(),
        static_cast<uint16_t>(descriptor.size()), kShortRequestTimeOutMs);
    // The four outputs change together or not at all. If the reply cannot be decoded the call
    // still answers kSuccess, so a caller recognises a silent device by its own preset values
    // being unchanged.
    if (const auto details = OrvelUsb::DecodeDeviceDetails(descriptor, read)) {
        vendorId = details->vendorId;
        productId = details->productId;
        release = details->release;
        usbVersion = details->usbVersion;
    }
    return kSuccess;
}

uint32_t CypressLibUsb10::ReConnectUSB(int32_t handle) {
    const auto lock = LockOpenSlotOfHandle(handle);
    if (!lock) {
        return kFailure;
    }
    // If the device comes back from the reset as a new one, libusb reports an error and the old
    // handle is dead. That shows here as kFailure, and RefreshUSB can then find the device again.
    return mBinding->libusb_reset_device(mSlots[lock->Slot()]->Handle()) < 0 ? kFailure : kSuccess;
}

// Needs no device and takes no lock. A library that gives no version is reported as packed version
// 0.
uint32_t CypressLibUsb10::GetDriverVersion(std::span<char> text) {
    const libusb_version* const version = mBinding->libusb_get_version();
    const uint32_t packed =
        version == nullptr
            ? 0
            : OrvelUsb::PackVersion(version->major, version->minor, version->micro, version->nano);
    OrvelUsb::CopyVersionText(text, OrvelUsb::PackedVersionText(packed));
    return kSuccess;
}
