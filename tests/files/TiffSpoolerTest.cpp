// The TIFF spooler: geometry from the sub-images, images per file from the size limit (0 for a
// limit below one image, never a file past 4 GiB), file names of both modes, gaps, the end of a
// series, refused set-ups and a full disk.
#include "files/TiffSpooler.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "files/SpoolFileReaders.h"
#include "support/ForkedChild.h"
#include "support/SmallDisk.h"
#include "support/TempDirectory.h"

namespace {

using SpoolTest::FullImageSetup;
using SpoolTest::ReadTiff;

// Runs series of images through TTiffSpooler and checks how they are spread over files, what the
// files hold and what the spooler reports. A spooler is built from a set-up, a file stem, a limit
// in MiB and a flag for several images per file; then come Reset, WriteImage with an index, and
// Finish, after which the files are read. ComputeTiffImageSize is tested alone, since the
// constructor has to refuse the same set-ups. The full-disk case runs in a child process and
// reports by exit code.
std::vector<uint16_t> Filled(std::size_t count, uint16_t value) {
    return std::vector<uint16_t>(count, value);
}

std::size_t ImagesIn(const std::filesystem::path& file) {
    return ReadTiff(OrvelTest::ReadWholeFile(file)).size();
}

TEST(TiffSpooler, SubImagesStackTheirRowsAtTheFirstBinning) {
    // Rows 1–100 and 301–400, columns 1–512 and 101–612, vertical binning 1 and 2.
    const TAcquisitionSetup setup =
        SpoolTest::SetupOf({{1, 100, 512, 1, 1, 1}, {101, 400, 612, 301, 1, 2}}, 1);
    // Both areas are 512 columns wide but shifted, so the width spans columns 1 to 612. The
    // heights add up after binning: 100 / 1 + 100 / 2 = 150.
    const TTiffImageSize size = ComputeTiffImageSize(setup);
    EXPECT_EQ(size.width, 612u);
    EXPECT_EQ(size.height, 150u);
}

TEST(TiffSpooler, SetUpsWithoutAnImageSizeAreRefused) {
    TAcquisitionSetup none = FullImageSetup(4, 4, 1);
    none.mNumberSubImages = 0;
    TAcquisitionSetup counted = FullImageSetup(4, 4, 1);
    counted.mNumberSubImages = 2;  // more than the arrays hold
    const struct {
        const char* what;
        TAcquisitionSetup setup;
    } cases[] = {
        {"no sub-image", std::move(none)},
        {"count past the arrays", std::move(counted)},
        {"binning 0", SpoolTest::SetupOf({{1, 4, 4, 1, 0, 1}}, 1)},
        {"negative binning", SpoolTest::SetupOf({{1, 4, 4, 1, 1, -2}}, 1)},
        {"no whole pixel", SpoolTest::SetupOf({{1, 4, 4, 1, 8, 1}}, 1)},
        {"image past 4 GiB", SpoolTest::SetupOf({{1, 65536, 65536, 1, 1, 1}}, 1)},
    };
    // Width 0 marks a set-up without an image size, and the constructor must throw for the same
    // one. Four columns at binning 8 give 0 pixels; 65536 x 65536 pixels of 2 bytes would need 8
    // GiB.
    for (const auto& c : cases) {
        EXPECT_EQ(ComputeTiffImageSize(c.setup).width, 0u) << c.what;
        EXPECT_THROW(TTiffSpooler<uint16_t>("run", c.setup, 2048, true), std::invalid_argument)
            << c.what;
    }
}

TEST(TiffSpooler, ImagesPerFileFollowTheLimitUpToFourGiB) {
    // A 512 x 512 image takes 525562 bytes, and 4085 of them stay below 2048 MiB. One of 1024 x
    // 1024 takes 2099450 bytes, more than 1 MiB, hence 0; a zero or negative limit gives 0 too.
    // From 4096 MiB on the number stays at 8171.
    const struct {
        int32_t side;
        int32_t limitMB;
        uint64_t perFile;
    } cases[] = {
        {512, 2048, 4085}, {1024, 1, 0},      {1024, 0, 0},           {1024, -5, 0},
        {512, 4096, 8171}, {512, 8192, 8171}, {512, INT32_MAX, 8171},
    };
    OrvelTest::TempDirectory folder("tiffspool_");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.side << " at " << c.limitMB << " MiB");
        TTiffSpooler<uint16_t> spooler((folder / "run").c_str(), FullImageSetup(c.side, c.side, 1),
                                       c.limitMB, true);
        spooler.Reset();
        EXPECT_EQ(spooler.GetImagesPerFile(), c.perFile);
        const uint64_t side = static_cast<uint64_t>(c.side);
        // This is the image size of the file writer, computed in 64 bits so that the check itself
        // cannot wrap. Offsets in a TIFF have 32 bits, so a full file must end within them.
        const uint64_t imageBytes = 250 + 8 * ((side + 3) / 4) + 2 * side * side;
        EXPECT_LE(8 + spooler.GetImagesPerFile() * imageBytes, 0xFFFFFFFFull);
    }
}

