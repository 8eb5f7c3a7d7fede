// The acquisition set-up record: deep, independent copies of its regions and binnings, the
// valid-threshold copy, self-assignment and refused counts.
#include <gtest/gtest.h>

#include "files/AcquisitionSetup.h"

namespace {

// Builds a record whose regions and binnings differ by index, so a copy that mixes up or drops
// elements shows. For i = 2 the region has top 30 and bottom 21, with binnings 3 and 6. The tests
// copy, assign or resize such records and then look at both sides.
TAcquisitionSetup FilledWithRegions(int32_t count) {
    TAcquisitionSetup setup;
    *setup.mImageArea = TImageArea(1, 256, 512, 1);
    setup.mNumberSubImages = count;
    // These three calls size the lists that the loop indexes directly, so they must come before
    // it.
    setup.SetNumberSubImages(count);
    setup.AllocateHBinArray(count);
    setup.AllocateVBinArray(count);
    for (int32_t i = 0; i < count; ++i) {
        setup.mSubImages[static_cast<std::size_t>(i)] = TImageArea(1, 10 * (i + 1), 64, 10 * i + 1);
        setup.mHBin[static_cast<std::size_t>(i)] = i + 1;
        setup.mVBin[static_cast<std::size_t>(i)] = 2 * (i + 1);
    }
    setup.mExposureTime = 0.5f;
    setup.mHeadText = "DV887";
    return setup;
}

TEST(AcquisitionSetup, StartsWithNoRegionsAndNoThresholds) {
    const TAcquisitionSetup setup;
    // The image area is held through a pointer, and FilledWithRegions writes through it without
    // creating it, so a new record must already have one.
    EXPECT_NE(setup.mImageArea, nullptr);
    EXPECT_EQ(setup.mNumberSubImages, 0);
    EXPECT_EQ(setup.mNumberThresholds, 0);
    EXPECT_EQ(setup.mReserved, -1);
    EXPECT_TRUE(setup.mSubImages.empty());
    EXPECT_TRUE(setup.mHBin.empty());
}

TEST(AcquisitionSetup, CopiesAreIndependent) {
    const TAcquisitionSetup source = FilledWithRegions(3);
    TAcquisitionSetup copy(source);
    ASSERT_EQ(copy.mSubImages.size(), 3u);
    ASSERT_EQ(copy.mHBin.size(), 3u);
    ASSERT_EQ(copy.mVBin.size(), 3u);
    EXPECT_EQ(copy.mSubImages[2].top, 30);
    EXPECT_EQ(copy.mVBin[2], 6);
    EXPECT_EQ(copy.mImageArea->top, 256);
    EXPECT_EQ(copy.mHeadText, "DV887");

    // Changes one list element of each kind and the area behind the pointer; had the copy shared
    // the pointer, the source's right edge would read 99 too.
    copy.mSubImages[0].left = 99;
    copy.mHBin[0] = 99;
    copy.mImageArea->right = 99;
    EXPECT_EQ(source.mSubImages[0].left, 1);
    EXPECT_EQ(source.mHBin[0], 1);
    EXPECT_EQ(source.mImageArea->right, 512);

    // The target starts with more regions than the source, so assignment must shrink its list from
    // 5 to 3.
    TAcquisitionSetup assigned = FilledWithRegions(5);
    assigned = source;
    EXPECT_EQ(assigned.mSubImages.size(), 3u);
    EXPECT_EQ(assigned.mNumberSubImages, 3);
}

TEST(AcquisitionSetup, OnlyTheValidThresholdsAreCopied) {
    TAcquisitionSetup source;
    source.mPhotonCountingThresholds = {1.0f, 2.0f, 3.0f, 4.0f};
    // Just the first two of the four values are valid, so the target keeps its own 7 and 8 behind
    // them.
    source.mNumberThresholds = 2;
    TAcquisitionSetup copy;
    copy.mPhotonCountingThresholds = {9.0f, 9.0f, 7.0f, 8.0f};
    copy = source;
    EXPECT_EQ(copy.mPhotonCountingThresholds, (std::array<float, 4>{1.0f, 2.0f, 7.0f, 8.0f}));

    // A count beyond the array is cut to its size on copying: 40 becomes 4, and all four values
    // are copied.
    source.mNumberThresholds = 40;
    copy = source;
    EXPECT_EQ(copy.mNumberThresholds, 4);
    EXPECT_EQ(copy.mPhotonCountingThresholds, source.mPhotonCountingThresholds);
}

// An assignment that emptied its own lists or released its area before reading the source would
// lose them here, as both sides are one object.
TEST(AcquisitionSetup, SelfAssignmentKeepsTheRecord) {
    TAcquisitionSetup setup = FilledWithRegions(2);
    TAcquisitionSetup& same = setup;
    setup = same;
    ASSERT_EQ(setup.mSubImages.size(), 2u);
    EXPECT_EQ(setup.mHBin[1], 2);
    EXPECT_EQ(setup.mImageArea->right, 512);
}

TEST(AcquisitionSetup, NegativeCountsAreRefused) {
    TAcquisitionSetup setup = FilledWithRegions(2);
    EXPECT_NE(setup.SetNumberSubImages(-1), 0);
    EXPECT_NE(setup.AllocateHBinArray(-1), 0);
    EXPECT_NE(setup.AllocateVBinArray(-1), 0);
    // A refused count leaves the lists as they were, while zero is a valid count that empties
    // them.
    EXPECT_EQ(setup.mSubImages.size(), 2u);
    EXPECT_EQ(setup.mHBin.size(), 2u);
    EXPECT_EQ(setup.SetNumberSubImages(0), 0);
    EXPECT_TRUE(setup.mSubImages.empty());
}

}  // namespace
