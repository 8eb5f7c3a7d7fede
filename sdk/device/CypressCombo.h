// The USB device facade: the one door through which the SDK reaches USB camera heads. It chooses
// one back end when it is made and forwards every operation to it unchanged: the libusb-0.1 back
// end when libusb-0.1 loads and sees a device; otherwise the Cypress driver library when all its
// entry points bind; otherwise libusb-1.0 when libusb-0.1 cannot be loaded at all and libusb-1.0
// can; otherwise the libusb-0.1 back end after all (which then finds nothing).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "device/CypressBackEnd.h"
#include "device/UsbLibraryLocation.h"
#include "device/VendorRequestSetup.h"

class CypressCombo {
public:
    // Where each back end looks for its library.
    CypressCombo(const OrvelUsb::TUsbLibraryLocation& libUsbLocation,
                 const OrvelUsb::TUsbLibraryLocation& cyUserLocation);
    virtual ~CypressCombo();
    CypressCombo(const CypressCombo&) = delete;
    CypressCombo& operator=(const CypressCombo&) = delete;

    // The process-wide facade over the libraries in their usual places, made on the first call
    // (thread-safe) and kept until the process ends.
    static CypressCombo& GetInstance();
    // The process end left a camera's device threads running (a call that never left its slot):
    // the facade they use is then not destroyed with the library's statics at exit but kept
    // until the process is gone.
    static void KeepForThreadsLeftRunning();

    uint32_t Initialise();
    uint32_t GetNumberUSBdevices(uint32_t& count);
    int32_t GetPortNumber(uint32_t index);
    std::vector<OrvelUsb::TUsbListedDevice> ListDevices();
    bool KeysStayWithDevices() const;
    std::optional<OrvelUsb::TUsbDeviceKey> KeyOfHandle(int32_t handle);
    uint32_t OpenUSBDeviceWithKey(const OrvelUsb::TUsbDeviceKey& key, int32_t& handle);
    uint32_t GetPipeInfo(int32_t handle, int32_t& pipesUsable);
    uint32_t VendorRequest(int32_t handle, uint32_t length, uint32_t* value, uint8_t* data,
                           const VendorRequestSetup& setup);
    uint32_t SetTimeOut(int32_t handle, uint32_t milliseconds);
    uint32_t BulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                            uint8_t endpoint);
    uint32_t BulkTransferOut(int32_t handle, const uint8_t* buffer, uint32_t length);
    uint32_t GetMaxPacketSize(int32_t handle, uint32_t& size);
    uint32_t ClearHalt(int32_t handle, uint8_t endpoint);
    uint32_t ResetFX2(int32_t handle, uint8_t hold);
    uint32_t ProductID(int32_t handle, uint32_t& productId);
    uint32_t RefreshUSB(int32_t handle);
    // The USB version output is 0x0200 (USB 2.0) unless the back end reports the device's own.
    uint32_t GetDeviceDetails(int32_t handle, uint16_t& vendorId, uint16_t& productId,
                              uint16_t& release, uint16_t& usbVersion);
    uint32_t ResetUSB(int32_t handle);
    uint32_t ReConnectUSB(int32_t handle);
    uint32_t OpenUSBDevice(int32_t index, int32_t& handle);
    uint32_t CloseUSBDevice(int32_t handle);
    uint32_t USBDeviceAbort(int32_t handle);
    uint32_t EndTransfersInFlight(int32_t handle);
    void RefuseNewReads(int32_t handle, bool refused);
    uint32_t GetDriverVersion(std::span<char> text);
    uint32_t IsDriverTooOld(int32_t& tooOld);
    uint32_t ProductIDIndexed(uint32_t index, uint32_t& productId);
    bool IsLoaded() const;
    bool ReadsNamedEndpoint() const;

private:
    static std::unique_ptr<TCypressBackEnd> ChooseBackEnd(
        const OrvelUsb::TUsbLibraryLocation& libUsbLocation,
        const OrvelUsb::TUsbLibraryLocation& cyUserLocation);

    std::unique_ptr<TCypressBackEnd> mBackEnd;
};
