// The device records of the libusb device managers: the number (`Handle`) by which callers address
// a device, where the device is on the bus, its slot, and whether a caller opened it.
#pragma once

#include <cstdint>

#include "device/UsbDeviceKey.h"

// A device of the libusb-0.1 back end and of the trigger-board manager.
struct TLibUsbDeviceRecord {
    int32_t Handle = 0;
    int32_t DevNum = 0;  // libusb-0.1 device number (0 to 255)
    int32_t Index = -1;  // slot
    bool isOpen = false;
    OrvelUsb::TUsbDeviceKey Key;  // identity on the bus: bus and device number

    void Locate(const OrvelUsb::TUsbSlotIdentity& identity, int32_t slot) {
        DevNum = identity.number;
        Key = identity.key;
        Index = slot;
    }
};

// A device of the libusb-1.0 back end.
struct TLibUsb10DeviceRecord {
    int32_t Handle = 0;
    uint32_t PortNum = 0;  // USB port number (0 to 255)
    int32_t Index = -1;    // slot
    bool isOpen = false;
    OrvelUsb::TUsbDeviceKey Key;  // identity on the bus: bus and port path

    void Locate(const OrvelUsb::TUsbSlotIdentity& identity, int32_t slot) {
        PortNum = static_cast<uint32_t>(identity.number);
        Key = identity.key;
        Index = slot;
    }
};
