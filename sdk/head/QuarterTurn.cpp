// Quarter turns in 8 × 8 blocks. Each block is read as eight source rows and written as eight
// destination rows; the blocks are walked in bands of source rows, column block by column block,
// while the source lines that the walk reaches a little later are asked for ahead of it.
#include "head/QuarterTurn.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "head/PixelConversion.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kBlock = 8;
// A column block fills eight destination rows over 512 bytes each before the next one starts,
// which keeps the destination lines whole while they are written. Found best by measurement:
// shorter destination runs, walks across the source rows first or prefetching the destination
// cost time.
constexpr std::size_t kBandRows = 128;
constexpr std::size_t kLineBytes = 64;
template <typename In>
constexpr std::size_t kLinePixels = kLineBytes / sizeof(In);

// Source rows whose length in bytes is a multiple of 512 fall in at most eight of the 64 line
// places of a 4 KB cache way, so a band's lines of one line group (the column blocks that share
// a line of each row) cannot stay in the first-level cache while those column blocks read them
// again and again: at 1024 16-bit pixels a row the turn took half as long again as at 1000.
// Such a line group is first copied into consecutive lines, one read of each source line; other
// rows are read in place, where the copy costs more than it saves.
bool RowsCrowdTheCache(std::size_t rowBytes) {
    return rowBytes % 512 == 0;
}

std::size_t BandCount(std::size_t h8) {
    return (h8 + kBandRows - 1) / kBandRows;
}

// The first source row of the `band`th band walked: the bands are walked up the source when
// `upwards`.
std::size_t BandStart(std::size_t band, std::size_t bands, bool upwards) {
    return (upwards ? bands - 1 - band : band) * kBandRows;
}

// Where the pixels of a region of the source are read and written. The region's rows are taken
// in the order that fills each destination row forwards: pixel (k, t) of the region, k counted
// in that order, lands at To(...)[t × ToStride() + k].
template <typename Out, typename In>
class TurnGeometry {
public:
    TurnGeometry(Out* destination, const In* source, std::size_t width, std::size_t height,
                 TurnSense sense)
        : mDestination(destination),
          mSource(source),
          mWidth(width),
          mHeight(height),
          mLastColumnFirst(sense == TurnSense::lastColumnFirst) {}

    // The first row taken of the `rows` rows from row i0.
    std::size_t FirstRowTaken(std::size_t i0, std::size_t rows) const {
        return mLastColumnFirst ? i0 : i0 + rows - 1;
    }
    // The first row taken of the `rows` rows from row i0, at column j0.
    const In* From(std::size_t i0, std::size_t j0, std::size_t rows) const {
        return mSource + FirstRowTaken(i0, rows) * mWidth + j0;
    }
    // From one row taken to the next, in rows `pitch` apart.
    std::ptrdiff_t FromStride(std::size_t pitch) const {
        const auto rows = static_cast<std::ptrdiff_t>(pitch);
        return mLastColumnFirst ? rows : -rows;
    }
    std::ptrdiff_t FromStride() const { return FromStride(mWidth); }
    // The destination row of column j0, at the place of the first row taken.
    Out* To(std::size_t i0, std::size_t j0, std::size_t rows) const {
        return mLastColumnFirst ? mDestination + mHeight * (mWidth - 1 - j0) + i0
                                : mDestination + mHeight * j0 + (mHeight - i0 - rows);
    }
    std::ptrdiff_t ToStride() const {
        const auto height = static_cast<std::ptrdiff_t>(mHeight);
        return mLastColumnFirst ? -height : height;
    }
    const In* Source() const { return mSource; }
    std::size_t Width() const { return mWidth; }
    std::size_t Height() const { return mHeight; }

private:
    Out* mDestination;
    const In* mSource;
    std::size_t mWidth;
    std::size_t mHeight;
    bool mLastColumnFirst;
};

template <typename Out, typename In>
void TurnPixels(Out* to, std::ptrdiff_t toStride, const In* from, std::ptrdiff_t fromStride,
                std::size_t rows, std::size_t columns) {
    for (std::size_t t = 0; t < columns; ++t) {
        Out* const line = to + static_cast<std::ptrdiff_t>(t) * toStride;
        for (std::size_t k = 0; k < rows; ++k) {
            line[k] = ConvertPixel<Out>(
                from[static_cast<std::ptrdiff_t>(k) * fromStride + static_cast<std::ptrdiff_t>(t)]);
        }
    }
}

// Rows [i0, i1) and columns [j0, j1) pixel by pixel: the ragged edges.
template <typename Out, typename In>
void TurnRegion(const TurnGeometry<Out, In>& g, std::size_t i0, std::size_t i1, std::size_t j0,
                std::size_t j1) {
    if (i0 >= i1 || j0 >= j1) {
        return;
    }
    const std::size_t rows = i1 - i0;
    TurnPixels(g.To(i0, j0, rows), g.ToStride(), g.From(i0, j0, rows), g.FromStride(), rows,
               j1 - j0);
}

