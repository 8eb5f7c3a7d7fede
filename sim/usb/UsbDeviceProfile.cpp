// The preset kinds of simulated USB device.
#include "sim/usb/UsbDeviceProfile.h"

#include "device/UsbIds.h"

namespace OrvelSim {
namespace {

// Builds the descriptor data for each preset device as a fresh value, with no shared state. The
// initialisers are positional, so they must follow the field order: vendor, product, device
// release, USB release, endpoints.
constexpr uint8_t kBulk = 2;
constexpr uint8_t kInterrupt = 3;
constexpr uint16_t kHighSpeedPacket = 512;

}  // namespace

UsbDeviceProfile UsbDeviceProfile::Camera(uint16_t productId, uint16_t release) {
    // Bit 7 of an endpoint address means towards the host: 0x82 is endpoint 2 in, 0x01 is endpoint
    // 1 out.
    return UsbDeviceProfile{OrvelUsb::kCameraVendorId,
                            productId,
                            release,
                            0x0200,
                            {{0x01, kBulk, kHighSpeedPacket, 0},
                             {0x82, kBulk, kHighSpeedPacket, 0},
                             {0x81, kInterrupt, kHighSpeedPacket, 1},
                             {0x86, kInterrupt, kHighSpeedPacket, 1}}};
}

UsbDeviceProfile UsbDeviceProfile::UnprogrammedFx2() {
    return UsbDeviceProfile{
        OrvelUsb::kCypressVendorId, OrvelUsb::kUnprogrammedFx2ProductId, 0x0001, 0x0200, {}};
}

UsbDeviceProfile UsbDeviceProfile::UnprogrammedFx3(uint16_t productId) {
    return UsbDeviceProfile{OrvelUsb::kCypressVendorId, productId, 0x0001, 0x0300, {}};
}

UsbDeviceProfile UsbDeviceProfile::TriggerBoard(uint16_t vendorId, uint16_t productId) {
    // The USB release is BCD, so 0x0110 is USB 1.1, whose interrupt packets cannot reach the 512
    // bytes used above.
    return UsbDeviceProfile{vendorId, productId, 0x0100, 0x0110, {{0x81, kInterrupt, 8, 10}}};
}

UsbDeviceProfile UsbDeviceProfile::Other(uint16_t vendorId, uint16_t productId) {
    return UsbDeviceProfile{
        vendorId,
        productId,
        0x0100,
        0x0200,
        {{0x02, kBulk, kHighSpeedPacket, 0}, {0x83, kBulk, kHighSpeedPacket, 0}}};
}

}  // namespace OrvelSim
