// The orientation copies: the mirror and quarter-turn tables on a 3 × 2 image for every pairing
// of pixel widths, flag values other than 1, saturation into 16 bits, null buffers, and the
// blocked and tiled copies of images of many shapes against the element formulas, the widening
// turn and the widening copy with each of their kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include "head/ImageOrientation.h"
#include "head/PixelWidening.h"
#include "head/QuarterTurn.h"

namespace {

// 1 2 3 / 4 5 6, rows from index 0.
template <typename T>
std::vector<T> Small() {
    // Six distinct nonzero values, so each pixel can be told from its neighbours and from the
    // zeros that the destinations start with.
    return {1, 2, 3, 4, 5, 6};
}

// Runs one mirror of the 3 × 2 image and returns the result. The status is checked with EXPECT
// because gtest's ASSERT macros return without a value and so cannot be used in a function that
// returns a vector.
template <typename Out, typename In>
std::vector<Out> Flipped(int32_t flipX, int32_t flipY) {
    const std::vector<In> source = Small<In>();
    std::vector<Out> destination(6, 0);
    EXPECT_EQ(FlipImage(destination.data(), source.data(), 3, 2, flipX, flipY), 0);
    return destination;
}

// Counterpart of Flipped for turns. Width and height are those of the source; after a quarter turn
// the six pixels form rows of 2.
template <typename Out, typename In>
std::vector<Out> Turned(int32_t direction) {
    const std::vector<In> source = Small<In>();
    std::vector<Out> destination(6, 0);
    EXPECT_EQ(RotateImage(destination.data(), source.data(), 3, 2, direction), 0);
    return destination;
}

struct FlipCase {
    int32_t flipX;
    int32_t flipY;
    std::vector<int> expected;
};
// Only the value 1 mirrors. {1, 0} reverses each row, giving 3 2 1 / 6 5 4, and {0, 1} swaps the
// rows, giving 4 5 6 / 1 2 3. A flag of 2 counts as off, so {2, 1} gives the same result as {0,
// 1}.
const FlipCase kFlips[] = {
    {1, 1, {6, 5, 4, 3, 2, 1}}, {1, 0, {3, 2, 1, 6, 5, 4}}, {0, 1, {4, 5, 6, 1, 2, 3}},
    {0, 0, {1, 2, 3, 4, 5, 6}}, {2, 2, {1, 2, 3, 4, 5, 6}}, {2, 1, {4, 5, 6, 1, 2, 3}},
};

struct TurnCase {
    int32_t direction;
    std::vector<int> expected;  // 2 wide, 3 high
};
// Direction 1 makes the last source column the first row, read downwards: 3 6 / 2 5 / 1 4.
// Direction 2 starts with the first column, read upwards: 4 1 / 5 2 / 6 3. Other directions copy
// the pixels in their source order, still as rows of 3.
const TurnCase kTurns[] = {
    {1, {3, 6, 2, 5, 1, 4}},
    {2, {4, 1, 5, 2, 6, 3}},
    {0, {1, 2, 3, 4, 5, 6}},
    {3, {1, 2, 3, 4, 5, 6}},
};

template <typename Out, typename In>
void CheckTables() {
    for (const FlipCase& c : kFlips) {
        const std::vector<Out> expected(c.expected.begin(), c.expected.end());
        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // comma between the template arguments.
        EXPECT_EQ((Flipped<Out, In>(c.flipX, c.flipY)), expected)
            << "flipX " << c.flipX << " flipY " << c.flipY;
    }
    for (const TurnCase& c : kTurns) {
        const std::vector<Out> expected(c.expected.begin(), c.expected.end());
        EXPECT_EQ((Turned<Out, In>(c.direction)), expected) << "direction " << c.direction;
    }
}

TEST(ImageOrientation, MirrorsAndTurnsForEveryPixelPairing) {
    CheckTables<uint16_t, uint16_t>();
    CheckTables<uint16_t, uint32_t>();
    CheckTables<uint32_t, uint32_t>();
    CheckTables<uint32_t, uint16_t>();
}

TEST(ImageOrientation, WideValuesSaturateInSixteenBits) {
    // As 2 × 2 rows this is 70000 65535 / 65536 7. Plain truncation to 16 bits would turn 70000
    // into 4464 and 65536 into 0, so both show whether the copy saturates, while 65535 and 7 must
    // pass unchanged.
    const std::vector<uint32_t> source{70000, 65535, 65536, 7};
    // Covers the straight copy as well as the mirrored one, since each of them has to narrow the
    // pixels.
    for (int32_t flip : {0, 1}) {
        std::vector<uint16_t> destination(4, 0);
        ASSERT_EQ(FlipImage(destination.data(), source.data(), 2, 2, 0, flip), 0);
        std::vector<uint16_t> expected{65535, 65535, 65535, 7};
        if (flip == 1) {
            expected = {65535, 7, 65535, 65535};
        }
        EXPECT_EQ(destination, expected) << "flipY " << flip;
    }
    std::vector<uint16_t> turned(4, 0);
    ASSERT_EQ(RotateImage(turned.data(), source.data(), 2, 2, 1), 0);
    // The last column, 65535 and 7, comes first; then 70000 and 65536 follow, both held at 65535.
    EXPECT_EQ(turned, (std::vector<uint16_t>{65535, 7, 65535, 65535}));
}

TEST(ImageOrientation, NullBuffersWriteNothing) {
    // The fill value 9 does not occur in the source, so a single written pixel would break the
    // comparisons below.
    std::vector<uint32_t> destination(6, 9);
    const std::vector<uint16_t> source = Small<uint16_t>();
    // A bare nullptr carries no pixel type, so the cast states which pairing is called.
    EXPECT_EQ(FlipImage(destination.data(), static_cast<const uint16_t*>(nullptr), 3, 2, 1, 1), 1);
    EXPECT_EQ(FlipImage(static_cast<uint32_t*>(nullptr), source.data(), 3, 2, 1, 1), 1);
    EXPECT_EQ(RotateImage(destination.data(), static_cast<const uint16_t*>(nullptr), 3, 2, 1), 1);
    EXPECT_EQ(RotateImage(static_cast<uint32_t*>(nullptr), source.data(), 3, 2, 2), 1);
    EXPECT_EQ(destination, std::vector<uint32_t>(6, 9));
    // With valid buffers an empty size is a success, not an error. The negative height checks that
    // the size is not turned into a huge unsigned count.
    EXPECT_EQ(FlipImage(destination.data(), source.data(), 0, -3, 1, 1), 0) << "no pixels";
    EXPECT_EQ(destination, std::vector<uint32_t>(6, 9));
}

// Rows wider than the eight-pixel steps (and a ragged rest) mirror by the element formula.
TEST(ImageOrientation, WideRowsMirrorByTheFormula) {
    // 131 = 16 * 8 + 3, so each row has sixteen whole steps of eight pixels and a rest of three.
    constexpr int32_t kWidth = 131;
    constexpr int32_t kHeight = 3;
    std::vector<uint16_t> source(kWidth * kHeight);
    for (std::size_t k = 0; k < source.size(); ++k) {
        // The largest value is 392 * 7 = 2744, so nothing wraps and the pixels are all different.
        source[k] = static_cast<uint16_t>(k * 7);
    }
    std::vector<uint32_t> destination(source.size(), 0);
    ASSERT_EQ(FlipImage(destination.data(), source.data(), kWidth, kHeight, 1, 1), 0);
    for (int32_t i = 0; i < kHeight; ++i) {
        for (int32_t j = 0; j < kWidth; ++j) {
            // Equal to row kHeight - 1 - i, column kWidth - 1 - j. Source pixel (0, 0) goes to 131
            // * 3 - 1 = 392, the last one.
            ASSERT_EQ(destination[std::size_t{kWidth} * (kHeight - i) - j - 1],
                      source[j + std::size_t{kWidth} * i])
                << i << " " << j;
        }
    }
}

// Tiled turns agree with the element formula beyond one tile and at ragged edges.
TEST(ImageOrientation, TurnsOfImagesLargerThanATileFollowTheFormula) {
    constexpr int32_t kWidth = 131;
    constexpr int32_t kHeight = 70;
    std::vector<uint16_t> source(kWidth * kHeight);
    for (std::size_t k = 0; k < source.size(); ++k) {
        // The image has 131 * 70 = 9170 pixels, so each index fits in 16 bits and a misplaced
        // pixel reveals where it came from.
        source[k] = static_cast<uint16_t>(k);
    }
    for (const int32_t direction : {1, 2}) {
        std::vector<uint32_t> destination(source.size(), 0);
        ASSERT_EQ(RotateImage(destination.data(), source.data(), kWidth, kHeight, direction), 0);
        for (int32_t i = 0; i < kHeight; ++i) {
            for (int32_t j = 0; j < kWidth; ++j) {
                // Destination rows are kHeight long. Source pixel (0, 0) goes to 70 * 130 = 9100,
                // the start of the last row, for direction 1, and to 69, the end of the first row,
                // for direction 2.
                const std::size_t to = direction == 1 ? std::size_t{kHeight} * (kWidth - j - 1) + i
                                                      : std::size_t{kHeight} * j + kHeight - i - 1;
                ASSERT_EQ(destination[to], source[j + std::size_t{kWidth} * i])
                    << direction << " " << i << " " << j;
            }
        }
    }
}

// Every pairing, direction and mirror against the element formulas, on shapes that are and are
// not whole blocks and tiles (and single rows and columns), with values past 16 bits.
template <typename Out, typename In>
void CheckShapesAgainstTheFormulas() {
    struct Shape {
        int32_t width;
        int32_t height;
    };
    const Shape shapes[] = {{1, 1},   {1, 9},   {9, 1},   {7, 7},   {8, 8},    {13, 17},
                            {16, 40}, {31, 33}, {33, 31}, {64, 64}, {65, 71},  {131, 70},
                            {100, 3}, {3, 100}, {96, 40}, {40, 96}, {257, 35}, {35, 257}};
    for (const Shape& shape : shapes) {
        const auto w = static_cast<std::size_t>(shape.width);
        const auto h = static_cast<std::size_t>(shape.height);
        std::vector<In> source(w * h);
        for (std::size_t k = 0; k < source.size(); ++k) {
            // The multiplier is odd, so the low 16 bits differ for any two indices below 65536,
            // and the largest shape here has only 9170 pixels. For 32-bit sources the values soon
            // pass 16 bits: index 1 already gives 2654435761.
            source[k] = static_cast<In>(k * 2654435761u);
        }
        // The expected pixel is limited to the largest value of Out in 64-bit arithmetic, which
        // changes something only when 32-bit pixels go into 16 bits.
        const auto expected = [&](std::size_t k) {
            const uint64_t value = source[k];
            return static_cast<Out>(std::min<uint64_t>(value, std::numeric_limits<Out>::max()));
        };
        for (const int32_t direction : {1, 2}) {
            std::vector<Out> turned(w * h, 0);
            ASSERT_EQ(
                RotateImage(turned.data(), source.data(), shape.width, shape.height, direction), 0);
            for (std::size_t i = 0; i < h; ++i) {
                for (std::size_t j = 0; j < w; ++j) {
                    const std::size_t to = direction == 1 ? h * (w - j - 1) + i : h * j + h - i - 1;
                    ASSERT_EQ(turned[to], expected(j + w * i))
                        << sizeof(In) * 8 << "->" << sizeof(Out) * 8 << " bits, " << w << " x " << h
                        << ", direction " << direction << ", pixel " << i << " " << j;
                }
            }
        }
        // The pair {0, 0} takes the unmirrored copy through the same shapes.
        for (const auto& [flipX, flipY] :
             {std::pair{1, 1}, std::pair{1, 0}, std::pair{0, 1}, std::pair{0, 0}}) {
            std::vector<Out> mirrored(w * h, 0);
            ASSERT_EQ(
                FlipImage(mirrored.data(), source.data(), shape.width, shape.height, flipX, flipY),
                0);
            for (std::size_t i = 0; i < h; ++i) {
                for (std::size_t j = 0; j < w; ++j) {
                    const std::size_t row = flipY == 1 ? h - 1 - i : i;
                    const std::size_t column = flipX == 1 ? w - 1 - j : j;
                    ASSERT_EQ(mirrored[row * w + column], expected(j + w * i))
                        << sizeof(In) * 8 << "->" << sizeof(Out) * 8 << " bits, " << w << " x " << h
                        << ", flip " << flipX << flipY << ", pixel " << i << " " << j;
                }
            }
        }
    }
}

TEST(ImageOrientation, EveryShapeFollowsTheFormulas) {
    CheckShapesAgainstTheFormulas<uint16_t, uint16_t>();
    CheckShapesAgainstTheFormulas<uint16_t, uint32_t>();
    CheckShapesAgainstTheFormulas<uint32_t, uint32_t>();
    CheckShapesAgainstTheFormulas<uint32_t, uint16_t>();
}

// A turn written the plainest way, one destination pixel at a time.
template <typename Out, typename In>
std::vector<Out> PlainTurn(const In* source, std::size_t w, std::size_t h, int32_t direction) {
    std::vector<Out> turned(w * h);
    for (std::size_t row = 0; row < w; ++row) {
        for (std::size_t column = 0; column < h; ++column) {
            // Works backwards from the destination to the source pixel. Destination (0, 0) takes
            // source row 0, last column for direction 1, and the last row, column 0 otherwise. Any
            // direction other than 1 is treated as 2, so callers should pass only 1 or 2.
            const std::size_t i = direction == 1 ? column : h - 1 - column;
            const std::size_t j = direction == 1 ? w - 1 - row : row;
            const uint64_t value = source[j + w * i];
            turned[row * h + column] =
                static_cast<Out>(std::min<uint64_t>(value, std::numeric_limits<Out>::max()));
        }
    }
    return turned;
}

// The blocked turns against the plain one, on shapes with ragged edges, single blocks and
// several bands of source rows (whole and cut short, taken downwards and upwards; written in
// place, and through the tile where destination rows are a multiple of 1 KB long: 512 high, and
// 256 high for 32-bit pixels, with a line group cut short at 300 wide), with both buffers
// starting off every vector boundary and guard pixels on both sides of the destination that must
// stay untouched.
template <typename Out, typename In, class TurnFunction>
void CheckTurnsAgainstThePlainTurn(TurnFunction turn) {
    struct Shape {
        int32_t width;
        int32_t height;
    };
    // A destination row is as long as the source is high: 512 pixels of 2 bytes or 256 pixels of 4
    // bytes make 1024 bytes. Shapes such as {513, 512} and {300, 256} exist for that reason, so
    // keep them when changing the list.
    const Shape shapes[] = {{1, 1},     {7, 9},    {8, 8},     {9, 17},    {17, 9},    {16, 8},
                            {33, 65},   {65, 33},  {136, 129}, {512, 513}, {513, 512}, {1031, 24},
                            {24, 1031}, {21, 300}, {256, 300}, {300, 512}, {300, 256}};
    constexpr std::size_t kGuard = 16;
    constexpr Out kUntouched = 0x5A5A;
    for (const Shape& shape : shapes) {
        const auto w = static_cast<std::size_t>(shape.width);
        const auto h = static_cast<std::size_t>(shape.height);
        // The offset counts pixels, so the shift in bytes depends on the pixel type: an offset of
        // 1 is 2 bytes for 16-bit pixels and 4 bytes for 32-bit ones.
        for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
            std::vector<In> source(w * h + offset);
            for (std::size_t k = offset; k < source.size(); ++k) {
                // Subtracting the offset gives the image the same pixels at each alignment, so a
                // failure at one offset alone points to alignment.
                source[k] = static_cast<In>((k - offset) * 2654435761u);
            }
            for (const int32_t direction : {1, 2}) {
                // The destination has kGuard + offset untouched pixels in front and kGuard behind,
                // and is filled anew for each direction.
                std::vector<Out> buffer(w * h + 2 * kGuard + offset, kUntouched);
                Out* const turned = buffer.data() + kGuard + offset;
                turn(turned, source.data() + offset, shape.width, shape.height, direction);
                const std::vector<Out> expected =
                    PlainTurn<Out>(source.data() + offset, w, h, direction);
                // Finds the first wrong pixel in one pass, which avoids an assertion per pixel on
                // images of up to 513 * 512 = 262656 pixels and still reports the position.
                const auto mismatch = std::mismatch(expected.begin(), expected.end(), turned).first;
                ASSERT_EQ(mismatch, expected.end())
                    << sizeof(In) * 8 << "->" << sizeof(Out) * 8 << " bits, " << w << " x " << h
                    << ", direction " << direction << ", offset " << offset
                    << ", first wrong pixel " << (mismatch - expected.begin());
                EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + kGuard + offset,
                                        [](Out v) { return v == kUntouched; }))
                    << "written before the destination";
                EXPECT_TRUE(std::all_of(turned + w * h, buffer.data() + buffer.size(), [](Out v) {
                    return v == kUntouched;
                })) << "written past the destination";
            }
        }
    }
}