#if defined(__SSE2__)

__m128i Load(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}
void Store(void* at, __m128i value) {
    _mm_storeu_si128(static_cast<__m128i*>(at), value);
}

// Eight rows of eight 16-bit pixels after two rounds of unpacking: upper[p] holds columns 2p and
// 2p + 1 of rows 0 to 3 (four pixels each), lower[p] the same of rows 4 to 7. The third round
// is left to the caller, which widens or joins the halves as it stores them.
struct HalfTransposed {
    __m128i upper[4];
    __m128i lower[4];
};

[[gnu::always_inline]] inline HalfTransposed Interleave(const __m128i (&r)[kBlock]) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    return HalfTransposed{{_mm_unpacklo_epi32(a0, a2), _mm_unpackhi_epi32(a0, a2),
                           _mm_unpacklo_epi32(a1, a3), _mm_unpackhi_epi32(a1, a3)},
                          {_mm_unpacklo_epi32(a4, a6), _mm_unpackhi_epi32(a4, a6),
                           _mm_unpacklo_epi32(a5, a7), _mm_unpackhi_epi32(a5, a7)}};
}

// Eight 32-bit values as 16-bit ones, values past 65535 saturated: those are first made all
// ones, then every low half is sign-extended so that the signed pack keeps it exactly.
[[gnu::always_inline]] inline __m128i NarrowSaturated(__m128i first, __m128i second) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ones = _mm_cmpeq_epi32(zero, zero);
    const auto clamp = [&](__m128i v) {
        const __m128i fits = _mm_cmpeq_epi32(_mm_srli_epi32(v, 16), zero);
        const __m128i saturated = _mm_or_si128(v, _mm_xor_si128(fits, ones));
        return _mm_srai_epi32(_mm_slli_epi32(saturated, 16), 16);
    };
    return _mm_packs_epi32(clamp(first), clamp(second));
}

[[gnu::always_inline]] inline void StoreTransposed16(uint16_t* to, std::ptrdiff_t toStride,
                                                     const __m128i (&r)[kBlock]) {
    const HalfTransposed x = Interleave(r);
#pragma GCC unroll 4
    for (std::size_t p = 0; p < 4; ++p) {
        const auto even = static_cast<std::ptrdiff_t>(2 * p);
        Store(to + even * toStride, _mm_unpacklo_epi64(x.upper[p], x.lower[p]));
        Store(to + (even + 1) * toStride, _mm_unpackhi_epi64(x.upper[p], x.lower[p]));
    }
}

// One 8 × 8 block: to[t × toStride + k] = from[k × fromStride + t].
[[gnu::always_inline]] inline void TurnBlock(uint16_t* to, std::ptrdiff_t toStride,
                                             const uint16_t* from, std::ptrdiff_t fromStride) {
    __m128i r[kBlock];  // vector types keep their alignment only in plain arrays
#pragma GCC unroll 8
    for (std::size_t k = 0; k < kBlock; ++k) {
        r[k] = Load(from + static_cast<std::ptrdiff_t>(k) * fromStride);
    }
    StoreTransposed16(to, toStride, r);
}

// Narrowed before the transpose, so that only half as many values are shuffled.
[[gnu::always_inline]] inline void TurnBlock(uint16_t* to, std::ptrdiff_t toStride,
                                             const uint32_t* from, std::ptrdiff_t fromStride) {
    __m128i r[kBlock];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < kBlock; ++k) {
        const uint32_t* const row = from + static_cast<std::ptrdiff_t>(k) * fromStride;
        r[k] = NarrowSaturated(Load(row), Load(row + 4));
    }
    StoreTransposed16(to, toStride, r);
}

// The third round of unpacking with zeros widens the columns to 32 bits.
[[gnu::always_inline]] inline void TurnBlock(uint32_t* to, std::ptrdiff_t toStride,
                                             const uint16_t* from, std::ptrdiff_t fromStride) {
    __m128i r[kBlock];
#pragma GCC unroll 8
    for (std::size_t k = 0; k < kBlock; ++k) {
        r[k] = Load(from + static_cast<std::ptrdiff_t>(k) * fromStride);
    }
    const HalfTransposed x = Interleave(r);
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 4
    for (std::size_t p = 0; p < 4; ++p) {
        uint32_t* const even = to + static_cast<std::ptrdiff_t>(2 * p) * toStride;
        uint32_t* const odd = even + toStride;
        Store(even, _mm_unpacklo_epi16(x.upper[p], zero));
        Store(even + 4, _mm_unpacklo_epi16(x.lower[p], zero));
        Store(odd, _mm_unpackhi_epi16(x.upper[p], zero));
        Store(odd + 4, _mm_unpackhi_epi16(x.lower[p], zero));
    }
}

