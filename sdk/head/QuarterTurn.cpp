// Quarter turns in 8 × 8 blocks. Each block is read as eight source rows and written as eight
// destination rows, or as eight rows of a small tile where destination rows would crowd the
// cache; the blocks are walked in bands of source rows, one source line group at a time, while the
// source lines that the walk reaches a little later are asked for ahead of it. The blocks are
// transposed with SSE2, and those of 16-to-32-bit turns with AVX2 where the processor has it.
#include "head/QuarterTurn.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "head/PixelConversion.h"
#include "util/ProcessorFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kBlock = 8;
// A band fills runs of 128 pixels along the destination rows.
constexpr std::size_t kBandRows = 128;
constexpr std::size_t kLineBytes = 64;
template <typename In>
constexpr std::size_t kLinePixels = kLineBytes / sizeof(In);

std::size_t BandCount(std::size_t h8) {
    return (h8 + kBandRows - 1) / kBandRows;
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
    // From one row taken to the next.
    std::ptrdiff_t FromStride() const {
        const auto width = static_cast<std::ptrdiff_t>(mWidth);
        return mLastColumnFirst ? width : -width;
    }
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

// Asks for the source lines that the walk reads two line groups on, eight rows at each row
// block. Spread so, the requests keep memory busy all through the turn; asked for in a burst,
// as the walk first reaches a line group, they fill the core's miss buffers and stall the turn.
template <typename In>
class SourcePrefetch {
public:
    SourcePrefetch(const In* source, std::size_t width, std::size_t w8, std::size_t h8)
        : mSource(source),
          mWidth(width),
          mW8(w8),
          mH8(h8),
          mGroups((w8 + kLinePixels<In> - 1) / kLinePixels<In>),
          mBands(BandCount(h8)) {}

    // Aims at the line group due while the `group`th one of the `band`th band turns.
    void Aim(std::size_t band, std::size_t group) {
        const std::size_t ahead = band * mGroups + group + kGroupsAhead;
        const std::size_t targetBand = ahead / mGroups;
        mRows = 0;
        if (targetBand >= mBands) {
            return;
        }
        const std::size_t start = targetBand * kBandRows;
        mRows = std::min(mH8, start + kBandRows) - start;
        // The line of the group's last pixel: with rows that do not start on a line, the group's
        // first pixels lie in the line that the group before asked for.
        const std::size_t column =
            std::min(ahead % mGroups * kLinePixels<In> + kLinePixels<In>, mW8) - 1;
        mFirst = mSource + start * mWidth + column;
    }

    // The share of the row block `block` of the band's row blocks. Inlined always: a call to it
    // changes nothing the compiler can see, and GCC drops such calls before it would inline them.
    [[gnu::always_inline]] void Next(std::size_t block) const {
        for (std::size_t row = block * kBlock; row < std::min(mRows, (block + 1) * kBlock); ++row) {
            __builtin_prefetch(mFirst + row * mWidth, 0, kIntoTheSecondLevel);
        }
    }

private:
    static constexpr std::size_t kGroupsAhead = 2;
    // A group's lines, a source row apart, crowd a few places of the first-level cache and would
    // push each other out of it before they are read.
    static constexpr int kIntoTheSecondLevel = 2;

    const In* mSource;
    std::size_t mWidth;
    std::size_t mW8;
    std::size_t mH8;
    std::size_t mGroups;
    std::size_t mBands;
    const In* mFirst = nullptr;
    std::size_t mRows = 0;
};

// Destination rows a multiple of 1 KB long fall in at most four of the 64 line places of a 4 KB
// cache way, and a line group's column blocks fill 16 or 32 such rows at once: at a 1024-pixel
// 32-bit row all of them share one place, and writing them in place took four times as long.
template <typename Out, typename In>
bool RowsCrowdTheCache(const TurnGeometry<Out, In>& g) {
    return g.Height() * sizeof(Out) % 1024 == 0;
}

// A band's line group turned, held apart from crowding destination rows until it is whole. Each
// tile row starts one line further on in the cache than the row before; the rows are then copied
// out one after another.
template <typename Out, typename In>
class TurnTile {
public:
    static constexpr std::ptrdiff_t kStride = kBandRows + kLineBytes / sizeof(Out);

    Out* Origin() { return mPixels; }

    // Copies the first `count` pixels of each of the first `rows` tile rows to `to`, row t at
    // to + t × toStride.
    void CopyOut(Out* to, std::ptrdiff_t toStride, std::size_t rows, std::size_t count) const {
        const Out* from = mPixels;
        for (std::size_t t = 0; t < rows; ++t, to += toStride, from += kStride) {
            std::memcpy(to, from, count * sizeof(Out));
        }
    }

private:
    alignas(kLineBytes) Out mPixels[kLinePixels<In> * kStride];
};

// The block kernels of the baseline instructions, for every pairing of pixel widths.
struct BaselineBlocks {
    template <typename Out, typename In>
    [[gnu::always_inline]] static void Turn(Out* to, std::ptrdiff_t toStride, const In* from,
                                            std::ptrdiff_t fromStride) {
        TurnBlock(to, toStride, from, fromStride);
    }
};

// The whole blocks of the top-left h8 × w8 pixels, band by band of source rows and line group by
// line group along each band, row block by row block down a group's rows and every column block
// of a row block in turn, while the block's source lines are fresh. The source is walked
// downwards in both senses: where its rows are taken from the bottom up, a band's row blocks land
// from the end of the band's run backwards and the runs fill each destination row from its end,
// which measured faster than walking up the source.
template <class Blocks, typename Out, typename In>
void TurnBlocks(const TurnGeometry<Out, In>& g, std::size_t w8, std::size_t h8) {
    const std::ptrdiff_t fromStride = g.FromStride();
    const bool takenUpwards = fromStride < 0;
    TurnTile<Out, In> tile;
    const bool tiled = RowsCrowdTheCache(g);
    const std::ptrdiff_t toStride = tiled ? tile.kStride : g.ToStride();
    SourcePrefetch<In> prefetch(g.Source(), g.Width(), w8, h8);
    const std::size_t bands = BandCount(h8);
    for (std::size_t band = 0; band < bands; ++band) {
        const std::size_t i0 = band * kBandRows;
        const std::size_t rows = std::min(h8, i0 + kBandRows) - i0;
        for (std::size_t j0 = 0, group = 0; j0 < w8; j0 += kLinePixels<In>, ++group) {
            const std::size_t columns = std::min(w8 - j0, kLinePixels<In>);
            const In* const first = g.From(i0, j0, rows);
            Out* const to = tiled ? tile.Origin() : g.To(i0, j0, rows);
            prefetch.Aim(band, group);
            for (std::size_t r = 0; r < rows; r += kBlock) {
                prefetch.Next(r / kBlock);
                // The place among the rows taken of the block's first row taken.
                const std::size_t k = takenUpwards ? rows - kBlock - r : r;
                const In* const from = first + static_cast<std::ptrdiff_t>(k) * fromStride;
                for (std::size_t t = 0; t < columns; t += kBlock) {
                    Blocks::Turn(to + static_cast<std::ptrdiff_t>(t) * toStride + k, toStride,
                                 from + t, fromStride);
                }
            }
            if (tiled) {
                tile.CopyOut(g.To(i0, j0, rows), g.ToStride(), columns, rows);
            }
        }
    }
}

#if defined(__x86_64__)

// 16-bit blocks widened to 32 bits with 256-bit vectors. Rows k and k + 4 share a register, so
// that two rounds of unpacking leave columns 2p and 2p + 1 of all eight rows in one register,
// and a third with zeros widens each column to a whole destination row: half the shuffles and
// stores of the baseline kernel.
struct Avx2Blocks {
    [[gnu::target("avx2")]] static void Turn(uint32_t* to, std::ptrdiff_t toStride,
                                             const uint16_t* from, std::ptrdiff_t fromStride) {
        __m256i r[4];
#pragma GCC unroll 4
        for (std::size_t k = 0; k < 4; ++k) {
            const uint16_t* const row = from + static_cast<std::ptrdiff_t>(k) * fromStride;
            r[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(Load(row)),
                                           Load(row + 4 * fromStride), 1);
        }
        const __m256i a0 = _mm256_unpacklo_epi16(r[0], r[1]);
        const __m256i a1 = _mm256_unpackhi_epi16(r[0], r[1]);
        const __m256i a2 = _mm256_unpacklo_epi16(r[2], r[3]);
        const __m256i a3 = _mm256_unpackhi_epi16(r[2], r[3]);
        const __m256i columns[4] = {_mm256_unpacklo_epi32(a0, a2), _mm256_unpackhi_epi32(a0, a2),
                                    _mm256_unpacklo_epi32(a1, a3), _mm256_unpackhi_epi32(a1, a3)};
        const __m256i zero = _mm256_setzero_si256();
#pragma GCC unroll 4
        for (std::size_t p = 0; p < 4; ++p) {
            uint32_t* const even = to + static_cast<std::ptrdiff_t>(2 * p) * toStride;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(even),
                                _mm256_unpacklo_epi16(columns[p], zero));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(even + toStride),
                                _mm256_unpackhi_epi16(columns[p], zero));
        }
    }
};

