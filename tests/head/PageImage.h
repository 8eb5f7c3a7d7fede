// Hand-built byte images of head structure pages: little-endian values placed at the offsets a
// test names, everything else zero (or a chosen filler).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "util/ByteOrder.h"

class PageImage {
public:
    explicit PageImage(std::size_t size = 256, uint8_t filler = 0) : mBytes(size, filler) {}

    PageImage& U8(std::size_t offset, uint8_t value) {
        mBytes.at(offset) = value;
        return *this;
    }
    PageImage& U16(std::size_t offset, uint16_t value) {
        OrvelUtility::StoreLittleEndian16(At(offset, 2), value);
        return *this;
    }
    PageImage& U32(std::size_t offset, uint32_t value) {
        OrvelUtility::StoreLittleEndian32(At(offset, 4), value);
        return *this;
    }
    PageImage& I32(std::size_t offset, int32_t value) {
        return U32(offset, static_cast<uint32_t>(value));
    }
    PageImage& F32(std::size_t offset, float value) {
        return U32(offset, std::bit_cast<uint32_t>(value));
    }
    // The characters of `text` from `offset` on, without a terminator.
    PageImage& Text(std::size_t offset, std::string_view text) {
        std::memcpy(At(offset, text.size()), text.data(), text.size());
        return *this;
    }

    std::span<const uint8_t> Bytes() const { return mBytes; }
    operator std::span<const uint8_t>() const { return mBytes; }

private:
    uint8_t* At(std::size_t offset, std::size_t count) {
        if (offset + count > mBytes.size()) {
            throw std::out_of_range("value does not fit the page image");
        }
        return mBytes.data() + offset;
    }

    std::vector<uint8_t> mBytes;
};

// A page 0 that passes the maker check, with the structure version at byte 10.
inline PageImage IdentityPage(uint8_t version) {
    PageImage page;
    page.Text(0, "Orvel").U8(10, version);
    return page;
}
