// Explicit byte-order loads and stores for everything that crosses a file, a process or the
// wire (archive headers, EEPROM images, register blocks), independent of the host's order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace OrvelUtility {

// Builds and splits 16- and 32-bit integers byte by byte with shifts, so neither the host's byte
// order nor the pointer's alignment matters. The caller must supply two or four accessible bytes,
// as no length is checked.
inline uint16_t LoadLittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline uint32_t LoadLittleEndian32(const uint8_t* bytes) {
    // Each byte is widened to unsigned first; as a promoted int, a top byte of 0x80 or more would
    // be shifted into the sign bit.
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

inline uint16_t LoadBigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

inline uint32_t LoadBigEndian32(const uint8_t* bytes) {
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | static_cast<uint32_t>(bytes[3]);
}

inline void StoreLittleEndian16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLittleEndian32(uint8_t* bytes, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

inline void StoreBigEndian16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

inline void StoreBigEndian32(uint8_t* bytes, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        // The shift runs 24, 16, 8, 0, so 0x12345678 is stored as 12 34 56 78.
        bytes[i] = static_cast<uint8_t>(value >> (8 * (3 - i)));
    }
}

}  // namespace OrvelUtility
