// The spool compressor: its block format byte for byte, buffers that hold every image, and
// series that read back exactly, also when an image was lost or files of an earlier series lie
// where the lost one would be.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <vector>

#include "acquisition/SingleSpooler.h"
#include "acquisition/SpoolBlockCodec.h"
#include "acquisition/SpoolCompressor.h"
#include "acquisition/TestSpooler.h"
#include "support/AddressSpaceLimit.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"

namespace {

using OrvelTest::TestImage;
using OrvelTest::TestSpooler;

// The expected bytes can be worked out by hand. The smallest pixel is 5, which leaves 0, 2 and 1,
// and the largest of these needs 2 bits. The first two bytes hold the width doubled (4), the next
// two the smallest pixel (5). The rest is one little-endian 32-bit word filled from its top bit:
// 00 10 01 followed by zeros gives 0x24000000, so 0x24 comes last.
TEST(SpoolBlockCodecTest, CodesAShortKeyBlockAsTheFormatLaysItOut) {
    TSpoolBlockCodec<uint16_t> codec(3);
    const uint16_t pixels[3] = {5, 7, 6};
    std::vector<uint8_t> out(codec.GetMaxCompressedSize());
    const uint32_t bytes = codec.Encode(pixels, 3, out.data(), out.size(), nullptr);
    ASSERT_EQ(bytes, 8u);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
              (std::vector<uint8_t>{0x04, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x24}));
    uint16_t back[3] = {};
    ASSERT_TRUE(codec.Decode(back, 3, out.data(), bytes, nullptr));
    EXPECT_EQ(std::vector<uint16_t>(back, back + 3), std::vector<uint16_t>(pixels, pixels + 3));
}

// A block covers 64 pixels and a started block counts in full: 1 pixel needs as much room as 64,
// and 65 need two blocks. For 16-bit pixels that is 4 header bytes plus 64 * 17 / 8 = 136,
// together 140. For 32-bit pixels it is 8 plus 64 * 32 / 8 = 256, together 264.
TEST(SpoolBlockCodecTest, WorstCasesFitTheirBuffers) {
    EXPECT_EQ(TSpoolBlockCodec<uint16_t>(1).GetMaxCompressedSize(), 140u);
    EXPECT_EQ(TSpoolBlockCodec<uint16_t>(64).GetMaxCompressedSize(), 140u);
    EXPECT_EQ(TSpoolBlockCodec<uint16_t>(65).GetMaxCompressedSize(), 280u);
    EXPECT_EQ(TSpoolBlockCodec<uint32_t>(64).GetMaxCompressedSize(), 264u);

    // A 16-bit difference block spanning -65535..65535 needs 17 bits: 140 bytes.
    TSpoolBlockCodec<uint16_t> codec(64);
    std::vector<uint16_t> image(64, 0);
    std::vector<uint16_t> previous(64, 0);
    // Pixel 0 differs from the previous image by +65535 and pixel 1 by -65535. The span of 131070
    // lies just under 2^17 = 131072, so 17 bits are enough and 16 are not.
    image[0] = 65535;
    previous[1] = 65535;
    // The 16 extra bytes are a guard area. Encode is told of 140 bytes only, so byte 140 must
    // still be 0xEE afterwards.
    std::vector<uint8_t> out(codec.GetMaxCompressedSize() + 16, 0xEE);
    EXPECT_EQ(codec.Encode(image.data(), 64, out.data(), 140, previous.data()), 140u);
    EXPECT_EQ(out[140], 0xEE);
    std::vector<uint16_t> back(64);
    ASSERT_TRUE(codec.Decode(back.data(), 64, out.data(), 140, previous.data()));
    EXPECT_EQ(back, image);
}

