// The device a camera slot opens for its camera: a USB camera by its key in the USB back end's
// list, or a PCI controller card by its kernel-driver device number. The API layer decides it from
// the camera the slot stands for; the head controller makes the transport's device for it.
#pragma once

#include <cstdint>

#include "device/UsbDeviceKey.h"

struct TCameraDevice {
    enum class TKind : uint8_t { usb, pci };

    TKind kind = TKind::pci;
    // The driver device number (the card index plus 1) of a controller card.
    uint32_t number = 0;
    // Where the USB back end finds a USB camera (UsbDeviceKey.h).
    OrvelUsb::TUsbDeviceKey usbKey;

    bool IsUSB() const { return kind == TKind::usb; }

    static TCameraDevice USB(const OrvelUsb::TUsbDeviceKey& key) { return {TKind::usb, 0, key}; }
    static TCameraDevice PCI(uint32_t cardIndex) { return {TKind::pci, cardIndex + 1, {}}; }
};