template <typename Out, typename In>
void CheckRotateImageAgainstThePlainTurn() {
    CheckTurnsAgainstThePlainTurn<Out, In>(
        [](Out* turned, const In* source, int32_t width, int32_t height, int32_t direction) {
            // A failing ASSERT leaves only this lambda; the caller goes on and compares the buffer
            // as well.
            ASSERT_EQ(RotateImage(turned, source, width, height, direction), 0);
        });
}

TEST(ImageOrientation, BlockedTurnsMatchThePlainTurnAtAnyShapeAndAlignment) {
    CheckRotateImageAgainstThePlainTurn<uint16_t, uint16_t>();
    CheckRotateImageAgainstThePlainTurn<uint16_t, uint32_t>();
    CheckRotateImageAgainstThePlainTurn<uint32_t, uint32_t>();
    CheckRotateImageAgainstThePlainTurn<uint32_t, uint16_t>();
}

// RotateImage takes the widest kernel that the processor has; the 16-to-32-bit turn's baseline
// kernel is checked here on its own.
TEST(ImageOrientation, BaselineKernelOfWideningTurnsMatchesThePlainTurn) {
    CheckTurnsAgainstThePlainTurn<uint32_t, uint16_t>([](uint32_t* turned, const uint16_t* source,
                                                         int32_t width, int32_t height,
                                                         int32_t direction) {
        TurnQuarter(turned, source, static_cast<std::size_t>(width),
                    static_cast<std::size_t>(height),
                    direction == 1 ? TurnSense::lastColumnFirst : TurnSense::firstColumnFirst,
                    TurnInstructions::baseline);
    });
}