// The smallest pixel is 0 and the largest 0xFFFFFFFF, so the block needs the full 32 bits. Several
// of the values don't fit a signed 32-bit integer, so width and offsets must be worked out without
// passing through one.
TEST(SpoolBlockCodecTest, ThirtyTwoBitSpansOfTwoToTheThirtyFirstKeepTheirBits) {
    TSpoolBlockCodec<uint32_t> codec(4);
    const uint32_t pixels[4] = {0, 0x80000000u, 0xFFFFFFFFu, 0x7FFFFFFFu};
    std::vector<uint8_t> out(codec.GetMaxCompressedSize());
    const uint32_t bytes = codec.Encode(pixels, 4, out.data(), out.size(), nullptr);
    // The first byte holds the width shifted left by one, here 64 for 32 bits.
    EXPECT_EQ(out[0] >> 1, 32);
    uint32_t back[4] = {};
    ASSERT_TRUE(codec.Decode(back, 4, out.data(), bytes, nullptr));
    EXPECT_EQ(std::vector<uint32_t>(back, back + 4), std::vector<uint32_t>(pixels, pixels + 4));
}

TEST(SpoolBlockCodecTest, DecodeRefusesBadWidthsAndStaysInTheBytesRead) {
    TSpoolBlockCodec<uint16_t> codec(64);
    const std::vector<uint16_t> image = TestImage<uint16_t>(1, 64);
    std::vector<uint8_t> out(codec.GetMaxCompressedSize());
    const uint32_t bytes = codec.Encode(image.data(), 64, out.data(), out.size(), nullptr);
    std::vector<uint16_t> back(64);
    // Encode returns the exact size, so one byte less cuts into the last packed word. Three bytes
    // are fewer than the 4-byte header of a 16-bit block, which must be noticed before the header
    // is used.
    EXPECT_FALSE(codec.Decode(back.data(), 64, out.data(), bytes - 1, nullptr));
    EXPECT_FALSE(codec.Decode(back.data(), 64, out.data(), 3, nullptr));
    out[0] = 18 * 2;  // 18 bits: never written
    EXPECT_FALSE(codec.Decode(back.data(), 64, out.data(), bytes, nullptr));
    EXPECT_FALSE(codec.Decode(back.data(), 63, out.data(), bytes, nullptr));
}

// The fixture has no state. It exists so that each typed test below runs once with 16-bit and once
// with 32-bit pixels.
template <typename T>
class SpoolCompressorTest : public testing::Test {};
using PixelTypes = testing::Types<uint16_t, uint32_t>;
TYPED_TEST_SUITE(SpoolCompressorTest, PixelTypes);

// With 130 pixels an image takes two full blocks of 64 and a third of only 2 pixels, so the short
// last block is covered as well.
TYPED_TEST(SpoolCompressorTest, SeriesReadBackExactlyInAnyOrder) {
    constexpr uint32_t kPixels = 130;
    TestSpooler<uint8_t> inner;
    TSpoolCompressor<TypeParam> compressor(&inner, kPixels, 3);
    std::vector<std::vector<TypeParam>> images;
    for (uint32_t image = 0; image < 20; ++image) {
        images.push_back(TestImage<TypeParam>(image, kPixels));
        // Neighbours alike, as camera frames are: difference coding pays.
        if (image % 3 != 0 && image > 0) {
            // Images whose number is no multiple of 3 copy their predecessor and change one pixel.
            // Image 4, for instance, is image 3 with pixel 4 set to 28, and image 5 is image 4
            // with pixel 5 set to 35.
            images.back() = images[image - 1];
            images.back()[image] = static_cast<TypeParam>(image * 7);
        }
        ASSERT_TRUE(compressor.WriteImage(image, images.back().data(), kPixels));
    }
    // The pixel count must be the one given to the constructor. The refused image must leave
    // nothing behind, which the read of image 20 below confirms.
    EXPECT_FALSE(compressor.WriteImage(20, images[0].data(), kPixels - 1));
    std::vector<TypeParam> back(kPixels);
    // The order jumps backwards and forwards and has one direct successor (8, 9). A
    // difference-coded image needs its predecessors decoded first, so the reader must find the
    // right starting point whatever it decoded last.
    for (uint32_t image : {15u, 3u, 19u, 8u, 9u, 0u, 14u}) {
        ASSERT_TRUE(compressor.ReadImage(image, back.data(), kPixels)) << image;
        EXPECT_EQ(back, images[image]) << image;
    }
    EXPECT_FALSE(compressor.ReadImage(20, back.data(), kPixels));
    compressor.Reset();
    EXPECT_FALSE(compressor.ReadImage(3, back.data(), kPixels));
}

