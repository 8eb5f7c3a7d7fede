// The USB slot locks: a scan holds every slot against all other threads, slot operations exclude
// each other per slot only, holders re-enter, and a waiting scan is not kept out by new slot
// operations; under the thread sanitizer the thread holds at most one lock for any of it.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "device/UsbSlotLocks.h"
#include "util/Clock.h"

namespace {

using OrvelUsb::TAllSlotsLock;
using OrvelUsb::TSlotLock;
using OrvelUsb::TUsbSlotLocks;

// Long enough for a started thread to reach its wait.
constexpr uint32_t kSettleMs = 50;

class Order {
public:
    void Add(const std::string& step) {
        std::lock_guard lock(mMutex);
        mSteps.push_back(step);
    }
    std::vector<std::string> Steps() const {
        std::lock_guard lock(mMutex);
        return mSteps;
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mSteps;
};

TEST(UsbSlotLocks, AScanWaitsForTheSlotHoldersAndThenExcludesThem) {
    TUsbSlotLocks locks;
    Order order;
    std::thread scan;
    std::thread slotOperation;
    {
        const TSlotLock held(locks, 7);
        scan = std::thread([&] {
            const TAllSlotsLock all(locks);
            order.Add("scan");
            SleepMilliseconds(kSettleMs);
            order.Add("scan done");
        });
        SleepMilliseconds(kSettleMs);
        EXPECT_TRUE(order.Steps().empty()) << "slot 7 is still held";
        order.Add("slot 7 released");
    }
    SleepMilliseconds(kSettleMs / 2);
    slotOperation = std::thread([&] {
        const TSlotLock other(locks, 200);
        order.Add("slot 200");
    });
    scan.join();
    slotOperation.join();
    EXPECT_EQ(order.Steps(),
              (std::vector<std::string>{"slot 7 released", "scan", "scan done", "slot 200"}));
}

TEST(UsbSlotLocks, HoldersReenterAndTheScanHolderTakesAnySlot) {
    TUsbSlotLocks locks;
    {
        const TAllSlotsLock all(locks);
        const TAllSlotsLock again(locks);
        const TSlotLock slot(locks, 5);
        const TSlotLock slotAgain(locks, 5);
    }
    {
        // A thread that holds slots scans once no other thread holds one.
        const TSlotLock slot(locks, 9);
        const TAllSlotsLock all(locks);
    }
    bool taken = false;
    std::thread([&] {
        const TAllSlotsLock all(locks);
        const TSlotLock slot(locks, 5);
        taken = true;
    }).join();
    EXPECT_TRUE(taken) << "everything was given back";
}

TEST(UsbSlotLocks, AWaitingScanGoesBeforeNewSlotOperations) {
    TUsbSlotLocks locks;
    Order order;
    std::thread scan;
    std::thread newcomer;
    {
        const TSlotLock held(locks, 1);
        scan = std::thread([&] {
            const TAllSlotsLock all(locks);
            order.Add("scan");
        });
        SleepMilliseconds(kSettleMs);
        newcomer = std::thread([&] {
            const TSlotLock other(locks, 2);
            order.Add("slot 2");
        });
        SleepMilliseconds(kSettleMs);
        EXPECT_TRUE(order.Steps().empty()) << "slot 2 waits behind the scan";
        // The holder itself is let on: the scan waits for it anyway.
        const TSlotLock holderAgain(locks, 3);
    }
    scan.join();
    newcomer.join();
    EXPECT_EQ(order.Steps(), (std::vector<std::string>{"scan", "slot 2"}));
}

// Threads mix scans and slot operations on a few slots: a slot has one holder at a time and a
// scan sees no slot held by another thread.
TEST(UsbSlotLocks, ScansAndSlotOperationsNeverOverlap) {
    TUsbSlotLocks locks;
    constexpr size_t kSlotsUsed = 4;
    std::array<std::atomic<int>, kSlotsUsed> holders{};
    std::array<int, kSlotsUsed> plainCounts{};  // guarded by the slot locks alone
    std::atomic<int> scans{0};
    std::atomic<int> overlaps{0};
    std::vector<std::thread> threads;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        threads.emplace_back([&, seed] {
            std::minstd_rand random(seed);
            for (int step = 0; step < 400; ++step) {
                if (random() % 8 == 0) {
                    const TAllSlotsLock all(locks);
                    if (scans.fetch_add(1) != 0) {
                        ++overlaps;
                    }
                    for (size_t slot = 0; slot < kSlotsUsed; ++slot) {
                        overlaps += holders[slot].load() != 0 ? 1 : 0;
                        ++plainCounts[slot];
                    }
                    scans.fetch_sub(1);
                    continue;
                }
                const size_t slot = random() % kSlotsUsed;
                const TSlotLock lock(locks, slot);
                if (holders[slot].fetch_add(1) != 0 || scans.load() != 0) {
                    ++overlaps;
                }
                ++plainCounts[slot];
                holders[slot].fetch_sub(1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(overlaps.load(), 0);
}

}  // namespace