// Values on both sides of the 16-bit limit, and with the top bit set, through the vector
// narrowing of a whole block.
TEST(ImageOrientation, BlockedTurnsSaturateAtTheSixteenBitLimit) {
    // Different mistakes fail on different values: 65536 and 0xFFFF0000 would wrap to 0, and
    // 0x80000000 would end up as 0 if it were narrowed as a signed number. 0x8000FFFF truncates to
    // the right answer by chance, so it could not show wrapping on its own.
    const uint32_t edges[] = {0,          1,          32767,      32768,
                              65534,      65535,      65536,      65537,
                              0x7FFFFFFF, 0x80000000, 0x8000FFFF, 0xFFFF0000,
                              0xFFFFFFFF, 0x0001FFFF, 0x00018000, 0x12345678};
    std::vector<uint32_t> source(64);
    for (std::size_t k = 0; k < source.size(); ++k) {
        // Steps of 5 share no factor with the 16 entries, so any 16 pixels in a row use each entry
        // once and the 64 pixels hold each one four times. The first indices are 0, 5, 10, 15,
        // which mixes small and large values within a vector.
        source[k] = edges[(k * 5) % std::size(edges)];
    }
    for (const int32_t direction : {1, 2}) {
        std::vector<uint16_t> turned(64, 0);
        ASSERT_EQ(RotateImage(turned.data(), source.data(), 8, 8, direction), 0);
        EXPECT_EQ(turned, (PlainTurn<uint16_t>(source.data(), 8, 8, direction)))
            << "direction " << direction;
    }
}