// The walk compiled for AVX2 as a whole, so that its kernel is inlined into it.
[[gnu::target("avx2"), gnu::flatten]] void TurnBlocksAvx2(const TurnGeometry<uint32_t, uint16_t>& g,
                                                          std::size_t w8, std::size_t h8) {
    TurnBlocks<Avx2Blocks>(g, w8, h8);
}

#endif

// The whole blocks with the kernel of the instructions asked for. The baseline's are the only
// kernels of these pairings.
template <typename Out, typename In>
void TurnWholeBlocks(const TurnGeometry<Out, In>& g, std::size_t w8, std::size_t h8,
                     TurnInstructions) {
    TurnBlocks<BaselineBlocks>(g, w8, h8);
}

// The widening turn takes the AVX2 kernel where the processor has it and the blocks go through
// the tile, unless the baseline is asked for. Written in place, its 32-byte stores to eight
// destination rows at a time measured slower than the baseline's 16-byte ones (by a fifth at
// 1000 × 1000, aligned or not).
void TurnWholeBlocks(const TurnGeometry<uint32_t, uint16_t>& g, std::size_t w8, std::size_t h8,
                     TurnInstructions instructions) {
#if defined(__x86_64__)
    if (instructions == TurnInstructions::widest && ProcessorHasAvx2() && RowsCrowdTheCache(g)) {
        TurnBlocksAvx2(g, w8, h8);
        return;
    }
#endif
    TurnBlocks<BaselineBlocks>(g, w8, h8);
}

template <typename Out, typename In>
void Turn(Out* destination, const In* source, std::size_t width, std::size_t height,
          TurnSense sense, TurnInstructions instructions = TurnInstructions::widest) {
    const TurnGeometry<Out, In> g(destination, source, width, height, sense);
    const std::size_t w8 = width - width % kBlock;
    const std::size_t h8 = height - height % kBlock;
    TurnWholeBlocks(g, w8, h8, instructions);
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
                 std::size_t height, TurnSense sense, TurnInstructions instructions) {
    Turn(destination, source, width, height, sense, instructions);
}
