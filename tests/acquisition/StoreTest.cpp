// The fixed store and the circular-buffer-pointer store: what each announcement does to the
// count and the listener, and which images can be read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "acquisition/AcquisitionMemoryStoreAllocator.h"
#include "acquisition/CircularBufferPointerAcquisitionMemoryStore.h"
#include "acquisition/FixedAcquisitionMemoryStore.h"
#include "acquisition/RecordingListener.h"

namespace {

using Seen = OrvelTest::RecordingStoreListener::Image;
using OrvelTest::RecordingStoreListener;

// Gives first and last counted from 1. An empty store yields 1 and 0, so last is also the image
// count as long as nothing was overwritten.
template <typename T>
std::pair<uint32_t, uint32_t> Range(TAcquisitionMemoryStore<T>& store) {
    uint32_t first = 0;
    uint32_t last = 0;
    store.GetImageRange(first, last);
    return {first, last};
}

class FixedStoreTest : public ::testing::Test {
protected:
    // The order of these three members matters: the store takes the addresses of the other two, so
    // they must be constructed before it and destroyed after it.
    RecordingStoreListener mListener;
    TInternalAcquisitionMemoryStoreAllocator<uint16_t> mAllocator{4, 3};
    TFixedAcquisitionMemoryStore<uint16_t> mStore{&mAllocator, &mListener};
};

TEST_F(FixedStoreTest, CopiesEachImageAndTellsTheListener) {
    std::vector<uint16_t> slot{1, 2, 3, 4};
    mStore.ImageAvailable(1, 0, slot.data());
    // Changing the slot after the announcement tells a copy from a kept pointer.
    slot = {10, 20, 30, 40};

    EXPECT_EQ(mListener.seen, (std::vector<Seen>{{1, 0}}));
    // The count follows the highest position announced, not the number of images received: index 1
    // alone makes it 2, although image 0 never came.
    EXPECT_EQ(Range(mStore), std::make_pair(1u, 2u));
    std::vector<uint16_t> copy(4);
    ASSERT_TRUE(mStore.ReadImage(1, copy.data()));
    EXPECT_EQ(copy, (std::vector<uint16_t>{1, 2, 3, 4})) << "a copy, not the slot";
    // Two locks of the same image must return the same address, or these two iterators would not
    // form a range.
    EXPECT_EQ(std::vector<uint16_t>(mStore.LockImage(1), mStore.LockImage(1) + 4), copy);
    EXPECT_EQ(mStore.LockImage(0), nullptr) << "never announced";
    EXPECT_TRUE(mStore.IsValid());
    EXPECT_EQ(mStore.GetCapacity(), 3u);
    EXPECT_EQ(mStore.GetImageSize(), 4u);
}

// The device is still adding frames into a partly received image's slot: the store reads the
// slot only at the image's last frame, and refuses the image until then. The listener hears every
// announcement.
TEST_F(FixedStoreTest, CopiesAnImageOnlyAtItsLastFrame) {
    // The third argument is the number of frames per image, so parImage runs from 0 to 2 and only
    // 2 completes it.
    TFixedAcquisitionMemoryStore<uint16_t> store{&mAllocator, &mListener, 3};
    std::vector<uint16_t> slot{1, 2, 3, 4};
    const struct {
        uint32_t parImage;
        uint16_t first;  // pixel 0 of the slot at this announcement
        bool readable;
    } steps[] = {{0, 1, false}, {1, 3, false}, {2, 6, true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.parImage);
        slot[0] = step.first;
        store.ImageAvailable(2, step.parImage, slot.data());
        // The count already includes the image at its first frame, so being inside the range does
        // not mean that an image can be read.
        EXPECT_EQ(Range(store), std::make_pair(1u, 3u));
        std::vector<uint16_t> copy(4);
        EXPECT_EQ(store.ReadImage(2, copy.data()), step.readable);
        EXPECT_EQ(store.LockImage(2) != nullptr, step.readable);
    }
    // The slot moves on to other data; the stored copy must keep the value 6 it had at the last
    // frame.
    slot[0] = 99;
    EXPECT_EQ(store.LockImage(2)[0], 6) << "copied once, at the last frame";
    EXPECT_EQ(mListener.seen, (std::vector<Seen>{{2, 0}, {2, 1}, {2, 2}}));

    // Reset has to forget which images were complete. The old pixels still lie in the allocator's
    // memory, and a partial announcement alone must not bring them back.
    store.Reset();
    EXPECT_EQ(store.LockImage(2), nullptr) << "the previous acquisition's image is not handed out";
    store.ImageAvailable(2, 0, slot.data());
    EXPECT_EQ(store.LockImage(2), nullptr) << "nor while the new one is partly received";
}

// Without pixels to copy the image's memory holds another image: refused.
TEST_F(FixedStoreTest, CompleteAnnouncementWithoutPixelsIsRefused) {
    mStore.ImageAvailable(0, 0, nullptr);
    // The announcement still counts and is heard; only the reading is refused.
    EXPECT_EQ(Range(mStore), std::make_pair(1u, 1u));
    EXPECT_EQ(mStore.LockImage(0), nullptr);
    EXPECT_EQ(mListener.seen, (std::vector<Seen>{{0, 0}}));
}

TEST_F(FixedStoreTest, ImagesPastTheCapacityAreDroppedUnheard) {
    std::vector<uint16_t> slot(4);
    // Capacity is 3, so index 3 is the first one outside.
    mStore.ImageAvailable(3, 0, slot.data());
    mStore.ImageLost(7, 0);

    EXPECT_TRUE(mListener.seen.empty());
    EXPECT_EQ(Range(mStore), std::make_pair(1u, 0u));
    EXPECT_EQ(mStore.LockImage(3), nullptr);
}

TEST_F(FixedStoreTest, LateAnnouncementSetsTheCountBack) {
    std::vector<uint16_t> slot(4);
    // After images 0, 1 and 2 the count is 3; hearing image 1 again sets it to 2, so image 2 drops
    // out of the range.
    for (const uint32_t image : {0u, 1u, 2u, 1u}) {
        mStore.ImageAvailable(image, 0, slot.data());
    }
    EXPECT_EQ(Range(mStore), std::make_pair(1u, 2u));
}

// The memory of a lost image holds whatever it held before: it is never handed out as data.
TEST_F(FixedStoreTest, LostImageIsHeardButRefusedUntilReset) {
    std::vector<uint16_t> slot{5, 5, 5, 5};
    mStore.ImageAvailable(0, 0, slot.data());
    // The listener is told of a lost image through the same call as a received one, with the
    // parImage it was lost at, so it cannot tell the two apart.
    mStore.ImageLost(1, 2);

    EXPECT_EQ(mListener.seen, (std::vector<Seen>{{0, 0}, {1, 2}}));
    EXPECT_EQ(Range(mStore), std::make_pair(1u, 2u));
    std::vector<uint16_t> copy(4);
    EXPECT_FALSE(mStore.ReadImage(1, copy.data()));
    EXPECT_EQ(mStore.LockImage(1), nullptr);
    EXPECT_NE(mStore.LockImage(0), nullptr);

    // Reset clears the mark of the lost image, and the same index is readable once it is announced
    // with pixels again.
    mStore.Reset();
    EXPECT_EQ(Range(mStore), std::make_pair(1u, 0u));
    mStore.ImageAvailable(1, 0, slot.data());
    EXPECT_TRUE(mStore.ReadImage(1, copy.data()));
}

class PointerStoreTest : public ::testing::Test {
protected:
    static constexpr uint32_t kSlots = 4;

