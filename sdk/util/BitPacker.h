// Packs runs of n-bit values into 32-bit words and back, for the spool compressor. The bit layout
// is part of the compressed spool data: every writer and reader relies on it.
#pragma once

#include <cstdint>

// Layout: value i of a run occupies bits i*n .. i*n+n-1 of a stream, most significant bit first;
// the stream fills 32-bit words from bit 31 down to bit 0, and each word is stored little-endian.
// Bits of the last word that no value fills are 0. A run of `count` values takes
// ((count*n - 1) / 32 + 1) * 4 bytes.
class TBitPacker {
public:
    // Writes the `count` values of `n` bits each into `words`, which must have room for the
    // returned byte count, and returns that count. Bits of a value above its n low bits are
    // dropped. Writes nothing and returns 0 when n is 0 or above 32, count is 0, a pointer is null
    // or the run would take 4 GiB or more.
    uint32_t Pack(const uint32_t* values, uint32_t count, uint32_t n, uint32_t* words) const;

    // Reads `count` values of `n` bits each from `words` and returns the byte count the run
    // takes. With n 0, sets every value to 0 and returns 0. Writes nothing and returns 0 when n
    // is above 32, count is 0, a pointer is null or the run would take 4 GiB or more.
    uint32_t Unpack(uint32_t* values, uint32_t count, uint32_t n, const uint32_t* words) const;
};
