// A simulated USB device. Transfers answer at once from the queued data or wait, on the SDK clock,
// for data, a fault or the device's removal; control requests go to the device's handler outside
// the device lock, so a handler may queue data or change the device.
#include "sim/usb/SimulatedUsbDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "util/Clock.h"

namespace OrvelSim {
namespace {

// Bit 7 means device to host both in a control request's type byte and in an endpoint address, so
// DefaultControl and Transfer test the same mask.
constexpr uint8_t kDirectionIn = 0x80;
// Bits 5 and 6 of the request type: a vendor in request 0xC0 masked with 0x60 gives 0x40,
// kTypeVendor.
constexpr uint8_t kTypeMask = 0x60;
constexpr uint8_t kTypeStandard = 0x00;
constexpr uint8_t kTypeVendor = 0x40;
constexpr uint8_t kGetStatus = 0x00;
constexpr uint8_t kGetDescriptor = 0x06;
constexpr uint8_t kDeviceDescriptor = 1;
constexpr uint8_t kConfigurationDescriptor = 2;

// USB descriptors carry 16-bit fields low byte first: 0x0060 is appended as 0x60, 0x00.
void PutLittleEndian16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// The length byte, 18, must match what is appended: 2 + 2 + 4 + 6 + 4 bytes.
std::vector<uint8_t> DeviceDescriptorBytes(const UsbDeviceProfile& profile) {
    std::vector<uint8_t> bytes{18, kDeviceDescriptor};
    PutLittleEndian16(bytes, profile.bcdUsb);
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0xFF, 64});
    PutLittleEndian16(bytes, profile.vendorId);
    PutLittleEndian16(bytes, profile.productId);
    PutLittleEndian16(bytes, profile.bcdDevice);
    // Three zero string indexes say that there are no strings; the last byte announces one
    // configuration.
    bytes.insert(bytes.end(), {0, 0, 0, 1});
    return bytes;
}

std::vector<uint8_t> ConfigurationDescriptorBytes(const UsbDeviceProfile& profile) {
    // The total covers the whole block, not just the header: 9 bytes of configuration, 9 of
    // interface and 7 for each endpoint, so two endpoints give 32.
    const auto total = static_cast<uint16_t>(9 + 9 + 7 * profile.endpoints.size());
    std::vector<uint8_t> bytes{9, kConfigurationDescriptor};
    PutLittleEndian16(bytes, total);
    // One interface, configuration value 1. SetConfiguration and ClaimInterface accept just the
    // configuration 1 and interface 0 described here, so these change together.
    bytes.insert(bytes.end(), {1, 1, 0, 0x80, 50});
    bytes.insert(bytes.end(),
                 {9, 4, 0, 0, static_cast<uint8_t>(profile.endpoints.size()), 0xFF, 0xFF, 0xFF, 0});
    for (const UsbEndpointDescription& endpoint : profile.endpoints) {
        bytes.insert(bytes.end(), {7, 5, endpoint.address, endpoint.attributes});
        PutLittleEndian16(bytes, endpoint.maxPacketSize);
        bytes.push_back(endpoint.interval);
    }
    return bytes;
}

// A short buffer gets the front of the answer and no error: a host that asks for 9 bytes of a
// 32-byte configuration block gets 9 and can read the total length from them. An empty buffer
// gives 0.
int CopyAnswer(const std::vector<uint8_t>& answer, std::span<uint8_t> data) {
    const size_t count = std::min(answer.size(), data.size());
    std::copy_n(answer.begin(), count, data.begin());
    return static_cast<int>(count);
}

// libusb takes a timeout of 0 as no limit, which the SDK clock spells kInfiniteWait.
uint32_t SdkTimeout(uint32_t libusbTimeoutMs) {
    return libusbTimeoutMs == 0 ? OrvelUtility::kInfiniteWait : libusbTimeoutMs;
}

}  // namespace

SimulatedUsbDevice::SimulatedUsbDevice(UsbDeviceProfile profile) : mProfile(std::move(profile)) {}

UsbDeviceProfile SimulatedUsbDevice::Profile() const {
    std::lock_guard lock(mMutex);
    return mProfile;
}

// Later descriptor requests and endpoint checks see the new profile, but nothing moves on the bus:
// SimulatedUsbCamera calls Reenumerate afterwards when it is plugged in.
void SimulatedUsbDevice::SetProfile(UsbDeviceProfile profile) {
    std::lock_guard lock(mMutex);
    mProfile = std::move(profile);
}