TYPED_TEST(SpoolCompressorTest, ALostImageCorruptsNoneAfterItOverAnEarlierSeries) {
    OrvelTest::TempDirectory directory;
    const std::string stem = (directory / "c").string();
    constexpr uint32_t kPixels = 70;
    // The compressor writes its bytes through real files here, because only files left on disk can
    // be mistaken for images of the new series.
    TSingleSpooler<uint8_t, uint8_t> files(stem.c_str(), false);
    TSpoolCompressor<TypeParam> compressor(&files, kPixels, 2);
    // An earlier series leaves a file for every index.
    for (uint32_t image = 0; image < 12; ++image) {
        const auto old = TestImage<TypeParam>(image, kPixels, 99);
        ASSERT_TRUE(compressor.WriteImage(image, old.data(), kPixels));
    }
    // From here on the twelve files belong to the past. The new series overwrites them one by one,
    // except the file of image 4.
    compressor.Reset();
    std::vector<std::vector<TypeParam>> images;
    for (uint32_t image = 0; image < 12; ++image) {
        images.push_back(TestImage<TypeParam>(image, kPixels));
        // The old file of image 4 stays in place and would decode without complaint. Image 5
        // therefore must not be coded as a difference to image 4, or it would be rebuilt from
        // pixels of the wrong series.
        if (image == 4) {
            continue;  // lost on its way: never written
        }
        ASSERT_TRUE(compressor.WriteImage(image, images.back().data(), kPixels));
    }
    std::vector<TypeParam> back(kPixels);
    for (uint32_t image = 0; image < 12; ++image) {
        const bool read = compressor.ReadImage(image, back.data(), kPixels);
        // The read of image 4 must fail although its file exists. The images after it must come
        // back exactly.
        if (image == 4) {
            EXPECT_FALSE(read);
        } else {
            ASSERT_TRUE(read) << image;
            EXPECT_EQ(back, images[image]) << image;
        }
    }
}

TYPED_TEST(SpoolCompressorTest, ARefusedWriteMakesTheNextImageAKeyImage) {
    constexpr uint32_t kPixels = 64;
    TestSpooler<uint8_t> inner;
    TSpoolCompressor<TypeParam> compressor(&inner, kPixels, 2);
    const auto first = TestImage<TypeParam>(0, kPixels);
    const auto second = TestImage<TypeParam>(1, kPixels);
    const auto third = TestImage<TypeParam>(2, kPixels);
    ASSERT_TRUE(compressor.WriteImage(0, first.data(), kPixels));
    // Only the inner spooler refuses, so the compressor learns of the loss from the result of that
    // write. If it kept image 1 as the reference all the same, image 2 would be a difference to an
    // image that nobody can read.
    inner.refuse = true;
    EXPECT_FALSE(compressor.WriteImage(1, second.data(), kPixels));
    inner.refuse = false;
    ASSERT_TRUE(compressor.WriteImage(2, third.data(), kPixels));
    // A further write after the recovery shows that the series carries on normally.
    ASSERT_TRUE(compressor.WriteImage(3, first.data(), kPixels));
    std::vector<TypeParam> back(kPixels);
    EXPECT_FALSE(compressor.ReadImage(1, back.data(), kPixels));
    ASSERT_TRUE(compressor.ReadImage(2, back.data(), kPixels));
    EXPECT_EQ(back, third);
    // Going back to image 0 after image 2 checks that the earlier part of the series is still
    // readable across the gap.
    ASSERT_TRUE(compressor.ReadImage(0, back.data(), kPixels));
    EXPECT_EQ(back, first);
}