// 512 x 400 pixels at 1 MiB: two images per file.
TEST(TiffSpooler, SeveralImagesPerFileRunThroughNumberedFiles) {
    OrvelTest::TempDirectory folder("tiffspool_");
    const auto stem = folder / "run";
    TTiffSpooler<uint16_t> spooler(stem.c_str(), FullImageSetup(512, 400, 4), 1, true);
    spooler.Reset();
    // An image takes 410650 bytes: two make 821300, and a third would pass the 1048576 bytes of
    // the limit.
    ASSERT_EQ(spooler.GetImagesPerFile(), 2u);
    const auto pixels = Filled(512 * 400, 7);
    EXPECT_TRUE(spooler.WriteImage(0, pixels.data(), 512 * 400));
    // One image does not fill the first file, so the second must not exist yet.
    EXPECT_FALSE(std::filesystem::exists(folder / "run_X2.tif"));
    EXPECT_TRUE(spooler.WriteImage(1, pixels.data(), 512 * 400));
    // The 8 bytes are the header alone, written when the file is opened.
    EXPECT_EQ(std::filesystem::file_size(folder / "run_X2.tif"), 8u)
        << "the next file exists once the first is full";
    EXPECT_TRUE(spooler.WriteImage(2, pixels.data(), 512 * 400));
    EXPECT_TRUE(spooler.WriteImage(3, pixels.data(), 512 * 400));
    spooler.Finish();
    EXPECT_EQ(ImagesIn(folder / "run.tif"), 2u);
    EXPECT_EQ(ImagesIn(folder / "run_X2.tif"), 2u);
    SpoolTest::ExpectReadersAccept(folder / "run.tif", 2, 512, 400);
    SpoolTest::ExpectReadersAccept(folder / "run_X2.tif", 2, 512, 400);
    // Image 3 filled the second file, which opened a third; Finish closes that one without an
    // image and so removes it.
    EXPECT_FALSE(std::filesystem::exists(folder / "run_X3.tif"))
        << "the file opened after the last image holds no image and goes";
    EXPECT_EQ(spooler.GetNumberOfImages(), 4u);
}

// 1024 x 1024 pixels at 1 MiB: not one image fits the limit, so the series is not split.
TEST(TiffSpooler, ALimitBelowOneImageKeepsTheSeriesInOneFile) {
    OrvelTest::TempDirectory folder("tiffspool_");
    TTiffSpooler<uint16_t> spooler((folder / "run").c_str(), FullImageSetup(1024, 1024, 3), 1,
                                   true);
    spooler.Reset();
    // 0 stands for no splitting here, not for a file without images.
    ASSERT_EQ(spooler.GetImagesPerFile(), 0u);
    const auto pixels = Filled(1024 * 1024, 3);
    for (uint32_t index = 0; index < 3; ++index) {
        EXPECT_TRUE(spooler.WriteImage(index, pixels.data(), 1024 * 1024)) << index;
    }
    spooler.Finish();
    EXPECT_EQ(ImagesIn(folder / "run.tif"), 3u);
    EXPECT_FALSE(std::filesystem::exists(folder / "run_X2.tif"));
}

