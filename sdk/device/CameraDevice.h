// The device a camera slot opens for its camera: a USB camera by the USB back end's device number,
// or a PCI controller card by its kernel-driver device number. The API layer decides it from the
// camera the slot stands for; the head controller makes the transport's device for it.
#pragma once

#include <cstdint>

struct TCameraDevice {
    enum class TKind : uint8_t { usb, pci };

    TKind kind = TKind::pci;
    // The USB back end's device number, or the driver device number (the card index plus 1).
    uint32_t number = 0;

    bool IsUSB() const { return kind == TKind::usb; }

    static TCameraDevice USB(uint32_t backEndNumber) { return {TKind::usb, backEndNumber}; }
    static TCameraDevice PCI(uint32_t cardIndex) { return {TKind::pci, cardIndex + 1}; }

    // The device of system index `system` while `usbCameras` USB cameras are attached: they take
    // the first indices, the controller cards the ones after them. Right only for a slot whose
    // index is the camera's system index in that count.
    static TCameraDevice AtSystemIndex(uint32_t system, uint32_t usbCameras) {
        return system < usbCameras ? USB(system) : PCI(system - usbCameras);
    }
};
