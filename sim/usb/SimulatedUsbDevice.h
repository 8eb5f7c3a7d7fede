// One simulated USB device: the state behind its descriptors (configuration, claimed interfaces),
// its endpoint data (queues of incoming transfers, records of outgoing ones), its control-request
// handler and the faults a test switches on. The bus attaches it under an attachment id; a
// transfer made under an id that is no longer the device's current one finds the device gone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <vector>

#include "sim/usb/UsbBusPort.h"
#include "sim/usb/UsbDeviceProfile.h"

namespace OrvelSim {

// What reached a device from the host: the requests and transfers made under its attachment of
// the moment, whatever they answered. Those made under an attachment it no longer has (a handle
// opened before it left the bus) reached nothing and are not counted.
struct UsbDeviceTraffic {
    uint64_t controlRequests = 0;  // standard and vendor
    uint64_t vendorRequests = 0;   // of those, the vendor requests
    uint64_t transfers = 0;        // bulk and interrupt, in and out

    bool operator==(const UsbDeviceTraffic&) const = default;
};

class SimulatedUsbDevice {
public:
    // Answers one control request: the number of bytes moved or a negative errno (-EPIPE
    // stalls the request). `data` is the data stage (setup.length bytes).
    using ControlHandler =
        std::function<int(const UsbControlSetup& setup, std::span<uint8_t> data)>;

    explicit SimulatedUsbDevice(UsbDeviceProfile profile);
    SimulatedUsbDevice(const SimulatedUsbDevice&) = delete;
    SimulatedUsbDevice& operator=(const SimulatedUsbDevice&) = delete;

    UsbDeviceProfile Profile() const;
    // Changes the descriptors, as a firmware download does before the device re-enumerates.
    void SetProfile(UsbDeviceProfile profile);

    // Test side. Queues the data of one incoming transfer on an in endpoint; a read takes up to its
    // length of the oldest queued transfer and leaves the rest for the next read. Returns the
    // transfer's place among all transfers ever queued on the endpoint (1: the first).
    uint64_t QueueIn(uint8_t endpoint, std::vector<uint8_t> data);
    // Drops what is queued on an in endpoint; the bytes queued there.
    void ClearIn(uint8_t endpoint);
    size_t QueuedInBytes(uint8_t endpoint) const;
    // How many of the transfers ever queued on an in endpoint have left it, read to their end or
    // dropped. They leave in the order they were queued: the transfer in place n is gone once
    // this reaches n.
    uint64_t InTransfersGone(uint8_t endpoint) const;
    // The data of every transfer written to an out endpoint so far, oldest first; taking clears.
    std::vector<std::vector<uint8_t>> TakeWritten(uint8_t endpoint);
    // Replaces the standard answers (status, device descriptor) and the accept-everything answer
    // to vendor requests. Null restores the default.
    void SetControlHandler(ControlHandler handler);
    // Answers vendor requests only; the standard requests keep their answers from the
    // descriptors. A handler of SetControlHandler comes first. Null restores the default.
    void SetVendorHandler(ControlHandler handler);
    // The next `count` transfers on `endpoint` fail with `-errnoValue` at once.
    void FailNextTransfers(uint8_t endpoint, int errnoValue, uint32_t count = 1);
    // The next `count` control requests fail with `-errnoValue`.
    void FailNextControls(int errnoValue, uint32_t count = 1);
    // Halts an endpoint: transfers fail with -EPIPE until the host clears the halt.
    void Stall(uint8_t endpoint);
    bool IsHalted(uint8_t endpoint) const;
    // Opening fails with `-errnoValue` (0: opening works again).
    void FailOpen(int errnoValue);
    // The configuration the host selected (0 before any) and the owner of an interface (0: free).
    int Configuration() const;
    uint64_t InterfaceOwner(int interfaceNumber) const;
    // Waits up to `timeoutMs` of SDK time until a transfer waits for data on `endpoint`.
    bool WaitForWaitingReader(uint8_t endpoint, uint32_t timeoutMs);

    // True while the device is on a bus.
    bool IsConnected() const;
    // Everything that reached the device since it was made, across its attachments.
    UsbDeviceTraffic Traffic() const;

    // Bus side: `attachment` is the id the transfer was made under.
    void Connect(uint64_t attachment);
    // Off the bus: what the endpoints held for the host is gone with the cable.
    void Disconnect();
    int Open(uint64_t attachment);
    int SetConfiguration(uint64_t attachment, int configuration);
    int ClaimInterface(uint64_t attachment, int interfaceNumber, uint64_t owner);
    // A release also ends the reads in flight on the interface's endpoints with -ENOENT, as the
    // host's driver kills its pending transfers when the interface is let go.
    int ReleaseInterface(uint64_t attachment, int interfaceNumber, uint64_t owner);
    // Ends the reads in flight with -ENOENT (a host's abort of its pending transfers).
    int EndTransfersInFlight(uint64_t attachment);
    int Control(uint64_t attachment, const UsbControlSetup& setup, uint8_t* data,
                uint32_t timeoutMs);
    // A read with a `cancelled` flag ends with -ENOENT once the flag is set and
    // WakeCancelledTransfers has run (a transfer the host cancels on its own).
    int Transfer(uint64_t attachment, uint8_t endpoint, uint8_t* data, uint32_t length,
                 uint32_t timeoutMs, const std::atomic<bool>* cancelled = nullptr);
    // Makes the reads in flight look at their cancel flags.
    void WakeCancelledTransfers();
    int ClearHalt(uint64_t attachment, uint8_t endpoint);
    int ResetPort(uint64_t attachment);

private:
    bool IsCurrent(uint64_t attachment) const {
        return mAttachment != 0 && mAttachment == attachment;
    }
    bool HasEndpoint(uint8_t endpoint) const;
    int TakeInjectedFault(uint8_t endpoint);
    int ReadIn(uint64_t attachment, uint8_t endpoint, uint8_t* data, uint32_t length,
               uint32_t timeoutMs, const std::atomic<bool>* cancelled,
               std::unique_lock<std::mutex>& lock);
    int DefaultControl(const UsbControlSetup& setup, std::span<uint8_t> data) const;

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    UsbDeviceProfile mProfile;
    uint64_t mAttachment = 0;
    int mConfiguration = 0;
    std::map<int, uint64_t> mInterfaceOwners;
    std::map<uint8_t, std::deque<std::vector<uint8_t>>> mInQueues;
    std::map<uint8_t, uint64_t> mInTransfersQueued;
    std::map<uint8_t, std::vector<std::vector<uint8_t>>> mWritten;
    std::map<uint8_t, std::deque<int>> mTransferFaults;
    std::deque<int> mControlFaults;
    std::set<uint8_t> mHalted;
    std::map<uint8_t, uint32_t> mWaitingReaders;
    // Whether a read waits for data on any endpoint (mMutex held).
    bool AnyReaderWaits() const;
    // Counts the endings of transfers in flight: a read that sees it change ends.
    uint64_t mTransferEndings = 0;
    int mOpenFault = 0;
    UsbDeviceTraffic mTraffic;
    ControlHandler mControlHandler;
    ControlHandler mVendorHandler;
};

}  // namespace OrvelSim
