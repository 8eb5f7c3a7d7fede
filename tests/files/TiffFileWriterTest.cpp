// The TIFF file writer: the file byte by byte for one, several and a partial last strip, the
// directory chain, 32-bit saturation, blank and short images, no header-only files, a write
// error that keeps the whole images, and outside readers (tiffinfo, Pillow) over its files.
#include "files/TiffFileWriter.h"

#include <gtest/gtest.h>

#include <bit>
#include <numeric>
#include <vector>

#include "files/SpoolFileReaders.h"
#include "support/FileSizeLimit.h"
#include "support/TempDirectory.h"

namespace {

using SpoolTest::ReadTiff;
using SpoolTest::U32;

// Writes small images through TTiffFileWriter into a temporary folder and checks the resulting
// file as raw bytes, through ReadTiff, and through tiffinfo and Pillow where they are installed. A
// writer goes through Open, one WriteImage per image and Close, and the tests read the contents
// back after Close. Ramp gives neighbouring pixels different values, so a misplaced strip shows up
// in the comparison. The expected offsets rest on one layout per image: directory, strip tables,
// two resolutions, then pixels.
std::vector<uint16_t> Ramp(std::size_t count, uint16_t first) {
    std::vector<uint16_t> pixels(count);
    std::iota(pixels.begin(), pixels.end(), first);
    return pixels;
}

TEST(TiffFileWriter, FileBytesFollowTheLayoutForOneAndSeveralStrips) {
    constexpr uint32_t kWidth = 3;
    // The heights stand for a partial strip alone, one full strip, and a full strip followed by a
    // partial one of a single row.
    for (const uint32_t height : {1u, 4u, 5u}) {
        SCOPED_TRACE(height);
        OrvelTest::TempDirectory folder("tiffwriter_");
        const auto file = folder / "run.tif";
        const TAcquisitionSetup setup = SpoolTest::FullImageSetup(kWidth, height, 2);
        {
            TTiffFileWriter writer(setup, kWidth, height);
            ASSERT_TRUE(writer.Open(file.string()));
            ASSERT_TRUE(writer.WriteImage(Ramp(kWidth * height, 1).data(), kWidth * height));
            ASSERT_TRUE(writer.WriteImage(Ramp(kWidth * height, 100).data(), kWidth * height));
            ASSERT_TRUE(writer.Close());
        }
        const std::string bytes = OrvelTest::ReadWholeFile(file);
        // Strips hold 4 rows and the division rounds up: heights 1 and 4 give one strip, height 5
        // gives two.
        const uint32_t strips = (height + 3) / 4;
        // The directory takes 2 + 19 * 12 + 4 = 234 bytes, the two resolutions 16, and each strip
        // 8 for its offset and byte count. Width 3 and height 5 give 250 + 16 + 30 = 296 bytes.
        const uint32_t imageBytes = 250 + 8 * strips + 2 * kWidth * height;
        ASSERT_EQ(bytes.size(), 8 + 2 * imageBytes);
        // The length is passed explicitly because the header contains zero bytes, at which a plain
        // C string would end. The last four bytes hold 8, the place of the first directory.
        EXPECT_EQ(bytes.substr(0, 8), std::string("II\x2A\0\x08\0\0\0", 8));
        if (height == 5) {
            EXPECT_EQ(imageBytes, 266 + 10 * kWidth) << "the next directory's place";
        }

        const auto images = ReadTiff(bytes);
        ASSERT_EQ(images.size(), 2u);
        for (uint32_t k = 0; k < 2; ++k) {
            const SpoolTest::TiffImage& image = images[k];
            const uint32_t o = 8 + k * imageBytes;
            EXPECT_EQ(image.offset, o);
            // Each directory points to the one right behind its image's pixels, and 0 ends the
            // chain.
            EXPECT_EQ(image.next, k == 0 ? o + imageBytes : 0u);
            EXPECT_EQ(SpoolTest::U16(bytes, o), 19);
            ASSERT_EQ(image.entries.size(), 19u);
            // A tag missing from the directory makes at() throw, so the test fails instead of
            // comparing a default value.
            const auto entry = [&](uint16_t tag) { return image.entries.at(tag); };
            EXPECT_EQ(entry(256).value, kWidth);
            EXPECT_EQ(entry(257).value, height);
            EXPECT_EQ(entry(258).value, 16u);
            EXPECT_EQ(entry(278).value, 4u);
            EXPECT_EQ(entry(273).count, strips);
            // A single 4-byte value fits into the directory entry itself, so the entry holds the
            // strip's offset and size directly. The 8 table bytes are still reserved, which puts
            // the pixels at 250 + 8 = 258.
            if (strips == 1) {
                EXPECT_EQ(entry(273).value, o + 258);
                EXPECT_EQ(entry(279).value, height * 2 * kWidth);
            } else {
                EXPECT_EQ(entry(273).value, o + 234);
                EXPECT_EQ(entry(279).value, o + 234 + 4 * strips);
                // With two strips the entries point to tables: offsets at 234 and 238, byte counts
                // at 242 and 246. For width 3 the first strip has 4 * 6 = 24 bytes and the last
                // row 6.
                EXPECT_EQ(U32(bytes, o + 234), o + 250 + 8 * strips);
                EXPECT_EQ(U32(bytes, o + 238), o + 250 + 8 * strips + 8 * kWidth);
                EXPECT_EQ(U32(bytes, o + 242), 8 * kWidth);
                EXPECT_EQ(U32(bytes, o + 246), 2 * kWidth);
            }
            // Each resolution is a TIFF rational of two 32-bit numbers, too large for its entry,
            // so the entry holds the place of 100/1 behind the strip tables.
            EXPECT_EQ(entry(282).value, o + 234 + 8 * strips);
            EXPECT_EQ(entry(283).value, o + 242 + 8 * strips);
            for (uint32_t at : {o + 234 + 8 * strips, o + 242 + 8 * strips}) {
                EXPECT_EQ(U32(bytes, at), 100u);
                EXPECT_EQ(U32(bytes, at + 4), 1u);
            }
            EXPECT_EQ(entry(4873).type, 1);
            EXPECT_EQ(entry(4873).value, 3u);
            EXPECT_EQ(entry(4874).value, 1u);
            EXPECT_EQ(entry(4876).type, 11);
            // Type 11 is a 32-bit float stored in the entry's value field, so the comparison is on
            // bit patterns.
            EXPECT_EQ(entry(4876).value, std::bit_cast<uint32_t>(0.25f));
            EXPECT_EQ(entry(4877).value, std::bit_cast<uint32_t>(0.5f));
            EXPECT_EQ(entry(4878).value, entry(4877).value);
            EXPECT_EQ(entry(4881).value, std::bit_cast<uint32_t>(1.5f));
            EXPECT_EQ(entry(4905).value, std::bit_cast<uint32_t>(3.3f));
            EXPECT_EQ(image.pixels, Ramp(kWidth * height, static_cast<uint16_t>(k == 0 ? 1 : 100)));
        }
    }
}

TEST(TiffFileWriter, ThirtyTwoBitPixelsSaturateAndShortOrBlankImagesReadAsZeros) {
    OrvelTest::TempDirectory folder("tiffwriter_");
    const auto file = folder / "run.tif";
    TTiffFileWriter writer(SpoolTest::FullImageSetup(2, 2, 3), 2, 2);
    ASSERT_TRUE(writer.Open(file.string()));
    // 70000 has to become 65535; cutting it to its low 16 bits would give 4464. The value 65535 is
    // the largest that passes unchanged.
    const std::vector<uint32_t> wide{70000, 65535, 7, 4294967295u};
    ASSERT_TRUE(writer.WriteImage(wide.data(), 4));
    // The cast selects the 16-bit pixel type, which a bare nullptr cannot do. A null image with no
    // pixels still takes a full place in the file.
    ASSERT_TRUE(writer.WriteImage(static_cast<const uint16_t*>(nullptr), 0));
    const std::vector<uint16_t> shortImage{9};  // one pixel of four delivered
    ASSERT_TRUE(writer.WriteImage(shortImage.data(), 1));
    ASSERT_TRUE(writer.Close());

    const auto images = ReadTiff(OrvelTest::ReadWholeFile(file));
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].pixels, (std::vector<uint16_t>{65535, 65535, 7, 65535}));
    EXPECT_EQ(images[1].pixels, (std::vector<uint16_t>{0, 0, 0, 0}));
    EXPECT_EQ(images[2].pixels, (std::vector<uint16_t>{9, 0, 0, 0}));
    // All three images take the same space whatever was delivered: 250 + 8 for one strip + 8 for
    // four 16-bit pixels, so 806 bytes with the header.
    EXPECT_EQ(std::filesystem::file_size(file), 8 + 3 * (250 + 8 + 8u));
}

