// What the USB camera enumerator takes from the USB back ends: the devices attached to the active
// back end, each with its ids and USB port number, listed without opening them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct TAttachedUSBDevice {
    uint16_t mVendorId = 0;
    // None when the back end could not read the device's product id.
    std::optional<uint16_t> mProductId;
    int32_t mPortNumber = -1;
};

class IUSBDeviceSource {
public:
    virtual ~IUSBDeviceSource() = default;
    // The attached devices in the back end's device-index order; empty when no back end is loaded.
    virtual std::vector<TAttachedUSBDevice> ListAttachedDevices() const = 0;
};

// The source of the process's USB back ends; it reports no devices while no back end is loaded.
std::shared_ptr<const IUSBDeviceSource> CreateDefaultUSBDeviceSource();