// Returns the transfer's place, counted from 1 for each endpoint and not restarted by ClearIn or a
// reconnect. The transfer has left the queue once InTransfersGone reaches that place.
uint64_t SimulatedUsbDevice::QueueIn(uint8_t endpoint, std::vector<uint8_t> data) {
    uint64_t place = 0;
    {
        std::lock_guard lock(mMutex);
        mInQueues[endpoint].push_back(std::move(data));
        place = ++mInTransfersQueued[endpoint];
    }
    mChanged.notify_all();
    return place;
}

// The count of queued transfers stays, so cleared ones count as gone. No wake is needed, since an
// emptied queue ends no wait.
void SimulatedUsbDevice::ClearIn(uint8_t endpoint) {
    std::lock_guard lock(mMutex);
    mInQueues[endpoint].clear();
}

size_t SimulatedUsbDevice::QueuedInBytes(uint8_t endpoint) const {
    std::lock_guard lock(mMutex);
    const auto queue = mInQueues.find(endpoint);
    if (queue == mInQueues.end()) {
        return 0;
    }
    size_t bytes = 0;
    for (const std::vector<uint8_t>& transfer : queue->second) {
        bytes += transfer.size();
    }
    return bytes;
}

// Transfers leave only from the front or all at once, so what was queued and is no longer there
// is gone.
uint64_t SimulatedUsbDevice::InTransfersGone(uint8_t endpoint) const {
    std::lock_guard lock(mMutex);
    const auto queued = mInTransfersQueued.find(endpoint);
    if (queued == mInTransfersQueued.end()) {
        return 0;
    }
    const auto queue = mInQueues.find(endpoint);
    // Three transfers queued and two still there give 1: the one with place 1 has gone. One that
    // was read in part is still in the queue and does not count.
    return queued->second - (queue == mInQueues.end() ? 0 : queue->second.size());
}

std::vector<std::vector<uint8_t>> SimulatedUsbDevice::TakeWritten(uint8_t endpoint) {
    std::lock_guard lock(mMutex);
    // The list is handed over and an empty one left, so each written transfer is returned once.
    return std::exchange(mWritten[endpoint], {});
}

void SimulatedUsbDevice::SetControlHandler(ControlHandler handler) {
    std::lock_guard lock(mMutex);
    mControlHandler = std::move(handler);
}

void SimulatedUsbDevice::SetVendorHandler(ControlHandler handler) {
    // A null handler sends vendor requests back to DefaultControl, unless a control handler is
    // set.
    std::lock_guard lock(mMutex);
    mVendorHandler = std::move(handler);
}

// Each of the `count` entries fails one transfer on this endpoint. Pass a positive errno: it is
// stored negated, as transfers return it, and 0 is TakeInjectedFault's sign for no fault.
void SimulatedUsbDevice::FailNextTransfers(uint8_t endpoint, int errnoValue, uint32_t count) {
    {
        std::lock_guard lock(mMutex);
        mTransferFaults[endpoint].insert(mTransferFaults[endpoint].end(), count, -errnoValue);
    }
    // A read already waiting in ReadIn wakes and takes the first fault.
    mChanged.notify_all();
}

void SimulatedUsbDevice::FailNextControls(int errnoValue, uint32_t count) {
    std::lock_guard lock(mMutex);
    mControlFaults.insert(mControlFaults.end(), count, -errnoValue);
}

// Unlike an injected fault, which one transfer uses up, a halt fails each transfer that gets as
// far as the halt check until ClearHalt, ResetPort or a new Connect lifts it.
void SimulatedUsbDevice::Stall(uint8_t endpoint) {
    {
        std::lock_guard lock(mMutex);
        mHalted.insert(endpoint);
    }
    mChanged.notify_all();
}

bool SimulatedUsbDevice::IsHalted(uint8_t endpoint) const {
    std::lock_guard lock(mMutex);
    return mHalted.contains(endpoint);
}

void SimulatedUsbDevice::FailOpen(int errnoValue) {
    std::lock_guard lock(mMutex);
    // Not used up by an Open: it stays until FailOpen(0), which makes the result 0, success,
    // again.
    mOpenFault = -errnoValue;
}

int SimulatedUsbDevice::Configuration() const {
    std::lock_guard lock(mMutex);
    return mConfiguration;
}

uint64_t SimulatedUsbDevice::InterfaceOwner(int interfaceNumber) const {
    std::lock_guard lock(mMutex);
    const auto owner = mInterfaceOwners.find(interfaceNumber);
    // 0 stands for unclaimed, so an owner's id has to be non-zero to be told apart.
    return owner == mInterfaceOwners.end() ? 0 : owner->second;
}

