// A USB device source that always lists the same attached devices, to run the camera
// enumeration over a known bus.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "device/USBDeviceSource.h"

namespace OrvelTest {

// A listed device of `vendorId` and `productId` (none: unreadable) at `portNumber`, found under
// the address key of that number on bus 1.
inline TAttachedUSBDevice ListedDevice(uint16_t vendorId, std::optional<uint16_t> productId,
                                       int32_t portNumber) {
    return {vendorId, productId, portNumber,
            OrvelUsb::TUsbDeviceKey::FromAddress(1, static_cast<uint8_t>(portNumber))};
}

class FixedUSBDevices final : public IUSBDeviceSource {
public:
    explicit FixedUSBDevices(std::vector<TAttachedUSBDevice> devices)
        : mDevices(std::move(devices)) {}
    std::vector<TAttachedUSBDevice> ListAttachedDevices() const override { return mDevices; }

private:
    std::vector<TAttachedUSBDevice> mDevices;
};

}  // namespace OrvelTest
