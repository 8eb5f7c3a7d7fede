// Spooler controls: the series file names they are made with and, while the image-file
// spoolers are not part of the build, the failure they report.
#include <gtest/gtest.h>

#include <string>

#include "files/SpoolerControl.h"

namespace {

TEST(SpoolerControlTest, FileNamesComeFromTheStem) {
    const TAcquisitionSetup setup;
    const TTiffSpoolerControl<uint16_t> tiff("/data/run 1", 100, setup, 2048, true);
    const TSifSpoolerControl<uint32_t> sif("/data/run 1", 100, setup, 4096);
    const TFitsSpoolerControl<uint32_t> fits("/data/run 1", 3, 100, setup);

    EXPECT_STREQ(tiff.GetFileName(), "/data/run 1");
    EXPECT_STREQ(sif.GetFileName(), "/data/run 1");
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

    EXPECT_EQ(std::string(fits.GetFileName()), std::string(254, 'a') + ".fits");
    EXPECT_EQ(std::string(sif.GetFileName()), std::string(259, 'a'));
}

TEST(SpoolerControlTest, NoSpoolerCanBeMadeYet) {
    const TAcquisitionSetup setup;
    TTiffSpoolerControl<uint32_t> tiff("s", 1, setup, 1, true);
    TSifSpoolerControl<uint16_t> sif("s", 1, setup, 1);
    TFitsSpoolerControl<uint16_t> fits("s", 0, 1, setup);

    EXPECT_EQ(tiff.CreateSpooler(), 1);
    EXPECT_EQ(sif.CreateSpooler(), 1);
    EXPECT_EQ(fits.CreateSpooler(), 1);  // a set-up without a sub-image has no frame
    EXPECT_EQ(tiff.GetSpooler(), nullptr);
    EXPECT_EQ(sif.GetSpooler(), nullptr);
    EXPECT_EQ(fits.GetSpooler(), nullptr);
}

}  // namespace