// Returns true once a host read is blocked on the endpoint, so a caller can then queue data, stall
// or unplug knowing that a read is in flight. ReadIn notifies after it counts itself, which ends
// this wait.
bool SimulatedUsbDevice::WaitForWaitingReader(uint8_t endpoint, uint32_t timeoutMs) {
    std::unique_lock lock(mMutex);
    return OrvelUtility::SdkClock::WaitFor(mChanged, lock, timeoutMs,
                                           [&] { return mWaitingReaders[endpoint] > 0; });
}

// Plugging in resets the bus: what the endpoints held for the host before is gone.
void SimulatedUsbDevice::Connect(uint64_t attachment) {
    std::lock_guard lock(mMutex);
    // Must be non-zero, as IsConnected takes 0 for off the bus. Injected faults, written transfers
    // and the traffic counts carry over from the earlier attachment.
    mAttachment = attachment;
    mConfiguration = 0;
    mInterfaceOwners.clear();
    mHalted.clear();
    // Emptied, not erased: a reader waiting on an endpoint's queue keeps a reference to it.
    for (auto& [endpoint, queue] : mInQueues) {
        queue.clear();
    }
}

bool SimulatedUsbDevice::IsConnected() const {
    std::lock_guard lock(mMutex);
    return mAttachment != 0;
}

UsbDeviceTraffic SimulatedUsbDevice::Traffic() const {
    std::lock_guard lock(mMutex);
    return mTraffic;
}

void SimulatedUsbDevice::Disconnect() {
    {
        std::lock_guard lock(mMutex);
        // Waiting reads wake and return -ENODEV. Configuration and halts keep their values until
        // the next Connect resets them.
        mAttachment = 0;
        mInterfaceOwners.clear();
        // Emptied, not erased: a reader waiting on an endpoint's queue keeps a reference to it.
        for (auto& [endpoint, queue] : mInQueues) {
            queue.clear();
        }
    }
    mChanged.notify_all();
}

int SimulatedUsbDevice::Open(uint64_t attachment) {
    std::lock_guard lock(mMutex);
    if (!IsCurrent(attachment)) {
        return -ENODEV;
    }
    return mOpenFault;
}

int SimulatedUsbDevice::SetConfiguration(uint64_t attachment, int configuration) {
    std::lock_guard lock(mMutex);
    if (!IsCurrent(attachment)) {
        return -ENODEV;
    }
    if (configuration != 1) {
        return -EINVAL;
    }
    mConfiguration = configuration;
    return 0;
}

int SimulatedUsbDevice::ClaimInterface(uint64_t attachment, int interfaceNumber, uint64_t owner) {
    std::lock_guard lock(mMutex);
    if (!IsCurrent(attachment)) {
        return -ENODEV;
    }
    if (interfaceNumber != 0) {
        return -EINVAL;
    }
    const auto current = mInterfaceOwners.find(interfaceNumber);
    // Claiming again with the same owner succeeds; another owner gets -EBUSY until the first
    // releases it or the device leaves the bus.
    if (current != mInterfaceOwners.end() && current->second != owner) {
        return -EBUSY;
    }
    mInterfaceOwners[interfaceNumber] = owner;
    return 0;
}

int SimulatedUsbDevice::ReleaseInterface(uint64_t attachment, int interfaceNumber, uint64_t owner) {
    std::lock_guard lock(mMutex);
    if (!IsCurrent(attachment)) {
        return -ENODEV;
    }
    const auto current = mInterfaceOwners.find(interfaceNumber);
    if (current == mInterfaceOwners.end()) {
        // Nobody claimed it: a host's driver claims an interface for the handle that first
        // transfers on it, so a handle with reads in flight holds it and its release ends them.
        if (!AnyReaderWaits()) {
            return -EINVAL;
        }
    } else if (current->second != owner) {
        return -EINVAL;
    } else {
        mInterfaceOwners.erase(current);
    }
    // Ends the reads in flight on all endpoints, as EndTransfersInFlight does.
    ++mTransferEndings;
    mChanged.notify_all();
    return 0;
}

bool SimulatedUsbDevice::AnyReaderWaits() const {
    // An entry stays in the map with a count of 0 after its readers leave, so the count is tested,
    // not the entry's presence. The caller holds mMutex.
    return std::ranges::any_of(mWaitingReaders, [](const auto& entry) { return entry.second > 0; });
}

