// The orientation copies: one pass over the pixels, a block copy when nothing moves and the pixel
// widths agree, and quarter turns done in square tiles so that both buffers stay in cache.
#include "head/ImageOrientation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kDone = 0;
constexpr int kNullBuffer = 1;
constexpr std::size_t kTile = 64;

template <typename Out, typename In>
Out ConvertPixel(In value) {
    if constexpr (sizeof(Out) < sizeof(In)) {
        return static_cast<Out>(std::min<In>(value, std::numeric_limits<Out>::max()));
    } else {
        return static_cast<Out>(value);
    }
}

template <typename Out, typename In>
void CopyPixels(Out* destination, const In* source, std::size_t count) {
    if constexpr (std::is_same_v<Out, In>) {
        std::memcpy(destination, source, count * sizeof(Out));
    } else {
        std::transform(source, source + count, destination,
                       [](In value) { return ConvertPixel<Out>(value); });
    }
}

// Written forward, read backward: the form the compiler vectorises.
template <typename Out, typename In>
void CopyRowReversed(Out* destination, const In* source, std::size_t width) {
    std::size_t j = 0;
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Out, uint32_t> && std::is_same_v<In, uint16_t>) {
        // Eight pixels at a time: reversed by three shuffles, widened with zeros.
        constexpr int kSwapHalves = 0x4E;
        constexpr int kReverse = 0x1B;
        const __m128i zero = _mm_setzero_si128();
        for (; j + 8 <= width; j += 8) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + width - 8 - j));
            v = _mm_shufflehi_epi16(
                _mm_shufflelo_epi16(_mm_shuffle_epi32(v, kSwapHalves), kReverse), kReverse);
            auto* const to = reinterpret_cast<__m128i*>(destination + j);
            _mm_storeu_si128(to, _mm_unpacklo_epi16(v, zero));
            _mm_storeu_si128(to + 1, _mm_unpackhi_epi16(v, zero));
        }
    }
#endif
    const In* const last = source + width - 1;
    for (; j < width; ++j) {
        destination[j] = ConvertPixel<Out>(*(last - j));
    }
}

template <typename Out, typename In>
int Flip(Out* destination, const In* source, int32_t width, int32_t height, int32_t flipX,
         int32_t flipY) {
    if (destination == nullptr || source == nullptr) {
        return kNullBuffer;
    }
    if (width <= 0 || height <= 0) {
        return kDone;
    }
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    const bool mirrorColumns = flipX == 1;
    const bool mirrorRows = flipY == 1;
    if (!mirrorColumns && !mirrorRows) {
        CopyPixels(destination, source, w * h);
        return kDone;
    }
    // Destination rows in order (source rows backwards when mirrored): writes stream forward.
    for (std::size_t i = 0; i < h; ++i) {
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

// Source pixel (i, j) lands at destination row width − 1 − j, column i (direction 1) or at row
// j, column height − 1 − i (direction 2); the destination is `height` wide.
template <typename Out, typename In>
void TurnTile(Out* destination, const In* source, std::size_t w, std::size_t h, std::size_t i0,
              std::size_t i1, std::size_t j0, std::size_t j1, bool clockwiseRows) {
    for (std::size_t j = j0; j < j1; ++j) {
        if (clockwiseRows) {
            Out* const row = destination + h * (w - j - 1);
            for (std::size_t i = i0; i < i1; ++i) {
                row[i] = ConvertPixel<Out>(source[j + w * i]);
            }
        } else {
            Out* const row = destination + h * j + h - 1;
            for (std::size_t i = i0; i < i1; ++i) {
                *(row - i) = ConvertPixel<Out>(source[j + w * i]);
            }
        }
    }
}

#if defined(__SSE2__)
// The 8 × 8 pixels from source row i0, column j0 turned at once (16-bit source, 32-bit
// destination, the fetch's widening case): transposed by two rounds of unpacking and widened
// with zeros by the third, each column stored as the halves of a destination row. For direction
// 2 the rows are taken bottom up, so its destination rows come out reversed at no cost.
void TurnBlock8(uint32_t* destination, const uint16_t* source, std::size_t w, std::size_t h,
                std::size_t i0, std::size_t j0, bool clockwiseRows) {
    __m128i r[8];  // vector types keep their alignment only in plain arrays
    for (std::size_t k = 0; k < 8; ++k) {
        const std::size_t row = clockwiseRows ? i0 + k : i0 + 7 - k;
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + row * w + j0));
    }
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    // Columns 2p and 2p + 1 of the first four rows (first) and of the last four (last).
    const __m128i first[4]{_mm_unpacklo_epi32(a0, a2), _mm_unpackhi_epi32(a0, a2),
                           _mm_unpacklo_epi32(a1, a3), _mm_unpackhi_epi32(a1, a3)};
    const __m128i last[4]{_mm_unpacklo_epi32(a4, a6), _mm_unpackhi_epi32(a4, a6),
                          _mm_unpacklo_epi32(a5, a7), _mm_unpackhi_epi32(a5, a7)};
    const __m128i zero = _mm_setzero_si128();
    for (std::size_t t = 0; t < 8; ++t) {
        const std::size_t p = t / 2;
        const bool odd = (t & 1) != 0;
        const __m128i low =
            odd ? _mm_unpackhi_epi16(first[p], zero) : _mm_unpacklo_epi16(first[p], zero);
        const __m128i high =
            odd ? _mm_unpackhi_epi16(last[p], zero) : _mm_unpacklo_epi16(last[p], zero);
        uint32_t* const to = clockwiseRows ? destination + h * (w - 1 - j0 - t) + i0
                                           : destination + h * (j0 + t) + h - 8 - i0;
        auto* const row = reinterpret_cast<__m128i*>(to);
        _mm_storeu_si128(row, low);
        _mm_storeu_si128(row + 1, high);
    }
}

