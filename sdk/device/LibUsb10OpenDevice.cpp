// An open libusb-1.0 device of a slot.
#include "device/LibUsb10OpenDevice.h"

#include <array>
#include <span>
#include <utility>

namespace OrvelUsb {
namespace {

// USB allows seven tiers of hubs below the root.
constexpr int kMaxPortPath = 7;

}  // namespace

// Keeps one claim flag in step with the interface claim on a handle this object owns. The
// constructor fixes the device's identity once, and Release does the unclaiming for both
// ReleaseAndClaimAgain and the destructor, which must run it before closing the handle.
TLibUsb10OpenDevice::TLibUsb10OpenDevice(std::shared_ptr<TLibUsb10IF> binding,
                                         libusb_device_handle* handle, int interfaceNumber)
    : mBinding(std::move(binding)), mHandle(handle), mInterfaceNumber(interfaceNumber) {
    libusb_device* const device = mBinding->libusb_get_device(mHandle);
    if (device == nullptr) {
        return;
    }
    std::array<uint8_t, kMaxPortPath> ports{};
    const int depth = mBinding->libusb_get_port_numbers(device, ports.data(), kMaxPortPath);
    // A failed lookup gives a negative depth, which would turn into a huge size if cast, so it
    // counts as an empty path; depth 3 yields the first three ports.
    const auto path =
        std::span<const uint8_t>(ports.data(), depth > 0 ? static_cast<size_t>(depth) : 0);
    mIdentity.key = TUsbDeviceKey::FromPortPath(mBinding->libusb_get_bus_number(device), path);
    mIdentity.number = mBinding->libusb_get_port_number(device);
}

TLibUsb10OpenDevice::~TLibUsb10OpenDevice() {
    Release();
    mBinding->libusb_close(mHandle);
}

int TLibUsb10OpenDevice::Claim() {
    const int result = mBinding->libusb_claim_interface(mHandle, mInterfaceNumber);
    if (result >= 0) {
        mClaimed = true;
    }
    return result;
}

int TLibUsb10OpenDevice::ReleaseAndClaimAgain() {
    if (!mClaimed) {
        return 0;
    }
    Release();
    return Claim();
}

int TLibUsb10OpenDevice::Release() {
    if (!mClaimed) {
        return 0;
    }
    // Cleared before the call, so a failed release is not tried again by the destructor.
    mClaimed = false;
    return mBinding->libusb_release_interface(mHandle, mInterfaceNumber);
}

}  // namespace OrvelUsb