    // Each slot is two pixels wide, so slot 3 starts at element 6 of 8. The pointers aim into
    // mRing, which must not be resized afterwards.
    PointerStoreTest() : mRing(kSlots * 2) {
        for (uint32_t slot = 0; slot < kSlots; ++slot) {
            mPointers.push_back(mRing.data() + 2 * slot);
        }
    }
    // Announces images 0..count-1 as the ring does: each written into slot image mod 4.
    void Announce(uint32_t count) {
        for (uint32_t image = 0; image < count; ++image) {
            // The image's number goes into its slot before the announcement, so a test can read
            // from the pixels which image a slot holds.
            mRing[2 * (image % kSlots)] = image;
            mStore.ImageAvailable(image, 0, mPointers[image % kSlots]);
        }
    }

    std::vector<uint32_t> mRing;
    std::vector<uint32_t*> mPointers;
    RecordingStoreListener mListener;
    // Made with the image size only; it knows no slots until a test calls SetImagePointers.
    TCircularBufferPointerAcquisitionMemoryStore<uint32_t> mStore{2, &mListener};
};

TEST_F(PointerStoreTest, BeforeItKnowsTheSlotsNothingIsTakenOrRead) {
    mStore.ImageAvailable(0, 0, mPointers[0]);
    mStore.ImageLost(1, 0);

    EXPECT_TRUE(mListener.seen.empty());
    std::vector<uint32_t> copy(2);
    EXPECT_FALSE(mStore.ReadImage(0, copy.data()));
    EXPECT_EQ(mStore.LockImage(0), nullptr);
    EXPECT_EQ(mStore.GetCapacity(), 0u);
    EXPECT_EQ(Range(mStore), std::make_pair(1u, 0u));
    EXPECT_TRUE(mStore.IsValid());
}

TEST_F(PointerStoreTest, LappedRingGivesItsLastImagesInPlaceAndRefusesOlderOnes) {
    mStore.SetImagePointers(kSlots, mPointers.data());
    Announce(10);

    // Ten images in four slots: 10 - 4 + 1 = 7, so the images numbered 7 to 10 remain, which are
    // indexes 6 to 9.
    EXPECT_EQ(Range(mStore), std::make_pair(7u, 10u)) << "c - N + 1 .. c";
    for (uint32_t image = 6; image < 10; ++image) {
        uint32_t* const pixels = mStore.LockImage(image);
        // The ring's own slot comes back, not a copy, so its pixels last only until the ring
        // writes that slot again.
        ASSERT_EQ(pixels, mPointers[image % kSlots]) << image;
        EXPECT_EQ(pixels[0], image);
    }
    for (const uint32_t older : {0u, 2u, 5u}) {
        EXPECT_EQ(mStore.LockImage(older), nullptr) << older << ": its slot holds a newer image";
    }
    // 10 mod 4 is slot 2, which holds image 6. Going by the slot alone would hand out image 6 as
    // image 10, so the count has to be checked as well.
    EXPECT_EQ(mStore.LockImage(10), nullptr) << "not announced yet: its slot holds image 6";
    EXPECT_EQ(mStore.LockImage(13), nullptr);
    EXPECT_EQ(mListener.seen.size(), 10u);
}

TEST_F(PointerStoreTest, LostSlotIsRefusedUntilItsSlotIsAnnouncedAgain) {
    mStore.SetImagePointers(kSlots, mPointers.data());
    Announce(2);
    // Marks slot 2 as lost; its neighbours stay readable.
    mStore.ImageLost(2, 0);

    EXPECT_EQ(mStore.LockImage(2), nullptr);
    std::vector<uint32_t> copy(2);
    EXPECT_FALSE(mStore.ReadImage(2, copy.data()));
    EXPECT_TRUE(mStore.ReadImage(1, copy.data()));

    // Image 6 falls into slot 2 (6 mod 4) and makes the slot good again, but for image 6 only:
    // image 2 stays refused.
    mStore.ImageAvailable(6, 0, mPointers[2]);
    EXPECT_NE(mStore.LockImage(6), nullptr);
    EXPECT_EQ(mStore.LockImage(2), nullptr);

    mStore.Reset();
    EXPECT_EQ(Range(mStore), std::make_pair(1u, 0u));
    EXPECT_EQ(mStore.LockImage(0), nullptr) << "every slot forgotten";
}

TEST_F(PointerStoreTest, SecondSlotTableIsIgnored) {
    mStore.SetImagePointers(kSlots, mPointers.data());
    std::vector<uint32_t> other(2);
    uint32_t* const otherTable[] = {other.data()};
    // Taking over this table of one slot would change the capacity and strand images already
    // announced by the first one, so the first table stays in force.
    mStore.SetImagePointers(1, otherTable);

    EXPECT_EQ(mStore.GetCapacity(), kSlots);
    Announce(1);
    EXPECT_EQ(mStore.LockImage(0), mPointers[0]);
}

}  // namespace
