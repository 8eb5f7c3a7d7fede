#include "util/Semaphore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/ForkedChild.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"
#include "util/IpcName.h"

using OrvelTest::ChildChannel;
using OrvelTest::ForkedChild;
using OrvelTest::RunInChildProcess;
using OrvelUtility::kInfiniteWait;
using OrvelUtility::TOrvelSemaphore;

namespace {

// Each test uses a semaphore named after itself and removes its lock file afterwards.
class Semaphore : public ::testing::Test {
protected:
    void TearDown() override { ::shm_unlink(OrvelPlatform::IpcName(mName + ".sem").c_str()); }

    const std::string mName =
        std::string("sem_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
};

}  // namespace

TEST_F(Semaphore, NewSemaphoreIsTakenOnceThenRefusesUntilReleased) {
    TOrvelSemaphore semaphore(mName);
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Release());
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Release());
}

TEST_F(Semaphore, ReleaseAtFullCountFailsAndKeepsTheCountAtOne) {
    TOrvelSemaphore semaphore(mName);
    EXPECT_FALSE(semaphore.Release());
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_TRUE(semaphore.Release());
    EXPECT_FALSE(semaphore.Release());
    EXPECT_TRUE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(0));
}

TEST_F(Semaphore, TwoObjectsOfOneNameInOneProcessExcludeEachOther) {
    TOrvelSemaphore first(mName);
    TOrvelSemaphore second(mName);
    ASSERT_TRUE(first.Wait(0));
    EXPECT_FALSE(second.Wait(0));
    EXPECT_FALSE(second.Release());
    EXPECT_TRUE(first.Release());
    EXPECT_TRUE(second.Wait(0));
    EXPECT_FALSE(first.Wait(0));
    EXPECT_TRUE(second.Release());
}

namespace {

// The body of a child that takes the semaphore, says 'T', waits for a go and releases it
// `releaseDelayMs` of real time later.
std::function<int(const ChildChannel&)> HolderUntilGo(const std::string& name,
                                                      uint32_t releaseDelayMs = 0) {
    return [name, releaseDelayMs](const ChildChannel& channel) {
        TOrvelSemaphore semaphore(name);
        if (!semaphore.Wait(0) || !channel.Send('T')) {
            return 1;
        }
        char go = 0;
        channel.Receive(go);
        if (releaseDelayMs != 0) {
            OrvelUtility::SdkClock::SleepRealTime(releaseDelayMs);
        }
        return semaphore.Release() ? 0 : 2;
    };
}

}  // namespace

TEST_F(Semaphore, WaitForAnotherProcessRunsOnRealTimeWhateverTheScale) {
    // The holder lets go 200 ms of real time after being asked: within the waiter's 10 s, though
    // far beyond the 10 ms of real time the thousandfold clock would make of them.
    ForkedChild child(HolderUntilGo(mName, 200));
    ASSERT_TRUE(child.Started());
    char taken = 0;
    ASSERT_TRUE(child.Channel().Receive(taken));

    OrvelTest::ScopedTimeScale scale(1000.0);
    TOrvelSemaphore semaphore(mName);
    child.Channel().Send('G');
    EXPECT_TRUE(semaphore.Wait(10000));
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(semaphore.Release());
}

