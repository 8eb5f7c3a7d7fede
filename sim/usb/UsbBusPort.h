// The meeting point of the simulated USB bus and the fake USB libraries. It is built into the small
// shared library liborvelusbsim.so, which the test programs and every fake library link, so a fake
// that the SDK loads at run time finds the bus that the process installed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace OrvelSim {

// One endpoint as its descriptor gives it.
struct UsbEndpointDescription {
    uint8_t address = 0;
    uint8_t attributes = 0;  // transfer type in bits 0-1 (2 bulk, 3 interrupt)
    uint16_t maxPacketSize = 0;
    uint8_t interval = 0;
};

// What the bus shows of one attached device. `id` is unique for every attachment, so a device that
// re-enumerates comes back as a new id.
struct UsbDeviceDescription {
    uint64_t id = 0;
    uint8_t busNumber = 0;
    uint8_t address = 0;            // 1..127, unique on its bus
    std::vector<uint8_t> portPath;  // hub ports from the root; the last is the port number
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdDevice = 0;
    uint16_t bcdUsb = 0x0200;
    uint8_t configurationValue = 1;
    uint8_t interfaceNumber = 0;
    std::vector<UsbEndpointDescription> endpoints;  // of interface 0, setting 0
};

// The eight bytes of a control request's set-up stage.
struct UsbControlSetup {
    uint8_t requestType = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint16_t length = 0;
};

// The bus as the fake libraries use it. Results are byte counts or Linux errno values made
// negative (-ENODEV for a device that is gone, -ETIMEDOUT, -EIO, -EPIPE for a stall, -EBUSY).
// A time-out of 0 waits without limit, as in libusb; -ENOENT ends a transfer killed in flight.
class IUsbBus {
public:
    virtual ~IUsbBus() = default;

    // The attached devices in bus order (bus number, then attachment order).
    virtual std::vector<UsbDeviceDescription> Devices() = 0;
    virtual bool IsAttached(uint64_t device) = 0;

    // Opening a device for a handle; 0 or a negative errno.
    virtual int Open(uint64_t device) = 0;
    virtual int SetConfiguration(uint64_t device, int configuration) = 0;
    // `owner` names the handle; another owner's claim gives -EBUSY.
    virtual int ClaimInterface(uint64_t device, int interfaceNumber, uint64_t owner) = 0;
    // Releasing an interface ends the reads in flight on it with -ENOENT, as on a host.
    virtual int ReleaseInterface(uint64_t device, int interfaceNumber, uint64_t owner) = 0;
    // Ends the device's reads in flight with -ENOENT: a driver's abort of its pending transfers.
    virtual int EndTransfersInFlight(uint64_t device) = 0;

    // A control transfer; `data` holds setup.length bytes.
    virtual int Control(uint64_t device, const UsbControlSetup& setup, uint8_t* data,
                        uint32_t timeoutMs) = 0;
    // A bulk or interrupt transfer on `endpoint` (bit 7 set: in).
    virtual int Transfer(uint64_t device, uint8_t endpoint, uint8_t* data, uint32_t length,
                         uint32_t timeoutMs, bool interrupt) = 0;
    // As Transfer, for one transfer the host may cancel on its own: once `cancelled` is set and
    // WakeCancelledTransfers has run, the read ends with -ENOENT; the device's others go on.
    virtual int CancellableTransfer(uint64_t device, uint8_t endpoint, uint8_t* data,
                                    uint32_t length, uint32_t timeoutMs, bool interrupt,
                                    const std::atomic<bool>& cancelled) = 0;
    // Makes the device's transfers in flight look at their cancel flags.
    virtual void WakeCancelledTransfers(uint64_t device) = 0;
    virtual int ClearHalt(uint64_t device, uint8_t endpoint) = 0;
    // A port reset: the device keeps its address and configuration; halts are cleared.
    virtual int Reset(uint64_t device) = 0;
};

// The process's installed bus. Without one the fake libraries see the bus of the cameras that
// ORVEL_SIMULATION describes (sim/libs/SimulatedMachine.h), or an empty bus.
class UsbBusPort {
public:
    static void Install(std::shared_ptr<IUsbBus> bus);
    static void Uninstall();
    // The installed bus, or null; the copy keeps it alive for the call that uses it.
    static std::shared_ptr<IUsbBus> Current();
};

}  // namespace OrvelSim
