// FITS series (spool method 5) through the head controller on simulated PCI cameras, set up from
// the settings record by the acquisition preparation: each frame of the file holds the image the
// camera sent, stamp included, for both store widths and every integer FITS data type.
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

}  // namespace
