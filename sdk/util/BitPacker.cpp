// Bit packing through a 64-bit accumulator: whole words go out (or come in) as soon as 32 bits
// are ready, which gives exactly the documented stream layout.
#include "util/BitPacker.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace {

constexpr uint32_t kWordBits = 32;

constexpr uint64_t LowBitsMask(uint32_t bits) {
    return (uint64_t{1} << bits) - 1;
}

constexpr uint32_t ToLittleEndian(uint32_t value) {
    if constexpr (std::endian::native == std::endian::big) {
        return ((value & 0x000000FFu) << 24) | ((value & 0x0000FF00u) << 8) |
               ((value & 0x00FF0000u) >> 8) | ((value & 0xFF000000u) >> 24);
    }
    return value;
}

constexpr uint32_t FromLittleEndian(uint32_t value) {
    return ToLittleEndian(value);
}

// Bytes a run of `count` values of `n` bits takes, when that fits in 32 bits.
std::optional<uint32_t> PackedByteCount(uint32_t count, uint32_t n) {
    const uint64_t bits = uint64_t{count} * n;
    const uint64_t bytes = ((bits - 1) / kWordBits + 1) * 4;
    if (bytes > UINT32_MAX) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(bytes);
}

bool IsUsableRun(const void* values, uint32_t count, uint32_t n, const void* words) {
    return values != nullptr && words != nullptr && count != 0 && n != 0 && n <= kWordBits;
}

}  // namespace

uint32_t TBitPacker::Pack(const uint32_t* values, uint32_t count, uint32_t n,
                          uint32_t* words) const {
    if (!IsUsableRun(values, count, n, words)) {
        return 0;
    }
    const std::optional<uint32_t> byteCount = PackedByteCount(count, n);
    if (!byteCount) {
        return 0;
    }
    const uint64_t valueMask = LowBitsMask(n);
    // Holds fewer than 32 pending bits between values, so n more never overflow it.
    uint64_t pending = 0;
    uint32_t pendingBits = 0;
    uint32_t* word = words;
    for (uint32_t i = 0; i < count; ++i) {
        pending = (pending << n) | (values[i] & valueMask);
        pendingBits += n;
        if (pendingBits >= kWordBits) {
            pendingBits -= kWordBits;
            *word++ = ToLittleEndian(static_cast<uint32_t>(pending >> pendingBits));
            pending &= LowBitsMask(pendingBits);
        }
    }
    if (pendingBits != 0) {
        *word = ToLittleEndian(static_cast<uint32_t>(pending << (kWordBits - pendingBits)));
    }
    return *byteCount;
}

uint32_t TBitPacker::Unpack(uint32_t* values, uint32_t count, uint32_t n,
                            const uint32_t* words) const {
    if (n == 0 && values != nullptr) {
        std::fill_n(values, count, 0u);
        return 0;
    }
    if (!IsUsableRun(values, count, n, words)) {
        return 0;
    }
    const std::optional<uint32_t> byteCount = PackedByteCount(count, n);
    if (!byteCount) {
        return 0;
    }
    const uint64_t valueMask = LowBitsMask(n);
    // Holds fewer than n unread bits between values, so a further word never overflows it.
    uint64_t pending = 0;
    uint32_t pendingBits = 0;
    const uint32_t* word = words;
    for (uint32_t i = 0; i < count; ++i) {
        if (pendingBits < n) {
            pending = (pending << kWordBits) | FromLittleEndian(*word++);
            pendingBits += kWordBits;
        }
        pendingBits -= n;
        values[i] = static_cast<uint32_t>((pending >> pendingBits) & valueMask);
        pending &= LowBitsMask(pendingBits);
    }
    return *byteCount;
}