TEST(TiffSpooler, OneImagePerFileNamesEachByItsIndex) {
    OrvelTest::TempDirectory folder("tiffspool_");
    // With false as the last argument each image gets its own file, named by its index in nine
    // digits from 0 on, and the limit plays no part in the names.
    TTiffSpooler<uint32_t> spooler((folder / "run").c_str(), FullImageSetup(2, 2, 2), 2048, false);
    spooler.Reset();
    const std::vector<uint32_t> pixels{70000, 1, 2, 3};
    EXPECT_TRUE(spooler.WriteImage(0, pixels.data(), 4));
    EXPECT_TRUE(spooler.WriteImage(1, pixels.data(), 4));
    spooler.Finish();
    for (const char* name : {"run_000000000.tif", "run_000000001.tif"}) {
        const auto images = ReadTiff(OrvelTest::ReadWholeFile(folder / name));
        ASSERT_EQ(images.size(), 1u) << name;
        // 32-bit pixels are limited to 65535 on this path too.
        EXPECT_EQ(images[0].pixels, (std::vector<uint16_t>{65535, 1, 2, 3})) << name;
        SpoolTest::ExpectReadersAccept(folder / name, 1, 2, 2);
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "run_000000002.tif"));
}

// The image is wider and taller than the pixels the acquisition memory delivers (612 x 150 >
// 76800): the spooler reads only those and leaves the rest zero.
TEST(TiffSpooler, ReadsStayInTheCallersBuffer) {
    OrvelTest::TempDirectory folder("tiffspool_");
    const TAcquisitionSetup setup =
        SpoolTest::SetupOf({{1, 100, 512, 1, 1, 1}, {101, 400, 612, 301, 1, 2}}, 1);
    TTiffSpooler<uint16_t> spooler((folder / "run").c_str(), setup, 2048, true);
    spooler.Reset();
    // The two areas deliver 512 * 100 + 512 * 50 = 76800 pixels, while the image has 612 * 150 =
    // 91800. Reading a whole image from this buffer would run 15000 pixels past its end.
    const auto delivered = Filled(76800, 3);
    EXPECT_TRUE(spooler.WriteImage(0, delivered.data(), 76800));
    spooler.Finish();
    const auto images = ReadTiff(OrvelTest::ReadWholeFile(folder / "run.tif"));
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(images[0].pixels.size(), 612u * 150u);
    // The delivered pixels fill the image from its start as one run, without padding at the row
    // ends; index 76800 is the first that stays zero.
    EXPECT_EQ(images[0].pixels[76799], 3);
    EXPECT_EQ(images[0].pixels[76800], 0);
    EXPECT_EQ(images[0].pixels.back(), 0);
    SpoolTest::ExpectReadersAccept(folder / "run.tif", 1, 612, 150);
}

TEST(TiffSpooler, MissingImagesBecomeBlankOnesAndTheSeriesEndsOnce) {
    OrvelTest::TempDirectory folder("tiffspool_");
    TTiffSpooler<uint16_t> spooler((folder / "run").c_str(), FullImageSetup(2, 2, 5), 2048, true);
    const auto pixels = Filled(4, 9);
    EXPECT_FALSE(spooler.WriteImage(0, pixels.data(), 4)) << "before Reset";
    spooler.Reset();
    // Starting at index 3 leaves images 0 to 2 missing. They are written as blank ones first, so
    // an image's place in the file matches its index.
    EXPECT_TRUE(spooler.WriteImage(3, pixels.data(), 4));
    EXPECT_EQ(spooler.GetNumberOfImages(), 4u);
    EXPECT_TRUE(spooler.IsImageSpooled(3));
    EXPECT_FALSE(spooler.IsImageSpooled(4));
    uint32_t size = 0;
    // The size counts pixels, 2 * 2 = 4, and the call succeeds even for index 17, which was never
    // written.
    EXPECT_TRUE(spooler.GetImageFileSize(17, size));
    EXPECT_EQ(size, 4u);
    spooler.Finish();
    const std::string closed = OrvelTest::ReadWholeFile(folder / "run.tif");
    // An image after Finish returns true although it is not stored; the count stays at 4 and the
    // file keeps its bytes.
    EXPECT_TRUE(spooler.WriteImage(4, pixels.data(), 4)) << "dropped once finished";
    EXPECT_EQ(spooler.GetNumberOfImages(), 4u);
    spooler.Finish();
    EXPECT_EQ(OrvelTest::ReadWholeFile(folder / "run.tif"), closed);

    const auto images = ReadTiff(closed);
    ASSERT_EQ(images.size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(images[i].pixels, Filled(4, 0)) << i;
    }
    EXPECT_EQ(images[3].pixels, pixels);
    SpoolTest::ExpectReadersAccept(folder / "run.tif", 4, 2, 2);
    // The buffer starts with ones, so the zeros must come from ReadImage. It succeeds but does not
    // return the stored nines of image 3.
    std::vector<uint16_t> back(4, 1);
    EXPECT_TRUE(spooler.ReadImage(3, back.data(), 4));
    EXPECT_EQ(back, Filled(4, 0));
}

