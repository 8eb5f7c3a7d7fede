// The FITS spooler and its control: series split over files, pixels of every file type from
// both spoolers as fitsverify and astropy read them, frame counts in every acquisition mode,
// lost images, failures reported, the record's life, and CreateSpooler's answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "files/FitsSpooler.h"
#include "files/FitsSpoolerSetup.h"
#include "files/FitsTestRecord.h"
#include "files/FitsWriter.h"
#include "files/SpoolerControl.h"
#include "support/FileSizeLimit.h"
#include "support/FitsFileChecks.h"
#include "support/ScopedTimeZone.h"
#include "support/TempDirectory.h"

namespace {

using OrvelTest::AstropySummary;
using OrvelTest::FindCard;

// One sub-image of width × height pixels, unbinned, read as an image.
TAcquisitionSetup ImageSetup(int32_t width, int32_t height, int32_t seriesLength,
                             int32_t acquisitionMode = 3) {
    // Areas are given as left, top, right, bottom, counted from 1 with both ends included, so
    // width 3 and height 2 become (1, 2, 3, 1) and cover 6 pixels. The single sub-image repeats
    // the whole image area. mNumberSubImages has to agree with the lengths of mSubImages, mHBin
    // and mVBin: CreateSpooler refuses a count larger than the arrays.
    TAcquisitionSetup setup;
    setup.mImageArea->Assign(1, height, width, 1);
    setup.mNumberSubImages = 1;
    setup.mSubImages = {TImageArea(1, height, width, 1)};
    setup.mHBin = {1};
    setup.mVBin = {1};
    setup.mReadMode = 4;
    setup.mAcquisitionMode = acquisitionMode;
    setup.mSeriesLength = seriesLength;
    setup.mTimeStamp = 1765540800;  // 2025-12-12 12:00:00 UTC
    return setup;
}

// The value of `key` in astropy's summary.
std::string Field(const std::string& summary, const std::string& key) {
    std::istringstream lines(summary);
    std::string line;
    while (std::getline(lines, line)) {
        // A match at position 0 means the line starts with the key. Including the "=" keeps a key
        // from matching a longer one that starts the same way, as DATE would match DATE_ISO.
        if (line.rfind(key + "=", 0) == 0) {
            return line.substr(key.size() + 1);
        }
    }
    // This text differs from every expected value, including the empty string expected for BZERO
    // of signed and float files, so an absent key fails the comparison and shows the whole
    // summary.
    return "missing in: " + summary;
}

// Only reports a failure and lets the test go on. Callers finish the spooler first, because the
// file is complete on disk only then.
void ExpectVerified(const std::filesystem::path& file) {
    std::string report;
    EXPECT_TRUE(OrvelTest::FitsVerifyClean(file, report)) << file << "\n" << report;
}

// Every pixel of image i holds i + 1.
template <typename T>
std::vector<T> Image(uint32_t pixels, uint32_t index) {
    return std::vector<T>(pixels, static_cast<T>(index + 1));
}

// Builds spoolers directly rather than through TFitsSpoolerControl, so a test can choose the
// frames per file itself instead of getting the number that follows from the byte budget.
class FitsSpoolerTest : public ::testing::Test {
protected:
    // A spooler of `framesPerFile` over a freshly filled record (3 × 2 images, kinetics).
    template <typename T>
    std::unique_ptr<TFitsSpooler<T>> MakeSpooler(int32_t framesPerFile, int32_t seriesLength) {
        TFitsWriterRecord* const record = FitsAllocateRecord();
        FitsSetReadMode(record, 4);
        FitsSetAcquisitionMode(record, 3);
        // The header starts with the frames expected in one file: 100 for a series of 250 at 100
        // per file, 3 for a series of 3 at 10 per file. Finish has to correct it where fewer
        // frames arrive.
        FitsSetNumberKinetics(record, std::min(framesPerFile, seriesLength));
        // Left 1, top 2, right 3, bottom 1 is 3 × 2 = 6 pixels, which must agree with the 6 handed
        // to the spooler below. Change both together.
        FitsSetImageAreas(record, TImageArea(1, 2, 3, 1), TImageArea(1, 2, 3, 1));
        FitsSetStartTime(record, 1765540800);
        auto spooler = std::make_unique<TFitsSpooler<T>>(
            record, 6, (directory / "run.fits").c_str(), 0, framesPerFile, TUSHORT);
        // An EXPECT, since the ASSERT macros return without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(spooler->OpenFirstFile());
        return spooler;
    }