// Asks for the source rows of a later tile while the current one is turned: the tiles walk down
// the source, one short line of each row, which the prefetchers do not foresee.
void PrefetchTileRows(const uint16_t* source, std::size_t w, std::size_t i0, std::size_t rows,
                      std::size_t j0, std::size_t columns) {
    for (std::size_t k = 0; k < rows; ++k) {
        const uint16_t* const row = source + (i0 + k) * w + j0;
        _mm_prefetch(reinterpret_cast<const char*>(row), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(row + columns - 1), _MM_HINT_T0);
    }
}

// Whole 8 × 8 blocks through the kernel in tiles of up to kBlockTile × kBlockTile pixels, small
// enough that the tile's source and destination rows stay in the first-level cache and its
// address translations: the tiles of a band of source columns fill one band of destination rows
// from end to end, the bands taken so that the destination fills from its first row on. The
// ragged right and bottom strips pixel by pixel.
void TurnInBlocks(uint32_t* destination, const uint16_t* source, std::size_t w, std::size_t h,
                  bool clockwiseRows) {
    constexpr std::size_t kBlockTile = 32;
    constexpr std::size_t kPrefetchTiles = 2;
    const std::size_t w8 = w & ~std::size_t{7};
    const std::size_t h8 = h & ~std::size_t{7};
    for (std::size_t band = 0; band < w8; band += kBlockTile) {
        const std::size_t columns = std::min(kBlockTile, w8 - band);
        // Direction 1 fills destination rows from the last source column.
        const std::size_t j0 = clockwiseRows ? w8 - band - columns : band;
        for (std::size_t i0 = 0; i0 < h8; i0 += kBlockTile) {
            const std::size_t ahead = i0 + kPrefetchTiles * kBlockTile;
            if (ahead < h8) {
                PrefetchTileRows(source, w, ahead, std::min(kBlockTile, h8 - ahead), j0, columns);
            }
            const std::size_t i1 = std::min(h8, i0 + kBlockTile);
            for (std::size_t j = j0; j < j0 + columns; j += 8) {
                for (std::size_t i = i0; i < i1; i += 8) {
                    TurnBlock8(destination, source, w, h, i, j, clockwiseRows);
                }
            }
        }
    }
    TurnTile(destination, source, w, h, 0, h, w8, w, clockwiseRows);
    TurnTile(destination, source, w, h, h8, h, 0, w8, clockwiseRows);
}
#endif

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
#if defined(__SSE2__)
    if constexpr (std::is_same_v<Out, uint32_t> && std::is_same_v<In, uint16_t>) {
        TurnInBlocks(destination, source, w, h, direction == 1);
        return kDone;
    }
#endif
    for (std::size_t i0 = 0; i0 < h; i0 += kTile) {
        const std::size_t i1 = std::min(h, i0 + kTile);
        for (std::size_t j0 = 0; j0 < w; j0 += kTile) {
            TurnTile(destination, source, w, h, i0, i1, j0, std::min(w, j0 + kTile),
                     direction == 1);
        }
    }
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