TEST(TiffSpooler, TheStemIsHandedOutWithinTheCallersBuffer) {
    OrvelTest::TempDirectory folder("tiffspool_");
    const std::string stem = (folder / std::string(300, 's')).string();
    TTiffSpooler<uint16_t> spooler(stem.c_str(), FullImageSetup(2, 2, 1), 1, true);
    // The buffer has one byte more than the 256 the stem may use, 255 characters and the
    // terminating zero. The mark in the last byte shows whether the call wrote beyond them.
    char out[257];
    std::memset(out, '#', sizeof out);
    // Reset is not called, so no file is opened under the 300-character name.
    spooler.GetFileStem(out);
    EXPECT_EQ(std::string(out), stem.substr(0, 255));
    EXPECT_EQ(out[256], '#');
}

// A small disk fills up during the series: from the image that missed it on, images are
// refused; the file keeps every image before, its chain ended. Checked in the child that sees
// the disk.
int SpoolTiffIntoAFullDisk(const std::string& mountPoint) {
    // 77 tells the parent that no small disk could be mounted, which skips the test instead of
    // failing it.
    if (!OrvelTest::MountSmallDisk(mountPoint, 1u << 20)) {
        return 77;
    }
    constexpr int32_t kSide = 64;
    constexpr uint32_t kImages = 200;  // 1.6 MiB
    uint32_t accepted = 0;
    {
        // The inner block destroys the spooler before the file is read back.
        TTiffSpooler<uint16_t> spooler((mountPoint + "/run").c_str(),
                                       FullImageSetup(kSide, kSide, kImages), 2048, true);
        spooler.Reset();
        const auto pixels = Filled(kSide * kSide, 4);
        bool refusedBefore = false;
        for (uint32_t i = 0; i < kImages; ++i) {
            // An image takes 8570 bytes, so a disk of 1 MiB has room for at most 122 of the 200
            // and a refusal is certain to come.
            const bool written = spooler.WriteImage(i, pixels.data(), kSide * kSide);
            // Once an image is refused, none may be accepted after it, or the file would have a
            // gap at an unknown index.
            if (written && refusedBefore) {
                return 1;
            }
            refusedBefore = refusedBefore || !written;
            accepted += written ? 1 : 0;
        }
        spooler.Finish();
        // Refused images still count, so the spooler reports all 200 although the file holds
        // fewer.
        if (!refusedBefore || accepted == 0 || spooler.GetNumberOfImages() != kImages) {
            return 2;
        }
    }
    const auto images = ReadTiff(OrvelTest::ReadWholeFile(mountPoint + "/run.tif"));
    // The size is compared first: accepted is not 0 at this point, so back() is reached only with
    // at least one image.
    if (images.size() != accepted || images.back().next != 0 ||
        images.back().pixels != Filled(kSide * kSide, 4)) {
        return 3;
    }
    return 0;
}

TEST(TiffSpooler, AFullDiskRefusesTheImagesThatMissTheirFile) {
    OrvelTest::TempDirectory folder("tiffspool_");
    const std::string mountPoint = folder.Path().string();
    // The disk is mounted in the child alone, so the file has to be checked there as well and the
    // exit code is what comes back.
    OrvelTest::ForkedChild child(
        [&](const OrvelTest::ChildChannel&) { return SpoolTiffIntoAFullDisk(mountPoint); });
    ASSERT_TRUE(child.Started());
    const int result = child.Wait();
    if (result == 77) {
        GTEST_SKIP() << "no private mount namespace here (unshare refused): no small disk";
    }
    EXPECT_EQ(result, 0);
}

}  // namespace