    // Belongs to the fixture, so it outlives the spoolers local to a test body, which still have
    // files in it.
    OrvelTest::TempDirectory directory;
};

// With F = 100, images 0 to 99 go to run.fits, 100 to 199 to run_X2.fits and 200 to 249 to
// run_X3.fits. The first file carries no number and the suffix starts at 2.
TEST_F(FitsSpoolerTest, SeriesIsSplitIntoFilesOfTheFramesPerFile) {
    auto spooler = MakeSpooler<uint16_t>(100, 250);
    for (uint32_t i = 0; i < 250; ++i) {
        // The pixel vector is a temporary that dies with this statement, so WriteImage must be
        // done with the pointer when it returns.
        ASSERT_TRUE(spooler->WriteImage(i, Image<uint16_t>(6, i).data(), 6)) << i;
    }
    spooler->Finish();

    const struct {
        const char* name;
        int frames;
        uint32_t first;
    } files[] = {{"run.fits", 100, 0}, {"run_X2.fits", 100, 100}, {"run_X3.fits", 50, 200}};
    // All files go to astropy in one call, and the summaries are matched to the files by position.
    const auto summaries = OrvelTest::AstropySummaries(
        {directory / files[0].name, directory / files[1].name, directory / files[2].name});
    for (std::size_t n = 0; n < 3; ++n) {
        const auto& f = files[n];
        const std::string& summary = summaries[n];
        EXPECT_EQ(Field(summary, "NAXIS3"), std::to_string(f.frames)) << f.name;
        // The last file shows that the header is corrected: its record declared 100 frames, yet it
        // must end with NUMKIN 50.
        EXPECT_EQ(Field(summary, "NUMKIN"), std::to_string(f.frames)) << f.name;
        // Since image i holds i + 1, the first and last pixel identify the first and last image of
        // a file. For run_X3.fits they are 201 and 200 + 50 = 250.
        const std::string pixels = Field(summary, "PIXELS");
        EXPECT_EQ(pixels.substr(0, pixels.find(',')), std::to_string(f.first + 1)) << f.name;
        EXPECT_EQ(pixels.substr(pixels.rfind(',') + 1), std::to_string(f.first + f.frames))
            << f.name;
        ExpectVerified(directory / f.name);
    }
    // The count runs over the whole series and doesn't restart with each file.
    EXPECT_EQ(spooler->GetNumberOfImages(), 250u);
    EXPECT_FALSE(std::filesystem::exists(directory / "run_X4.fits"));
}

// Image i belongs to file i / F + 1 whatever came before it.
TEST_F(FitsSpoolerTest, ALostImageMovesNoLaterImageIntoThePreviousFile) {
    // Two frames per file and image 2 left out. Image 3 belongs to file 3 / 2 + 1 = 2 at frame 3 %
    // 2 = 1, so it must open run_X2.fits itself and leave frame 0 there empty, not fill the gap.
    auto spooler = MakeSpooler<uint16_t>(2, 4);
    for (const uint32_t i : {0u, 1u, 3u}) {
        ASSERT_TRUE(spooler->WriteImage(i, Image<uint16_t>(6, i).data(), 6)) << i;
    }
    spooler->Finish();
    const auto summaries =
        OrvelTest::AstropySummaries({directory / "run.fits", directory / "run_X2.fits"});
    EXPECT_EQ(Field(summaries[0], "PIXELS"), "1,1,1,1,1,1,2,2,2,2,2,2");
    // The frame of the image that never came is unwritten data (raw 0, read through BZERO).
    EXPECT_EQ(Field(summaries[1], "PIXELS"), "32768,32768,32768,32768,32768,32768,4,4,4,4,4,4");
}

// One file type and what astropy should report for it, as text. An empty bzero means that the
// summary has the key with no value after it.
struct PixelCase {
    int32_t fitsDataType;
    const char* bitpix;
    const char* bzero;
    const char* dtype;
    const char* pixels;
};

// Spools one image of `values` for each case, then reads every file back at once.
template <typename T>
void CheckPixelCases(const std::filesystem::path& directory, const std::vector<PixelCase>& cases,
                     const std::vector<T>& values) {
    std::vector<std::filesystem::path> files;
    for (const PixelCase& c : cases) {
        const auto stem = directory / ("type" + std::to_string(c.fitsDataType));
        // The stem has no extension; the control adds ".fits". The setup is one row of 4 pixels,
        // which matches the 4 passed as image size and the four values of each caller.
        TFitsSpoolerControl<T> control(stem.c_str(), c.fitsDataType, 4, ImageSetup(4, 1, 1, 1));
        // In this helper a failed ASSERT leaves only the helper, and the calling test carries on.
        ASSERT_EQ(control.CreateSpooler(), 0);
        ASSERT_TRUE(control.GetSpooler()->WriteImage(0, values.data(), 4));
        control.GetSpooler()->Finish();
        files.push_back(stem.string() + ".fits");
        ExpectVerified(files.back());
    }
    const auto summaries = OrvelTest::AstropySummaries(files);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PixelCase& c = cases[i];
        EXPECT_EQ(Field(summaries[i], "BITPIX"), c.bitpix) << c.fitsDataType;
        EXPECT_EQ(Field(summaries[i], "BZERO"), c.bzero) << c.fitsDataType;
        EXPECT_EQ(Field(summaries[i], "DTYPE"), c.dtype) << c.fitsDataType;
        EXPECT_EQ(Field(summaries[i], "PIXELS"), c.pixels) << c.fitsDataType;
    }
}