// Four 4 × 4 transposes.
[[gnu::always_inline]] inline void TurnBlock(uint32_t* to, std::ptrdiff_t toStride,
                                             const uint32_t* from, std::ptrdiff_t fromStride) {
#pragma GCC unroll 2
    for (std::size_t rows = 0; rows < kBlock; rows += 4) {
#pragma GCC unroll 2
        for (std::size_t columns = 0; columns < kBlock; columns += 4) {
            const uint32_t* const in = from + static_cast<std::ptrdiff_t>(rows) * fromStride +
                                       static_cast<std::ptrdiff_t>(columns);
            const __m128i r0 = Load(in);
            const __m128i r1 = Load(in + fromStride);
            const __m128i r2 = Load(in + 2 * fromStride);
            const __m128i r3 = Load(in + 3 * fromStride);
            const __m128i low01 = _mm_unpacklo_epi32(r0, r1);
            const __m128i low23 = _mm_unpacklo_epi32(r2, r3);
            const __m128i high01 = _mm_unpackhi_epi32(r0, r1);
            const __m128i high23 = _mm_unpackhi_epi32(r2, r3);
            uint32_t* const out = to + static_cast<std::ptrdiff_t>(columns) * toStride +
                                  static_cast<std::ptrdiff_t>(rows);
            Store(out, _mm_unpacklo_epi64(low01, low23));
            Store(out + toStride, _mm_unpackhi_epi64(low01, low23));
            Store(out + 2 * toStride, _mm_unpacklo_epi64(high01, high23));
            Store(out + 3 * toStride, _mm_unpackhi_epi64(high01, high23));
        }
    }
}

#else

template <typename Out, typename In>
void TurnBlock(Out* to, std::ptrdiff_t toStride, const In* from, std::ptrdiff_t fromStride) {
    TurnPixels(to, toStride, from, fromStride, kBlock, kBlock);
}

#endif

// Asks for the source lines the walk reads two line groups on (a line group being the column
// blocks that share one line of each source row), a few rows at each block. Spread so, the
// requests keep memory busy all through the turn; asked for in a burst, as the walk first
// reaches a line group, they fill the core's miss buffers and stall the turn on memory.
template <typename In>
class SourcePrefetch {
public:
    SourcePrefetch(const In* source, std::size_t width, std::size_t w8, std::size_t h8,
                   bool upwards)
        : mSource(source),
          mWidth(width),
          mW8(w8),
          mH8(h8),
          mUpwards(upwards),
          mGroups((w8 + kLinePixels<In> - 1) / kLinePixels<In>),
          mBands(BandCount(h8)) {}

    // Aims at the rows due while the column block at j of the `band`th band walked turns.
    void Aim(std::size_t band, std::size_t j) {
        const std::size_t ahead = band * mGroups + j / kLinePixels<In> + kGroupsAhead;
        const std::size_t targetBand = ahead / mGroups;
        mRow = mEnd = 0;
        if (targetBand >= mBands) {
            return;
        }
        mBandStart = BandStart(targetBand, mBands, mUpwards);
        mBandEnd = std::min(mH8, mBandStart + kBandRows);
        const std::size_t groupStart = ahead % mGroups * kLinePixels<In>;
        // The line of the group's last pixel: with rows that do not start on a line, the group's
        // first pixels lie in the line that the group before asked for.
        mColumn = std::min(groupStart + kLinePixels<In>, mW8) - 1;
        const std::size_t share = j % kLinePixels<In> / kBlock * kRowsPerColumnBlock;
        mRow = std::min(share, mBandEnd - mBandStart);
        mEnd = std::min(share + kRowsPerColumnBlock, mBandEnd - mBandStart);
    }

    // One block's share of the rows.
    void Next() {
        for (std::size_t k = 0; k < kRowsPerBlock && mRow < mEnd; ++k, ++mRow) {
            const std::size_t row = mUpwards ? mBandEnd - 1 - mRow : mBandStart + mRow;
            __builtin_prefetch(mSource + row * mWidth + mColumn);
        }
    }

private:
    static constexpr std::size_t kGroupsAhead = 2;
    // A line group's column blocks ask for a whole band's rows between them.
    static constexpr std::size_t kRowsPerColumnBlock = kBandRows * kBlock / kLinePixels<In>;
    static constexpr std::size_t kRowsPerBlock = kRowsPerColumnBlock / (kBandRows / kBlock);

