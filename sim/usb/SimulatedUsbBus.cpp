// The simulated USB bus. Addresses are handed out per bus in rising order (1 to 127, then from 1
// again past the ones in use), as a host controller does, unless a device asks for a free one;
// a device keeps its place (bus, hubs, port) when it re-enumerates but not its address.
#include "sim/usb/SimulatedUsbBus.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace OrvelSim {
namespace {

// Keeps a table of attached devices and routes the host's calls to them by attachment id. Plugging
// in goes through TryAttach to AttachLocked, which gives the device a new id, an address and a
// port. Host calls find their device through DeviceOf and run it after mMutex is released, so a
// slow transfer does not hold up the bus; an id no longer in the table answers -ENODEV. Methods
// whose names end in Locked need mMutex held by the caller, and mMutex is not recursive.
constexpr uint8_t kHighestAddress = 127;
// USB allows seven ports on the path from a root hub to a device (libusb's port numbers).
constexpr size_t kMostPortsOnAPath = 7;

// Attachment ids are unique in the process, across busses, so a library that outlives one bus
// never takes a device of the next for one it knew.
uint64_t NextAttachmentId() {
    // Atomic because two busses call this under different mutexes. Counting starts at 1, which
    // keeps ids apart from the 0 an Attachment holds by default.
    static std::atomic<uint64_t> next{1};
    return next++;
}

}  // namespace

std::shared_ptr<SimulatedUsbDevice> SimulatedUsbBus::Attach(const UsbDeviceProfile& profile,
                                                            uint8_t busNumber, uint8_t port) {
    auto device = std::make_shared<SimulatedUsbDevice>(profile);
    Attach(device, UsbPlace{busNumber, {}, port});
    return device;
}

void SimulatedUsbBus::Attach(const std::shared_ptr<SimulatedUsbDevice>& device,
                             const UsbPlace& place, uint8_t address) {
    if (!TryAttach(device, place, address)) {
        throw std::logic_error("another device is plugged in at that port");
    }
}

bool SimulatedUsbBus::TryAttach(const std::shared_ptr<SimulatedUsbDevice>& device,
                                const UsbPlace& place, uint8_t address) {
    // The place is checked before the lock is taken and before anything changes, so a bad one
    // throws with the bus as it was.
    if (place.busNumber == 0) {
        throw std::invalid_argument("bus numbers start at 1");
    }
    if (std::ranges::find(place.hubPorts, 0) != place.hubPorts.end()) {
        throw std::invalid_argument("hub ports start at 1");
    }
    // The device's own port counts too: six hub ports plus it make 7 and pass, seven hub ports
    // make 8 and throw.
    if (place.hubPorts.size() + 1 > kMostPortsOnAPath) {
        throw std::invalid_argument("a USB port path holds at most 7 ports");
    }
    std::lock_guard lock(mMutex);
    // Lookups by device stop at the first match, so a device may stand in the table just once.
    if (FindLocked(*device) != nullptr) {
        throw std::logic_error("the device is already attached");
    }
    // Port 0 skips this test, as AttachLocked then picks a port that is free.
    if (place.port != 0 && PortTakenLocked(place, place.port)) {
        return false;
    }
    AttachLocked(device, place, address);
    return true;
}

void SimulatedUsbBus::AttachLocked(const std::shared_ptr<SimulatedUsbDevice>& device,
                                   const UsbPlace& place, uint8_t address) {
    Attachment attachment;
    attachment.id = NextAttachmentId();
    attachment.place = place;
    // Taken before the device is connected or listed, so when no address is free the exception
    // leaves neither done.
    attachment.address = TakeAddressLocked(place.busNumber, address);
    if (attachment.place.port == 0) {
        attachment.place.port = NextPortLocked(place);
    }
    attachment.device = device;
    // The device learns its id before the table shows it. Since mMutex is held throughout, no host
    // call can reach the device under an id it does not know yet.
    device->Connect(attachment.id);
    mAttachments.push_back(attachment);
}