// Unsigned files store v - BZERO in signed integers, so 65535 is kept as 32767 and reads back
// unchanged. The signed 16-bit file has no offset, so 40000 and 65535 must both clip to 32767
// rather than wrap to negative values.
TEST_F(FitsSpoolerTest, SixteenBitSpoolerWritesEveryFileTypeNarrowingBySaturation) {
    const std::vector<uint16_t> values{0, 1, 40000, 65535};
    CheckPixelCases<uint16_t>(directory.Path(),
                              {
                                  {0, "16", "32768", "uint16", "0,1,40000,65535"},
                                  {1, "32", "2147483648", "uint32", "0,1,40000,65535"},
                                  {2, "16", "", "int16", "0,1,32767,32767"},
                                  {3, "32", "", "int32", "0,1,40000,65535"},
                                  {4, "-32", "", "float32", "0.0,1.0,40000.0,65535.0"},
                              },
                              values);
}

// 70000 clips to 65535 in an unsigned 16-bit file and to 32767 in a signed one. Type 7 lies
// outside 0 to 3 and so becomes float. A float has 24 significant bits, so 4294967295 reads back
// as 4294967296, while 2147483648 is a power of two and stays exact.
TEST_F(FitsSpoolerTest, ThirtyTwoBitSpoolerWritesEveryFileTypeNarrowingBySaturation) {
    const std::vector<uint32_t> values{0, 70000, 2147483648u, 4294967295u};
    CheckPixelCases<uint32_t>(
        directory.Path(),
        {
            {0, "16", "32768", "uint16", "0,65535,65535,65535"},
            {1, "32", "2147483648", "uint32", "0,70000,2147483648,4294967295"},
            {2, "16", "", "int16", "0,32767,32767,32767"},
            {3, "32", "", "int32", "0,70000,2147483647,2147483647"},
            {7, "-32", "", "float32", "0.0,70000.0,2147483648.0,4294967296.0"},
        },
        values);
}

