// The store allocators: the internal one's block layout and life cycle, the external one's table.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acquisition/AcquisitionMemoryStoreAllocator.h"

namespace {

// imageSize counts pixels, not bytes; imagesPerBlock and blocks are the results expected for it.
template <typename T>
struct LayoutCase {
    uint32_t imageSize;
    uint32_t images;
    uint32_t imagesPerBlock;
    uint32_t blocks;
};

TEST(InternalStoreAllocator, BlocksHoldHalfAMebibyteOfImagesOrOneImage) {
    // The rows fit one rule: a block takes the fewest images that reach 524,280 bytes, but no more
    // than there are. At 2,000 bytes, 262 images give 524,000, too few, so it takes 263, and 1,000
    // images need four blocks.
    const LayoutCase<uint16_t> cases16[] = {
        {1000, 1000, 263, 4},  // 2,000-byte images: blocks of 526,000 bytes
        {262144, 3, 1, 3},     // 524,288 bytes: one image per block
        {262140, 2, 1, 2},     // exactly 524,280 bytes
        {262139, 5, 2, 3},     // 524,278 bytes: two share a block
        {1000, 3, 3, 1},       // fewer images than a block holds: a block of those
        {1000, 263, 263, 1},   // exactly a block's images
    };
    for (const auto& c : cases16) {
        // The layout is fixed by the constructor, so it can be asked for without allocating any
        // memory.
        TInternalAcquisitionMemoryStoreAllocator<uint16_t> allocator(c.imageSize, c.images);
        EXPECT_EQ(allocator.GetImagesPerBlock(), c.imagesPerBlock) << c.imageSize;
        EXPECT_EQ(allocator.GetNumberOfBlocks(), c.blocks) << c.imageSize;
    }
    // Two images of 262,144 bytes pass the limit together, so five images fill two blocks and
    // leave one image for a third.
    TInternalAcquisitionMemoryStoreAllocator<uint32_t> wide(65536, 5);
    EXPECT_EQ(wide.GetImagesPerBlock(), 2u) << "262,144-byte images";
    EXPECT_EQ(wide.GetNumberOfBlocks(), 3u);
}

TEST(InternalStoreAllocator, ImagesLieInTheirBlockOneAfterAnother) {
    TInternalAcquisitionMemoryStoreAllocator<uint32_t> allocator(65536, 5);
    ASSERT_TRUE(allocator.Allocate());

    // Pointer arithmetic counts pixels here: image 1 starts 65,536 pixels after image 0, with no
    // gap between them.
    EXPECT_EQ(allocator.GetImage(1), allocator.GetImage(0) + 65536);
    uint32_t* const last = allocator.GetImage(4);
    ASSERT_NE(last, nullptr) << "the last image, alone in the last block";
    // The last pixel of the last image: a final block cut too short would be overrun by this
    // write.
    last[65535] = 1;  // inside the block
    EXPECT_EQ(allocator.GetImage(5), nullptr);
    EXPECT_EQ(allocator.GetCapacity(), 5u);
    EXPECT_EQ(allocator.GetImageSize(), 65536u);
}

TEST(InternalStoreAllocator, AllocatesOnceAndAgainAfterRelease) {
    TInternalAcquisitionMemoryStoreAllocator<uint16_t> allocator(100, 10);
    EXPECT_FALSE(allocator.IsAllocated());
    EXPECT_EQ(allocator.GetImage(0), nullptr);

    ASSERT_TRUE(allocator.Allocate());
    uint16_t* const first = allocator.GetImage(3);
    // A repeated Allocate succeeds without moving anything, so pointers handed out before it stay
    // valid.
    EXPECT_TRUE(allocator.Allocate());
    EXPECT_EQ(allocator.GetImage(3), first) << "the second Allocate took nothing new";

    allocator.Release();
    EXPECT_FALSE(allocator.IsAllocated());
    EXPECT_EQ(allocator.GetImage(3), nullptr);
    EXPECT_TRUE(allocator.Allocate());
    // Only non-null is asked for: after Release the new memory may lie at another address or at
    // the same one, and the old pointer must not be used.
    EXPECT_NE(allocator.GetImage(3), nullptr);
}

TEST(InternalStoreAllocator, NoImagesIsAnEmptyAllocatedStore) {
    TInternalAcquisitionMemoryStoreAllocator<uint32_t> allocator(100, 0);
    EXPECT_TRUE(allocator.Allocate());
    // Having nothing to allocate counts as allocated, so callers must go by the capacity or a null
    // image, not by IsAllocated alone.
    EXPECT_TRUE(allocator.IsAllocated());
    EXPECT_EQ(allocator.GetCapacity(), 0u);
    EXPECT_EQ(allocator.GetImage(0), nullptr);
}

// No division by 0 and no block shorter than its images.
TEST(InternalStoreAllocator, ImageSizeZeroOrPast32BitsOfBytesIsNeverAllocated) {
    TInternalAcquisitionMemoryStoreAllocator<uint16_t> empty(0, 4);
    EXPECT_FALSE(empty.Allocate());
    EXPECT_FALSE(empty.IsAllocated());
    EXPECT_EQ(empty.GetImage(0), nullptr);

    // 0x40000000 pixels of 4 bytes are 2^32 bytes, which wraps to 0 in 32 bits and would pass for
    // a tiny block.
    TInternalAcquisitionMemoryStoreAllocator<uint32_t> huge(0x40000000u, 1);
    EXPECT_FALSE(huge.Allocate());
    EXPECT_FALSE(huge.IsAllocated());
}

TEST(ExternalStoreAllocator, WrapsTheCallersTable) {
    std::vector<uint16_t> a(8);
    std::vector<uint16_t> b(8);
    uint16_t* table[] = {a.data(), b.data()};
    TExternalAcquisitionMemoryStoreAllocator<uint16_t> allocator(8, 2, table);
    EXPECT_TRUE(allocator.Allocate());
    EXPECT_TRUE(allocator.IsAllocated());
    // The table's own pointer comes back, so the caller's buffers must live as long as the
    // allocator is used.
    EXPECT_EQ(allocator.GetImage(1), b.data());
    EXPECT_EQ(allocator.GetImage(2), nullptr);

    TExternalAcquisitionMemoryStoreAllocator<uint16_t> none(8, 2, nullptr);
    // Allocate has nothing to do for an external table and succeeds even without one; only
    // IsAllocated tells that no images are there.
    EXPECT_TRUE(none.Allocate());
    EXPECT_FALSE(none.IsAllocated());
    EXPECT_EQ(none.GetImage(0), nullptr);
}

}  // namespace
