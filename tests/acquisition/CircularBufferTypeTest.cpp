// The circular buffer: slot layout over the allocator's memory, and which images each frame
// count announces, as available (with the slot) or lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "acquisition/CircularBufferProxy.h"
#include "acquisition/CircularBufferType.h"
#include "acquisition/RecordingListener.h"
#include "acquisition/TestAllocator.h"

namespace {

using OrvelTest::Announcement;
using OrvelTest::RecordingBufferListener;
using OrvelTest::TestAllocator;

// Three 16-bit pixels take 6 bytes and are rounded up to 8, which gives a stride of 4 pixels and
// 1048576 / 8 = 131072 slots. Three 32-bit pixels already fill whole words, so the stride stays 3,
// and 1048576 / 12 leaves 87381 slots with 4 bytes unused.
TEST(CircularBufferType, SlotsAreImagesRoundedToWholeWords) {
    TestAllocator memory(1);
    RecordingBufferListener<uint16_t> listener16;
    TCircularBufferType<uint16_t> ring16(&listener16, &memory, 3, 1);
    EXPECT_EQ(ring16.GetStride(), 4u);
    EXPECT_EQ(ring16.GetCapacity(), 131072u);
    EXPECT_EQ(memory.lastPixelCount, 524288u);

    RecordingBufferListener<uint32_t> listener32;
    TCircularBufferType<uint32_t> ring32(&listener32, &memory, 3, 1);
    EXPECT_EQ(ring32.GetStride(), 3u);
    EXPECT_EQ(ring32.GetCapacity(), 87381u);
    EXPECT_TRUE(ring32.IsValid());
    // Image 87383 falls in slot 87383 mod 87381 = 2, which starts at pixel 2 x 3 = 6.
    EXPECT_EQ(ring32.GetImagePointer(87381 + 2), memory.Memory32() + 6)
        << "image n in slot n mod N";
}

TEST(CircularBufferType, NewRingClearsEveryImageButNotTheFillBetween) {
    TestAllocator memory(1);
    // The memory is filled before the ring is built, since the clearing happens in the
    // constructor.
    std::fill_n(memory.Memory16(), 16, uint16_t{7});
    RecordingBufferListener<uint16_t> listener;
    TCircularBufferType<uint16_t> ring(&listener, &memory, 3, 1);

    // With a stride of 4, pixels 3 and 7 are the fill after the first two images and keep their 7.
    EXPECT_EQ(std::vector<uint16_t>(memory.Memory16(), memory.Memory16() + 8),
              (std::vector<uint16_t>{0, 0, 0, 7, 0, 0, 0, 7}));
}

// Images longer than the clearing's compared stretches, each slot with stray pixels at the edges
// of those stretches and a run across one, in memory already mostly zero: every image pixel ends
// at 0 and the fill after each image keeps its value.
TEST(CircularBufferType, NewRingClearsStrayPixelsAnywhereInLongImages) {
    TestAllocator memory(1);
    constexpr uint32_t kImage = 2999;         // odd: one pixel of fill after each image
    constexpr uint32_t kStride = kImage + 1;  // 16-bit pixels fill whole 32-bit words
    uint16_t* const pixels = memory.Memory16();
    std::fill_n(pixels, memory.sizeMB * 1048576 / sizeof(uint16_t), uint16_t{0});
    constexpr uint32_t kSlots = 5;
    // The positions lie on both sides of pixels 1024 and 2048, and at the first and last pixel of
    // the image.
    const std::vector<uint32_t> strays{0, 1023, 1024, 2047, 2048, kImage - 1};
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        uint16_t* const image = pixels + slot * kStride;
        for (const uint32_t at : strays) {
            // Adding 1 keeps the stray at pixel 0 from being 0, which would test nothing.
            image[at] = static_cast<uint16_t>(at + 1);
        }
        // The run moves by 10 pixels per slot. In slots 0 to 2 it crosses pixel 1024 and
        // overwrites the strays at 1023 and 1024 with 5; in slots 3 and 4 it starts at 1030 and
        // 1040, so those two strays stay single.
        std::fill_n(image + 1000 + slot * 10, 100, uint16_t{5});
        image[kImage] = 9;  // the fill
    }
    RecordingBufferListener<uint16_t> listener;
    TCircularBufferType<uint16_t> ring(&listener, &memory, kImage, 1);
    // The strays were placed using kStride, so the checks below mean something only if the ring
    // lays out its slots with the same stride.
    ASSERT_EQ(ring.GetStride(), kStride);

    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        const uint16_t* const image = ring.GetImagePointer(slot);
        EXPECT_EQ(std::count(image, image + kImage, uint16_t{0}), kImage) << slot;
        EXPECT_EQ(image[kImage], 9) << slot;
    }
}

