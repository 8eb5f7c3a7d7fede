// The widening copy: eight or sixteen pixels a step, zero-extended in vector registers (SSE2, or
// AVX2 where the processor has it). A large destination is written with non-temporal stores
// from its first vector boundary on, fenced at the end so that the pixels are in memory before
// the caller releases the image to other threads.
#include "head/PixelWidening.h"

#include <algorithm>
#include <cstdint>

#include "util/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

enum class Stores {
    cached,
    streamed,
};

void WidenOneByOne(uint32_t* destination, const uint16_t* source, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        destination[k] = source[k];
    }
}

#if defined(__SSE2__)

struct Sse2Kernel {
    static constexpr std::size_t kVectorBytes = 16;

    template <Stores stores>
    static void Widen(uint32_t* destination, const uint16_t* source, std::size_t count) {
        const __m128i zero = _mm_setzero_si128();
        std::size_t k = 0;
        for (; k + 8 <= count; k += 8) {
            const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
            auto* const to = reinterpret_cast<__m128i*>(destination + k);
            if constexpr (stores == Stores::streamed) {
                _mm_stream_si128(to, _mm_unpacklo_epi16(pixels, zero));
                _mm_stream_si128(to + 1, _mm_unpackhi_epi16(pixels, zero));
            } else {
                _mm_storeu_si128(to, _mm_unpacklo_epi16(pixels, zero));
                _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(pixels, zero));
            }
        }
        WidenOneByOne(destination + k, source + k, count - k);
    }
};

#endif

#if defined(__x86_64__)

// Sixteen pixels, one 64-byte line of the destination, a step.
struct Avx2Kernel {
    static constexpr std::size_t kVectorBytes = 32;

    template <Stores stores>
    [[gnu::target("avx2")]] static void Widen(uint32_t* destination, const uint16_t* source,
                                              std::size_t count) {
        std::size_t k = 0;
        for (; k + 16 <= count; k += 16) {
            const auto* const from = reinterpret_cast<const __m128i*>(source + k);
            const __m256i low = _mm256_cvtepu16_epi32(_mm_loadu_si128(from));
            const __m256i high = _mm256_cvtepu16_epi32(_mm_loadu_si128(from + 1));
            auto* const to = reinterpret_cast<__m256i*>(destination + k);
            if constexpr (stores == Stores::streamed) {
                _mm256_stream_si256(to, low);
                _mm256_stream_si256(to + 1, high);
            } else {
                _mm256_storeu_si256(to, low);
                _mm256_storeu_si256(to + 1, high);
            }
        }
        WidenOneByOne(destination + k, source + k, count - k);
    }
};

#endif

#if defined(__SSE2__)

// Pixels before `destination` reaches a boundary of `bytes` (a power of two); the destination
// holds whole pixels, so the boundary lies a whole number of them away.
std::size_t PixelsBeforeBoundary(const uint32_t* destination, std::size_t bytes) {
    const auto offset = reinterpret_cast<std::uintptr_t>(destination) & (bytes - 1);
    return offset == 0 ? 0 : (bytes - offset) / sizeof(uint32_t);
}

template <class Kernel>
void WidenWith(uint32_t* destination, const uint16_t* source, std::size_t count) {
    const bool wholePixels = reinterpret_cast<std::uintptr_t>(destination) % sizeof(uint32_t) == 0;
    if (count * sizeof(uint32_t) < kStreamedWideningBytes || !wholePixels) {
        Kernel::template Widen<Stores::cached>(destination, source, count);
        return;
    }
    const std::size_t head =
        std::min(count, PixelsBeforeBoundary(destination, Kernel::kVectorBytes));
    WidenOneByOne(destination, source, head);
    Kernel::template Widen<Stores::streamed>(destination + head, source + head, count - head);
    _mm_sfence();
}

#endif

}  // namespace

void WidenPixels(uint32_t* destination, const uint16_t* source, std::size_t count,
                 [[maybe_unused]] WideningInstructions instructions) {
#if defined(__x86_64__)
    if (instructions == WideningInstructions::widest && ProcessorHasAvx2()) {
        WidenWith<Avx2Kernel>(destination, source, count);
        return;
    }
#endif
#if defined(__SSE2__)
    WidenWith<Sse2Kernel>(destination, source, count);
#else
    WidenOneByOne(destination, source, count);
#endif
}
