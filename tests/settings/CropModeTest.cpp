/*
 * Checks the crop record's defaults, its enabled flag, the sizes derived from the corners of the
 * area, and the text it streams.
 */
#include "settings/CropMode.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

std::string TextOf(const TCropMode& crop) {
    std::ostringstream text;
    text << crop;
    return text.str();
}

}  // namespace

TEST(CropMode, FreshRecordIsDisabledWithAnEmptyArea) {
    const TCropMode crop;
    EXPECT_FALSE(crop.IsCropModeEnabled());
    EXPECT_EQ(crop.GetCropXStart(), 1);
    EXPECT_EQ(crop.GetCropYStart(), 1);
    EXPECT_EQ(crop.GetCropXSize(), 0);
    EXPECT_EQ(crop.GetCropYSize(), 0);
    EXPECT_EQ(crop.GetOriginalCCDXSize(), 0);
    EXPECT_EQ(crop.GetOriginalCCDYSize(), 0);
    EXPECT_EQ(crop.GetHorizontalBinning(), 1);
    EXPECT_EQ(crop.GetVerticalBinning(), 1);
}

TEST(CropMode, EnabledFlagFollowsTheLastSetting) {
    TCropMode crop;
    crop.SetCropModeEnabled(true);
    EXPECT_TRUE(crop.IsCropModeEnabled());
    crop.SetCropModeEnabled(false);
    EXPECT_FALSE(crop.IsCropModeEnabled());
}

TEST(CropMode, SizesCountBothCornersOfTheArea) {
    TCropMode crop;
    // Both corners belong to the area, so the size is end - start + 1. With the start left at 1,
    // an end of 512 gives 512, and the empty area has size 0.
    crop.SetCropXEnd(512);
    crop.SetCropYEnd(100);
    EXPECT_EQ(crop.GetCropXSize(), 512);
    EXPECT_EQ(crop.GetCropYSize(), 100);
}

TEST(CropMode, TextFormOfAFreshRecord) {
    EXPECT_EQ(TextOf(TCropMode{}), "65538 0 0 0 0 0 1 1 1 1");
}

TEST(CropMode, TextFormCarriesCurrentSizesAndNoEndValues) {
    TCropMode crop;
    crop.SetCropModeEnabled(true);
    crop.SetOriginalCCDXSize(1024);
    crop.SetOriginalCCDYSize(1002);
    crop.SetCropXEnd(300);
    crop.SetCropYEnd(77);
    // After the leading number come the flag, the two sensor sizes and the two crop sizes. Width
    // and height differ in both pairs, so a swapped pair would show.
    EXPECT_EQ(TextOf(crop), "65538 1 1024 1002 300 77 1 1 1 1");

    crop.SetCropXEnd(40);  // the size is worked out anew for every text
    EXPECT_EQ(TextOf(crop), "65538 1 1024 1002 40 77 1 1 1 1");
}