// A header alone is no TIFF readers accept: such a file is not left behind.
TEST(TiffFileWriter, AFileClosedWithoutImageIsRemoved) {
    OrvelTest::TempDirectory folder("tiffwriter_");
    const auto file = folder / "empty.tif";
    TTiffFileWriter writer(SpoolTest::FullImageSetup(2, 2, 1), 2, 2);
    ASSERT_TRUE(writer.Open(file.string()));
    // Open creates the file at once, before an image arrives, so Close has something to remove.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(writer.Close());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_TRUE(writer.Close()) << "a second close changes nothing";
}

TEST(TiffFileWriter, AFileThatCannotBeCreatedRefusesImages) {
    OrvelTest::TempDirectory folder("tiffwriter_");
    TTiffFileWriter writer(SpoolTest::FullImageSetup(2, 2, 1), 2, 2);
    // The parent folder does not exist, and Open reports that by returning false.
    EXPECT_FALSE(writer.Open((folder / "missing" / "run.tif").string()));
    const std::vector<uint16_t> pixels(4, 1);
    // Without an open file WriteImage returns false even for valid pixels.
    EXPECT_FALSE(writer.WriteImage(pixels.data(), 4));
    EXPECT_TRUE(writer.Open((folder / "run.tif").string())) << "a later open works again";
    EXPECT_TRUE(writer.WriteImage(pixels.data(), 4));
}

