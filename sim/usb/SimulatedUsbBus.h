// The simulated USB: busses of attached devices with addresses, ports and attachment ids, hot plug,
// re-enumeration, and a log of the host's latest transfers. Installed in the bus port, it is what
// the fake libusb and Cypress libraries show the SDK.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/log/BoundedLog.h"
#include "sim/log/TrafficLogCapacity.h"
#include "sim/usb/SimulatedUsbDevice.h"
#include "sim/usb/UsbBusPort.h"
#include "sim/usb/UsbDeviceProfile.h"

namespace OrvelSim {

// Where a device is plugged in: the bus (its host controller), the ports of the hubs between the
// bus's root hub and the device, and the device's own port on the last of them (on the root hub
// when there is no hub). Port 0 asks for the next free port there.
struct UsbPlace {
    uint8_t busNumber = 1;
    std::vector<uint8_t> hubPorts;
    uint8_t port = 0;
};

// One transfer the host made, with its result.
struct UsbTransferRecord {
    enum class Kind { control, bulk, interrupt };
    uint64_t device = 0;  // attachment id
    Kind kind = Kind::control;
    uint8_t endpoint = 0;   // 0 for control transfers
    UsbControlSetup setup;  // control transfers only
    uint32_t length = 0;
    uint32_t timeoutMs = 0;
    int result = 0;
};

class SimulatedUsbBus : public IUsbBus {
public:
    SimulatedUsbBus() = default;
    SimulatedUsbBus(const SimulatedUsbBus&) = delete;
    SimulatedUsbBus& operator=(const SimulatedUsbBus&) = delete;

    // Plugs a new device into `busNumber` at root-hub `port` (0: the next free port of that bus).
    // It gets the bus's next free address. Returns the device for the test to drive.
    std::shared_ptr<SimulatedUsbDevice> Attach(const UsbDeviceProfile& profile,
                                               uint8_t busNumber = 1, uint8_t port = 0);
    // Plugs a device in at `place` (again after Detach), with a new address and attachment id.
    // The address is `address` when that is free on the bus (a device placed by its description),
    // else the bus's next. Throws std::invalid_argument for bus 0, a hub port 0 or a path deeper
    // than USB allows, std::logic_error when the device is attached or another device has the
    // place's port.
    void Attach(const std::shared_ptr<SimulatedUsbDevice>& device, const UsbPlace& place = {},
                uint8_t address = 0);
    // As Attach, but false (and nothing plugged in) when another device has the place's port.
    bool TryAttach(const std::shared_ptr<SimulatedUsbDevice>& device, const UsbPlace& place,
                   uint8_t address = 0);
    // Unplugs a device: transfers in progress end with -ENODEV, later calls find it gone.
    void Detach(const SimulatedUsbDevice& device);
    // Drops off the bus and comes back at the same place (bus, hubs and port) under a new address
    // (the one after its old one when that is free), as after a firmware download or a port reset.
    void Reenumerate(const SimulatedUsbDevice& device);
    // How the bus shows an attached device; none when it is not attached.
    std::optional<UsbDeviceDescription> Describe(const SimulatedUsbDevice& device);

    // The latest kTransferLogCapacity transfers, oldest first (none when the traffic records are
    // switched off).
    static constexpr std::size_t kTransferLogCapacity = 65536;
    std::vector<UsbTransferRecord> TransferLog() const;
    void ClearTransferLog();

    // IUsbBus
    std::vector<UsbDeviceDescription> Devices() override;
    bool IsAttached(uint64_t device) override;
    int Open(uint64_t device) override;
    int SetConfiguration(uint64_t device, int configuration) override;
    int ClaimInterface(uint64_t device, int interfaceNumber, uint64_t owner) override;
    int ReleaseInterface(uint64_t device, int interfaceNumber, uint64_t owner) override;
    int EndTransfersInFlight(uint64_t device) override;
    int Control(uint64_t device, const UsbControlSetup& setup, uint8_t* data,
                uint32_t timeoutMs) override;
    int Transfer(uint64_t device, uint8_t endpoint, uint8_t* data, uint32_t length,
                 uint32_t timeoutMs, bool interrupt) override;
    int CancellableTransfer(uint64_t device, uint8_t endpoint, uint8_t* data, uint32_t length,
                            uint32_t timeoutMs, bool interrupt,
                            const std::atomic<bool>& cancelled) override;
    void WakeCancelledTransfers(uint64_t device) override;
    int ClearHalt(uint64_t device, uint8_t endpoint) override;
    int Reset(uint64_t device) override;

private:
    struct Attachment {
        uint64_t id = 0;
        UsbPlace place;
        uint8_t address = 0;
        std::shared_ptr<SimulatedUsbDevice> device;
    };

    Attachment* FindLocked(uint64_t id);
    Attachment* FindLocked(const SimulatedUsbDevice& device);
    std::shared_ptr<SimulatedUsbDevice> DeviceOf(uint64_t id);
    uint8_t NextAddressLocked(uint8_t busNumber);
    // The lowest port of the hub at `place` (its bus and hub ports) that no device takes.
    uint8_t NextPortLocked(const UsbPlace& place) const;
    bool PortTakenLocked(const UsbPlace& place, uint8_t port) const;
    // The address `wanted` when it is a free one of the bus, else the next free address.
    uint8_t TakeAddressLocked(uint8_t busNumber, uint8_t wanted);
    void AttachLocked(const std::shared_ptr<SimulatedUsbDevice>& device, const UsbPlace& place,
                      uint8_t address);
    void Log(const UsbTransferRecord& record);
    int LoggedTransfer(uint64_t device, uint8_t endpoint, uint8_t* data, uint32_t length,
                       uint32_t timeoutMs, bool interrupt, const std::atomic<bool>* cancelled);

    mutable std::mutex mMutex;
    std::vector<Attachment> mAttachments;  // attachment order
    std::vector<uint8_t> mLastAddress = std::vector<uint8_t>(256, 0);
    BoundedLog<UsbTransferRecord> mLog{TrafficLogCapacity(kTransferLogCapacity)};
};

}  // namespace OrvelSim
