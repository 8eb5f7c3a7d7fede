// The search for the firmware identity block in a controller's memory.
#include "sim/usb/UsbFirmwareIdentity.h"

#include <algorithm>

#include "util/ByteOrder.h"

namespace OrvelSim {

// Searches a memory image for the tag and decodes the little-endian fields behind it. Values are
// returned as read: the release range and the external sum are not compared here.
std::optional<UsbFirmwareIdentity> UsbFirmwareIdentity::Find(std::span<const uint8_t> memory) {
    const auto found =
        std::ranges::search(memory, kTag, {}, {}, [](char c) { return static_cast<uint8_t>(c); });
    if (found.empty()) {
        return std::nullopt;
    }
    const size_t start = static_cast<size_t>(found.begin() - memory.begin());
    // Only the first tag is tried. One at offset 100 of 135 bytes leaves 35, one short of a block,
    // so the result is none.
    if (memory.size() - start < kSize) {
        return std::nullopt;
    }
    const uint8_t* const block = memory.data() + start;
    UsbFirmwareIdentity identity;
    identity.vendorId = OrvelUtility::LoadLittleEndian16(block + 16);
    identity.release = OrvelUtility::LoadLittleEndian16(block + 18);
    identity.bcdUsb = OrvelUtility::LoadLittleEndian16(block + 20);
    identity.externalStart = OrvelUtility::LoadLittleEndian32(block + 24);
    identity.externalLength = OrvelUtility::LoadLittleEndian32(block + 28);
    identity.externalSum = OrvelUtility::LoadLittleEndian32(block + 32);
    return identity;
}

}  // namespace OrvelSim
