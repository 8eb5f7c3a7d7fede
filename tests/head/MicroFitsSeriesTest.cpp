// FITS series (spool method 5) through the head controller on simulated PCI cameras, set up from
// the settings record by the acquisition preparation: each frame of the file holds the image the
// camera sent, stamp included, for both store widths; two cameras spool at once, each into its
// own file with its own writer record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "files/SpoolFileReaders.h"
#include "head/MicroSeriesRig.h"
#include "support/FitsFileChecks.h"
#include "support/TempDirectory.h"

namespace {

using OrvelTest::ExpectedStamps;
using OrvelTest::MicroSeriesTest;
using OrvelTest::SeriesSettings;
using OrvelTest::StampsOf;

constexpr int32_t kFits = 5;

// fitsverify, where installed, finds nothing to warn about.
void ExpectFitsVerifyClean(const std::filesystem::path& file) {
    if (!SpoolTest::HaveProgram("fitsverify")) {
        return;
    }
    std::string report;
    EXPECT_TRUE(OrvelTest::FitsVerifyClean(file, report)) << report;
}

using MicroFitsSeriesTest = MicroSeriesTest;

// The FITS data types of the spool settings: 0 unsigned 16-bit (BZERO 32768), 1 unsigned
// 32-bit, 2 signed 16-bit, 3 signed 32-bit; the stored pixels fit every one of them.
TEST_F(MicroFitsSeriesTest, EachFrameHoldsItsImageAndStamp) {
    const struct {
        bool pixels16;
        int32_t dataType;
        uint32_t framesPerImage;
    } cases[] = {{true, 0, 1}, {true, 2, 2}, {false, 1, 2}, {false, 3, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << (c.pixels16 ? 16 : 32) << "-bit store, FITS data type " << c.dataType);
        const OrvelTest::TempDirectory directory;
        SeriesSettings series;
        series.images = 5;
        series.framesPerImage = c.framesPerImage;
        series.pixels16 = c.pixels16;
        series.spoolType = kFits;
        series.spoolMode = c.dataType;
        series.folder = directory.Path();
        const auto twin = TwinImages(series);
        ASSERT_EQ(StampsOf(twin), ExpectedStamps(5, c.framesPerImage));

        ASSERT_TRUE(Run(0, series));

        const auto file = directory / "run.fits";
        OrvelTest::WaitUntil([&] { return OrvelTest::FitsFrames(file).size() == 5; });
        OrvelTest::ExpectSameImages(OrvelTest::FitsFrames(file), twin);
        const auto header = OrvelTest::ReadFitsHeader(file);
        EXPECT_EQ(OrvelTest::FindCard(header, "NAXIS3").value, "5");
        // The series' own start: the preparation's time until the first image came, never 1970.
        const std::string date = OrvelTest::FindCard(header, "DATE").value;
        EXPECT_EQ(date.size(), 19u) << date;
        EXPECT_NE(date.rfind("1970", 0), 0u) << date;
        ExpectFitsVerifyClean(file);
        EXPECT_EQ(Camera(0).GetAcqMem()->GetSpoolWriteFailures(), 0u);
        EXPECT_NE(Camera(0).GetAcquisitionState(), kSpoolErrorState);
    }
}

// Both cameras spool their series at the same time (their spoolers' threads and the shared
// table of writer records in use together); their heads send the same frames, so both files
// hold the same pixels, every frame its stamp.
TEST_F(MicroFitsSeriesTest, TwoCamerasSpoolAtOnce) {
    const OrvelTest::TempDirectory directory;
    constexpr uint32_t kImages = 6;
    for (int32_t slot = 0; slot < kCameras; ++slot) {
        SeriesSettings series;
        series.images = kImages;
        series.pixels16 = slot == 0;
        series.spoolType = kFits;
        series.spoolMode = slot == 0 ? 0 : 1;
        series.folder = directory.Path();
        series.stem = "camera" + std::to_string(slot);
        ASSERT_EQ(Prepare(slot, series), kSuccess) << slot;
    }

    for (int32_t slot = 0; slot < kCameras; ++slot) {
        ASSERT_EQ(Camera(slot).StartAcquisition(), kSuccess) << slot;
    }
    for (int32_t slot = 0; slot < kCameras; ++slot) {
        EXPECT_TRUE(OrvelTest::WaitUntil([&] {
            return Client(slot).HasSeen({kImages - 1, 0});
        })) << slot;
    }
    for (int32_t slot = 0; slot < kCameras; ++slot) {
        Camera(slot).AbortAcquisition();
    }

    std::vector<std::vector<std::vector<uint32_t>>> files;
    for (int32_t slot = 0; slot < kCameras; ++slot) {
        const auto file = directory / ("camera" + std::to_string(slot) + ".fits");
        OrvelTest::WaitUntil([&] { return OrvelTest::FitsFrames(file).size() == kImages; });
        files.push_back(OrvelTest::FitsFrames(file));
        EXPECT_EQ(StampsOf(files.back()), ExpectedStamps(kImages, 1)) << slot;
        EXPECT_EQ(Camera(slot).GetAcqMem()->GetSpoolWriteFailures(), 0u) << slot;
    }
    OrvelTest::ExpectSameImages(files[1], files[0]);
}

}  // namespace