void SimulatedUsbBus::Detach(const SimulatedUsbDevice& device) {
    // Keeps the device alive past the erase, which may drop the last other owner, so that
    // Disconnect can run on it after the lock is released.
    std::shared_ptr<SimulatedUsbDevice> detached;
    {
        std::lock_guard lock(mMutex);
        const auto found = std::ranges::find_if(
            mAttachments, [&](const Attachment& a) { return a.device.get() == &device; });
        if (found == mAttachments.end()) {
            return;
        }
        detached = found->device;
        mAttachments.erase(found);
    }
    detached->Disconnect();
}

void SimulatedUsbBus::Reenumerate(const SimulatedUsbDevice& device) {
    // Held from the erase to the new attachment, so no other thread sees the device missing or
    // takes its port in between.
    std::lock_guard lock(mMutex);
    const auto found = std::ranges::find_if(
        mAttachments, [&](const Attachment& a) { return a.device.get() == &device; });
    if (found == mAttachments.end()) {
        return;
    }
    // A copy, because the erase invalidates found; it also keeps the device alive while it is out
    // of the table.
    const Attachment previous = *found;
    mAttachments.erase(found);
    previous.device->Disconnect();
    // Address 5 asks for 6. Address 127 has no successor and asks for 0, which TakeAddressLocked
    // treats as no wish, leaving the choice to NextAddressLocked.
    const uint8_t following =
        previous.address < kHighestAddress ? static_cast<uint8_t>(previous.address + 1) : 0;
    AttachLocked(previous.device, previous.place, following);
}

std::optional<UsbDeviceDescription> SimulatedUsbBus::Describe(const SimulatedUsbDevice& device) {
    // Works in two steps because Devices locks mMutex itself. A device that is detached or
    // re-enumerated between them no longer has this id, and the answer is nullopt.
    uint64_t id = 0;
    {
        std::lock_guard lock(mMutex);
        const Attachment* const attachment = FindLocked(device);
        if (attachment == nullptr) {
            return std::nullopt;
        }
        id = attachment->id;
    }
    for (UsbDeviceDescription& description : Devices()) {
        if (description.id == id) {
            return description;
        }
    }
    return std::nullopt;
}

std::vector<UsbTransferRecord> SimulatedUsbBus::TransferLog() const {
    return mLog.Entries();
}

void SimulatedUsbBus::ClearTransferLog() {
    mLog.Clear();
}

std::vector<UsbDeviceDescription> SimulatedUsbBus::Devices() {
    std::vector<Attachment> attachments;
    {
        std::lock_guard lock(mMutex);
        // Copied so that the devices are asked for their profiles without the bus's lock; the
        // shared pointers in the copy keep them alive meanwhile.
        attachments = mAttachments;
    }
    // Stable, so devices of one bus stay in attachment order: A on bus 2, B on bus 1 and C on bus
    // 2 are listed as B, A, C.
    std::ranges::stable_sort(attachments, {},
                             [](const Attachment& a) { return a.place.busNumber; });
    std::vector<UsbDeviceDescription> devices;
    devices.reserve(attachments.size());
    for (const Attachment& attachment : attachments) {
        const UsbDeviceProfile profile = attachment.device->Profile();
        UsbDeviceDescription description;
        description.id = attachment.id;
        description.busNumber = attachment.place.busNumber;
        description.address = attachment.address;
        // The path runs from the root hub outward: hub ports 2 and 3 with device port 4 give 2, 3,
        // 4.
        description.portPath = attachment.place.hubPorts;
        description.portPath.push_back(attachment.place.port);
        description.vendorId = profile.vendorId;
        description.productId = profile.productId;
        description.bcdDevice = profile.bcdDevice;
        description.bcdUsb = profile.bcdUsb;
        description.endpoints = profile.endpoints;
        devices.push_back(std::move(description));
    }
    return devices;
}

