// Spooler controls: the series file names they are made with, the spoolers they make and
// the refusals they report.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "files/SpoolFileReaders.h"
#include "files/SpoolerControl.h"
#include "support/TempDirectory.h"
#include "util/Clock.h"

namespace {

TEST(SpoolerControlTest, FileNamesComeFromTheStem) {
    const TAcquisitionSetup setup;
    // Constructing a control with an empty set-up is fine: names and settings can be read before
    // any spooler or file exists.
    const TTiffSpoolerControl<uint16_t> tiff("/data/run 1", 100, setup, 2048, true);
    const TSifSpoolerControl<uint32_t> sif("/data/run 1", 100, setup, 4096);
    const TFitsSpoolerControl<uint32_t> fits("/data/run 1", 3, 100, setup);

    EXPECT_STREQ(tiff.GetFileName(), "/data/run 1");
    EXPECT_STREQ(sif.GetFileName(), "/data/run 1");
    // The FITS control adds its extension to the name at once. The other two keep the bare stem,
    // and ".tif" or ".sif" first appears on the files their spoolers create.
    EXPECT_STREQ(fits.GetFileName(), "/data/run 1.fits");
    EXPECT_EQ(tiff.GetFileSizeLimitMB(), 2048);
    EXPECT_TRUE(tiff.HasSeveralImagesPerFile());
    EXPECT_EQ(sif.GetFileSizeLimitMB(), 4096);
    EXPECT_EQ(fits.GetFitsDataType(), 3);
}

TEST(SpoolerControlTest, OverlongStemIsCutAndKeepsTheFitsExtension) {
    const std::string stem(300, 'a');
    const TFitsSpoolerControl<uint16_t> fits(stem.c_str(), 0, 1, TAcquisitionSetup{});
    const TSifSpoolerControl<uint16_t> sif(stem.c_str(), 1, TAcquisitionSetup{}, 1);

    // Both names end at 259 characters. For FITS the stem is cut to 254 so that the five
    // characters of ".fits" still fit.
    EXPECT_EQ(std::string(fits.GetFileName()), std::string(254, 'a') + ".fits");
    EXPECT_EQ(std::string(sif.GetFileName()), std::string(259, 'a'));
}

// A set-up without sub-images gives no image size: no spooler, no file.
TEST(SpoolerControlTest, ASetUpWithoutImageSizeMakesNoSpooler) {
    const TAcquisitionSetup setup;
    TTiffSpoolerControl<uint32_t> tiff("s", 1, setup, 1, true);
    TSifSpoolerControl<uint16_t> sif("s", 1, setup, 1);

    // CreateSpooler returns 0 for success and 1 for a refusal, the reverse of the bool that the
    // spooler's own Start gives.
    EXPECT_EQ(tiff.CreateSpooler(), 1);
    EXPECT_EQ(sif.CreateSpooler(), 1);
    EXPECT_EQ(tiff.GetSpooler(), nullptr);
    EXPECT_EQ(sif.GetSpooler(), nullptr);
}

}  // namespace

