// The registry and the initialisation semaphore between real processes. Children are forked
// before this process sets its frame up, so each process has named objects of its own opening.
#include <signal.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "api/ProcessFrame.h"
#include "api/ProcessFrameFixture.h"
#include "api/SystemsInUse.h"
#include "support/ForkedChild.h"
#include "support/ResultCodes.h"
#include "util/ScopedSemaphoreWait.h"
#include "util/SystemsInUseBlock.h"

using OrvelTest::ChildChannel;
using OrvelTest::ForkedChild;

namespace {

using RegistryBetweenProcesses = OrvelTest::ProcessFrameFixture;
using InitialisationSemaphore = OrvelTest::ProcessFrameFixture;

// The code IsSystemAvailable returns while a live process other than the caller has the system
// entered.
constexpr uint32_t kInUse = 20992;

// Child: sets its frame up, takes PCI system 0 and reports 'A'; then waits for the parent's word.
bool ChildTakesSystemZero(const ChildChannel& channel) {
    // Runs in the child after the fork, so the objects opened here are the child's own and not
    // inherited from the parent.
    InitialiseSDKProcess();
    bool owner = true;
    // The flag starts as true, so the check also proves that the call writes false for a system
    // nobody has entered.
    if (IsSystemAvailable('P', 0, &owner) != kSuccess || owner) {
        return false;
    }
    // The 'A' goes out only once the line is in the shared block, so a parent that has received it
    // can count on finding the system taken.
    return AddSystemToSharedMemory('P', 0) == 0 && channel.Send('A');
}

}  // namespace