int SimulatedUsbDevice::EndTransfersInFlight(uint64_t attachment) {
    std::lock_guard lock(mMutex);
    if (!IsCurrent(attachment)) {
        return -ENODEV;
    }
    // ReadIn compares this counter with the value it noted at its start, so just the reads already
    // waiting end. A read that noted 4 sees 5 and returns -ENOENT; one that starts afterwards
    // notes 5 and waits as usual.
    ++mTransferEndings;
    mChanged.notify_all();
    return 0;
}

int SimulatedUsbDevice::Control(uint64_t attachment, const UsbControlSetup& setup, uint8_t* data,
                                uint32_t /*timeoutMs*/) {
    // The handler is copied under the lock and called after its release. The camera's handler may
    // call SetProfile on this device, which would deadlock on mMutex if it were still held, and
    // the copy lives on if another thread replaces the handler during the call.
    ControlHandler handler;
    {
        std::lock_guard lock(mMutex);
        if (!IsCurrent(attachment)) {
            return -ENODEV;
        }
        // Counted before injected faults are applied, so a request that fails by one still shows
        // in the traffic; one made under an old attachment does not.
        ++mTraffic.controlRequests;
        if ((setup.requestType & kTypeMask) == kTypeVendor) {
            ++mTraffic.vendorRequests;
        }
        if (!mControlFaults.empty()) {
            const int fault = mControlFaults.front();
            mControlFaults.pop_front();
            return fault;
        }
        // The control handler takes requests of all types; the vendor handler is asked just for
        // vendor requests and when no control handler is set.
        handler = mControlHandler;
        if (!handler && (setup.requestType & kTypeMask) == kTypeVendor) {
            handler = mVendorHandler;
        }
    }
    // Without a buffer the span is empty whatever setup.length says, so a handler must go by the
    // span's size.
    const std::span<uint8_t> stage(data, data == nullptr ? 0 : setup.length);
    if (handler) {
        return handler(setup, stage);
    }
    return DefaultControl(setup, stage);
}

// Standard status and descriptor requests are answered from the descriptors; vendor requests are
// accepted (an in request reads zeros) until a device model installs its own handler.
int SimulatedUsbDevice::DefaultControl(const UsbControlSetup& setup,
                                       std::span<uint8_t> data) const {
    const bool in = (setup.requestType & kDirectionIn) != 0;
    const uint8_t type = setup.requestType & kTypeMask;
    if (type == kTypeVendor) {
        if (in) {
            std::fill(data.begin(), data.end(), 0);
        }
        return static_cast<int>(data.size());
    }
    // -EPIPE is how a stalled control request is reported; class requests and standard out
    // requests end here.
    if (type != kTypeStandard || !in) {
        return -EPIPE;
    }
    if (setup.request == kGetStatus) {
        return CopyAnswer({0, 0}, data);
    }
    if (setup.request == kGetDescriptor) {
        // Profile() locks mMutex, so this method must be called without it, as Control does.
        const UsbDeviceProfile profile = Profile();
        // The high byte of the value selects the descriptor type, 0x0200 being the configuration;
        // the index in the low byte is ignored.
        switch (setup.value >> 8) {
            case kDeviceDescriptor:
                return CopyAnswer(DeviceDescriptorBytes(profile), data);
            case kConfigurationDescriptor:
                return CopyAnswer(ConfigurationDescriptorBytes(profile), data);
            default:
                return -EPIPE;
        }
    }
    return -EPIPE;
}

// The flag is set before the wake, which takes the lock: a read either sees the flag before it
// waits or is waiting when the wake comes.
void SimulatedUsbDevice::WakeCancelledTransfers() {
    std::unique_lock lock(mMutex);
    lock.unlock();
    mChanged.notify_all();
}

int SimulatedUsbDevice::Transfer(uint64_t attachment, uint8_t endpoint, uint8_t* data,
                                 uint32_t length, uint32_t timeoutMs,
                                 const std::atomic<bool>* cancelled) {
    std::unique_lock lock(mMutex);
    if (!IsCurrent(attachment)) {
        return -ENODEV;
    }
    ++mTraffic.transfers;
    if (!HasEndpoint(endpoint)) {
        return -EINVAL;
    }
    // Checked before the halt, so an injected fault is reported, and used up, even on a halted
    // endpoint.
    if (const int fault = TakeInjectedFault(endpoint); fault != 0) {
        return fault;
    }
    if (mHalted.contains(endpoint)) {
        return -EPIPE;
    }
    if ((endpoint & kDirectionIn) != 0) {
        return ReadIn(attachment, endpoint, data, length, timeoutMs, cancelled, lock);
    }
    // Out transfers never wait or come up short: the whole buffer is recorded for TakeWritten.
    mWritten[endpoint].emplace_back(data, data + length);
    return static_cast<int>(length);
}