TEST_F(Semaphore, AnotherThreadOfTheSameObjectWaitsForTheRelease) {
    TOrvelSemaphore semaphore(mName);
    ASSERT_TRUE(semaphore.Wait(0));
    std::atomic<bool> obtained{false};
    std::thread waiter([&] { obtained = semaphore.Wait(kInfiniteWait); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(obtained);
    EXPECT_TRUE(semaphore.Release());
    waiter.join();
    EXPECT_TRUE(obtained);
    EXPECT_FALSE(semaphore.Wait(0));
    // Any thread may give it back.
    EXPECT_TRUE(semaphore.Release());
}

TEST_F(Semaphore, TakenInOneProcessRefusesAnotherUntilReleased) {
    TOrvelSemaphore semaphore(mName);
    ASSERT_TRUE(semaphore.Wait(0));
    const std::string name = mName;
    auto childPolls = [&name] { return TOrvelSemaphore(name).Wait(0) ? 1 : 0; };
    EXPECT_EQ(RunInChildProcess(childPolls), 0);
    ASSERT_TRUE(semaphore.Release());
    EXPECT_EQ(RunInChildProcess(childPolls), 1);
}

// A program's forked child shares the lock file with it: closing its copy as the child ends leaves
// the name to the parent, whose hold still excludes everyone else.
TEST_F(Semaphore, ForkedChildThatClosesItLeavesTheHoldToItsParent) {
    auto semaphore = std::make_unique<TOrvelSemaphore>(mName);
    ASSERT_TRUE(semaphore->Wait(0));
    EXPECT_EQ(RunInChildProcess([&semaphore] {
                  semaphore.reset();
                  return 0;
              }),
              0);
    TOrvelSemaphore sameName(mName);
    EXPECT_FALSE(sameName.Wait(0));
    EXPECT_TRUE(semaphore->Release());
    EXPECT_TRUE(sameName.Wait(0));
    EXPECT_TRUE(sameName.Release());
}

TEST_F(Semaphore, ReleaseInAnotherProcessWakesAWaiter) {
    ForkedChild child(HolderUntilGo(mName));
    ASSERT_TRUE(child.Started());
    char taken = 0;
    ASSERT_TRUE(child.Channel().Receive(taken));

    TOrvelSemaphore semaphore(mName);
    EXPECT_FALSE(semaphore.Wait(0));
    child.Channel().Send('G');
    EXPECT_TRUE(semaphore.Wait(10000));
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_TRUE(semaphore.Release());
}

TEST_F(Semaphore, HolderThatDiesFreesTheSemaphore) {
    const std::string name = mName;
    ForkedChild child([&name](const ChildChannel& channel) {
        TOrvelSemaphore semaphore(name);
        if (!semaphore.Wait(0) || !channel.Send('T')) {
            return 1;
        }
        char go = 0;
        channel.Receive(go);
        ::_exit(0);  // ends while holding it, as a crash would
    });
    ASSERT_TRUE(child.Started());
    char taken = 0;
    ASSERT_TRUE(child.Channel().Receive(taken));

    TOrvelSemaphore semaphore(mName);
    EXPECT_FALSE(semaphore.Wait(0));
    child.Channel().Send('G');
    EXPECT_TRUE(semaphore.Wait(10000));
    EXPECT_EQ(child.Wait(), 0);
}

// Named as the system's objects are: the name goes with its last handle, wherever that is.
bool LockFileExists(const std::string& name) {
    const int descriptor = ::shm_open(OrvelPlatform::IpcName(name + ".sem").c_str(), O_RDONLY, 0);
    if (descriptor < 0) {
        return false;
    }
    ::close(descriptor);
    return true;
}

TEST_F(Semaphore, LastObjectOfTheNameToCloseRemovesItsFile) {
    auto first = std::make_unique<TOrvelSemaphore>(mName);
    {
        TOrvelSemaphore second(mName);
        ASSERT_TRUE(second.Wait(0));
    }
    EXPECT_TRUE(LockFileExists(mName));
    EXPECT_TRUE(first->Wait(0));
    first.reset();
    EXPECT_FALSE(LockFileExists(mName));
}

TEST_F(Semaphore, AnotherProcessClosingTheNameLeavesItToThisOne) {
    auto ours = std::make_unique<TOrvelSemaphore>(mName);
    const std::string name = mName;
    EXPECT_EQ(RunInChildProcess([&name] {
                  TOrvelSemaphore theirs(name);
                  return theirs.Wait(0) ? 0 : 1;
              }),
              0);
    EXPECT_TRUE(LockFileExists(mName));
    ours.reset();
    EXPECT_FALSE(LockFileExists(mName));
    // A new object of the name works as a fresh one.
    TOrvelSemaphore again(mName);
    EXPECT_TRUE(again.Wait(0));
}

TEST_F(Semaphore, OverlongNameGivesAnObjectThatNeverObtains) {
    TOrvelSemaphore semaphore(std::string(256, 's'));
    EXPECT_FALSE(semaphore.Wait(0));
    EXPECT_FALSE(semaphore.Wait(10));
    EXPECT_FALSE(semaphore.Release());
}
