// The process-wide list of attached USB cameras of supported kinds, each with its place in the
// back end's list, its key and its USB port number, asked by the camera enumeration, the camera
// slots, the head controller, the USB device and the registry of systems in use.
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

// One attached USB camera.
struct TUSBCamera {
    // The back end's position of its device, which counts every supported device, cameras or not.
    uint32_t position = 0;
    // Where the back end finds it (UsbDeviceKey.h).
    OrvelUsb::TUsbDeviceKey key;
    // The back end's port number of it (the registry's line index of a USB camera).
    int32_t portNumber = -1;
};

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

    // The attached cameras in the back end's order, enumerated afresh: camera n of the list is
    // USB system n.
    std::vector<TUSBCamera> ListCameras() const;

    // True when the source's keys stay with their devices on their ports (CypressBackEnd.h).
    bool KeysStayWithCameras() const;

private:
    // All attached devices, in the back end's order.
    std::vector<TAttachedUSBDevice> ListDevices() const;

    mutable std::mutex mSourceMutex;
    std::shared_ptr<const IUSBDeviceSource> mSource;
};