// A disk that fills up in the second image: that image fails, the file keeps the first with
// its chain ended, and tiffinfo reads it.
TEST(TiffFileWriter, AWriteErrorKeepsTheWholeImagesBeforeIt) {
    OrvelTest::TempDirectory folder("tiffwriter_");
    const auto file = folder / "run.tif";
    constexpr uint32_t kSide = 64;
    // 64 rows make 16 strips, so an image takes 250 + 128 + 8192 = 8570 bytes. The limit below
    // lets about 1000 bytes of the second image through, so the failure falls in the middle of it.
    const uint64_t imageBytes = 250 + 8 * 16 + 2 * kSide * kSide;
    // The steps under the limit report by number instead of by gtest assertion: 0 means that all
    // went as expected, any other value names the step that did not.
    const int status = OrvelTest::RunWithFileSizeLimit(8 + imageBytes + 1000, [&] {
        TTiffFileWriter writer(SpoolTest::FullImageSetup(kSide, kSide, 3), kSide, kSide);
        const std::vector<uint16_t> pixels(kSide * kSide, 5);
        if (!writer.Open(file.string()) || !writer.WriteImage(pixels.data(), pixels.size())) {
            return 1;
        }
        if (writer.WriteImage(pixels.data(), pixels.size())) {
            return 2;
        }
        // The error is lasting: a later image is refused too, so none can follow a gap in the
        // file.
        if (writer.WriteImage(pixels.data(), pixels.size())) {
            return 3;
        }
        // Close has to return false after a write error, although the file it leaves is readable.
        return writer.Close() ? 4 : 0;
    });
    ASSERT_EQ(status, 0);
    const std::string bytes = OrvelTest::ReadWholeFile(file);
    // The bytes of the broken second image are cut off again, leaving 8 + 8570.
    EXPECT_EQ(bytes.size(), 8 + imageBytes);
    const auto images = ReadTiff(bytes);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].next, 0u);
    if (SpoolTest::HaveProgram("tiffinfo")) {
        std::string output;
        EXPECT_TRUE(SpoolTest::TiffInfoAccepts(file, &output)) << output;
    }
}

TEST(TiffFileWriter, OutsideReadersReadEveryImage) {
    const bool tiffinfo = SpoolTest::HaveProgram("tiffinfo");
    const bool pillow = SpoolTest::HavePillow();
    // One installed reader is enough to run the test; it is skipped when both are absent.
    if (!tiffinfo && !pillow) {
        GTEST_SKIP() << "neither tiffinfo (libtiff-tools) nor Pillow (python3-pil) is installed";
    }
    OrvelTest::TempDirectory folder("tiffwriter_");
    const auto file = folder / "run.tif";
    constexpr uint32_t kWidth = 7;
    constexpr uint32_t kHeight = 5;
    {
        TTiffFileWriter writer(SpoolTest::FullImageSetup(kWidth, kHeight, 3), kWidth, kHeight);
        ASSERT_TRUE(writer.Open(file.string()));
        for (uint16_t k = 0; k < 3; ++k) {
            // The 35 pixels of image k run from 1000 * k + 1 to 1000 * k + 35, so each image has
            // its own smallest and largest value.
            const auto pixels = Ramp(kWidth * kHeight, static_cast<uint16_t>(1000 * k + 1));
            ASSERT_TRUE(writer.WriteImage(pixels.data(), pixels.size()));
        }
        ASSERT_TRUE(writer.Close());
    }
    if (tiffinfo) {
        std::string output;
        EXPECT_TRUE(SpoolTest::TiffInfoAccepts(file, &output)) << output;
        EXPECT_EQ(OrvelTest::CountOf(output, "Image Width: 7 Image Length: 5"), 3u) << output;
    }
    if (pillow) {
        const auto frames = SpoolTest::PillowFrames(file);
        // The first entry is the number of images and one entry per image follows, so three images
        // give four. The first is printed on failure because it may be all there is.
        ASSERT_EQ(frames.size(), 4u) << (frames.empty() ? "" : frames[0]);
        EXPECT_EQ(frames[0], "3");
        EXPECT_EQ(frames[1], "I;16 7 5 1 35 0.25");
        EXPECT_EQ(frames[3], "I;16 7 5 2001 2035 0.25");
    } else {
        std::printf("Pillow (python3-pil) is not installed: its reading is skipped\n");
    }
}

}  // namespace
