/*
 * Checks that TBitPacker lays values of 0 to 32 bits end to end in 32-bit words, most significant
 * bit first, and reads them back. Pack and Unpack both return the bytes of the packed run, rounded
 * up to whole words, or 0 when there is nothing to do or the arguments are unusable. Destinations
 * are mostly filled with a marker first, so that a write past the run or by a refused call shows
 * up.
 */
#include "util/BitPacker.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Marks words before a call; one that still holds it afterwards was not written.
constexpr uint32_t kUntouched = 0xDEADBEEFu;

}  // namespace

TEST(BitPacker, PacksTheWorkedExampleMostSignificantBitFirst) {
    const uint32_t values[] = {0xABC, 0xDEF, 0x123};
    std::array<uint32_t, 3> words;
    words.fill(kUntouched);
    const TBitPacker packer;

    // 3 x 12 = 36 bits need two words, so 8 bytes. The first word takes ABC, DEF and the 12 of
    // 123; the remaining 3 goes to the top of the second word, with zeros below it.
    ASSERT_EQ(packer.Pack(values, 3, 12, words.data()), 8u);
    EXPECT_EQ(words[0], 0xABCDEF12u);
    EXPECT_EQ(words[1], 0x30000000u);
    EXPECT_EQ(words[2], kUntouched);
    // The same two words as they lie in memory, lowest byte first: the packer stores host words,
    // and this expectation holds on a little-endian machine.
    const uint8_t expectedBytes[] = {0x12, 0xEF, 0xCD, 0xAB, 0x00, 0x00, 0x00, 0x30};
    EXPECT_EQ(std::memcmp(words.data(), expectedBytes, sizeof expectedBytes), 0);

    uint32_t unpacked[3] = {};
    EXPECT_EQ(packer.Unpack(unpacked, 3, 12, words.data()), 8u);
    EXPECT_EQ(unpacked[0], 0xABCu);
    EXPECT_EQ(unpacked[1], 0xDEFu);
    EXPECT_EQ(unpacked[2], 0x123u);
}

TEST(BitPacker, ThirtyTwoBitValuesTakeAWordEach) {
    const uint32_t values[] = {0xFFFFFFFFu, 0u, 0x80000001u, 0x12345678u};
    uint32_t words[4] = {};
    EXPECT_EQ(TBitPacker().Pack(values, 4, 32, words), 16u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(words[i], values[i]);
    }
}

TEST(BitPacker, ThirtyThreeSingleBitsTakeTwoWords) {
    std::vector<uint32_t> values(33, 1u);
    std::array<uint32_t, 3> words;
    words.fill(kUntouched);
    EXPECT_EQ(TBitPacker().Pack(values.data(), 33, 1, words.data()), 8u);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    // The 33rd bit opens a second word and sits in its top bit.
    EXPECT_EQ(words[1], 0x80000000u);
    EXPECT_EQ(words[2], kUntouched);
}

TEST(BitPacker, ZeroBitsPackNothingAndUnpackZeros) {
    const uint32_t values[] = {0, 0, 0};
    uint32_t words[2] = {kUntouched, kUntouched};
    EXPECT_EQ(TBitPacker().Pack(values, 3, 0, words), 0u);
    EXPECT_EQ(words[0], kUntouched);

    // Starts from nonzero values because Unpack must write the zeros even though it returns 0.
    uint32_t unpacked[3] = {7, 8, 9};
    EXPECT_EQ(TBitPacker().Unpack(unpacked, 3, 0, words), 0u);
    EXPECT_EQ(unpacked[0], 0u);
    EXPECT_EQ(unpacked[1], 0u);
    EXPECT_EQ(unpacked[2], 0u);
}

// Covers a width above 32, a count of zero and null pointers. Unlike the zero width, these leave
// the output of Unpack alone too.
TEST(BitPacker, UnusableRunsWriteNothing) {
    const uint32_t values[] = {1, 2};
    uint32_t words[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    uint32_t unpacked[2] = {kUntouched, kUntouched};
    const TBitPacker packer;

    EXPECT_EQ(packer.Pack(values, 2, 33, words), 0u);
    EXPECT_EQ(packer.Pack(values, 0, 8, words), 0u);
    EXPECT_EQ(packer.Pack(nullptr, 2, 8, words), 0u);
    EXPECT_EQ(packer.Pack(values, 2, 8, nullptr), 0u);
    EXPECT_EQ(words[0], kUntouched);

    EXPECT_EQ(packer.Unpack(unpacked, 2, 33, words), 0u);
    EXPECT_EQ(packer.Unpack(unpacked, 0, 8, words), 0u);
    EXPECT_EQ(packer.Unpack(unpacked, 2, 8, nullptr), 0u);
    EXPECT_EQ(unpacked[0], kUntouched);
    // A run of 4 GiB or more cannot be counted in 32 bits.
    EXPECT_EQ(packer.Pack(values, 0x40000000u, 32, words), 0u);
    // 0x40000000 values of 4 bytes make 2^32 bytes. The array holds only two values, so the call
    // has to refuse before it reads.
    EXPECT_EQ(words[0], kUntouched);
}

TEST(BitPacker, RoundTripsEveryWidthAndZeroesTheUnusedTail) {
    // A fixed seed gives the same values on every run.
    std::mt19937 generator(7);
    const TBitPacker packer;
    for (uint32_t n = 1; n <= 32; ++n) {
        for (uint32_t count : {1u, 2u, 31u, 33u, 1000u}) {
            SCOPED_TRACE("n " + std::to_string(n) + " count " + std::to_string(count));
            // Shifting a 32-bit value by 32 is undefined, so the full width gets its mask
            // separately.
            const uint32_t mask = n == 32 ? 0xFFFFFFFFu : (1u << n) - 1;
            std::vector<uint32_t> values(count);
            for (uint32_t& value : values) {
                value = generator() & mask;
            }
            // Rounds up to whole words: 33 values of 5 bits are 165 bits, 164 / 32 + 1 = 6 words,
            // 24 bytes. Count and width are at least 1 here, so the subtraction cannot wrap.
            const uint32_t expectedBytes = ((count * n - 1) / 32 + 1) * 4;
            std::vector<uint32_t> words(expectedBytes / 4 + 1, kUntouched);

            ASSERT_EQ(packer.Pack(values.data(), count, n, words.data()), expectedBytes);
            EXPECT_EQ(words.back(), kUntouched);
            const uint32_t usedTailBits = (count * n) % 32;
            if (usedTailBits != 0) {
                // Shifts the used bits out at the top and leaves the tail: of 165 bits, 5 lie in
                // the last word and the other 27 must be zero.
                EXPECT_EQ(words[expectedBytes / 4 - 1] << usedTailBits, 0u);
            }

            std::vector<uint32_t> unpacked(count, kUntouched);
            ASSERT_EQ(packer.Unpack(unpacked.data(), count, n, words.data()), expectedBytes);
            EXPECT_EQ(unpacked, values);
        }
    }
}

TEST(BitPacker, BitsAboveTheWidthDoNotSpillIntoNeighbours) {
    const uint32_t values[] = {0x1, 0xFFFF, 0x2};
    uint32_t words[1] = {};
    TBitPacker().Pack(values, 3, 4, words);
    // Only the low 4 bits of each value count, so 0xFFFF packs as F between 1 and 2.
    EXPECT_EQ(words[0], 0x1F200000u);
}
