// One open libusb-1.0 handle of a slot, with its interface claim and where its device sits on the
// bus. Shared: a transfer that runs outside the slot lock keeps its copy, and the handle is closed
// only when the last user lets go, never under a running transfer.
#pragma once

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <memory>

#include "device/LibUsb10IF.h"
#include "device/UsbDeviceKey.h"

namespace OrvelUsb {

class TLibUsb10OpenDevice {
public:
    // Takes over `handle` (not null) and reads where its device sits.
    TLibUsb10OpenDevice(std::shared_ptr<TLibUsb10IF> binding, libusb_device_handle* handle,
                        int interfaceNumber);
    // Releases the interface when this object claimed it, then closes the handle.
    ~TLibUsb10OpenDevice();
    TLibUsb10OpenDevice(const TLibUsb10OpenDevice&) = delete;
    TLibUsb10OpenDevice& operator=(const TLibUsb10OpenDevice&) = delete;

    libusb_device_handle* Handle() const { return mHandle; }
    TUsbSlotIdentity Identity() const { return mIdentity; }

    bool IsClaimed() const { return mClaimed; }
    // Claims the interface; the library's result.
    int Claim();
    // Releases the claimed interface and claims it again (a release ends the handle's transfers
    // in flight); the claim's result, 0 when none was claimed.
    int ReleaseAndClaimAgain();
    // Releases the interface when it is claimed; the library's result (0 when nothing to do).
    int Release();

private:
    std::shared_ptr<TLibUsb10IF> mBinding;
    libusb_device_handle* const mHandle;
    const int mInterfaceNumber;
    TUsbSlotIdentity mIdentity;
    bool mClaimed = false;
};

}  // namespace OrvelUsb
