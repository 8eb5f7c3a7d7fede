// The fields the libusb back ends take from a USB device descriptor that they ask of the device
// itself: the descriptor as the device sends it, little-endian, of which a short read may bring
// only the first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace OrvelUsb {

// The size of a device descriptor, which a request for one asks for.
inline constexpr std::size_t kDeviceDescriptorSize = 18;

struct TUsbDeviceDetails {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t release = 0;
    uint16_t usbVersion = 0;
};

// The details in the first `read` bytes of `descriptor`, as many as a request for the device
// descriptor brought (negative when it failed); none when they end before the device release
// (bytes 12-13).
std::optional<TUsbDeviceDetails> DecodeDeviceDetails(std::span<const uint8_t> descriptor, int read);

}  // namespace OrvelUsb
