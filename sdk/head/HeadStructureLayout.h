// Layout of the head structure kept in the head's EEPROM: versioned pages of 256 bytes, their
// stride in the USB image, the number of pages per product and the length of every block that
// runs over more than one page. The loaders, the decoders and the write side share these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "settings/HeadProducts.h"

namespace HeadStructureLayout {

inline constexpr std::size_t kPageBytes = 256;

// Versions 0 to 43 are known; a structure of a later version is refused after loading.
inline constexpr int32_t kNewestKnownVersion = 43;

// On the USB medium pages follow each other at 256 bytes from version 15 on and at 255 bytes
// before (the last byte of one page is then the first of the next).
constexpr std::size_t ImagePageStride(int32_t version) {
    return version > 14 ? 256 : 255;
}

// Bytes each block reads from its first byte on (a page unless it runs on into the next ones).
inline constexpr std::size_t kHROffsetBlockBytes = 208;
inline constexpr std::size_t kHROffsetBlockExtendedBytes = 96;
inline constexpr std::size_t kFrontEndGainBlockBytes = 208;
inline constexpr std::size_t kSensorVoltageBlockBytes = 142;
inline constexpr std::size_t kTemperatureControlBytesEnd = 146;
inline constexpr std::size_t kCameraConfigBlockBytes = 202;
inline constexpr std::size_t kXCDSBlockBytes = 176;
inline constexpr std::size_t kAnaloguePreAmpBlockBytes = 48;
inline constexpr std::size_t kDynamicOffsetBlockBytes = 386;
inline constexpr std::size_t kR2HVBlockBytes = 194;
inline constexpr std::size_t kTimingChipRegisterBlockBytes = 1728;
inline constexpr std::size_t kTimingChipShortenBlockBytes = 242;
inline constexpr std::size_t kClockConfigBlockBytes = 416;
inline constexpr std::size_t kPotsVoltagesBlockBytes = 97;

// The CDS page carries a count-conversion sensitivity table from this byte; only the entries
// that lie wholly inside the page belong to it.
inline constexpr std::size_t kCDSSensitivityOffset = 146;

namespace Detail {

struct PageCount {
    int32_t productId;
    int32_t pages;
};

inline constexpr std::array kPageCounts{
    PageCount{HeadProducts::kVexaUltra, 34}, PageCount{HeadProducts::kVexaUltra2, 34},
    PageCount{HeadProducts::kKolmL, 33},     PageCount{HeadProducts::kKolmXL, 32},
    PageCount{HeadProducts::kYsoltCCD, 22},
};

}  // namespace Detail

// Pages N of the USB image of a head: 34, 33, 32 or 22 for the largest structures, 16 for the
// rest of the long-structure family, 10 for any other head.
constexpr int32_t StructurePageCount(int32_t productId) {
    for (const Detail::PageCount& entry : Detail::kPageCounts) {
        if (entry.productId == productId) {
            return entry.pages;
        }
    }
    return HeadProducts::IsLongStructure(productId) ? 16 : 10;
}

}  // namespace HeadStructureLayout
