// The spool files: one raw file per image, the index file, the multi-image data files and the
// metadata file, byte for byte, with the refusals that keep a series readable.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acquisition/MultiSpooler.h"
#include "acquisition/SingleSpooler.h"
#include "acquisition/SpoolIndex.h"
#include "acquisition/SpoolMetadata.h"
#include "acquisition/SpooledFilesMetadata.h"
#include "acquisition/TestSpooler.h"
#include "support/AddressSpaceLimit.h"
#include "support/FileContents.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"

namespace {

using OrvelTest::ReadWholeFile;
using OrvelTest::TempDirectory;
using OrvelTest::TestImage;
namespace fs = std::filesystem;

// Returns the path without number or extension. The single-file spooler appends both to it, while
// the multi-image spooler uses it as the name of its folder.
std::string Stem(const TempDirectory& directory, const char* name) {
    return (directory / name).string();
}

// The number in the file name is padded to ten digits, enough for 4294967295, so names sort in
// image order. The low byte of a pixel comes first, and the file holds nothing but pixels: 5 * 2 =
// 10 bytes.
TEST(SingleSpoolerTest, WritesOneLittleEndianFilePerImageAndReadsItBack) {
    TempDirectory directory;
    TSingleSpooler<uint16_t, uint16_t> spooler(Stem(directory, "run").c_str(), false);
    const std::vector<uint16_t> image = TestImage<uint16_t>(7, 5);
    ASSERT_TRUE(spooler.WriteImage(7, image.data(), 5));

    const std::string bytes = ReadWholeFile(directory / "run0000000007.dat");
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), image[0] & 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(bytes[1]), image[0] >> 8);
    // The count is the number of the latest image plus one, 7 + 1 = 8, although only one image was
    // written. It is no count of files.
    EXPECT_EQ(spooler.GetNumberOfImages(), 8u);
    std::vector<uint16_t> back(5);
    ASSERT_TRUE(spooler.ReadImage(7, back.data(), 5));
    EXPECT_EQ(back, image);
    uint32_t size = 0;
    // The size is given in pixels of the file's type, not in bytes: 10 bytes make 5.
    ASSERT_TRUE(spooler.GetImageFileSize(7, size));
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(spooler.FileName(4294967295u), Stem(directory, "run") + "4294967295.dat");
}

// The first template argument is the pixel type in memory, the second the one in the file.
TEST(SingleSpoolerTest, ConvertsBetweenWidthsAndSaturatesNarrowing) {
    TempDirectory directory;
    TSingleSpooler<uint32_t, uint16_t> narrow(Stem(directory, "n").c_str(), false);
    // 70000 doesn't fit 16 bits and is stored as 65535. Cutting off the upper bits would give
    // 4464, a dark pixel in place of a bright one.
    const std::vector<uint32_t> wide{70000, 65535, 3, 0};
    ASSERT_TRUE(narrow.WriteImage(0, wide.data(), 4));
    EXPECT_EQ(ReadWholeFile(directory / "n0000000000.dat").size(), 8u);
    std::vector<uint32_t> back(4);
    ASSERT_TRUE(narrow.ReadImage(0, back.data(), 4));
    EXPECT_EQ(back, (std::vector<uint32_t>{65535, 65535, 3, 0}));

    TSingleSpooler<uint16_t, uint32_t> widen(Stem(directory, "w").c_str(), false);
    const std::vector<uint16_t> small{1, 65535, 2};
    ASSERT_TRUE(widen.WriteImage(0, small.data(), 3));
    // Three pixels of 4 bytes each. The size reported below is again 3, so it is divided by the
    // width in the file and not by the width in memory.
    EXPECT_EQ(ReadWholeFile(directory / "w0000000000.dat").size(), 12u);
    std::vector<uint16_t> again(3);
    uint32_t size = 0;
    ASSERT_TRUE(widen.GetImageFileSize(0, size));
    EXPECT_EQ(size, 3u);
    ASSERT_TRUE(widen.ReadImage(0, again.data(), 3));
    EXPECT_EQ(again, small);
}

