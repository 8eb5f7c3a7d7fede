/*
 * Runs one set of tests on two lock classes, each paired with its scoped guard. Whether a lock is
 * held is seen from a second thread, because the owner can enter again and would notice nothing.
 * Contender is that thread, and the tests ask whether it got in within a given time.
 */
#include "util/CriticalSection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

template <class Lock, class ScopedLock>
struct LockPair {
    using LockType = Lock;
    using ScopedLockType = ScopedLock;
};

using LockPairs = ::testing::Types<
    LockPair<OrvelUtility::TOrvelCriticalSection, OrvelUtility::TAutoOrvelCriticalSection>,
    LockPair<TCriticalSectionLock, TAutoCriticalSectionLock>>;

template <class Pair>
class CriticalSection : public ::testing::Test {};
TYPED_TEST_SUITE(CriticalSection, LockPairs);

// A thread that enters the lock and leaves it again at once.
template <class Lock>
class Contender {
public:
    explicit Contender(Lock& lock)
        : mThread([this, &lock] {
              lock.Enter();
              mEntered = true;
              lock.Leave();
          }) {}
    ~Contender() {
        // A contender that never got in stays blocked: let it go rather than hang the test.
        if (mEntered) {
            mThread.join();
        } else {
            mThread.detach();
        }
    }

    // Polls every millisecond and returns as soon as the thread is in. An expected failure
    // therefore costs the full 50 ms, while the 10 seconds given to an expected success are just
    // an upper bound.
    bool EnteredWithin(std::chrono::milliseconds patience) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!mEntered && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return mEntered;
    }

private:
    // Must stay above mThread, so that the flag is initialised before the thread that sets it
    // starts.
    std::atomic<bool> mEntered{false};
    std::thread mThread;
};

}  // namespace

TYPED_TEST(CriticalSection, OwnerReentersAndOthersWaitUntilEveryLevelIsLeft) {
    typename TypeParam::LockType lock;
    lock.Enter();
    lock.Enter();
    lock.Leave();

    // Two enters and one leave keep the lock one level deep, so the other thread must still wait.
    Contender other(lock);
    EXPECT_FALSE(other.EnteredWithin(std::chrono::milliseconds(50)));
    lock.Leave();
    EXPECT_TRUE(other.EnteredWithin(std::chrono::seconds(10)));
}

TYPED_TEST(CriticalSection, ScopedLockLeavesWhenAnExceptionPasses) {
    typename TypeParam::LockType lock;
    try {
        typename TypeParam::ScopedLockType guard(&lock);
        throw std::runtime_error("camera went away");
    } catch (const std::runtime_error&) {
    }
    Contender other(lock);
    EXPECT_TRUE(other.EnteredWithin(std::chrono::seconds(10)));
}

TYPED_TEST(CriticalSection, ScopedLockHoldsForExactlyItsBlock) {
    typename TypeParam::LockType lock;
    // Declared outside the block so that the contender outlives the guard. Destroyed inside, it
    // would still be blocked and its thread would be detached instead of joined.
    std::optional<Contender<typename TypeParam::LockType>> other;
    {
        typename TypeParam::ScopedLockType guard(&lock);
        other.emplace(lock);
        EXPECT_FALSE(other->EnteredWithin(std::chrono::milliseconds(50)));
    }
    EXPECT_TRUE(other->EnteredWithin(std::chrono::seconds(10)));
}

TYPED_TEST(CriticalSection, ScopedLockOfNullHoldsNothing) {
    // Passes if building and destroying the guard on null does not crash.
    typename TypeParam::ScopedLockType guard(nullptr);
    SUCCEED();
}