int SimulatedUsbDevice::ReadIn(uint64_t attachment, uint8_t endpoint, uint8_t* data,
                               uint32_t length, uint32_t timeoutMs,
                               const std::atomic<bool>* cancelled,
                               std::unique_lock<std::mutex>& lock) {
    const auto isCancelled = [cancelled] { return cancelled != nullptr && cancelled->load(); };
    std::deque<std::vector<uint8_t>>& queue = mInQueues[endpoint];
    // Noted before the wait, while the caller's lock is held, so an ending that comes during the
    // wait is not missed.
    const uint64_t endings = mTransferEndings;
    ++mWaitingReaders[endpoint];
    mChanged.notify_all();
    // The wait gives up the lock and holds it again on return. The order of the checks below
    // decides the result when several things happened: removal, then ending or cancellation, then
    // fault, then halt, then data.
    const bool ready = OrvelUtility::SdkClock::WaitFor(mChanged, lock, SdkTimeout(timeoutMs), [&] {
        return !queue.empty() || !IsCurrent(attachment) || mHalted.contains(endpoint) ||
               !mTransferFaults[endpoint].empty() || mTransferEndings != endings || isCancelled();
    });
    --mWaitingReaders[endpoint];
    if (!ready) {
        return -ETIMEDOUT;
    }
    if (!IsCurrent(attachment)) {
        return -ENODEV;
    }
    // Comes before the data is touched, so a cancelled read leaves the queued transfer to the next
    // one.
    if (mTransferEndings != endings || isCancelled()) {
        return -ENOENT;
    }
    if (const int fault = TakeInjectedFault(endpoint); fault != 0) {
        return fault;
    }
    if (mHalted.contains(endpoint)) {
        return -EPIPE;
    }
    // The queue has data here: the other reasons to wake have returned above, and the lock has
    // been held since the condition was checked.
    std::vector<uint8_t>& next = queue.front();
    // One read takes from one queued transfer and never joins two. With 1000 bytes queued, a read
    // of 512 gets 512 and leaves 488 for the next; a read of 2048 gets 1000. An empty queued
    // transfer gives a read of 0 bytes and is removed.
    const uint32_t count = std::min<uint32_t>(length, static_cast<uint32_t>(next.size()));
    if (count > 0) {
        std::memcpy(data, next.data(), count);
    }
    if (count == next.size()) {
        queue.pop_front();
    } else {
        next.erase(next.begin(), next.begin() + count);
    }
    return static_cast<int>(count);
}

int SimulatedUsbDevice::ClearHalt(uint64_t attachment, uint8_t endpoint) {
    std::lock_guard lock(mMutex);
    if (!IsCurrent(attachment)) {
        return -ENODEV;
    }
    if (!HasEndpoint(endpoint)) {
        return -EINVAL;
    }
    // No wake: reads on a halted endpoint fail at once, so none is waiting for the halt to end.
    mHalted.erase(endpoint);
    return 0;
}

int SimulatedUsbDevice::ResetPort(uint64_t attachment) {
    {
        std::lock_guard lock(mMutex);
        if (!IsCurrent(attachment)) {
            return -ENODEV;
        }
        // The attachment, configuration, claims and queued data stay, so the handle that asked for
        // the reset goes on working.
        mHalted.clear();
    }
    mChanged.notify_all();
    return 0;
}

bool SimulatedUsbDevice::HasEndpoint(uint8_t endpoint) const {
    // Compares the full address with its direction bit, so 0x81 and 0x01 differ. It reads
    // mProfile, so the caller holds mMutex.
    return std::ranges::any_of(mProfile.endpoints, [endpoint](const UsbEndpointDescription& e) {
        return e.address == endpoint;
    });
}

// Removes and returns the oldest fault, already negative, or 0 when there is none. The caller
// holds mMutex.
int SimulatedUsbDevice::TakeInjectedFault(uint8_t endpoint) {
    std::deque<int>& faults = mTransferFaults[endpoint];
    if (faults.empty()) {
        return 0;
    }
    const int fault = faults.front();
    faults.pop_front();
    return fault;
}

}  // namespace OrvelSim