TEST(SingleSpoolerTest, RefusesWhatItCannotStoreAndNeverReadsAnEarlierSeries) {
    TempDirectory directory;
    TSingleSpooler<uint16_t, uint16_t> spooler(Stem(directory, "s").c_str(), false);
    const std::vector<uint16_t> image = TestImage<uint16_t>(0, 8);
    // An image of no pixels is refused, yet its empty file is left on disk. The existence of a
    // file therefore does not prove that an image was stored, and the count stays 0.
    EXPECT_FALSE(spooler.WriteImage(3, image.data(), 0));
    EXPECT_TRUE(fs::exists(directory / "s0000000003.dat"));
    EXPECT_EQ(spooler.GetNumberOfImages(), 0u);

    // The later write decides the count, not the higher number: after image 9 and then image 4 it
    // is 4 + 1 = 5.
    ASSERT_TRUE(spooler.WriteImage(9, image.data(), 8));
    ASSERT_TRUE(spooler.WriteImage(4, image.data(), 8));
    EXPECT_EQ(spooler.GetNumberOfImages(), 5u);
    std::vector<uint16_t> back(8);
    EXPECT_FALSE(spooler.ReadImage(7, back.data(), 8));

    // A new series: the old files stay on disk but are not its images.
    spooler.Reset();
    // IsImageSpooled and ReadImage answer differently after Reset. The first still finds the file
    // of the earlier series, the second accepts only images written since then. A caller must not
    // take the first as a promise that the second will succeed.
    EXPECT_TRUE(spooler.IsImageSpooled(4));
    EXPECT_FALSE(spooler.ReadImage(4, back.data(), 8));
    ASSERT_TRUE(spooler.WriteImage(0, image.data(), 8));
    ASSERT_TRUE(spooler.WriteImage(2, image.data(), 8));
    EXPECT_EQ(spooler.GetNumberOfImages(), 3u);
    EXPECT_FALSE(spooler.ReadImage(1, back.data(), 8)) << "image 1 was lost in this series";

    // The folder "none" does not exist, and the spooler doesn't create it. The constructor reports
    // nothing, so the failure shows at the first write.
    TSingleSpooler<uint16_t, uint16_t> missing((directory / "none" / "x").string().c_str(), false);
    EXPECT_FALSE(missing.WriteImage(0, image.data(), 8));
}

TEST(SingleSpoolerTest, ResumeCountsConsecutiveFilesAndShortFilesReadWhatTheyHold) {
    TempDirectory directory;
    const std::string stem = Stem(directory, "r");
    {
        // The block ends the writer's life before the second spooler looks at the same files.
        TSingleSpooler<uint16_t, uint16_t> spooler(stem.c_str(), false);
        const std::vector<uint16_t> image{1, 2, 3};
        // Image 3 is left out on purpose. Resuming counts files from 0 up to the first gap, so it
        // finds 3 images and does not count image 4.
        for (uint32_t index : {0u, 1u, 2u, 4u}) {
            ASSERT_TRUE(spooler.WriteImage(index, image.data(), 3));
        }
    }
    TSingleSpooler<uint16_t, uint16_t> resumed(stem.c_str(), true);
    EXPECT_EQ(resumed.GetNumberOfImages(), 3u);
    // The nines show which pixels were written. The file holds 3 of the 5 pixels asked for; the
    // read still returns true and leaves the last two alone, so a caller who needs a full image
    // must ask for its size first.
    std::vector<uint16_t> back{9, 9, 9, 9, 9};
    ASSERT_TRUE(resumed.ReadImage(1, back.data(), 5));
    EXPECT_EQ(back, (std::vector<uint16_t>{1, 2, 3, 9, 9}));
}

// Builds one index line without markers or line end, which the callers add. The columns are fixed:
// 8 characters of text, 16 for the image, 12 of text and 20 for the position, 56 in all. The
// buffer of 80 leaves room to spare.
std::string IndexLine(int32_t image, uint64_t position) {
    char text[80];
    // The cast is needed because uint64_t may be unsigned long, while %llu expects unsigned long
    // long.
    std::snprintf(text, sizeof(text), "Index = %16d   Offset = %20llu", image,
                  static_cast<unsigned long long>(position));
    return text;
}

