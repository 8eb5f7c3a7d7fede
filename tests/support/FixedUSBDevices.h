// A USB device source that always lists the same attached devices, to run the camera
// enumeration over a known bus.
#pragma once

#include <utility>
#include <vector>

#include "device/USBDeviceSource.h"

namespace OrvelTest {

class FixedUSBDevices final : public IUSBDeviceSource {
public:
    explicit FixedUSBDevices(std::vector<TAttachedUSBDevice> devices)
        : mDevices(std::move(devices)) {}
    std::vector<TAttachedUSBDevice> ListAttachedDevices() const override { return mDevices; }

private:
    std::vector<TAttachedUSBDevice> mDevices;
};

}  // namespace OrvelTest
