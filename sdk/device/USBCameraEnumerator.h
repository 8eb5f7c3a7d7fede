// The process-wide count of attached USB cameras of supported kinds and the USB port number of
// each, asked by the camera enumeration, the head controller, the USB device and the registry of
// systems in use.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/USBDeviceSource.h"

// Product ids of the USB devices that count as cameras.
inline constexpr std::array kSupportedUSBCameraProductIds = std::to_array<uint16_t>(
    {0, 1, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 17, 18, 21, 22, 26, 0x00F3, 0x1004, 0x8613});

constexpr bool IsSupportedUSBCameraProductId(uint16_t productId) {
    return std::find(kSupportedUSBCameraProductIds.begin(), kSupportedUSBCameraProductIds.end(),
                     productId) != kSupportedUSBCameraProductIds.end();
}

class TUSBCameraEnumerator {
public:
    // The process-wide enumerator over the USB back ends, created on the first call (during
    // static initialisation) and kept until program exit.
    static TUSBCameraEnumerator& GetInstance();

    // An enumerator over `source`; null lists no devices.
    explicit TUSBCameraEnumerator(std::shared_ptr<const IUSBDeviceSource> source);
    TUSBCameraEnumerator(const TUSBCameraEnumerator&) = delete;
    TUSBCameraEnumerator& operator=(const TUSBCameraEnumerator&) = delete;

    // Replaces the source of attached devices (null: none attached).
    void SetDeviceSource(std::shared_ptr<const IUSBDeviceSource> source);

    // The number of attached devices with a supported product id, enumerated afresh.
    uint32_t GetNumberOfCameras() const;

    // The USB port number of the back end's device `n`, or -1 when `n` is negative or not below
    // GetNumberOfCameras. Only the bound counts supported cameras: the index is the back end's
    // device number, the one the USB camera device opens for camera `n`.
    int32_t GetPortNumber(int32_t n) const;

    // The back end's device number n (below GetNumberOfCameras) whose port number is `port`, or
    // -1 when no counted camera has it.
    int32_t FindPortNumber(int32_t port) const;

private:
    // All attached devices, in the back end's order.
    std::vector<TAttachedUSBDevice> ListDevices() const;

    mutable std::mutex mSourceMutex;
    std::shared_ptr<const IUSBDeviceSource> mSource;
};
