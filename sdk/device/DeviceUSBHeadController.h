// What the USB camera device asks of the head controller that owns it: the camera's INI file and
// demo mode, the head-type tests that choose requests, the vendor-request log, the firmware
// download, and the flag that the head is to be set up again after the USB link came back. Micro
// implements it.
#pragma once

#include <cstdint>

#include "device/DeviceHeadController.h"
#include "device/DeviceUSBAcquisitionHeadController.h"

// One vendor request as the device hands it to the camera's vendor-request log.
struct TVendorRequestRecord {
    uint32_t cameraIndex = 0;
    uint8_t request = 0;
    uint16_t value = 0;
    uint16_t index = 0;
    uint32_t length = 0;
    uint8_t direction = 0;  // 1 device to host, 0 host to device
    const uint32_t* transferred = nullptr;
    const uint8_t* data = nullptr;  // `length` bytes, or null
    uint32_t result = 0;
};

class IUSBDeviceHeadController : public IDeviceHeadController,
                                 public IUSBAcquisitionHeadController {
public:
    // The path of the camera's INI file (never null; empty when there is none).
    virtual const char* GetIniPath() const = 0;
    // True while [System] DemoMode of the INI file is on: no vendor request reaches the camera.
    virtual bool IsDemoMode() const = 0;

    // Head types that choose the I2C requests (by the head's product id).
    virtual bool IsTirelOrPemrin() const = 0;
    virtual bool IsVexaUltra() const = 0;
    virtual bool IsKolmXL() const = 0;
    // Head types that have the head flag byte (product 15) and the cooler's I2C path.
    virtual bool IsUSBQuell() const = 0;
    virtual bool HasI2CCooler() const = 0;

    // Writes the request into the camera's vendor-request log when the controller keeps one.
    virtual void LogVendorRequest(const TVendorRequestRecord& record) = 0;

    // Downloads the controller firmware when the camera needs it; true on success.
    virtual bool LoadFirmware() = 0;

    // The camera came back on a returned USB link with its firmware loaded again: this camera's
    // head data and head settings are to be set up again. Only flagged here, from the device's
    // thread: other calls read those records without a lock, so the set-up waits for a call that
    // owns the camera's slot.
    virtual void MarkLinkReturned() = 0;

    // Opens (true) or closes the shutter as the camera's shutter settings say; a result code.
    virtual uint32_t WriteShutterControl(bool open) = 0;

protected:
    ~IUSBDeviceHeadController() = default;
};
