// The orientation copies: one pass over the pixels, a block copy when nothing moves and the pixel
// widths agree, the widening copy when nothing moves and 16-bit pixels become 32-bit ones; the
// quarter turns are QuarterTurn's.
#include "head/ImageOrientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "head/PixelConversion.h"
#include "head/PixelWidening.h"
#include "head/QuarterTurn.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The public overloads only fix the pixel types and forward to the Flip and Rotate templates. Both
// of these reject null buffers, finish early on an empty image, and then pick the cheapest path:
// one copy of the whole image when nothing moves, row by row for mirroring, or TurnQuarter for a
// quarter turn. No state is kept between calls. Source and destination must not overlap, because
// the copies use memcpy and write pixels while others are still to be read.
constexpr int kDone = 0;
constexpr int kNullBuffer = 1;

// The path is chosen at compile time from the pixel types. With the overloads below, only 32-bit
// to 16-bit pixels reach the last branch, where each value has to be converted singly: 70000
// becomes 65535.
template <typename Out, typename In>
void CopyPixels(Out* destination, const In* source, std::size_t count) {
    if constexpr (std::is_same_v<Out, In>) {
        std::memcpy(destination, source, count * sizeof(Out));
    } else if constexpr (std::is_same_v<Out, uint32_t>) {
        WidenPixels(destination, source, count);
    } else {
        std::transform(source, source + count, destination,
                       [](In value) { return ConvertPixel<Out>(value); });
    }
}

// Written forward, read backward: the form the compiler vectorises.
template <typename Out, typename In>
void CopyRowReversed(Out* destination, const In* source, std::size_t width) {
    // Shared by both loops: the vector loop leaves it at the first pixel not yet written and the
    // scalar loop goes on from there. For a width of 20, the vector loop writes 16 pixels and the
    // scalar loop the last 4, from source[3] down to source[0].
    std::size_t j = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Out, uint32_t> && std::is_same_v<In, uint16_t>) {
        // Eight pixels at a time: reversed by three shuffles, widened with zeros.
        constexpr int kSwapHalves = 0x4E;
        constexpr int kReverse = 0x1B;
        const __m128i zero = _mm_setzero_si128();
        // Written as a sum because width - 8 is unsigned and would wrap to a huge number for rows
        // narrower than 8 pixels.
        for (; j + 8 <= width; j += 8) {
            // Takes the last eight source pixels not yet used: for a width of 20 and j = 0 these
            // are pixels 12 to 19. The address depends on the width, so the load must be an
            // unaligned one.
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + width - 8 - j));
            // Pixels 0 1 2 3 4 5 6 7 become 4 5 6 7 0 1 2 3 when the halves swap, and then 7 6 5 4
            // 3 2 1 0 when each half is reversed.
            v = _mm_shufflehi_epi16(
                _mm_shufflelo_epi16(_mm_shuffle_epi32(v, kSwapHalves), kReverse), kReverse);
            auto* const to = reinterpret_cast<__m128i*>(destination + j);
            // The zeros must be the second operand, so that they land in the upper 16 bits of each
            // 32-bit pixel; swapped, every value would be multiplied by 65536.
            _mm_storeu_si128(to, _mm_unpacklo_epi16(v, zero));
            _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(v, zero));
        }
    }
#endif
    // Needs a width of at least 1, which Flip ensures before it calls.
    const In* const last = source + width - 1;
    for (; j < width; ++j) {
        destination[j] = ConvertPixel<Out>(*(last - j));
    }
}

template <typename Out, typename In>
int Flip(Out* destination, const In* source, int32_t width, int32_t height, int32_t flipX,
         int32_t flipY) {
    // Tested before the size, so a null buffer gives 1 even for an empty image.
    if (destination == nullptr || source == nullptr) {
        return kNullBuffer;
    }
    // Must come before the casts below, which would turn a negative size into a huge count.
    if (width <= 0 || height <= 0) {
        return kDone;
    }
    // Widened before multiplying: 50000 × 50000 pixels do not fit in int32_t.
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const bool mirrorColumns = flipX == 1;
    const bool mirrorRows = flipY == 1;
    if (!mirrorColumns && !mirrorRows) {
        // Rows follow each other without padding, so the whole image can be copied as one run.
        CopyPixels(destination, source, w * h);
        return kDone;
    }
    // Destination rows in order (source rows backwards when mirrored): writes stream forward.
    for (std::size_t i = 0; i < h; ++i) {
        // With four rows mirrored, destination row 0 takes source row 3. When the columns are
        // mirrored too, the result is a half turn.
        const In* const from = source + (mirrorRows ? h - 1 - i : i) * w;
        Out* const to = destination + i * w;
        if (mirrorColumns) {
            CopyRowReversed(to, from, w);
        } else {
            CopyPixels(to, from, w);
        }
    }
    return kDone;
}

template <typename Out, typename In>
int Rotate(Out* destination, const In* source, int32_t width, int32_t height, int32_t direction) {
    if (destination == nullptr || source == nullptr) {
        return kNullBuffer;
    }
    if (width <= 0 || height <= 0) {
        return kDone;
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    if (direction != 1 && direction != 2) {
        CopyPixels(destination, source, w * h);
        return kDone;
    }
    // For an image 3 wide and 2 high, direction 1 puts pixel (row 0, column 2) first in the
    // destination, and direction 2 puts pixel (row 1, column 0) first.
    TurnQuarter(destination, source, w, h,
                direction == 1 ? TurnSense::lastColumnFirst : TurnSense::firstColumnFirst);
    return kDone;
}

}  // namespace

int FlipImage(uint16_t* destination, const uint16_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY) {
    return Flip(destination, source, width, height, flipX, flipY);
}
int FlipImage(uint16_t* destination, const uint32_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY) {
    return Flip(destination, source, width, height, flipX, flipY);
}
int FlipImage(uint32_t* destination, const uint32_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY) {
    return Flip(destination, source, width, height, flipX, flipY);
}
// The pairing that uses the SSE2 loop when columns are mirrored, and WidenPixels when they are
// not.
int FlipImage(uint32_t* destination, const uint16_t* source, int32_t width, int32_t height,
              int32_t flipX, int32_t flipY) {
    return Flip(destination, source, width, height, flipX, flipY);
}

int RotateImage(uint16_t* destination, const uint16_t* source, int32_t width, int32_t height,
                int32_t direction) {
    return Rotate(destination, source, width, height, direction);
}
int RotateImage(uint16_t* destination, const uint32_t* source, int32_t width, int32_t height,
                int32_t direction) {
    return Rotate(destination, source, width, height, direction);
}
int RotateImage(uint32_t* destination, const uint32_t* source, int32_t width, int32_t height,
                int32_t direction) {
    return Rotate(destination, source, width, height, direction);
}
int RotateImage(uint32_t* destination, const uint16_t* source, int32_t width, int32_t height,
                int32_t direction) {
    return Rotate(destination, source, width, height, direction);
}