TEST(CircularBufferType, FramesOfAnImageAreAnnouncedAsTheyArrive) {
    TestAllocator memory(1);
    RecordingBufferListener<uint32_t> listener;
    TCircularBufferType<uint32_t> ring(&listener, &memory, 4, 3);
    uint32_t* const slot0 = ring.GetImagePointer(0);

    // Update takes the total number of frames so far, while announcements carry the zero-based
    // index of the newest frame in each image. With 3 frames per image, a count of 2 gives image 0
    // at frame 1. The jump from 3 to 7 completes image 1 at frame 2, without announcing its
    // earlier frames, and starts image 2 at frame 0.
    ring.Update(2);
    ring.Update(3);
    ring.Update(7);

    EXPECT_EQ(listener.seen, (std::vector<Announcement>{{false, 0, 1, slot0},
                                                        {false, 0, 2, slot0},
                                                        {false, 1, 2, slot0 + 4},
                                                        {false, 2, 0, slot0 + 8}}));
}

TEST(CircularBufferType, ImagesWrittenOverAreLost) {
    TestAllocator memory(1);
    RecordingBufferListener<uint32_t> listener;
    // 4 slots of 65536 pixels in 1 MiB.
    TCircularBufferType<uint32_t> ring(&listener, &memory, 65536, 1);
    ASSERT_EQ(ring.GetCapacity(), 4u);
    ring.Update(3);
    // Reset takes the ring back to frame 0, so the count of 10 below covers images 0 to 9 and not
    // just those after the first three.
    ring.Reset();
    listener.seen.clear();

    // Ten images pass through 4 slots, so only 6 to 9 are still in memory. The six before them are
    // announced first, as lost and with a null slot.
    ring.Update(10);

    std::vector<Announcement> expected;
    for (uint32_t image = 0; image < 6; ++image) {
        expected.push_back({true, image, 0, nullptr});
    }
    for (const uint32_t image : {6u, 7u, 8u, 9u}) {
        expected.push_back({false, image, 0, ring.GetImagePointer(image % 4)});
    }
    EXPECT_EQ(listener.seen, expected);
    EXPECT_EQ(ring.GetImagePointer(6), memory.Memory32() + 2 * 65536);
}

TEST(CircularBufferType, RepeatedCountAnnouncesOnlyAnIncompleteImageAgain) {
    TestAllocator memory(1);
    RecordingBufferListener<uint16_t> listener;
    TCircularBufferType<uint16_t> ring(&listener, &memory, 4, 3);
    // Six frames are exactly two complete images, so repeating the count has nothing new to tell.
    ring.Update(6);
    listener.seen.clear();
    ring.Update(6);
    EXPECT_TRUE(listener.seen.empty());

    // Needed because the next count, 5, is below the 6 already reported. Five frames leave image 1
    // with two of its three, hence frame index 1 in the repeated announcement.
    ring.Reset();
    ring.Update(5);
    listener.seen.clear();
    ring.Update(5);
    EXPECT_EQ(listener.seen, (std::vector<Announcement>{{false, 1, 1, ring.GetImagePointer(1)}}));
}

