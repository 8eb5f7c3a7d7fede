// The pin that keeps a slot's objects alive while a call uses them: an owner waits for the users
// in progress, users that come meanwhile see the slot as not set up, and a call keeps its slot
// when another thread makes another camera current.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "api/CameraSlots.h"
#include "api/SlotCallGate.h"
#include "support/WaitUntil.h"

namespace {

constexpr std::size_t kSlot = 5;

class SlotCallGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        gSlotState[kSlot].store(TSlotState::initialised);
        gSlotAcqData[kSlot] = std::make_unique<TAcqData>();
        gCurrentSlot.store(static_cast<int32_t>(kSlot));
    }
    void TearDown() override {
        gSlotState[kSlot].store(TSlotState::none);
        gSlotAcqData[kSlot].reset();
        gCurrentSlot.store(0);
    }
};

// What a user call on another thread sees of the slot right now.
bool UserSeesTheSlot() {
    bool seen = false;
    std::thread([&seen] {
        const TSlotCallScope call(TSlotAccess::user);
        seen = CurrentSlotState() == TSlotState::initialised && CurrentAcqData() != nullptr;
    }).join();
    return seen;
}

TEST_F(SlotCallGateTest, OwnerWaitsForTheUserInProgressAndShutsNewUsersOut) {
    std::atomic<bool> userEntered{false};
    std::atomic<bool> userMayLeave{false};
    std::atomic<bool> ownerWorks{false};
    std::thread user([&] {
        const TSlotCallScope call(TSlotAccess::user);
        userEntered = CurrentAcqData() != nullptr;
        OrvelTest::WaitUntilInRealTime([&] { return userMayLeave.load(); });
    });
    ASSERT_TRUE(OrvelTest::WaitUntilInRealTime([&] { return userEntered.load(); }));
    std::thread owner([&] {
        const TSlotCallScope call(TSlotAccess::owner, kSlot);
        ownerWorks = true;
        gSlotAcqData[kSlot].reset();
        gSlotState[kSlot].store(TSlotState::none);
    });
    // Once a new user is shut out the owner has closed the slot, yet it waits for the user.
    ASSERT_TRUE(OrvelTest::WaitUntilInRealTime([] { return !UserSeesTheSlot(); }));
    EXPECT_FALSE(ownerWorks.load());
    userMayLeave = true;
    user.join();
    owner.join();
    EXPECT_TRUE(ownerWorks.load());
}

TEST_F(SlotCallGateTest, UserIsAdmittedAgainOnceTheOwnerLeft) {
    EXPECT_TRUE(UserSeesTheSlot());
    {
        const TSlotCallScope call(TSlotAccess::owner);
        EXPECT_FALSE(UserSeesTheSlot());
        // The owner's own nested calls reach the slot.
        const TSlotCallScope nested(TSlotAccess::user);
        EXPECT_NE(CurrentAcqData(), nullptr);
    }
    EXPECT_TRUE(UserSeesTheSlot());
}

TEST_F(SlotCallGateTest, CallKeepsItsSlotWhenAnotherCameraBecomesCurrent) {
    const TSlotCallScope call(TSlotAccess::user);
    gCurrentSlot.store(0);
    EXPECT_EQ(CurrentSlotIndex(), kSlot);
    EXPECT_EQ(CurrentSlotState(), TSlotState::initialised);
}

}  // namespace
