// An open libusb-0.1 device of a slot.
#include "device/LibUsbOpenDevice.h"

#include <utility>

namespace OrvelUsb {
namespace {

// Copies a libusb-0.1 device record into plain values and then owns the handle opened on that
// device. Configuring claims the interface and sets mClaimed, which later decides whether a
// release is followed by a new claim and whether the destructor releases before it closes.
constexpr int kConfiguration = 1;
constexpr int kInterface = 0;

}  // namespace

TLibUsbDeviceInfo TLibUsbDeviceInfo::Read(const struct usb_device& device) {
    TLibUsbDeviceInfo info;
    // A device without a bus record gets location 0, so its key then rests on the device number
    // alone.
    const uint32_t bus = device.bus != nullptr ? device.bus->location : 0;
    info.key = TUsbDeviceKey::FromAddress(bus, device.devnum);
    info.devNum = device.devnum;
    info.vendorId = device.descriptor.idVendor;
    info.productId = device.descriptor.idProduct;
    info.configurationCount = device.descriptor.bNumConfigurations;
    // Each level of the descriptor tree is tested before it is followed. An early return leaves
    // the endpoints empty but keeps the key and ids read above.
    if (info.configurationCount == 0 || device.config == nullptr) {
        return info;
    }
    const usb_config_descriptor& configuration = device.config[0];
    if (configuration.bNumInterfaces == 0 || configuration.interface == nullptr) {
        return info;
    }
    const usb_interface& interface = configuration.interface[0];
    if (interface.num_altsetting <= 0 || interface.altsetting == nullptr) {
        return info;
    }
    const usb_interface_descriptor& setting = interface.altsetting[0];
    if (setting.endpoint == nullptr) {
        return info;
    }
    for (uint8_t i = 0; i < setting.bNumEndpoints; ++i) {
        const usb_endpoint_descriptor& endpoint = setting.endpoint[i];
        info.endpoints.push_back(
            {endpoint.bEndpointAddress, endpoint.bmAttributes, endpoint.wMaxPacketSize});
    }
    return info;
}

TLibUsbOpenDevice::TLibUsbOpenDevice(std::shared_ptr<TLibUsbIF> binding, usb_dev_handle* handle,
                                     TLibUsbDeviceInfo info)
    : mBinding(std::move(binding)), mHandle(handle), mInfo(std::move(info)) {}

TLibUsbOpenDevice::~TLibUsbOpenDevice() {
    // The release needs the handle still open, so it comes before usb_close.
    if (mClaimed) {
        mBinding->usb_release_interface(mHandle, kInterface);
    }
    mBinding->usb_close(mHandle);
}

TLibUsbOpenDevice::ConfigureResult TLibUsbOpenDevice::ConfigureAndClaim() {
    const int configuration = mBinding->usb_set_configuration(mHandle, kConfiguration);
    if (configuration < 0) {
        // The configuration's error fills both fields, so a caller that tests only the claim sees
        // the failure too: -16 gives {-16, -16}.
        return {configuration, configuration};
    }
    const int claim = mBinding->usb_claim_interface(mHandle, kInterface);
    if (claim >= 0) {
        mClaimed = true;
    }
    return {configuration, claim};
}

// The release also where this handle never claimed the interface: the system's driver claimed it
// for the handle at its first transfer, and the release ends the transfers in flight all the same.
int TLibUsbOpenDevice::ReleaseAndClaimAgain() {
    const int release = mBinding->usb_release_interface(mHandle, kInterface);
    if (!mClaimed) {
        return release;
    }
    const int claim = mBinding->usb_claim_interface(mHandle, kInterface);
    // A failed claim clears the flag, so the destructor then closes the handle without a release.
    mClaimed = claim >= 0;
    return claim;
}

}  // namespace OrvelUsb