// The widening copy with each kernel, cached and streamed: counts on both sides of the vector
// steps and of the size from which stores are streamed, destinations starting at every pixel of
// a vector (the streamed copy's scalar head), pixels with the top bit set (kept unsigned) and
// guard pixels on both sides that must stay untouched.
TEST(ImageOrientation, WideningCopyWritesEveryPixelAndNothingElse) {
    // The threshold is given in bytes of destination; dividing by 4 turns it into a pixel count,
    // so the last three counts stay around the switch if the constant changes.
    constexpr std::size_t kStreamed = kStreamedWideningBytes / sizeof(uint32_t);
    const std::size_t counts[] = {
        0, 1, 7, 8, 9, 15, 16, 17, 31, 33, 70, 1031, kStreamed - 1, kStreamed, kStreamed + 23};
    // The longest copy reads kStreamed + 23 pixels starting at source index 2 at most, so it ends
    // within the 31 extra ones.
    std::vector<uint16_t> source(kStreamed + 31);
    for (std::size_t k = 0; k < source.size(); ++k) {
        source[k] = static_cast<uint16_t>(k * 40503u);
    }
    // Sign extension would turn these two into 0xFFFFFFFF and 0xFFFF8000. They lie among the first
    // seven pixels so that even the short counts include them.
    source[5] = 0xFFFF;
    source[6] = 0x8000;
    constexpr std::size_t kGuard = 8;
    constexpr uint32_t kUntouched = 0xA5A5A5A5;
    for (const WideningInstructions kernel :
         {WideningInstructions::widest, WideningInstructions::baseline}) {
        for (const std::size_t count : counts) {
            for (std::size_t offset = 0; offset < 8; ++offset) {
                // A count of 0 leaves a buffer made only of guard pixels, so the checks below then
                // prove that nothing at all is written.
                std::vector<uint32_t> buffer(count + 2 * kGuard + offset, kUntouched);
                uint32_t* const widened = buffer.data() + kGuard + offset;
                // The source shifts by 0, 1 or 2 pixels while the destination shifts by 0 to 7, so
                // the two buffers are not always misaligned in the same way.
                WidenPixels(widened, source.data() + offset % 3, count, kernel);
                const auto mismatch =
                    std::mismatch(widened, widened + count, source.begin() + offset % 3,
                                  [](uint32_t a, uint16_t b) { return a == b; });
                ASSERT_EQ(mismatch.first, widened + count)
                    << (kernel == WideningInstructions::widest ? "widest" : "baseline")
                    << " kernel, " << count << " pixels, offset " << offset
                    << ", first wrong pixel " << (mismatch.first - widened);
                ASSERT_TRUE(std::all_of(buffer.begin(), buffer.begin() + kGuard + offset,
                                        [](uint32_t v) { return v == kUntouched; }))
                    << count << " pixels, offset " << offset << ": written before";
                ASSERT_TRUE(std::all_of(widened + count, buffer.data() + buffer.size(),
                                        [](uint32_t v) { return v == kUntouched; }))
                    << count << " pixels, offset " << offset << ": written past";
            }
        }
    }
}