// The frame axis and NUMKIN end as the frames the file holds, whatever the mode declared.
TEST_F(FitsSpoolerTest, FrameAxisAndNumkinAreTheFramesWrittenInEveryAcquisitionMode) {
    std::vector<std::filesystem::path> files;
    for (int32_t mode = 0; mode <= 8; ++mode) {
        const auto stem = directory / ("mode" + std::to_string(mode));
        const bool fastKinetics = mode == 4;
        // In mode 4 a single image carries the whole series: three frames of 3 × 2 pixels, 18 in
        // one WriteImage call. The other modes deliver three images of 6 pixels, so both ways must
        // end with three frames.
        const uint32_t imagePixels = fastKinetics ? 3 * 6 : 6;
        const uint32_t images = fastKinetics ? 1 : 3;
        TAcquisitionSetup setup = ImageSetup(3, 2, 3, mode);
        // A frame height of 2 out of the 6 rows in a mode 4 image is what makes it 6 / 2 = 3
        // frames.
        setup.mFKHeight = 2;
        TFitsSpoolerControl<uint32_t> control(stem.c_str(), 1, static_cast<int32_t>(imagePixels),
                                              setup);
        ASSERT_EQ(control.CreateSpooler(), 0) << mode;
        std::vector<uint32_t> pixels(imagePixels);
        // Counting pixels instead of a constant, so that a frame boundary in the wrong place or
        // swapped frames show up in the 18 values of mode 4.
        for (uint32_t i = 0; i < imagePixels; ++i) {
            pixels[i] = i;
        }
        for (uint32_t i = 0; i < images; ++i) {
            ASSERT_TRUE(control.GetSpooler()->WriteImage(i, pixels.data(), imagePixels)) << mode;
        }
        control.GetSpooler()->Finish();
        files.push_back(stem.string() + ".fits");
        ExpectVerified(files.back());
    }
    const auto summaries = OrvelTest::AstropySummaries(files);
    for (int32_t mode = 0; mode <= 8; ++mode) {
        const std::string& summary = summaries[static_cast<std::size_t>(mode)];
        const bool fastKinetics = mode == 4;
        EXPECT_EQ(Field(summary, "NAXIS3"), "3") << mode;
        EXPECT_EQ(Field(summary, "NUMKIN"), "3") << mode;
        // Only the century is checked, because the date comes from the clock at the first image.
        EXPECT_EQ(Field(summary, "DATE_ISO").substr(0, 2), "20") << mode;
        const std::string frame = "0,1,2,3,4,5";
        EXPECT_EQ(Field(summary, "PIXELS"), fastKinetics
                                                ? "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17"
                                                : frame + "," + frame + "," + frame)
            << mode;
    }
}

// The writer never reads past the pixels it is given: a short image leaves the rest of its
// frame 0; pixels past the image size are not read.
TEST_F(FitsSpoolerTest, ShortAndLongImagesReadOnlyThePixelsThatExist) {
    // The record declares 3 frames but only 2 images come, so the expected 12 values also show
    // that the file is cut to the frames written.
    auto spooler = MakeSpooler<uint16_t>(10, 3);
    // Exactly 4 values for a frame of 6. The two left over must be written as pixel value 0; left
    // unwritten they would read as 32768, like the lost image's frame above.
    const std::vector<uint16_t> shortImage(4, 7);
    ASSERT_TRUE(spooler->WriteImage(0, shortImage.data(), 4));
    const std::vector<uint16_t> longImage(100, 9);
    ASSERT_TRUE(spooler->WriteImage(1, longImage.data(), 100));
    spooler->Finish();
    EXPECT_EQ(Field(AstropySummary(directory / "run.fits"), "PIXELS"), "7,7,7,7,0,0,9,9,9,9,9,9");
}

TEST_F(FitsSpoolerTest, StartTimeIsTheFirstImagesAndStaysTheSetUpsWithoutOne) {
    {
        // A series that is finished without an image has no start of its own, so DATE must stay at
        // the setup's mTimeStamp.
        TFitsSpoolerControl<uint16_t> control((directory / "none").c_str(), 0, 6,
                                              ImageSetup(3, 2, 2));
        ASSERT_EQ(control.CreateSpooler(), 0);
        control.GetSpooler()->Finish();
    }
    EXPECT_EQ(FindCard(OrvelTest::ReadFitsHeader(directory / "none.fits"), "DATE").value,
              "2025-12-12T12:00:00");

    // Image 0's time, in UTC whatever the local zone.
    const OrvelTest::ScopedTimeZone zone("XST-9");
    TFitsSpoolerControl<uint16_t> control((directory / "one").c_str(), 0, 6, ImageSetup(3, 2, 2));
    ASSERT_EQ(control.CreateSpooler(), 0);
    const auto image = Image<uint16_t>(6, 0);
    // Taken just before image 0, so the header's DATE should lie at or shortly after it.
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(control.GetSpooler()->WriteImage(0, image.data(), 6));
    control.GetSpooler()->Finish();
    const std::string date =
        FindCard(OrvelTest::ReadFitsHeader(directory / "one.fits"), "DATE").value;
    std::tm broken{};
    ASSERT_NE(strptime(date.c_str(), "%Y-%m-%dT%H:%M:%S", &broken), nullptr) << date;
    // timegm reads the fields as UTC regardless of the zone. In POSIX notation XST-9 is nine hours
    // ahead of UTC, so a DATE written in local time would be 32400 seconds off, far beyond the 60
    // allowed for a slow run.
    EXPECT_NEAR(static_cast<double>(timegm(&broken)), static_cast<double>(before), 60.0) << date;
}

