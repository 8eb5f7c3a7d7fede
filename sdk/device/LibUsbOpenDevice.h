// One open libusb-0.1 handle of a slot, with what the bus scan read of its device while the device
// record was certainly alive (libusb-0.1 frees the records of devices that left at its next rescan,
// so nothing reads them later). Shared: a transfer that runs outside the slot lock keeps its copy,
// and the handle is closed only when the last user lets go, never under a running transfer.
#pragma once

#include <usb.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "device/LibUsbIF.h"
#include "device/UsbDeviceKey.h"

namespace OrvelUsb {

struct TLibUsbEndpoint {
    uint8_t address = 0;
    uint8_t attributes = 0;
    uint16_t maxPacketSize = 0;
};

// The device as the scan saw it.
struct TLibUsbDeviceInfo {
    TUsbDeviceKey key;
    int32_t devNum = 0;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t configurationCount = 0;
    // The endpoints of the first setting of the first interface of the first configuration; none
    // when any of these is missing.
    std::vector<TLibUsbEndpoint> endpoints;

    // Reads a device record of the library; the caller holds TLibUsbIF::ListLock.
    static TLibUsbDeviceInfo Read(const struct usb_device& device);

    TUsbSlotIdentity Identity() const { return {key, devNum}; }
};

class TLibUsbOpenDevice {
public:
    // Takes over `handle` (not null), opened on the device `info` describes.
    TLibUsbOpenDevice(std::shared_ptr<TLibUsbIF> binding, usb_dev_handle* handle,
                      TLibUsbDeviceInfo info);
    // Releases interface 0 when it was claimed through this object, then closes the handle.
    ~TLibUsbOpenDevice();
    TLibUsbOpenDevice(const TLibUsbOpenDevice&) = delete;
    TLibUsbOpenDevice& operator=(const TLibUsbOpenDevice&) = delete;

    usb_dev_handle* Handle() const { return mHandle; }
    const TLibUsbDeviceInfo& Info() const { return mInfo; }

    // Selects configuration 1 and claims interface 0: the two libusb results, each negative on
    // failure (the claim is not tried when the configuration failed).
    struct ConfigureResult {
        int configuration;
        int claim;
    };
    ConfigureResult ConfigureAndClaim();
    // Releases the claimed interface and claims it again (a release ends the handle's transfers
    // in flight); the claim's result, 0 when none was claimed.
    int ReleaseAndClaimAgain();

private:
    std::shared_ptr<TLibUsbIF> mBinding;
    usb_dev_handle* const mHandle;
    const TLibUsbDeviceInfo mInfo;
    bool mClaimed = false;
};

}  // namespace OrvelUsb
