// Quarter turns of an image copied into another buffer, for every pairing of 16-bit and 32-bit
// pixels: 8 × 8 blocks transposed in vector registers, walked so that both buffers stream
// through the caches. 32-bit values copied into 16 bits saturate at 65535.
#pragma once

#include <cstddef>
#include <cstdint>

// Which source column becomes the first destination row.
enum class TurnSense {
    lastColumnFirst,   // source column j → destination row width − 1 − j, row i → column i
    firstColumnFirst,  // source column j → destination row j, row i → column height − 1 − i
};

// Writes the `width` × `height` source (pixel (i, j) at j + width × i) turned into `destination`,
// which is `height` wide and `width` high. The buffers must not overlap.
void TurnQuarter(uint16_t* destination, const uint16_t* source, std::size_t width,
                 std::size_t height, TurnSense sense);
void TurnQuarter(uint16_t* destination, const uint32_t* source, std::size_t width,
                 std::size_t height, TurnSense sense);
void TurnQuarter(uint32_t* destination, const uint32_t* source, std::size_t width,
                 std::size_t height, TurnSense sense);

// The vector instructions that a turn's blocks are transposed with. The 16-to-32-bit turn, the
// one that retrieval from a 16-bit store takes, has a kernel for processors with AVX2 as well,
// which it uses on them where destination rows are a multiple of 1 KB long; the baseline can be
// asked for, so that both kernels can be checked on any processor.
enum class TurnInstructions {
    widest,
    baseline,
};

void TurnQuarter(uint32_t* destination, const uint16_t* source, std::size_t width,
                 std::size_t height, TurnSense sense,
                 TurnInstructions instructions = TurnInstructions::widest);