TEST_F(FitsSpoolerTest, ImagesAreOnRecordButNeverReadBack) {
    auto spooler = MakeSpooler<uint32_t>(5, 5);
    const auto image = Image<uint32_t>(6, 0);
    ASSERT_TRUE(spooler->WriteImage(0, image.data(), 6));

    uint32_t size = 99;
    EXPECT_TRUE(spooler->GetImageFileSize(0, size));
    // The size is a number of pixels, not of bytes: 6 pixels of uint32_t would be 24 bytes.
    EXPECT_EQ(size, 6u);
    EXPECT_FALSE(spooler->GetImageFileSize(1, size));
    // An image that was not written has to set the size to 0 as well as return false, so the 6
    // from the call before must be gone.
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(spooler->IsImageSpooled(0));
    EXPECT_FALSE(spooler->IsImageSpooled(1));
    // Filled with 5 so that the zeros afterwards prove ReadImage clears the caller's buffer even
    // though it returns false.
    std::vector<uint32_t> back(6, 5);
    EXPECT_FALSE(spooler->ReadImage(0, back.data(), 6));
    EXPECT_EQ(back, std::vector<uint32_t>(6, 0));
    char stem[256];
    spooler->GetFileStem(stem);
    EXPECT_EQ(std::string(stem), (directory / "run").string());
}

// After Finish the record belongs to whoever claims it next: nothing of the old spooler may
// touch it again.
TEST_F(FitsSpoolerTest, FinishedSpoolerNeverTouchesItsReleasedRecord) {
    auto spooler = MakeSpooler<uint16_t>(5, 5);
    const auto image = Image<uint16_t>(6, 0);
    ASSERT_TRUE(spooler->WriteImage(0, image.data(), 6));
    spooler->Finish();

    // Claims take the lowest free record, so this gets the very one the spooler has just released.
    // The test depends on that: with another record, a stray access by the old spooler would go
    // unnoticed.
    const OrvelTest::FitsTestRecord next;
    ASSERT_EQ(FitsOpen(next.get(), (directory / "next.fits").c_str(), TUSHORT), 0);
    spooler->Finish();
    spooler->Reset();
    // After Reset a write fails, unlike a write after Finish alone, which returns true and writes
    // nothing.
    EXPECT_FALSE(spooler->WriteImage(0, image.data(), 6)) << "no record to write with";
    // Destroys the spooler, as its destructor must not close or release the record a second time
    // either.
    spooler.reset();
    EXPECT_NE(next->File, nullptr) << "the next user's file must stay open";
    EXPECT_TRUE(next->InUse);
}

TEST_F(FitsSpoolerTest, WriteAfterFinishWritesNothing) {
    auto spooler = MakeSpooler<uint16_t>(5, 5);
    const auto image = Image<uint16_t>(6, 0);
    ASSERT_TRUE(spooler->WriteImage(0, image.data(), 6));
    spooler->Finish();
    // The late image is dropped but reported as success, so a caller can't tell from the result.
    // Only the image count, still 1, shows it.
    EXPECT_TRUE(spooler->WriteImage(1, image.data(), 6));
    EXPECT_EQ(spooler->GetNumberOfImages(), 1u);
}

TEST_F(FitsSpoolerTest, ALaterFileThatCannotBeCreatedFailsItsImages) {
    // A directory with something in it under the second file's name can be neither overwritten as
    // a file nor removed as an empty folder, so run_X2.fits can't be created.
    std::filesystem::create_directories(directory / "run_X2.fits" / "occupied");
    auto spooler = MakeSpooler<uint16_t>(2, 4);
    const auto image = Image<uint16_t>(6, 0);
    ASSERT_TRUE(spooler->WriteImage(0, image.data(), 6));
    ASSERT_TRUE(spooler->WriteImage(1, image.data(), 6));
    EXPECT_FALSE(spooler->WriteImage(2, image.data(), 6));
    // Image 3 has to fail too: the spooler must not fall back to run.fits or count images that
    // reached no file.
    EXPECT_FALSE(spooler->WriteImage(3, image.data(), 6));
    EXPECT_EQ(spooler->GetNumberOfImages(), 2u);
}