// An image large enough for streamed stores, with an odd width, mirrored every way and copied
// straight through FlipImage.
TEST(ImageOrientation, LargeWideningFlipsFollowTheFormula) {
    constexpr std::size_t kWidth = 1031;
    constexpr std::size_t kHeight = 263;
    // The image takes 1031 * 263 * 4 = 1084612 bytes. If the threshold is ever raised to that size
    // or above, the build stops here instead of the test quietly missing the streamed path.
    static_assert(kWidth * kHeight * sizeof(uint32_t) > kStreamedWideningBytes);
    std::vector<uint16_t> source(kWidth * kHeight);
    for (std::size_t k = 0; k < source.size(); ++k) {
        // With 271153 pixels the 16-bit values repeat, but only at a distance of 65536 pixels,
        // which is 63 rows and 583 columns, so neighbouring pixels and rows still differ.
        source[k] = static_cast<uint16_t>(k * 2654435761u);
    }
    for (const auto& [flipX, flipY] :
         {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
        std::vector<uint32_t> mirrored(source.size(), 0);
        ASSERT_EQ(FlipImage(mirrored.data(), source.data(), static_cast<int32_t>(kWidth),
                            static_cast<int32_t>(kHeight), flipX, flipY),
                  0);
        for (std::size_t i = 0; i < kHeight; ++i) {
            for (std::size_t j = 0; j < kWidth; ++j) {
                const std::size_t row = flipY == 1 ? kHeight - 1 - i : i;
                const std::size_t column = flipX == 1 ? kWidth - 1 - j : j;
                // With both mirrors on, source pixel (0, 0) must land at 262 * 1031 + 1030 =
                // 271152, the last pixel of the image.
                ASSERT_EQ(mirrored[row * kWidth + column], source[j + kWidth * i])
                    << "flip " << flipX << flipY << ", pixel " << i << " " << j;
            }
        }
    }
}

}  // namespace
