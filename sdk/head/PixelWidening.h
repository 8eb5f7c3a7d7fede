// The copy of 16-bit pixels into 32-bit ones that data retrieval makes of every image held as
// 16 bits: widened in vector registers, and written past the caches when the destination is
// larger than a core's own caches hold, so that memory carries each byte once.
#pragma once

#include <cstddef>
#include <cstdint>

// Destinations of this many bytes or more are written past the caches (non-temporal stores):
// fetching each destination line before overwriting it would cost more memory traffic than
// reading the source does.
inline constexpr std::size_t kStreamedWideningBytes = std::size_t{1} << 20;

// The vector instructions that the copy widens with: the widest the processor has (AVX2), or the
// baseline (SSE2), which can be asked for so that both kernels can be checked on any processor.
enum class WideningInstructions {
    widest,
    baseline,
};

// Writes source[k] to destination[k] for k below `count`. The buffers must not overlap.
void WidenPixels(uint32_t* destination, const uint16_t* source, std::size_t count,
                 WideningInstructions instructions = WideningInstructions::widest);