TEST_F(FitsSpoolerTest, AFullDiskFailsThePixelWrite) {
    const auto file = directory / "full";
    // The result tells the endings apart: 10 if the first file couldn't be created, 0 if a write
    // was refused as wanted, 20 if all 100 images were accepted. One image is 64 × 64 × 2 = 8192
    // bytes, so eight fill the 64 KiB and the header no longer fits beside them. The many images
    // after that give a buffered write time to fail.
    const int result = OrvelTest::RunWithFileSizeLimit(64 * 1024, [&]() {
        TFitsSpoolerControl<uint16_t> control(file.c_str(), 0, 64 * 64, ImageSetup(64, 64, 100));
        if (control.CreateSpooler() != 0) {
            return 10;
        }
        const std::vector<uint16_t> image(64 * 64, 3);
        for (uint32_t i = 0; i < 100; ++i) {
            if (!control.GetSpooler()->WriteImage(i, image.data(), 64 * 64)) {
                return 0;
            }
        }
        return 20;
    });
    EXPECT_EQ(result, 0);
}

// Two series spooled at once on two threads (as two cameras' storing threads do): each writes
// its own file whole, the headers in the "C" locale of their own thread.
TEST_F(FitsSpoolerTest, TwoSeriesSpoolAtOnceOnTwoThreads) {
    constexpr uint32_t kImages = 40;
    std::vector<std::filesystem::path> files;
    std::vector<std::thread> threads;
    for (const char* name : {"first", "second"}) {
        const auto stem = directory / name;
        files.push_back(stem.string() + ".fits");
        // Captures the stem by value, because the loop's variable is gone before the thread may
        // have used it.
        threads.emplace_back([stem] {
            TFitsSpoolerControl<uint32_t> control(stem.c_str(), 0, 6, ImageSetup(3, 2, kImages));
            // A failure here or in WriteImage isn't reported from the thread. It shows after the
            // join as a file that is missing or has the wrong frames.
            if (control.CreateSpooler() != 0) {
                return;
            }
            for (uint32_t i = 0; i < kImages; ++i) {
                const auto image = Image<uint32_t>(6, i);
                control.GetSpooler()->WriteImage(i, image.data(), 6);
            }
            control.GetSpooler()->Finish();
        });
    }
    // Both files must be finished before they are read, and joining guarantees that.
    for (std::thread& thread : threads) {
        thread.join();
    }
    // Six times 1, six times 2 and so on up to 40. Both series hold the same pixels, so mixing
    // shows as extra, missing or misplaced frames.
    std::string expected;
    for (uint32_t i = 0; i < kImages; ++i) {
        for (int pixel = 0; pixel < 6; ++pixel) {
            expected += (expected.empty() ? "" : ",") + std::to_string(i + 1);
        }
    }
    const auto summaries = OrvelTest::AstropySummaries(files);
    for (std::size_t n = 0; n < files.size(); ++n) {
        EXPECT_EQ(Field(summaries[n], "NUMKIN"), std::to_string(kImages)) << files[n];
        EXPECT_EQ(Field(summaries[n], "PIXELS"), expected) << files[n];
        ExpectVerified(files[n]);
    }
}

TEST(FitsSpoolerSetupTest, PixelsPerFrameAndFramesPerFile) {
    TAcquisitionSetup two = ImageSetup(10, 10, 1);
    two.mNumberSubImages = 2;
    two.mSubImages = {TImageArea(1, 10, 10, 1), TImageArea(1, 10, 10, 1)};
    two.mHBin = {3, 1};
    two.mVBin = {3, 1};
    // The pixels of an area are divided by the product of its binning and rounded down: 100 / (3 ×
    // 3) = 11, plus 100 for the unbinned area, is 111. Rounding each side first would give 3 × 3 =
    // 9 and a sum of 109.
    EXPECT_EQ(FitsPixelsPerFrame(two), 111);

    // A frame takes 1024 × 1024 × 2 = 2097152 bytes, and 1024 of them make exactly 2 GiB, just
    // over the byte budget of 2147472793, so 1023 fit. At 4 bytes per pixel the same step leaves
    // 511 instead of 512.
    EXPECT_EQ(FitsFramesPerFile(ImageSetup(1024, 1024, 2000), 0), 1023);
    EXPECT_EQ(FitsFramesPerFile(ImageSetup(1024, 1024, 2000), 1), 511);

    for (const int32_t type : {0, 1, 2, 3, 4, -1, 9}) {
        const int32_t expected[] = {20, 40, 21, 41};
        // The codes are cfitsio's: 20 TUSHORT, 40 TULONG, 21 TSHORT, 41 TLONG, 42 TFLOAT. The
        // range test comes first, so -1 and 9 don't index the array.
        EXPECT_EQ(FitsPixelDataTypeOf(type), type >= 0 && type <= 3 ? expected[type] : 42);
    }
}

