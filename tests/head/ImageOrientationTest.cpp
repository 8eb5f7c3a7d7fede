// The orientation copies: the mirror and quarter-turn tables on a 3 × 2 image for every pairing
// of pixel widths, flag values other than 1, saturation into 16 bits, null buffers, and tiled
// turns of an image larger than one tile.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "head/ImageOrientation.h"

namespace {

// 1 2 3 / 4 5 6, rows from index 0.
template <typename T>
std::vector<T> Small() {
    return {1, 2, 3, 4, 5, 6};
}

template <typename Out, typename In>
std::vector<Out> Flipped(int32_t flipX, int32_t flipY) {
    const std::vector<In> source = Small<In>();
    std::vector<Out> destination(6, 0);
    EXPECT_EQ(FlipImage(destination.data(), source.data(), 3, 2, flipX, flipY), 0);
    return destination;
}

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
const FlipCase kFlips[] = {
    {1, 1, {6, 5, 4, 3, 2, 1}}, {1, 0, {3, 2, 1, 6, 5, 4}}, {0, 1, {4, 5, 6, 1, 2, 3}},
    {0, 0, {1, 2, 3, 4, 5, 6}}, {2, 2, {1, 2, 3, 4, 5, 6}}, {2, 1, {4, 5, 6, 1, 2, 3}},
};

struct TurnCase {
    int32_t direction;
    std::vector<int> expected;  // 2 wide, 3 high
};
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
    const std::vector<uint32_t> source{70000, 65535, 65536, 7};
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
    EXPECT_EQ(turned, (std::vector<uint16_t>{65535, 7, 65535, 65535}));
}

TEST(ImageOrientation, NullBuffersWriteNothing) {
    std::vector<uint32_t> destination(6, 9);
    const std::vector<uint16_t> source = Small<uint16_t>();
    EXPECT_EQ(FlipImage(destination.data(), static_cast<const uint16_t*>(nullptr), 3, 2, 1, 1), 1);
    EXPECT_EQ(FlipImage(static_cast<uint32_t*>(nullptr), source.data(), 3, 2, 1, 1), 1);
    EXPECT_EQ(RotateImage(destination.data(), static_cast<const uint16_t*>(nullptr), 3, 2, 1), 1);
    EXPECT_EQ(RotateImage(static_cast<uint32_t*>(nullptr), source.data(), 3, 2, 2), 1);
    EXPECT_EQ(destination, std::vector<uint32_t>(6, 9));
    EXPECT_EQ(FlipImage(destination.data(), source.data(), 0, -3, 1, 1), 0) << "no pixels";
    EXPECT_EQ(destination, std::vector<uint32_t>(6, 9));
}

// Rows wider than the eight-pixel steps (and a ragged rest) mirror by the element formula.
TEST(ImageOrientation, WideRowsMirrorByTheFormula) {
    constexpr int32_t kWidth = 131;
    constexpr int32_t kHeight = 3;
    std::vector<uint16_t> source(kWidth * kHeight);
    for (std::size_t k = 0; k < source.size(); ++k) {
        source[k] = static_cast<uint16_t>(k * 7);
    }
    std::vector<uint32_t> destination(source.size(), 0);
    ASSERT_EQ(FlipImage(destination.data(), source.data(), kWidth, kHeight, 1, 1), 0);
    for (int32_t i = 0; i < kHeight; ++i) {
        for (int32_t j = 0; j < kWidth; ++j) {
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
        source[k] = static_cast<uint16_t>(k);
    }
    for (const int32_t direction : {1, 2}) {
        std::vector<uint32_t> destination(source.size(), 0);
        ASSERT_EQ(RotateImage(destination.data(), source.data(), kWidth, kHeight, direction), 0);
        for (int32_t i = 0; i < kHeight; ++i) {
            for (int32_t j = 0; j < kWidth; ++j) {
                const std::size_t to = direction == 1 ? std::size_t{kHeight} * (kWidth - j - 1) + i
                                                      : std::size_t{kHeight} * j + kHeight - i - 1;
                ASSERT_EQ(destination[to], source[j + std::size_t{kWidth} * i])
                    << direction << " " << i << " " << j;
            }
        }
    }
}

}  // namespace
