// The driver-version texts of the USB back ends: four version numbers packed into one word (low 8
// bits each, the first in the top byte) and written as "a.b.c.d", or the Cypress driver's version
// word written as "major.minor.build.0"; at most 15 characters reach the caller's buffer.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace OrvelUsb {

uint32_t PackVersion(uint32_t major, uint32_t minor, uint32_t micro, uint32_t nano);

// "%ld.%ld.%ld.%ld" of the four bytes of `packed`, top byte first.
std::string PackedVersionText(uint32_t packed);

// "%lu.%lu.%lu.0" of bits 24-31, 16-23 and 0-15 of the Cypress driver's version word.
std::string CyUserVersionText(uint32_t versionWord);

// Copies at most 15 characters of `version` and a terminating zero into `text` (fewer when the
// buffer is shorter; nothing into an empty one).
void CopyVersionText(std::span<char> text, const std::string& version);

}  // namespace OrvelUsb
