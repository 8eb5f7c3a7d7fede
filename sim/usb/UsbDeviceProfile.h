// The descriptor side of a simulated USB device: ids, releases and the endpoints of interface 0,
// with the kinds of device the SDK meets on a bus.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/usb/UsbBusPort.h"

namespace OrvelSim {

struct UsbDeviceProfile {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t bcdDevice = 0;
    uint16_t bcdUsb = 0x0200;
    std::vector<UsbEndpointDescription> endpoints;

    // A programmed camera head: the camera vendor id, `productId`, the firmware `release` (64 to
    // 128 means firmware loaded) and the camera's pipes: bulk out 0x01, bulk in 0x82, interrupt in
    // 0x81 (status byte) and 0x86 (end of exposure), 512 bytes each.
    static UsbDeviceProfile Camera(uint16_t productId, uint16_t release = 0x0040);
    // An FX2 (vendor 0x04B4, product 0x8613) or FX3 boot loader (product 0x00F3 or 0x1004) that
    // waits for its firmware: no pipes.
    static UsbDeviceProfile UnprogrammedFx2();
    static UsbDeviceProfile UnprogrammedFx3(uint16_t productId = 0x00F3);
    // A USB trigger board (vendor 0x11FF or 0xFF11) with one interrupt pipe.
    static UsbDeviceProfile TriggerBoard(uint16_t vendorId = 0x11FF, uint16_t productId = 0x11FF);
    // Any other device, with one bulk pipe each way.
    static UsbDeviceProfile Other(uint16_t vendorId, uint16_t productId);
};

}  // namespace OrvelSim
