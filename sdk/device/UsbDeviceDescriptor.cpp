/*
 * Decodes vendor, product, device release and USB version from a raw device descriptor, refusing
 * one too short to hold them all.
 */
#include "device/UsbDeviceDescriptor.h"

#include "util/ByteOrder.h"

namespace OrvelUsb {

namespace {

// The descriptor's bytes up to the end of the device release.
constexpr std::size_t kDeviceDetailsBytes = 14;

}  // namespace

std::optional<TUsbDeviceDetails> DecodeDeviceDetails(std::span<const uint8_t> descriptor,
                                                     int read) {
    // The sign is tested before the cast, since -1 as size_t would pass for a huge length. Both
    // the bytes read and the buffer must reach 14.
    if (read < 0 || static_cast<std::size_t>(read) < kDeviceDetailsBytes ||
        descriptor.size() < kDeviceDetailsBytes) {
        return std::nullopt;
    }
    return TUsbDeviceDetails{OrvelUtility::LoadLittleEndian16(&descriptor[8]),
                             OrvelUtility::LoadLittleEndian16(&descriptor[10]),
                             OrvelUtility::LoadLittleEndian16(&descriptor[12]),
                             OrvelUtility::LoadLittleEndian16(&descriptor[2])};
}

}  // namespace OrvelUsb