// Counts the open descriptors of this process through Linux's /proc. The directory iterator holds
// one itself, which is included in each count, so only differences between two counts mean
// anything.
size_t OpenDescriptors() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// The spoolers keep the latest files open for their disk writes; a long series must not keep
// more and Finish must close them all (data files of the multi-image spooler included).
// The dispatch thread writes whatever number it is given: one near 2^32 must not cost a table
// of 2^32 entries.
TEST(SingleSpoolerTest, AnImageNumberNearTwoToThe32TakesNoTableOfThatSize) {
    if (!OrvelTest::kAddressSpaceLimitUsable) {
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    }
    TempDirectory directory;
    const std::string stem = Stem(directory, "far");
    // The address space is limited to 64 MiB, so a table indexed by image number would fail to
    // allocate. The lambda returns 1 for a wrong result and 3 for wrong pixels, and 2 stands for a
    // failed allocation.
    const int status = OrvelTest::RunWithAddressSpaceLimit(64u << 20, [&] {
        TSingleSpooler<uint16_t, uint16_t> spooler(stem.c_str(), false);
        constexpr uint32_t kIndex = 0xFFFFFFF0u;
        const std::vector<uint16_t> image = TestImage<uint16_t>(kIndex, 8);
        std::vector<uint16_t> back(8);
        // Image 7 must be refused as well: knowing one very high number must not make the lower
        // ones count as written.
        if (!spooler.WriteImage(kIndex, image.data(), 8) ||
            !spooler.ReadImage(kIndex, back.data(), 8) || spooler.ReadImage(7, back.data(), 8)) {
            return 1;
        }
        return back == image ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "2: an allocation failed";
}

TEST(SpoolFilesTest, LongSeriesKeepFewFilesOpenAndFinishClosesThem) {
    TempDirectory directory;
    // Taken before either spooler exists, so that the count after Finish can be compared for
    // equality.
    const size_t before = OpenDescriptors();
    constexpr uint32_t kPixels = 1000;
    TSingleSpooler<uint16_t, uint16_t> single(Stem(directory, "run").c_str(), false);
    // A data file takes 3 images of 1000 two-byte pixels, 6000 bytes, and a directory takes 4
    // files. The 300 images fill 100 data files in 25 directories.
    TMultiSpooler<uint16_t> multi(Stem(directory, "series").c_str(), 3 * kPixels * 2, 4, 300);
    for (uint32_t image = 0; image < 300; ++image) {
        const std::vector<uint16_t> pixels = TestImage<uint16_t>(image, kPixels);
        ASSERT_TRUE(single.WriteImage(image, pixels.data(), kPixels)) << image;
        ASSERT_TRUE(multi.WriteImage(image, pixels.data(), kPixels)) << image;
    }
    // Both spoolers together have written 400 image and data files by now. The bound of 80 allows
    // for a limited number of latest files and fails if each one stays open.
    EXPECT_LE(OpenDescriptors(), before + 80);
    single.Finish();
    multi.Finish();
    // Equality leaves no room for a forgotten index or data file.
    EXPECT_EQ(OpenDescriptors(), before);
    std::vector<uint16_t> back(kPixels);
    // Finish ends the writing, not the reading: both spoolers must be able to open their files
    // again.
    ASSERT_TRUE(single.ReadImage(299, back.data(), kPixels));
    EXPECT_EQ(back, TestImage<uint16_t>(299, kPixels));
    ASSERT_TRUE(multi.ReadImage(0, back.data(), kPixels));
    EXPECT_EQ(back, TestImage<uint16_t>(0, kPixels));
}

TEST(SpoolIndexTest, WritesFixedColumnLinesWithCrLfAndLoadsThemBack) {
    TempDirectory directory;
    const std::string folder = directory.Path().string();
    {
        // The second argument is the size of a data file in bytes. With 1000, the three images of
        // 100 bytes stay in one file, so no file-change marker appears.
        TSpoolIndex index(folder.c_str(), 1000);
        for (int32_t image = 0; image < 3; ++image) {
            ASSERT_TRUE(index.AppendImage(image, 100));
        }
        // Close adds the final line, which repeats the last position and ends in five asterisks.
        index.Close();
    }
    // Each image has two lines, its start and its end, and the end line carries " $$$". The end of
    // one image is the start of the next while both lie in the same file.
    const std::string expected = IndexLine(0, 0) + "\r\n" + IndexLine(0, 100) + " $$$\r\n" +
                                 IndexLine(1, 100) + "\r\n" + IndexLine(1, 200) + " $$$\r\n" +
                                 IndexLine(2, 200) + "\r\n" + IndexLine(2, 300) + " $$$\r\n" +
                                 IndexLine(2, 300) + " *****\r\n";
    EXPECT_EQ(ReadWholeFile(directory / "Header.dat"), expected);
    EXPECT_EQ(IndexLine(0, 0).size(), 56u);

    TSpoolIndex loaded(folder.c_str(), 1000);
    // Starts at a value that Load must replace, so an untouched output would be noticed.
    int32_t last = -5;
    ASSERT_EQ(loaded.Load(last), 0);
    EXPECT_EQ(last, 2);
    uint32_t size = 0;
    uint64_t start = 0;
    // The size is not stored but follows from the two lines: 200 - 100 = 100.
    ASSERT_TRUE(loaded.FindImage(1, size, start));
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(start, 100u);

    TSpoolIndex none((directory / "nothing").string().c_str(), 1000);
    // Without an index, Load returns -1 and sets the last image to 0. That 0 looks like a series
    // of one image, so the return value has to be checked first.
    EXPECT_EQ(none.Load(last), -1);
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(none.FindImage(0, size, start));
}

TEST(SpoolIndexTest, MarksDataFileChangesAndLoadsAnInterruptedSeries) {
    TempDirectory directory;
    const std::string folder = directory.Path().string();
    {
        // Data files of 200 bytes. Positions count on through all files, so file n starts at n *
        // 200, and the position alone tells which file an image is in.
        TSpoolIndex index(folder.c_str(), 200);
        ASSERT_TRUE(index.AppendImage(0, 100));
        ASSERT_TRUE(index.AppendImage(1, 100));  // ends exactly at the file's end
        ASSERT_TRUE(index.AppendImage(2, 150));  // next file
        // Image 2 ends at 350 and leaves 50 bytes in its file. Image 3 needs 100, and since an
        // image is not split between files, it starts at 400.
        ASSERT_TRUE(index.AppendImage(3, 100));  // does not fit the rest: next file again
    }
    const std::string text = ReadWholeFile(directory / "Header.dat");
    // The end line of the last image in a data file gets a further " ***". Image 1 gets it because
    // it ends exactly at 200, image 2 because image 3 no longer fits.
    EXPECT_NE(text.find(IndexLine(1, 200) + " $$$ ***\r\n" + IndexLine(2, 200)), std::string::npos);
    EXPECT_NE(text.find(IndexLine(2, 350) + " $$$ ***\r\n" + IndexLine(3, 400)), std::string::npos);
    // Close was not called, so the final line is absent. Load must manage without it, as after a
    // program that stopped in the middle of a series.
    EXPECT_EQ(text.find("*****"), std::string::npos);

    TSpoolIndex loaded(folder.c_str(), 200);
    int32_t last = 0;
    ASSERT_EQ(loaded.Load(last), 0);
    EXPECT_EQ(last, 3);
    uint32_t size = 0;
    uint64_t start = 0;
    ASSERT_TRUE(loaded.FindImage(3, size, start));
    // The start comes from image 3's own line. Taking the end of image 2 would give 350, a
    // position in the wrong file.
    EXPECT_EQ(start, 400u);
    EXPECT_EQ(size, 100u);
}

TEST(SpoolIndexTest, PositionsPastFourGibibytesKeepAllTheirDigits) {
    TempDirectory directory;
    const uint64_t fileSize = 3'000'000'000ull;
    TSpoolIndex index(directory.Path().string().c_str(), fileSize);
    for (int32_t image = 0; image < 3; ++image) {
        // Two images of 2,000,000,000 bytes don't fit one file of 3,000,000,000, so each starts a
        // new one. The starts are 0, 3,000,000,000 and 6,000,000,000, and the last end is
        // 8,000,000,000. Both of the last two are beyond 32 bits.
        ASSERT_TRUE(index.AppendImage(image, 2'000'000'000u));
    }
    uint32_t size = 0;
    uint64_t start = 0;
    ASSERT_TRUE(index.FindImage(2, size, start));
    EXPECT_EQ(start, 2 * fileSize);
    // The index is still open here. Its lines must reach the file as images are appended, not only
    // at Close.
    EXPECT_NE(ReadWholeFile(directory / "Header.dat").find(IndexLine(2, 8'000'000'000ull)),
              std::string::npos);
}

// A series whose first recorded image is not 0 (image 0 was refused, or the series resumed).
TEST(SpoolIndexTest, WriterAndReaderAgreeWhateverTheFirstImage) {
    TempDirectory directory;
    const std::string folder = directory.Path().string();
    {
        TSpoolIndex index(folder.c_str(), 1000);
        // The first image recorded starts at position 0 whatever its number. Image 2 then runs
        // from 16 to 48.
        ASSERT_TRUE(index.AppendImage(1, 16));
        ASSERT_TRUE(index.AppendImage(2, 32));
        index.Close();
    }
    // A new index begins directly with its first line. The stored folder begins with an empty
    // line, and the reader must give the same answers for both.
    EXPECT_EQ(ReadWholeFile(directory / "Header.dat").substr(0, 8), "Index = ");
    // The same series as earlier versions wrote it: an empty line first.
    const fs::path earlier = directory / "earlier";
    fs::copy(OrvelTest::TestData() / "spool" / "first-image-one", earlier);
    for (const std::string& written : {folder, earlier.string()}) {
        TSpoolIndex loaded(written.c_str(), 1000);
        int32_t last = 0;
        ASSERT_EQ(loaded.Load(last), 0) << written;
        EXPECT_EQ(last, 2) << written;
        uint32_t size = 0;
        // Starts at 99 because the expected start of image 1 is 0, which an output left unset
        // could otherwise match by chance.
        uint64_t start = 99;
        EXPECT_FALSE(loaded.FindImage(0, size, start)) << written;
        ASSERT_TRUE(loaded.FindImage(1, size, start)) << written;
        EXPECT_EQ(size, 16u) << written;
        EXPECT_EQ(start, 0u) << written;
        ASSERT_TRUE(loaded.FindImage(2, size, start)) << written;
        EXPECT_EQ(size, 32u) << written;
        EXPECT_EQ(start, 16u) << written;
    }
}

TEST(MultiSpoolerTest, LaysImagesOutInDataFilesAndDirectories) {
    TempDirectory directory;
    const std::string stem = Stem(directory, "series");
    constexpr uint32_t kPixels = 6;
    // A data file takes 2 images of 12 bytes, a directory takes 2 files. The six images therefore
    // fill files 0 to 2.
    TMultiSpooler<uint16_t> spooler(stem.c_str(), 2 * kPixels * 2, 2, 6);
    std::vector<std::vector<uint16_t>> images;
    for (uint32_t image = 0; image < 6; ++image) {
        images.push_back(TestImage<uint16_t>(image, kPixels));
        ASSERT_TRUE(spooler.WriteImage(image, images.back().data(), kPixels)) << image;
    }
    spooler.Finish();
    EXPECT_EQ(spooler.GetNumberOfImages(), 6u);
    for (int file = 0; file < 3; ++file) {
        // File numbers run on across directories: files 0 and 1 lie in SpoolDirectory0, file 2 in
        // SpoolDirectory1.
        const fs::path path = fs::path(stem) / ("SpoolDirectory" + std::to_string(file / 2)) /
                              ("SpoolData" + std::to_string(file) + ".dat");
        ASSERT_TRUE(fs::exists(path)) << path;
        EXPECT_EQ(fs::file_size(path), 24u);
        const std::string bytes = ReadWholeFile(path);
        // File f holds images 2f and 2f + 1 with nothing between them, so the second one starts at
        // byte 12.
        EXPECT_EQ(std::memcmp(bytes.data() + 12, images[2 * file + 1].data(), 12), 0);
    }
    std::vector<uint16_t> back(kPixels);
    for (uint32_t image = 0; image < 6; ++image) {
        ASSERT_TRUE(spooler.ReadImage(image, back.data(), kPixels));
        EXPECT_EQ(back, images[image]);
    }
    // The pixel count must match here. One pixel less is refused, not answered with a shortened
    // image.
    EXPECT_FALSE(spooler.ReadImage(0, back.data(), kPixels - 1));
    EXPECT_FALSE(spooler.IsImageSpooled(6));

    // With 0 as the last argument the spooler is opened for reading, and the six images are known
    // from the index in the folder. Finish has to come first, so that index and data files are
    // complete.
    TMultiSpooler<uint16_t> reopened(stem.c_str(), 2 * kPixels * 2, 2, 0);
    EXPECT_EQ(reopened.GetNumberOfImages(), 6u);
    ASSERT_TRUE(reopened.ReadImage(5, back.data(), kPixels));
    EXPECT_EQ(back, images[5]);
}

TEST(MultiSpoolerTest, RefusedImagesAreNotIndexedAndEntriesOutsideTheFilesReadFalse) {
    TempDirectory directory;
    const std::string stem = Stem(directory, "refuse");
    const std::vector<uint32_t> image = TestImage<uint32_t>(0, 4);
    // The image takes 4 * 4 = 16 bytes. It does not fit a file of 8 bytes, and splitting it is not
    // an option.
    TMultiSpooler<uint32_t> tooSmall(stem.c_str(), 8, 1, 1);
    EXPECT_FALSE(tooSmall.WriteImage(0, image.data(), 4)) << "larger than a data file";
    // With no files per directory there is no directory number to work out, since that is the file
    // number divided by this value.
    TMultiSpooler<uint32_t> noFiles(stem.c_str(), 64, 0, 1);
    EXPECT_FALSE(noFiles.WriteImage(0, image.data(), 4));
    TMultiSpooler<uint32_t> noFolder((directory / "a" / "b").string().c_str(), 64, 1, 1);
    EXPECT_FALSE(noFolder.WriteImage(0, image.data(), 4));
    // A refused image must not raise the count, or the index would promise an image that has no
    // data.
    EXPECT_EQ(noFolder.GetNumberOfImages(), 0u);

    // An index that names positions past the data files.
    {
        // Writes a genuine 16-byte data file first, so that only the entry for image 1 in the
        // index below is false.
        TMultiSpooler<uint32_t> spooler(stem.c_str(), 64, 1, 1);
        ASSERT_TRUE(spooler.WriteImage(0, image.data(), 4));
        spooler.Finish();
    }
    // The stream is a temporary and is closed at the end of this statement, so the reader sees the
    // complete index. Position 6400 with files of 64 bytes means file 100, and with one file per
    // directory SpoolDirectory100.
    std::ofstream(directory / "refuse" / "Header.dat", std::ios::binary)
        << IndexLine(0, 0) << "\r\n"
        << IndexLine(0, 16) << " $$$\r\n"
        << IndexLine(1, 6400) << "\r\n"
        << IndexLine(1, 6416) << " $$$\r\n";
    TMultiSpooler<uint32_t> reader(stem.c_str(), 64, 1, 0);
    std::vector<uint32_t> back(4);
    EXPECT_TRUE(reader.ReadImage(0, back.data(), 4));
    EXPECT_FALSE(reader.ReadImage(1, back.data(), 4));
    // A failed read must leave the folder as it was. Preparing the directory as a write does would
    // create it here.
    EXPECT_FALSE(fs::exists(directory / "refuse" / "SpoolDirectory100"));
}

// A damaged folder: its index gives image 0 201 bytes, no whole number of 16-bit pixels; read as
// 100 pixels it would put its last byte past them.
TEST(MultiSpoolerTest, AnEntryOfNoWholeNumberOfPixelsIsNotReadPastTheDestination) {
    TempDirectory directory;
    const fs::path folder = directory / "inexact";
    fs::copy(OrvelTest::TestData() / "spool" / "inexact-image-size", folder,
             fs::copy_options::recursive);
    TMultiSpooler<uint16_t> reader(folder.string().c_str(), 256, 1, 0);
    // The entry exists, so the refusal below comes from its size and not from a missing image.
    ASSERT_TRUE(reader.IsImageSpooled(0));
    // One pixel more than is asked for, as a guard. Dividing 201 by 2 gives 100, which matches the
    // request, so comparing pixel counts alone would not reveal the odd byte.
    std::vector<uint16_t> back(101, 0xBEEF);
    EXPECT_FALSE(reader.ReadImage(0, back.data(), 100));
    EXPECT_EQ(back[100], 0xBEEF) << "nothing written past the 100 pixels asked for";
    uint32_t pixels = 0;
    EXPECT_FALSE(reader.GetImageFileSize(0, pixels));

    // The same folder read as bytes: 201 bytes are 201 pixels, so nothing is left over. Whether an
    // entry is valid thus depends on the pixel type of the reader.
    TMultiSpooler<uint8_t> bytes(folder.string().c_str(), 256, 1, 0);
    std::vector<uint8_t> all(201);
    EXPECT_TRUE(bytes.ReadImage(0, all.data(), 201)) << "as bytes the entry is whole";
    // The last byte is checked by its value: 200 * 7 + 1 = 1401, whose low byte is 121.
    EXPECT_EQ(all[200], (200 * 7 + 1) & 0xFF);
}

TEST(SpooledFilesMetadataTest, SavesTheDocumentInItsLayout) {
    TempDirectory directory;
    TSpooledFilesMetadata metadata;
    // Saving before anything is set returns 1 and creates no file. Success is 0 throughout this
    // class, the reverse of the spoolers' bool results.
    EXPECT_EQ(metadata.SaveFile(directory.Path().string().c_str()), 1) << "no section yet";
    EXPECT_FALSE(fs::exists(directory / "acquisitionmetadata.ini"));
    EXPECT_EQ(metadata.SetFileSize(100), 0);
    EXPECT_EQ(metadata.SetFilesPerDir(10), 0);
    EXPECT_EQ(metadata.SetImageSizeBytes(524288), 0);
    EXPECT_EQ(metadata.SetAOIStride(1024), 0);
    EXPECT_EQ(metadata.SetAOIHeight(512), 0);
    EXPECT_EQ(metadata.SetAOIWidth(512), 0);
    EXPECT_EQ(metadata.SetImageCompression(true), 0);
    EXPECT_EQ(metadata.SetPixelEncoding(1), 0);
    EXPECT_EQ(metadata.SetStorageLayout(1), 0);
    // Setting a value again replaces it in place. The saved file has one FileSize line with 200,
    // still at the top of its section.
    EXPECT_EQ(metadata.SetFileSize(200), 0);
    // The three refused calls must leave the earlier values as they were, which the saved text
    // shows: 200, Mono16 and FractionalMultiImageMultiDir.
    EXPECT_EQ(metadata.SetFileSize(0), 1);
    EXPECT_EQ(metadata.SetPixelEncoding(3), 1);
    EXPECT_EQ(metadata.SetStorageLayout(2), 1);
    // A slash at the end of the folder is accepted, here and in the call without one above.
    ASSERT_EQ(metadata.SaveFile((directory.Path().string() + "/").c_str()), 0);
    // The file starts with the three-byte UTF-8 mark and uses CR LF. Two empty lines follow each
    // section but the last, and codes are written as names, such as Mono16 for 1.
    EXPECT_EQ(ReadWholeFile(directory / "acquisitionmetadata.ini"),
              "\xEF\xBB\xBF[MultiImage]\r\nFileSize = 200\r\nFilesPerDir = 10\r\n\r\n\r\n"
              "[Data]\r\nImageSizeBytes = 524288\r\nAOIStride = 1024\r\nAOIHeight = 512\r\n"
              "AOIWidth = 512\r\nImageCompression = true\r\nPixelEncoding = Mono16\r\n\r\n\r\n"
              "[Storage]\r\nLayout = FractionalMultiImageMultiDir\r\n");
    int code = 0;
    EXPECT_EQ(metadata.GetPixelEncoding(&code), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(metadata.SaveFile(nullptr), 1);
    EXPECT_EQ(metadata.SaveFile((directory / "missing").string().c_str()), 1);
    // An empty folder gives the bare file name without a leading slash, which would point to the
    // root directory. Backslashes become slashes, and one at the end is not doubled.
    EXPECT_EQ(TSpooledFilesMetadata::BuildFilePath(""), "acquisitionmetadata.ini");
    EXPECT_EQ(TSpooledFilesMetadata::BuildFilePath("a\\b\\"), "a/b/acquisitionmetadata.ini");
}

TEST(SpoolMetadataTest, SavesOncePerSeriesAfterItsFirstImage) {
    TempDirectory directory;
    OrvelTest::TestSpooler<uint8_t> inner;
    inner.stem = directory.Path().string();
    TSpooledFilesMetadata metadata;
    // At least one value must be set, since saving a document without sections fails.
    ASSERT_EQ(metadata.SetFileSize(5), 0);
    TSpoolMetadata<uint8_t> spooler(&inner, &metadata);
    const fs::path file = directory / "acquisitionmetadata.ini";
    const uint8_t bytes[2] = {1, 2};
    inner.refuse = true;
    // The first write counts as the series' first image even when the inner spooler refuses it,
    // and its false result is still passed on.
    EXPECT_FALSE(spooler.WriteImage(0, bytes, 2));
    EXPECT_TRUE(fs::exists(file)) << "saved also after a failed first write";
    // Removing the file makes a second save visible. The next write succeeds and must not bring it
    // back, because the series has had its save.
    fs::remove(file);
    inner.refuse = false;
    EXPECT_TRUE(spooler.WriteImage(1, bytes, 2));
    EXPECT_FALSE(fs::exists(file));
    // Reset starts a new series, so the next write saves the document again.
    spooler.Reset();
    EXPECT_TRUE(spooler.WriteImage(0, bytes, 2));
    EXPECT_TRUE(fs::exists(file));
}

}  // namespace