TEST(CircularBufferType, CountOfZeroAnnouncesNothing) {
    TestAllocator memory(1);
    RecordingBufferListener<uint32_t> listener;
    TCircularBufferType<uint32_t> ring(&listener, &memory, 4, 2);
    ring.Update(0);
    EXPECT_TRUE(listener.seen.empty());
    ring.Update(1);
    EXPECT_EQ(listener.seen.size(), 1u) << "the count of 0 left the ring at frame 0";
}

// A ring that cannot hold an image is invalid: it takes no memory and announces nothing.
TEST(CircularBufferType, RingWithoutAWholeSlotOrWithoutMemoryIsInvalid) {
    // The image of 262145 pixels needs 1048580 bytes, just 4 more than 1 MiB.
    const struct {
        const char* what;
        uint32_t sizeMB;
        bool refuse;
        uint32_t imageSize;
        uint32_t framesPerImage;
    } cases[] = {
        {"no memory from the allocator", 1, true, 4, 1},
        {"0 MiB", 0, false, 4, 2},
        {"image larger than the memory", 1, false, 262145, 1},
        {"image size 0", 1, false, 0, 1},
        {"0 frames per image", 1, false, 4, 0},
        {"image past 32 bits of bytes", 1, false, 0xFFFFFFFFu, 1},
    };
    for (const auto& c : cases) {
        TestAllocator memory(c.sizeMB);
        memory.refuse = c.refuse;
        memory.giveAnyway = true;
        RecordingBufferListener<uint32_t> listener;
        TCircularBufferType<uint32_t> ring(&listener, &memory, c.imageSize, c.framesPerImage);

        EXPECT_FALSE(ring.IsValid()) << c.what;
        // Neither call may divide by the number of slots or of frames per image here, as either
        // can be 0.
        ring.Update(5);
        EXPECT_TRUE(listener.seen.empty()) << c.what;
        EXPECT_EQ(ring.GetImagePointer(3), nullptr) << c.what;
    }
}

// Each ring lives in its own braces so that it is destroyed before the releases are counted. An
// allocator must accept a null release, since an invalid ring makes one.
TEST(CircularBufferType, DestructionGivesTheMemoryBack) {
    TestAllocator memory(1);
    RecordingBufferListener<uint16_t> listener;
    { TCircularBufferType<uint16_t> ring(&listener, &memory, 4, 1); }
    { TCircularBufferType<uint16_t> invalid(&listener, &memory, 0, 1); }
    EXPECT_EQ(memory.releases, 2u) << "an invalid ring hands back its null too";
}

TEST(CircularBufferProxy, OnlyUpdateAndCapacityReachTheBuffer) {
    TestAllocator memory(1);
    RecordingBufferListener<uint32_t> listener;
    TCircularBufferType<uint32_t> ring(&listener, &memory, 65536, 2);
    TCircularBufferTypeProxy<uint32_t> proxy(&ring);

    EXPECT_TRUE(proxy.IsValid());
    // The ring sums 2 frames per image, yet the proxy answers 1: this question is not forwarded,
    // so the proxy is no source for the ring's setting.
    EXPECT_EQ(proxy.GetFramesPerImage(), 1u);
    EXPECT_EQ(proxy.GetCapacity(), 4u);
    EXPECT_EQ(proxy.GetTarget(), &ring);
    // Three frames announce image 0 as complete and image 1 as begun, and the fourth completes
    // image 1. Had Reset reached the ring, the count of 4 would have announced image 0 again,
    // making four announcements.
    proxy.Update(3);
    proxy.Reset();
    proxy.Update(4);
    EXPECT_EQ(listener.seen.size(), 3u) << "images 0, 1, then 1 completed: Reset did not reach it";

    // A proxy without a target still calls itself valid, so IsValid says nothing about whether a
    // buffer is behind it. Update must cope with the null target.
    TCircularBufferProxy none(nullptr);
    EXPECT_TRUE(none.IsValid());
    EXPECT_EQ(none.GetCapacity(), 0u);
    none.Update(3);
}

}  // namespace