TEST(FitsSpoolerControlTest, SetUpsWithoutAFrameOrAFileAreRefusedAndHoldNoRecord) {
    const OrvelTest::TempDirectory directory;
    // A regular file where the last case needs a folder, so nothing can be created beneath it. The
    // temporary stream closes at the end of the statement.
    std::ofstream(directory / "plain") << "a file, not a folder";
    TAcquisitionSetup noSubImage = ImageSetup(4, 4, 1);
    noSubImage.mNumberSubImages = 0;
    TAcquisitionSetup zeroBinning = ImageSetup(4, 4, 1);
    zeroBinning.mVBin = {0};
    TAcquisitionSetup missingArrays = ImageSetup(4, 4, 1);
    // Counts three sub-images while the arrays still hold one, which must be refused before
    // anything indexes them by the count.
    missingArrays.mNumberSubImages = 3;
    const struct {
        const char* what;
        TAcquisitionSetup setup;
        int32_t imagePixels;
        std::filesystem::path stem;
    } cases[] = {
        {"no sub-image", noSubImage, 16, directory / "a"},
        {"binning 0", zeroBinning, 16, directory / "b"},
        {"fewer sub-images than counted", missingArrays, 16, directory / "c"},
        {"0 pixels", ImageSetup(4, 4, 1), 0, directory / "d"},
        {"a frame over the byte budget", ImageSetup(65536, 65536, 1), 16, directory / "e"},
        {"an unwritable folder", ImageSetup(4, 4, 1), 16, directory / "plain" / "f"},
    };
    for (const auto& c : cases) {
        TFitsSpoolerControl<uint16_t> control(c.stem.c_str(), 0, c.imagePixels, c.setup);
        // 1 stands for a setup or file that can't be used, 2 for no free record.
        EXPECT_EQ(control.CreateSpooler(), 1) << c.what;
        EXPECT_EQ(control.GetSpooler(), nullptr) << c.what;
        // The control is still alive here, so getting record 0 proves that the failed
        // CreateSpooler gave its record back itself and didn't leave it to the destructor. The
        // record is released again for the next case.
        TFitsWriterRecord* const first = FitsAllocateRecord();
        EXPECT_EQ(first, &FitsWriterRecords[0]) << c.what << ": the record was not released";
        FitsReleaseRecord(first);
    }
}

TEST(FitsSpoolerControlTest, WithEveryRecordInUseTheControlGetsNone) {
    const OrvelTest::TempDirectory directory;
    std::vector<TFitsWriterRecord*> claimed;
    while (TFitsWriterRecord* record = FitsAllocateRecord()) {
        claimed.push_back(record);
    }
    // Also shows that no earlier test left a record claimed.
    ASSERT_EQ(claimed.size(), kFitsWriterRecordCount);
    TFitsSpoolerControl<uint32_t> control((directory / "s").c_str(), 0, 16, ImageSetup(4, 4, 1));
    EXPECT_EQ(control.CreateSpooler(), 2);
    EXPECT_EQ(control.GetSpooler(), nullptr);
    for (TFitsWriterRecord* record : claimed) {
        FitsReleaseRecord(record);
    }
    // A control that found no free record isn't spoiled: the same object succeeds once records are
    // free.
    EXPECT_EQ(control.CreateSpooler(), 0);
    EXPECT_EQ(control.GetPixelDataType(), 20);
}

TEST(FitsSpoolerControlTest, ASecondCreateSpoolerKeepsTheFirstSpooler) {
    const OrvelTest::TempDirectory directory;
    TFitsSpoolerControl<uint16_t> control((directory / "s").c_str(), 0, 16, ImageSetup(4, 4, 1));
    ASSERT_EQ(control.CreateSpooler(), 0);
    TLegacySpooler<uint16_t>* const first = control.GetSpooler();
    EXPECT_EQ(control.CreateSpooler(), 0);
    EXPECT_EQ(control.GetSpooler(), first);
    // The control holds record 0, so the next claim must get record 1. Record 2 would mean the
    // second CreateSpooler had claimed another.
    TFitsWriterRecord* const next = FitsAllocateRecord();
    EXPECT_EQ(next, &FitsWriterRecords[1]) << "one record held, not two";
    FitsReleaseRecord(next);
}

}  // namespace