namespace {

TEST(SpoolerControlTest, CreateSpoolerMakesOneSpoolerAndKeepsIt) {
    OrvelTest::TempDirectory folder("spoolctl_");
    const TAcquisitionSetup setup = SpoolTest::FullImageSetup(4, 2, 3);
    const std::string stem = (folder / "run").string();
    TTiffSpoolerControl<uint16_t> tiff(stem.c_str(), 8, setup, 2048, true);
    TSifSpoolerControl<uint32_t> sif(stem.c_str(), 8, setup, 4096);
    EXPECT_EQ(tiff.GetSpooler(), nullptr);
    EXPECT_EQ(sif.GetSpooler(), nullptr);

    ASSERT_EQ(tiff.CreateSpooler(), 0);
    ASSERT_EQ(sif.CreateSpooler(), 0);
    // Kept to compare addresses: a second CreateSpooler must report success and leave this same
    // object in place.
    TLegacySpooler<uint16_t>* const made = tiff.GetSpooler();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(tiff.CreateSpooler(), 0);
    EXPECT_EQ(tiff.GetSpooler(), made) << "no second spooler";
    // The first file is there as soon as CreateSpooler returns, before any image is written. This
    // is how a bad path can be refused at that point.
    EXPECT_TRUE(std::filesystem::exists(folder / "run.tif"));
    EXPECT_TRUE(std::filesystem::exists(folder / "run.sif"));
    tiff.Stop();
    // Stop does not discard the spooler; the control still hands out the same one.
    EXPECT_EQ(tiff.GetSpooler(), made);
}

TEST(SpoolerControlTest, AFirstFileThatCannotBeCreatedIsARefusal) {
    OrvelTest::TempDirectory folder("spoolctl_");
    const TAcquisitionSetup setup = SpoolTest::FullImageSetup(4, 2, 3);
    // The parent folder is missing, so creating the first file fails although the set-up itself is
    // valid.
    const std::string stem = (folder / "missing" / "run").string();
    TTiffSpoolerControl<uint32_t> tiff(stem.c_str(), 8, setup, 2048, true);
    TSifSpoolerControl<uint16_t> sif(stem.c_str(), 8, setup, 4096);
    EXPECT_EQ(tiff.CreateSpooler(), 1);
    EXPECT_EQ(sif.CreateSpooler(), 1);
    // A spooler whose start failed is not kept, so callers can take a null pointer as "nothing to
    // write to".
    EXPECT_EQ(tiff.GetSpooler(), nullptr);
    EXPECT_EQ(sif.GetSpooler(), nullptr);
}

// Series length 5, three images written: the wait ends only after two more; a series finished
// early ends it too; without a spooler it returns at once.
TEST(SpoolerControlTest, WaitUntilWrittenEndsWithTheSeries) {
    OrvelTest::TempDirectory folder("spoolctl_");
    const TAcquisitionSetup setup = SpoolTest::FullImageSetup(4, 2, 5);
    const std::vector<uint16_t> pixels(8, 1);
    // The first pass completes the series with its last two images; the second ends it with Finish
    // after three of five.
    for (const bool finishEarly : {false, true}) {
        SCOPED_TRACE(finishEarly);
        TSifSpoolerControl<uint16_t> control((folder / "run").c_str(), 8, setup, 4096);
        // No spooler exists yet, so this call has to return at once; if it waited, the test would
        // hang here.
        control.WaitUntilWritten();
        ASSERT_EQ(control.CreateSpooler(), 0);
        TLegacySpooler<uint16_t>& spooler = *control.GetSpooler();
        for (uint32_t i = 0; i < 3; ++i) {
            spooler.WriteImage(i, pixels.data(), 8);
        }
        // Set by the waiting thread and read by this one, hence atomic.
        std::atomic<bool> waited{false};
        std::thread waiter([&] {
            control.WaitUntilWritten();
            waited = true;
        });
        // Gives the waiter time to return too early. A thread that starts late could hide such an
        // error but cannot make a correct wait fail.
        OrvelUtility::SdkClock::Sleep(20);
        EXPECT_FALSE(waited.load());
        if (finishEarly) {
            spooler.Finish();
        } else {
            // Four of five images are still not the whole series, so the wait must hold until
            // index 4 is written.
            spooler.WriteImage(3, pixels.data(), 8);
            OrvelUtility::SdkClock::Sleep(10);
            EXPECT_FALSE(waited.load());
            spooler.WriteImage(4, pixels.data(), 8);
        }
        // A wait that never ended would block here, so reaching the next line already shows that
        // the waiter was released.
        waiter.join();
        EXPECT_TRUE(waited.load());
        // Waiting again on a series that has ended must return immediately instead of expecting
        // another image.
        control.WaitUntilWritten();
    }
}

}  // namespace
