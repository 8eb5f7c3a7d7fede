// The device threads' ring slot: clearing it waits out a count in progress, so the ring's owner
// may destroy the ring as soon as the clear returns.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "acquisition/CircularBuffer.h"
#include "device/FrameListenerSlot.h"
#include "util/Clock.h"
#include "util/Event.h"

namespace {

// Stays inside Update until released, and notes whether the slot was cleared meanwhile.
class HeldRing final : public TCircularBuffer {
public:
    std::vector<uint32_t> updates;
    OrvelUtility::TOrvelEvent entered{true, false};
    OrvelUtility::TOrvelEvent release{true, false};
    std::atomic<bool> cleared{false};
    bool clearedWhileInside = false;

    void Update(uint32_t count) override {
        updates.push_back(count);
        entered.Set();
        release.Wait(OrvelUtility::kInfiniteWait);
        // A clear that does not wait would have returned within this time.
        for (int step = 0; step < 50 && !cleared.load(); ++step) {
            OrvelUtility::SdkClock::Sleep(1);
        }
        clearedWhileInside = cleared.load();
    }
    bool IsValid() override { return true; }
    void Reset() override {}
    uint32_t GetCapacity() override { return 4; }
    uint32_t GetFramesPerImage() override { return 1; }
};

TEST(FrameListenerSlotTest, CountsIntoTheRingSetAndNothingOnceCleared) {
    HeldRing ring;
    ring.release.Set();
    OrvelDevice::TFrameListenerSlot slot;
    EXPECT_FALSE(slot.Update(1)) << "no ring yet";
    slot.Set(&ring);
    EXPECT_EQ(slot.Get(), &ring);
    EXPECT_TRUE(slot.Update(3));
    slot.Set(nullptr);
    EXPECT_FALSE(slot.Update(5));
    EXPECT_EQ(ring.updates, std::vector<uint32_t>{3});
}

TEST(FrameListenerSlotTest, ClearingWaitsUntilTheCountInProgressHasLeftTheRing) {
    HeldRing ring;
    OrvelDevice::TFrameListenerSlot slot;
    slot.Set(&ring);
    std::thread device([&] { slot.Update(7); });
    ASSERT_TRUE(ring.entered.Wait(60'000));
    std::thread owner([&] {
        slot.Set(nullptr);
        ring.cleared.store(true);
    });
    ring.release.Set();
    device.join();
    owner.join();
    EXPECT_FALSE(ring.clearedWhileInside) << "the clear returned while the ring was in use";
    EXPECT_TRUE(ring.cleared.load());
    EXPECT_EQ(slot.Get(), nullptr);
}

TEST(FrameListenerSlotTest, ARecordCopyHoldsTheSameRing) {
    HeldRing ring;
    OrvelDevice::TFrameListenerSlot slot;
    slot.Set(&ring);
    OrvelDevice::TFrameListenerSlot copy(slot);
    EXPECT_EQ(copy.Get(), &ring);
    copy = OrvelDevice::TFrameListenerSlot{};
    EXPECT_EQ(copy.Get(), nullptr);
}

}  // namespace