    const In* mSource;
    std::size_t mWidth;
    std::size_t mW8;
    std::size_t mH8;
    bool mUpwards;
    std::size_t mGroups;
    std::size_t mBands;
    std::size_t mBandStart = 0;
    std::size_t mBandEnd = 0;
    std::size_t mColumn = 0;
    std::size_t mRow = 0;
    std::size_t mEnd = 0;
};

// Copies `rows` source rows of one line group from `from` (`width` apart) into `stage`, a line a
// row. The rows that are staged hold whole line groups only: their length is a multiple of 512
// bytes, and so of a line.
template <typename In>
void CopyLineGroup(In* stage, const In* from, std::size_t width, std::size_t rows) {
    for (std::size_t r = 0; r < rows; ++r, from += width, stage += kLinePixels<In>) {
        std::memcpy(stage, from, kLineBytes);
    }
}

// The whole blocks of the top-left h8 × w8 pixels, band by band of source rows and column block
// by column block along each band, so that eight destination rows fill forwards while the source
// rows stream in. The bands are taken in the order that keeps the destination rows filling
// forwards too: down the source when its rows land left to right, up it when they land right to
// left.
template <typename Out, typename In>
void TurnBlocks(const TurnGeometry<Out, In>& g, std::size_t w8, std::size_t h8) {
    constexpr std::size_t kGroupPixels = kLinePixels<In>;
    const std::ptrdiff_t toStride = g.ToStride();
    const std::ptrdiff_t toStep = g.To(kBlock, 0, kBlock) - g.To(0, 0, kBlock);
    const bool upwards = toStep < 0;
    const std::ptrdiff_t toDelta = upwards ? -toStep : toStep;
    const bool staged = RowsCrowdTheCache(g.Width() * sizeof(In));
    alignas(kLineBytes) In stage[kBandRows * kGroupPixels];
    // Where a line group's rows are read, and how far apart.
    const std::size_t pitch = staged ? kGroupPixels : g.Width();
    const std::ptrdiff_t fromStride = g.FromStride(pitch);
    const auto fromStep = static_cast<std::ptrdiff_t>(kBlock * pitch);
    const std::ptrdiff_t fromDelta = upwards ? -fromStep : fromStep;
    SourcePrefetch<In> prefetch(g.Source(), g.Width(), w8, h8, upwards);
    const std::size_t bands = BandCount(h8);
    for (std::size_t band = 0; band < bands; ++band) {
        const std::size_t i0 = BandStart(band, bands, upwards);
        const std::size_t blocks = (std::min(h8, i0 + kBandRows) - i0) / kBlock;
        const std::size_t firstBlockRow = upwards ? i0 + (blocks - 1) * kBlock : i0;
        const std::size_t firstRow = g.FirstRowTaken(firstBlockRow, kBlock) - i0;
        for (std::size_t j0 = 0; j0 < w8; j0 += kGroupPixels) {
            const std::size_t columns = std::min(w8 - j0, kGroupPixels);
            const In* group = g.Source() + i0 * g.Width() + j0;
            if (staged) {
                CopyLineGroup(stage, group, g.Width(), blocks * kBlock);
                group = stage;
            }
            for (std::size_t j = j0; j < j0 + columns; j += kBlock) {
                const In* from = group + firstRow * pitch + (j - j0);
                Out* to = g.To(firstBlockRow, j, kBlock);
                prefetch.Aim(band, j);
                for (std::size_t b = 0; b < blocks; ++b) {
                    prefetch.Next();
                    TurnBlock(to, toStride, from, fromStride);
                    from += fromDelta;
                    to += toDelta;
                }
            }
        }
    }
}

template <typename Out, typename In>
void Turn(Out* destination, const In* source, std::size_t width, std::size_t height,
          TurnSense sense) {
    const TurnGeometry<Out, In> g(destination, source, width, height, sense);
    const std::size_t w8 = width - width % kBlock;
    const std::size_t h8 = height - height % kBlock;
    TurnBlocks(g, w8, h8);
    TurnRegion(g, 0, height, w8, width);
    TurnRegion(g, h8, height, 0, w8);
}

}  // namespace

void TurnQuarter(uint16_t* destination, const uint16_t* source, std::size_t width,
                 std::size_t height, TurnSense sense) {
    Turn(destination, source, width, height, sense);
}
void TurnQuarter(uint16_t* destination, const uint32_t* source, std::size_t width,
                 std::size_t height, TurnSense sense) {
    Turn(destination, source, width, height, sense);
}
void TurnQuarter(uint32_t* destination, const uint32_t* source, std::size_t width,
                 std::size_t height, TurnSense sense) {
    Turn(destination, source, width, height, sense);
}
void TurnQuarter(uint32_t* destination, const uint16_t* source, std::size_t width,
                 std::size_t height, TurnSense sense) {
    Turn(destination, source, width, height, sense);
}
