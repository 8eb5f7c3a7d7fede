// Driver-version texts of the USB back ends.
#include "device/UsbDriverVersion.h"

#include <algorithm>
#include <cstdio>

namespace OrvelUsb {
namespace {

// Converts USB driver versions between three forms: four numbers packed into one word, dotted
// text, and a cut, zero-terminated copy in a caller's buffer.
constexpr size_t kVersionTextLimit = 15;

}  // namespace

uint32_t PackVersion(uint32_t major, uint32_t minor, uint32_t micro, uint32_t nano) {
    // Each part is cut to its low byte so that it cannot spill into its neighbour: 2, 1, 300, 4
    // gives 0x02012C04, with 300 stored as 44.
    return (major & 0xFF) << 24 | (minor & 0xFF) << 16 | (micro & 0xFF) << 8 | (nano & 0xFF);
}

std::string PackedVersionText(uint32_t packed) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld.%ld.%ld.%ld", static_cast<long>(packed >> 24),
                  static_cast<long>((packed >> 16) & 0xFF), static_cast<long>((packed >> 8) & 0xFF),
                  static_cast<long>(packed & 0xFF));
    return text;
}

std::string CyUserVersionText(uint32_t versionWord) {
    char text[32];
    std::snprintf(text, sizeof text, "%lu.%lu.%lu.0", static_cast<unsigned long>(versionWord >> 24),
                  static_cast<unsigned long>((versionWord >> 16) & 0xFF),
                  static_cast<unsigned long>(versionWord & 0xFFFF));
    return text;
}

void CopyVersionText(std::span<char> text, const std::string& version) {
    if (text.empty()) {
        return;
    }
    // One place is kept for the zero; the empty case has returned above, so size() - 1 cannot
    // wrap.
    const size_t count = std::min({version.size(), kVersionTextLimit, text.size() - 1});
    std::copy_n(version.begin(), count, text.begin());
    text[count] = '\0';
}

}  // namespace OrvelUsb