// Image 1's file is damaged (tests/data: its first block decodes, adding 5 to each pixel, its
// second block header is malformed). Reading image 2 decodes image 1 into the shared read image
// and fails half-way: the half-written image must not pass for the one it held before.
TEST(SpoolCompressorFilesTest, ADamagedImageFailsItsSuccessorsAndSpoilsNoOtherImage) {
    OrvelTest::TempDirectory directory;
    const std::string stem = (directory / "c").string();
    constexpr uint32_t kPixels = 130;
    TSingleSpooler<uint8_t, uint8_t> files(stem.c_str(), false);
    TSpoolCompressor<uint16_t> compressor(&files, kPixels, 2);
    std::vector<std::vector<uint16_t>> images;
    for (uint32_t image = 0; image < 12; ++image) {
        images.push_back(TestImage<uint16_t>(image, kPixels));
        ASSERT_TRUE(compressor.WriteImage(image, images.back().data(), kPixels));
    }
    std::vector<uint16_t> back(kPixels);
    // This read puts image 0 into the shared read image before the damage is done. Without it, the
    // later read of image 0 could not show a stale, half-overwritten copy.
    ASSERT_TRUE(compressor.ReadImage(0, back.data(), kPixels));
    std::filesystem::copy_file(OrvelTest::TestData() / "spool" / "damaged-difference-image.dat",
                               files.FileName(1),
                               std::filesystem::copy_options::overwrite_existing);

    // Image 2 depends on image 1, whose first block still decodes. By the time the second block
    // fails, the first 64 pixels of the read image have already changed.
    EXPECT_FALSE(compressor.ReadImage(2, back.data(), kPixels));
    ASSERT_TRUE(compressor.ReadImage(0, back.data(), kPixels));
    EXPECT_EQ(back, images[0]);
    // Images 1 to 7 form one chain of differences, so the damage to image 1 reaches as far as
    // image 7. Image 8 starts afresh and reads correctly again, as does image 0 before the damage.
    for (uint32_t image : {1u, 3u, 7u}) {
        EXPECT_FALSE(compressor.ReadImage(image, back.data(), kPixels)) << image;
    }
    for (uint32_t image : {8u, 9u, 0u}) {
        ASSERT_TRUE(compressor.ReadImage(image, back.data(), kPixels)) << image;
        EXPECT_EQ(back, images[image]) << image;
    }
}

// Image numbers near 2^32 keep their coding without a table of that many entries.
TEST(SpoolCompressorFilesTest, ImagesNearTheLastNumberAreCodedAndReadBack) {
    if (!OrvelTest::kAddressSpaceLimitUsable) {
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    }
    // The limit is 64 MiB, while a table with one byte for each of 2^32 numbers would need 4 GiB.
    // The lambda's result becomes the status: 1 for a refused call, 3 for wrong pixels, with 2
    // left for a failed allocation.
    const int status = OrvelTest::RunWithAddressSpaceLimit(64u << 20, [] {
        constexpr uint32_t kPixels = 64;
        TestSpooler<uint8_t> inner;
        TSpoolCompressor<uint16_t> compressor(&inner, kPixels, 2);
        // The series covers 4294967292 to 4294967294. Stopping one short of the largest number
        // keeps the loop's end, kFirst + 3, from wrapping to 0.
        constexpr uint32_t kFirst = std::numeric_limits<uint32_t>::max() - 3;
        std::vector<std::vector<uint16_t>> images;
        for (uint32_t image = kFirst; image < kFirst + 3; ++image) {
            images.push_back(TestImage<uint16_t>(image, kPixels));
            if (!compressor.WriteImage(image, images.back().data(), kPixels)) {
                return 1;
            }
        }
        std::vector<uint16_t> back(kPixels);
        if (!compressor.ReadImage(kFirst + 1, back.data(), kPixels)) {
            return 1;
        }
        return back == images[1] ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "2: an allocation failed";
}

}  // namespace
