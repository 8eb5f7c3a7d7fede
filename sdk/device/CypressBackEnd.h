// The operation set of the USB device facade, which each back end (libusb-0.1, libusb-1.0, the
// Cypress driver library) implements. A device handle is the number OpenUSBDevice wrote; its
// meaning belongs to the back end. Results are 20002 on success, else the back end's codes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/UsbDeviceKey.h"
#include "device/UsbResultCodes.h"
#include "device/VendorRequestSetup.h"

class TCypressBackEnd {
public:
    virtual ~TCypressBackEnd() = default;

    // Lists the devices again.
    virtual uint32_t Initialise() = 0;
    // The number of attached supported devices.
    virtual uint32_t GetNumberUSBdevices(uint32_t& count) = 0;
    // A number (0 to 255) that tells the place on the bus of the device at `position` of the
    // back end's list, or -1.
    virtual int32_t GetPortNumber(uint32_t position) = 0;
    // The supported devices in the back end's list order (the positions OpenUSBDevice takes), each
    // with its key, listed afresh without opening any: nothing open is closed or reopened.
    virtual std::vector<OrvelUsb::TUsbListedDevice> ListDevices() = 0;
    // True when a device's key stays with it while it stays on its port: through a re-enumeration
    // (a firmware download, a link that comes back) and an unplug and replug on the same port. A
    // bus address or a list position does not.
    virtual bool KeysStayWithDevices() const { return false; }
    // The key of the device `handle` is open on now (it follows a re-enumerated device once the
    // back end found it again); none for an unknown handle, or from a back end that cannot tell.
    virtual std::optional<OrvelUsb::TUsbDeviceKey> KeyOfHandle(int32_t /*handle*/) {
        return std::nullopt;
    }
    // Opens the listed device whose key is `key`, as OpenUSBDevice opens a position.
    virtual uint32_t OpenUSBDeviceWithKey(const OrvelUsb::TUsbDeviceKey& key, int32_t& handle) = 0;
    // `pipesUsable` 1 when the device has bulk in and out pipes and answers a status request.
    virtual uint32_t GetPipeInfo(int32_t handle, int32_t& pipesUsable) = 0;
    // One control transfer of `length` bytes (at most 65535) in or out of `data`. `value` is the
    // Cypress library's own; the libusb back ends ignore it.
    virtual uint32_t VendorRequest(int32_t handle, uint32_t length, uint32_t* value, uint8_t* data,
                                   const VendorRequestSetup& setup) = 0;
    virtual uint32_t SetTimeOut(int32_t handle, uint32_t milliseconds) = 0;
    // Reads `length` bytes; `transferred` (may be null) receives the bytes moved.
    virtual uint32_t BulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length,
                                    uint32_t* transferred, uint8_t endpoint) = 0;
    // True when a one-byte read goes to the endpoint it names; a driver that takes no endpoint
    // reads the status pipe whatever was named.
    virtual bool ReadsNamedEndpoint() const { return true; }
    virtual uint32_t BulkTransferOut(int32_t handle, const uint8_t* buffer, uint32_t length) = 0;
    virtual uint32_t GetMaxPacketSize(int32_t handle, uint32_t& size) = 0;
    // Only the libusb-0.1 back end clears halts; the others answer success and touch nothing.
    virtual uint32_t ClearHalt(int32_t /*handle*/, uint8_t /*endpoint*/) {
        return OrvelUsb::kSuccess;
    }
    // Writes the FX2's processor control register: 1 holds the processor in reset, 0 runs it.
    virtual uint32_t ResetFX2(int32_t handle, uint8_t hold) = 0;
    virtual uint32_t ProductID(int32_t handle, uint32_t& productId) = 0;
    virtual uint32_t RefreshUSB(int32_t handle) = 0;
    // The outputs keep what they hold when nothing could be read.
    virtual uint32_t GetDeviceDetails(int32_t handle, uint16_t& vendorId, uint16_t& productId,
                                      uint16_t& release, uint16_t& usbVersion) = 0;
    virtual uint32_t ResetUSB(int32_t handle) = 0;
    virtual uint32_t ReConnectUSB(int32_t handle) = 0;
    virtual uint32_t OpenUSBDevice(int32_t position, int32_t& handle) = 0;
    virtual uint32_t CloseUSBDevice(int32_t handle) = 0;
    virtual uint32_t USBDeviceAbort(int32_t handle) = 0;
    // Ends the handle's transfers in flight at once (a read waiting for data returns failed), so
    // that a thread waiting in one can be stopped without waiting out its time-out; the
    // transfers after it run as before.
    virtual uint32_t EndTransfersInFlight(int32_t handle) = 0;
    // While `refused`, a read of the handle that has not been submitted yet fails at once, so that
    // a thread that chose to read before a stop began leaves no read behind the stop's last
    // EndTransfersInFlight. Only a back end whose reads can wait without a time-out needs it; the
    // others' reads end by their time-outs.
    virtual void RefuseNewReads(int32_t /*handle*/, bool /*refused*/) {}
    // Writes at most 15 characters and a terminating zero, fewer when `text` is shorter.
    virtual uint32_t GetDriverVersion(std::span<char> text) = 0;
    virtual uint32_t IsDriverTooOld(int32_t& tooOld) = 0;
    virtual uint32_t ProductIDIndexed(uint32_t index, uint32_t& productId) = 0;
    virtual bool IsLoaded() const = 0;
};