bool SimulatedUsbBus::IsAttached(uint64_t device) {
    std::lock_guard lock(mMutex);
    return FindLocked(device) != nullptr;
}

int SimulatedUsbBus::Open(uint64_t device) {
    const auto target = DeviceOf(device);
    // The device may be detached or attached anew between the lookup and this call, so the id goes
    // along to tell which attachment is meant. The calls below follow the same pattern.
    return target ? target->Open(device) : -ENODEV;
}

int SimulatedUsbBus::SetConfiguration(uint64_t device, int configuration) {
    const auto target = DeviceOf(device);
    return target ? target->SetConfiguration(device, configuration) : -ENODEV;
}

int SimulatedUsbBus::ClaimInterface(uint64_t device, int interfaceNumber, uint64_t owner) {
    const auto target = DeviceOf(device);
    return target ? target->ClaimInterface(device, interfaceNumber, owner) : -ENODEV;
}

int SimulatedUsbBus::ReleaseInterface(uint64_t device, int interfaceNumber, uint64_t owner) {
    const auto target = DeviceOf(device);
    return target ? target->ReleaseInterface(device, interfaceNumber, owner) : -ENODEV;
}

int SimulatedUsbBus::EndTransfersInFlight(uint64_t device) {
    const auto target = DeviceOf(device);
    return target ? target->EndTransfersInFlight(device) : -ENODEV;
}

int SimulatedUsbBus::Control(uint64_t device, const UsbControlSetup& setup, uint8_t* data,
                             uint32_t timeoutMs) {
    const auto target = DeviceOf(device);
    const int result = target ? target->Control(device, setup, data, timeoutMs) : -ENODEV;
    // Logged after the call returns, also when the device is gone, so records stand in order of
    // completion and a lost device shows as -ENODEV.
    Log({device, UsbTransferRecord::Kind::control, 0, setup, setup.length, timeoutMs, result});
    return result;
}

int SimulatedUsbBus::Transfer(uint64_t device, uint8_t endpoint, uint8_t* data, uint32_t length,
                              uint32_t timeoutMs, bool interrupt) {
    // A null flag marks a transfer that cannot be cancelled; otherwise both kinds take the same
    // path.
    return LoggedTransfer(device, endpoint, data, length, timeoutMs, interrupt, nullptr);
}

int SimulatedUsbBus::CancellableTransfer(uint64_t device, uint8_t endpoint, uint8_t* data,
                                         uint32_t length, uint32_t timeoutMs, bool interrupt,
                                         const std::atomic<bool>& cancelled) {
    return LoggedTransfer(device, endpoint, data, length, timeoutMs, interrupt, &cancelled);
}

void SimulatedUsbBus::WakeCancelledTransfers(uint64_t device) {
    // A device already gone is passed over silently, as there is no result to return.
    if (const auto target = DeviceOf(device)) {
        target->WakeCancelledTransfers();
    }
}

int SimulatedUsbBus::LoggedTransfer(uint64_t device, uint8_t endpoint, uint8_t* data,
                                    uint32_t length, uint32_t timeoutMs, bool interrupt,
                                    const std::atomic<bool>* cancelled) {
    // The shared pointer keeps the device alive for the whole transfer, even when another thread
    // detaches it.
    const auto target = DeviceOf(device);
    const int result =
        target ? target->Transfer(device, endpoint, data, length, timeoutMs, cancelled) : -ENODEV;
    // The interrupt flag decides just the kind in the record; the device's Transfer is not told of
    // it.
    Log({device,
         interrupt ? UsbTransferRecord::Kind::interrupt : UsbTransferRecord::Kind::bulk,
         endpoint,
         {},
         length,
         timeoutMs,
         result});
    return result;
}

int SimulatedUsbBus::ClearHalt(uint64_t device, uint8_t endpoint) {
    const auto target = DeviceOf(device);
    return target ? target->ClearHalt(device, endpoint) : -ENODEV;
}

