// Image geometry: offsets and pixel counts from the sub-image table, frame storage on request,
// the binned row count, and refusal of geometry that would divide by zero or wrap a count.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include "ImageRecordHelpers.h"
#include "files/OrvelImage.h"
#include "files/SifDataXML.h"

namespace {

// Much larger than the tables used in most tests, so a count wrongly taken from the image area
// would be 10000 and stand out.
const TImageArea kArea(1, 100, 100, 1);

TEST(OrvelImageGeometry, PixelCountDividesTheWholeProductOnce) {
    // Dividing the width by the binning first would give 5 / 2 = 2, times 3 rows = 6. Multiplying
    // first gives 15 / 2 = 7.
    const TSubImageArea subImage{1, 3, 5, 1, 1, 2};  // 5 x 3 at binning 2: 15 / 2
    const TOrvelImage image(kArea, 1, &subImage, 1, false, false, 2);
    EXPECT_EQ(image.miPixelsPerFrame, 7u);
}

TEST(OrvelImageGeometry, OffsetsAndTotalsFollowTheTable) {
    // The first entry is 4 x 3 = 12 pixels and the second 4 x 2 = 8. So the second starts at
    // offset 12, a frame has 20 and three frames have 60.
    const std::vector<TSubImageArea> table = {{1, 4, 3, 1, 1, 1}, {1, 2, 4, 1, 1, 1}};
    const TOrvelImage image(kArea, 2, table.data(), 3, false, false, 2);
    EXPECT_EQ(image.mSubImageOffsets, (std::vector<uint32_t>{0, 12}));
    EXPECT_EQ(image.miPixelsPerFrame, 20u);
    EXPECT_EQ(image.miTotalPixels, 60u);
    EXPECT_TRUE(image.mFrames.empty());  // not allocated
    // The per-frame tables are sized by the frame count and zeroed even though no frame storage
    // was asked for.
    EXPECT_EQ(image.mFrameTimes, (std::vector<uint32_t>(3, 0)));
    EXPECT_EQ(image.mFrameTimeStamps, (std::vector<uint64_t>(3, 0)));
    EXPECT_EQ(image.GetNumberOfSubImages(), 2u);
    EXPECT_EQ(image.GetImageArea().top, 100);
}

TEST(OrvelImageGeometry, AllocatedFramesStartCleared) {
    const std::vector<TSubImageArea> table = {{1, 4, 3, 1, 1, 1}, {1, 2, 4, 1, 1, 1}};
    const TOrvelImage image(kArea, 2, table.data(), 4, false, true, 1);
    ASSERT_EQ(image.mFrames.size(), 4u);
    for (const auto& frame : image.mFrames) {
        // Pixel type 1 is stored as 32-bit integers here, which is why the pixels are read with
        // GetInt32.
        EXPECT_EQ(frame->GetStore().GetPixelType(), 1);
        ASSERT_EQ(frame->GetStore().GetPixelCount(), 20u);
        for (int32_t i = 0; i < 20; ++i) {
            EXPECT_EQ(frame->GetStore().GetInt32(i), 0);
        }
    }
}

TEST(OrvelImageGeometry, ExternalDataHoldsOneFrameAndKeepsTheCount) {
    const TSubImageArea subImage{1, 4, 3, 1, 1, 1};
    const TOrvelImage image(kArea, 1, &subImage, 5, true, true, 2);
    // One frame of storage stands in for all five, so loops over mFrames must not use the frame
    // count as their bound.
    EXPECT_EQ(image.mFrames.size(), 1u);
    EXPECT_EQ(image.GetNumberOfFrames(), 5u);
    EXPECT_TRUE(image.mbExternalData);
}

TEST(OrvelImageGeometry, ZeroFramesAllocatedDropTheTablesAndCannotBeWritten) {
    const TSubImageArea subImage{1, 4, 3, 1, 1, 1};
    TOrvelImage image(kArea, 1, &subImage, 0, false, true, 2);
    EXPECT_TRUE(image.mFrames.empty());
    EXPECT_TRUE(image.mSubImages.empty());
    EXPECT_TRUE(image.mSubImageOffsets.empty());
    EXPECT_TRUE(image.mFrameTimes.empty());
    // The count stays 1 while the sub-image table is empty. That mismatch is what makes the write
    // below refuse the image without output.
    EXPECT_EQ(image.GetNumberOfSubImages(), 1u);
    bool ok = true;
    EXPECT_EQ(ImageRecordTest::Written(image, &ok), "");
    EXPECT_FALSE(ok);
}

TEST(OrvelImageGeometry, RefusesGeometryItCannotCount) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    struct Case {
        const char* what;
        TSubImageArea subImage;
    };
    // Two negative binnings multiply to +1, so each factor has to be checked and not just the
    // product. In the fourth case both sides are 2^32 long, and the product 2^64 would wrap to 0
    // even in 64 bits. The last has height 1 - 4 + 1 = -2.
    const std::vector<Case> cases = {
        {"horizontal binning 0", {1, 4, 3, 1, 1, 0}},
        {"vertical binning 0", {1, 4, 3, 1, 0, 1}},
        {"negative binning", {1, 4, 3, 1, -1, -1}},
        {"more than 2^32 - 1 pixels", {kMin, kMax, kMax, kMin, 1, 1}},
        {"negative height", {1, 1, 3, 4, 1, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_THROW(TOrvelImage(kArea, 1, &c.subImage, 1, false, true, 2), std::invalid_argument)
            << c.what;
    }
    EXPECT_THROW(TOrvelImage(kArea, 2, nullptr, 1, false, false, 2), std::invalid_argument);
    const std::vector<TSubImageArea> wide(2, TSubImageArea{1, 65536, 65536, 1, 1, 1});
    EXPECT_THROW(TOrvelImage(kArea, 2, wide.data(), 1, false, false, 2), std::invalid_argument);
    // A null table is accepted when the count is 0, since there is nothing to read from it.
    EXPECT_NO_THROW(TOrvelImage(kArea, 0, nullptr, 1, false, true, 2));
}

TEST(OrvelImageGeometry, TotalPixelsWrapLikeTheirThirtyTwoBitField) {
    const TSubImageArea subImage{1, 65536, 65536, 1, 1, 1};  // 2^32 pixels: refused
    EXPECT_THROW(TOrvelImage(kArea, 1, &subImage, 1, false, false, 2), std::invalid_argument);
    // The limit applies to one frame: 2^31 pixels are accepted, while the total over three frames
    // is allowed to wrap. Code that needs the true total has to multiply in 64 bits.
    const TSubImageArea half{1, 32768, 65536, 1, 1, 1};  // 2^31 pixels a frame
    const TOrvelImage image(kArea, 1, &half, 3, false, false, 2);
    EXPECT_EQ(image.miPixelsPerFrame, 1u << 31);
    EXPECT_EQ(image.miTotalPixels, 1u << 31);  // 3 x 2^31 modulo 2^32
}

TEST(OrvelImageGeometry, BinnedRowCount) {
    struct Case {
        std::vector<TSubImageArea> table;
        int32_t rows;
    };
    // The first case is 4 rows / 2 = 2, and a lone inverted area gives 1 - 4 + 1 = -2, not clamped
    // to 0. In the third, 6 / 2 = 3 meets -2 and the answer is 3, so the entries are not summed.
    const std::vector<Case> cases = {
        {{{1, 4, 3, 1, 2, 1}}, 2},
        {{{1, 1, 3, 4, 1, 1}}, -2},
        {{{1, 6, 3, 1, 2, 1}, {1, 1, 3, 4, 1, 1}}, 3},
        {{}, 0},
        {{{1, 4, 3, 1, 0, 1}}, 0},  // set directly with binning 0: no division
    };
    for (const Case& c : cases) {
        TOrvelImage image;  // the spooler's way: geometry fields set directly
        image.mSubImages = c.table;
        // Setting the fields directly skips the constructor's checks, so the count has to be kept
        // equal to the table's length by hand.
        image.miSubImageCount = static_cast<uint32_t>(c.table.size());
        EXPECT_EQ(image.GetNumberOfRows(), c.rows);
    }
}

TEST(OrvelImageGeometry, ElementHoldsOnlyTheImageData) {
    const TOrvelImage image;
    TSifDataXML builder;
    EXPECT_TRUE(image.WriteXML(builder));
    // Added after the image has been written, this element must land beside TOrvelImage and not
    // inside it, which shows that WriteXML closes what it opens.
    builder.AddValue("After", 1);
    std::ostringstream out;
    out << builder;
    const std::string xml = out.str();
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\" ?><TOrvelImage><TOrvelImageData>"));
    EXPECT_TRUE(xml.ends_with("</TOrvelImageData></TOrvelImage><After>1</After>"));
}

}  // namespace