TEST_F(RegistryBetweenProcesses, SecondProcessIsRefusedUntilFirstShutsDown) {
    ForkedChild child([](const ChildChannel& channel) {
        if (!ChildTakesSystemZero(channel)) {
            return 1;
        }
        char word = 0;
        if (!channel.Receive(word)) {
            return 2;
        }
        // Shutting down before sending 'S' means the parent's next query cannot overtake the
        // removal. The distinct return values tell which step failed, and the parent expects 0.
        ShutdownSDKProcess();
        return channel.Send('S') ? 0 : 3;
    });
    ASSERT_TRUE(child.Started());
    char word = 0;
    ASSERT_TRUE(child.Channel().Receive(word));
    ASSERT_EQ(word, 'A');

    // Only now, after 'A', does the parent open the block. Opening it earlier could make the
    // parent the creator, and the check on AlreadyExisted would fail.
    InitialiseSDKProcess();
    // Only the creator clears the block: the child's line is still there.
    EXPECT_TRUE(GetSystemsInUseMemory()->AlreadyExisted());
    EXPECT_EQ(TSystemsInUseBlock(GetSystemsInUseBlock()).GetLineCount(), 1u);
    bool owner = true;
    EXPECT_EQ(IsSystemAvailable('P', 0, &owner), kInUse);
    EXPECT_FALSE(owner);
    // The refusal concerns one system and not the whole registry: index 1 is still free.
    EXPECT_EQ(IsSystemAvailable('P', 1, &owner), kSuccess);

    child.Channel().Send('G');
    ASSERT_TRUE(child.Channel().Receive(word));
    EXPECT_EQ(word, 'S');
    // A free system and one the caller holds both give kSuccess. Only the flag tells them apart:
    // false here, true after the parent has entered its own line.
    EXPECT_EQ(IsSystemAvailable('P', 0, &owner), kSuccess);
    EXPECT_FALSE(owner);
    EXPECT_EQ(AddSystemToSharedMemory('P', 0), 0);
    EXPECT_EQ(IsSystemAvailable('P', 0, &owner), kSuccess);
    EXPECT_TRUE(owner);
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(RegistryBetweenProcesses, SystemOfAProcessThatDiedIsFreeAgain) {
    ForkedChild child([](const ChildChannel& channel) {
        if (!ChildTakesSystemZero(channel)) {
            return 1;
        }
        char word = 0;
        // Keeps the child alive until the parent has seen its system in use; otherwise the crash
        // could come before that first query.
        channel.Receive(word);
        ::raise(SIGKILL);  // a crash: no teardown
        return 2;
    });
    ASSERT_TRUE(child.Started());
    char word = 0;
    ASSERT_TRUE(child.Channel().Receive(word));

    InitialiseSDKProcess();
    EXPECT_EQ(IsSystemAvailable('P', 0, nullptr), kInUse);
    child.Channel().Send('G');
    // A child ended by a signal gives -1. Waiting here also makes sure the process has ended
    // before the registry is asked whether its line still counts.
    EXPECT_EQ(child.Wait(), -1);

    bool owner = true;
    EXPECT_EQ(IsSystemAvailable('P', 0, &owner), kSuccess);
    EXPECT_FALSE(owner);
    ASSERT_EQ(AddSystemToSharedMemory('P', 0), 0);
    EXPECT_EQ(IsSystemAvailable('P', 0, &owner), kSuccess);
    EXPECT_TRUE(owner);
    // The dead process's line goes with the next rewrite.
    EXPECT_EQ(RemoveSystemFromSharedMemory('P', 0), 0);
    // Two lines were entered for system 0, the child's and this process's. One removal must clear
    // both, leaving empty text and a count of 0.
    const TSystemsInUseBlock block(GetSystemsInUseBlock());
    EXPECT_EQ(block.GetText(), "");
    EXPECT_EQ(block.GetLineCount(), 0u);
}

TEST_F(InitialisationSemaphore, TimedOutWaitLeavesAnotherThreadsHoldAlone) {
    InitialiseSDKProcess();
    OrvelUtility::TOrvelSemaphore* semaphore = GetInitialisationSemaphore();
    std::atomic<bool> holding{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        const OrvelUtility::TScopedSemaphoreWait wait(semaphore, 10000);
        holding = wait.Obtained();
        while (!done) {
            std::this_thread::yield();
        }
    });
    // The timed wait below proves something only if the other thread already has the semaphore.
    while (!holding) {
        std::this_thread::yield();
    }
    {
        // The inner block ends the failed wait before the next check. If its destructor released a
        // semaphore it had never obtained, the poll through the second handle would succeed.
        const OrvelUtility::TScopedSemaphoreWait wait(semaphore, 20);
        EXPECT_FALSE(wait.Obtained());
    }
    // Still held by the other thread: a second opener of the name cannot take it.
    OrvelUtility::TOrvelSemaphore sameName(kInitialisationSemaphoreName);
    EXPECT_FALSE(sameName.Wait(0));
    done = true;
    holder.join();
    // Joining first ensures that the holder's scoped wait has been destroyed and has released.
    // This plain Wait has no scope object, so it needs the explicit Release.
    EXPECT_TRUE(sameName.Wait(0));
    sameName.Release();
}

TEST_F(InitialisationSemaphore, HeldInOneProcessTimesOutInAnotherUntilReleased) {
    ForkedChild child([](const ChildChannel& channel) {
        InitialiseSDKProcess();
        const OrvelUtility::TScopedSemaphoreWait wait(GetInitialisationSemaphore(), 0);
        if (!wait.Obtained() || !channel.Send('T')) {
            return 1;
        }
        char word = 0;
        // The hold lasts until this lambda returns, so the parent's word decides when the
        // semaphore becomes free.
        channel.Receive(word);
        return 0;
    });
    ASSERT_TRUE(child.Started());
    char word = 0;
    ASSERT_TRUE(child.Channel().Receive(word));

    InitialiseSDKProcess();
    {
        const OrvelUtility::TScopedSemaphoreWait wait(GetInitialisationSemaphore(), 20);
        EXPECT_FALSE(wait.Obtained());
    }
    OrvelUtility::TOrvelSemaphore sameName(kInitialisationSemaphoreName);
    EXPECT_FALSE(sameName.Wait(0));

    child.Channel().Send('G');
    // The long timeout is needed because the child releases some time after reading 'G', not at
    // the moment the parent sends it.
    const OrvelUtility::TScopedSemaphoreWait wait(GetInitialisationSemaphore(), 10000);
    EXPECT_TRUE(wait.Obtained());
    EXPECT_EQ(child.Wait(), 0);
}