int SimulatedUsbBus::Reset(uint64_t device) {
    const auto target = DeviceOf(device);
    return target ? target->ResetPort(device) : -ENODEV;
}

SimulatedUsbBus::Attachment* SimulatedUsbBus::FindLocked(uint64_t id) {
    const auto found =
        std::ranges::find_if(mAttachments, [id](const Attachment& a) { return a.id == id; });
    // Points into the vector, so it holds only until mMutex is released or the table changes; an
    // insertion or erase may move the entries.
    return found == mAttachments.end() ? nullptr : &*found;
}

SimulatedUsbBus::Attachment* SimulatedUsbBus::FindLocked(const SimulatedUsbDevice& device) {
    const auto found = std::ranges::find_if(
        mAttachments, [&](const Attachment& a) { return a.device.get() == &device; });
    return found == mAttachments.end() ? nullptr : &*found;
}

std::shared_ptr<SimulatedUsbDevice> SimulatedUsbBus::DeviceOf(uint64_t id) {
    std::lock_guard lock(mMutex);
    const Attachment* const attachment = FindLocked(id);
    // Returns an owning copy, which stays valid once the lock is gone, unlike the attachment
    // pointer.
    return attachment == nullptr ? nullptr : attachment->device;
}

uint8_t SimulatedUsbBus::NextAddressLocked(uint8_t busNumber) {
    auto inUse = [&](uint8_t address) {
        return std::ranges::any_of(mAttachments, [&](const Attachment& a) {
            return a.place.busNumber == busNumber && a.address == address;
        });
    };
    // The search goes on from the last address given on this bus, so a freed address is not reused
    // at once. After 5 with 6 in use comes 7; after 127 comes 1.
    uint8_t candidate = mLastAddress[busNumber];
    // 127 tries visit each address once, ending with the last one given, so falling out of the
    // loop means that all are in use.
    for (int tries = 0; tries < kHighestAddress; ++tries) {
        candidate = candidate >= kHighestAddress ? 1 : static_cast<uint8_t>(candidate + 1);
        if (!inUse(candidate)) {
            mLastAddress[busNumber] = candidate;
            return candidate;
        }
    }
    throw std::length_error("no free USB address on the bus");
}

uint8_t SimulatedUsbBus::TakeAddressLocked(uint8_t busNumber, uint8_t wanted) {
    // A wish of 0 or above 127 counts as not free, and so does one that a device of the same bus
    // holds; the same number on another bus is no obstacle.
    const bool free = wanted != 0 && wanted <= kHighestAddress &&
                      std::ranges::none_of(mAttachments, [&](const Attachment& a) {
                          return a.place.busNumber == busNumber && a.address == wanted;
                      });
    if (!free) {
        return NextAddressLocked(busNumber);
    }
    // A granted wish moves the counter too: after 40 is given this way, the next search starts at
    // 41.
    mLastAddress[busNumber] = wanted;
    return wanted;
}

uint8_t SimulatedUsbBus::NextPortLocked(const UsbPlace& place) const {
    // Fills gaps from the bottom: with ports 1, 2 and 4 taken it returns 3. AttachLocked has
    // already secured an address, so at most 126 other devices share the bus and the port number
    // cannot overflow.
    uint8_t port = 1;
    while (PortTakenLocked(place, port)) {
        ++port;
    }
    return port;
}

bool SimulatedUsbBus::PortTakenLocked(const UsbPlace& place, uint8_t port) const {
    // Bus, hub path and port must all match: port 2 on the root hub and port 2 of a hub at port 1
    // are different places.
    return std::ranges::any_of(mAttachments, [&](const Attachment& a) {
        return a.place.busNumber == place.busNumber && a.place.hubPorts == place.hubPorts &&
               a.place.port == port;
    });
}

void SimulatedUsbBus::Log(const UsbTransferRecord& record) {
    mLog.Add(record);
}

}  // namespace OrvelSim
