/*
 * Checks the two thread classes and the mapping from priority levels to nice values, using real
 * threads. Most tests run a GatedRoutine, which blocks until Finish is called, so a test decides
 * how long a thread lives. RunningThread pairs such a routine with a TOrvelThread and opens the
 * gate before it goes. The live count and the shared lock belong to the whole process, so each
 * test must leave no thread object behind for the tests that check them.
 */
#include "util/Thread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "support/ForkedChild.h"
#include "util/Clock.h"
#include "util/Event.h"
#include "util/WorkThread.h"

using OrvelUtility::kInfiniteWait;
using OrvelUtility::kWaitEnded;
using OrvelUtility::kWaitTimedOut;
using OrvelUtility::ThreadPriorityForLevel;
using OrvelUtility::TOrvelEvent;

namespace {

// A routine that runs until it is told to finish.
class GatedRoutine : public TOrvelThreadRoutine, public OrvelUtility::TOrvelWorkThreadRoutine {
public:
    // One override serves both base classes, so the same gate works for either kind of thread.
    // mFinished is set last, so once WaitFinished returns true the run count and the nice value
    // are ready to read.
    void Run() override {
        ++mRuns;
        // Linux keeps a nice value for each thread, so the thread id is passed and the call is
        // made on the running thread itself.
        mNiceValue = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
        mFinish.Wait(kInfiniteWait);
        mFinished.Set();
    }

    void Finish() { mFinish.Set(); }
    bool WaitFinished(uint32_t timeoutMs) { return mFinished.Wait(timeoutMs); }
    int Runs() const { return mRuns; }
    int NiceValue() const { return mNiceValue; }

private:
    // With manual reset the event stays set once it is signalled. Finish may therefore come before
    // Run reaches its wait, and may be called again by a destructor.
    TOrvelEvent mFinish{/*manualReset=*/true, false};
    TOrvelEvent mFinished{/*manualReset=*/true, false};
    // Atomic because the test thread may read the values while Run is still going.
    std::atomic<int> mRuns{0};
    std::atomic<int> mNiceValue{0};
};

// Finishes the routine and waits for the thread before either goes.
struct RunningThread {
    explicit RunningThread(int32_t level = 0)
        : thread(std::make_unique<TOrvelThread>(&routine, level)) {}
    // The gate has to open before the wait, or the wait would never end. An object that was
    // refused has no handle box and nothing to wait for.
    ~RunningThread() {
        routine.Finish();
        if (thread->GetHandleBox() != nullptr) {
            thread->GetHandleBox()->Wait(kInfiniteWait);
        }
    }

    // Declared before the thread because the thread receives its address, and so destroyed after
    // it.
    GatedRoutine routine;
    std::unique_ptr<TOrvelThread> thread;
};

}  // namespace

TEST(ThreadPriority, LevelTableGivesTheWindowsPriorities) {
    struct Case {
        int32_t level;
        std::optional<int32_t> priority;
    };
    // Levels -2 to 2 map to the same number, and 3 maps to 15, the time-critical priority of
    // Windows. Level 0 and levels outside the table give no value, which leaves the priority
    // alone.
    const Case cases[] = {
        {-2, -2},          {-1, -1},           {0, std::nullopt},         {1, 1}, {2, 2}, {3, 15},
        {4, std::nullopt}, {-3, std::nullopt}, {INT32_MAX, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ThreadPriorityForLevel(c.level), c.priority) << "level " << c.level;
    }
    static_assert(ThreadPriorityForLevel(3) == 15);
}

TEST(ThreadPriority, LoweringLevelIsAppliedToTheThreadItself) {
    // Lowering a priority needs no privileges, so this one is applied everywhere.
    const int ownNice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    RunningThread lowest(-2);
    RunningThread normal(0);
    // The routine signals that it has finished only after its gate opens, so Finish must come
    // before WaitFinished.
    lowest.routine.Finish();
    normal.routine.Finish();
    ASSERT_TRUE(lowest.routine.WaitFinished(10000));
    ASSERT_TRUE(normal.routine.WaitFinished(10000));
    // A higher nice value means a lower priority, and 19 is the limit: an own value of 0 gives 10,
    // and 12 gives 19.
    EXPECT_EQ(lowest.routine.NiceValue(), std::min(ownNice + 10, 19));
    EXPECT_EQ(normal.routine.NiceValue(), ownNice);
}

namespace {

// Whether a thread of this process may take the nice value `nice`: a scratch thread tries it on
// itself, so the process and its other threads keep theirs.
bool AThreadMayTakeNiceValue(int nice) {
    bool taken = false;
    std::thread probe([&taken, nice] {
        taken = ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice) == 0;
    });
    // The join comes before the read, so the plain bool needs no other protection.
    probe.join();
    return taken;
}

}  // namespace

TEST(ThreadPriority, LevelsCountFromTheProcessOwnPriority) {
    // A child whose own nice value is 3 above this process's: its lowering levels go below its
    // own, whatever the nice value it was started with; its raising levels reach above it where
    // the child may raise a thread that far (a probe thread of its own tries), and otherwise leave
    // the thread where it started.
    const int base = std::min(::getpriority(PRIO_PROCESS, static_cast<id_t>(::getpid())) + 3, 19);
    struct Level {
        int32_t level;
        int nice;  // what the level asks for
        const char* name;
    };
    // With a base of 3 the levels ask for 13, 8, 3, -2 and -7. The limits of -20 and 19 cut off
    // anything beyond the range.
    const std::vector<Level> levels{
        {-2, std::min(base + 10, 19), "lowest"},
        {-1, std::min(base + 5, 19), "below normal"},
        {0, base, "none set"},
        {1, std::max(base - 5, -20), "above normal"},
        {2, std::max(base - 10, -20), "highest"},
    };
    OrvelTest::ForkedChild child([&levels, base](const OrvelTest::ChildChannel& channel) {
        // Has to come before any thread is started, because a new Linux thread inherits the nice
        // value of the thread that creates it.
        if (::setpriority(PRIO_PROCESS, 0, base) != 0) {
            return 1;
        }
        for (const Level& level : levels) {
            std::atomic<int> nice{0};
            OrvelUtility::TStartedThread started = OrvelUtility::StartThread(
                [&nice] { nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); },
                level.level);
            // The started thread writes to a local variable of this loop, so it must end before
            // the value is read or goes out of scope.
            OrvelUtility::JoinStartedThread(started.mThread);
            const char allowed = AThreadMayTakeNiceValue(level.nice) ? 1 : 0;
            // Adding 20 moves the range -20 to 19 up to 0 to 39, which fits a char whether or not
            // it is signed. The parent receives the two bytes in this order and subtracts 20
            // again.
            if (!channel.Send(static_cast<char>(nice + 20)) || !channel.Send(allowed)) {
                return 1;
            }
        }
        return 0;
    });
    ASSERT_TRUE(child.Started());
    for (const Level& level : levels) {
        char nice = 0;
        char allowed = 0;
        ASSERT_TRUE(child.Channel().Receive(nice));
        ASSERT_TRUE(child.Channel().Receive(allowed));
        if (level.nice >= base) {
            EXPECT_EQ(allowed, 1) << level.name << ": lowering needs no privilege";
        }
        EXPECT_EQ(nice - 20, allowed != 0 ? level.nice : base)
            << level.name << (allowed != 0 ? "" : " (not allowed to raise)");
    }
    // The child returns 1 if it could not set its base value or send a result, so 0 means that it
    // got through all levels.
    EXPECT_EQ(child.Wait(), 0);
}

TEST(Thread, RunsTheRoutineOnceAndItsHandleTellsRunningFromEnded) {
    RunningThread running;
    TThreadHandle* box = running.thread->GetHandleBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(running.thread->IsAdmitted());
    // A timeout of 0 only asks for the state. The gate is still closed, so the thread cannot have
    // ended yet.
    EXPECT_EQ(box->Wait(0), kWaitTimedOut);
    running.routine.Finish();
    EXPECT_EQ(box->Wait(kInfiniteWait), kWaitEnded);
    // Asking again gives the same answer, so a finished wait does not use up the ended state.
    EXPECT_EQ(box->Wait(0), kWaitEnded);
    EXPECT_EQ(running.routine.Runs(), 1);
}

TEST(Thread, AdmittedObjectCarriesItsTraceLog) {
    RunningThread running(3);
    TDebugTextFile* log = running.thread->GetTraceLog();
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetTracedHandle(), running.thread->GetHandleBox());
    EXPECT_EQ(log->GetLineLimit(), 100);
    EXPECT_EQ(running.thread->GetPriorityLevel(), 3);
    EXPECT_EQ(running.thread->GetRoutine(), &running.routine);
}

TEST(Thread, BoxWithoutAThreadEndsItsWaitAtOnce) {
    TThreadHandle box(nullptr);
    EXPECT_EQ(box.Wait(kInfiniteWait), kWaitEnded);
    // A null routine starts no thread; the admitted object's box holds no handle.
    TOrvelThread thread(nullptr, 0);
    ASSERT_NE(thread.GetHandleBox(), nullptr);
    EXPECT_EQ(thread.GetHandleBox()->Wait(kInfiniteWait), kWaitEnded);
}

TEST(Thread, ThirtyThirdObjectIsRefusedUntilOneOfThe32Goes) {
    // The limit is counted over the whole process, so an object left by an earlier test would make
    // the numbers below wrong.
    ASSERT_EQ(TOrvelThread::LiveCount(), 0);
    std::vector<std::unique_ptr<RunningThread>> admitted;
    for (int i = 0; i < TOrvelThread::kMaxLiveThreads; ++i) {
        admitted.push_back(std::make_unique<RunningThread>());
        ASSERT_TRUE(admitted.back()->thread->IsAdmitted()) << "object " << i;
    }
    EXPECT_EQ(TOrvelThread::LiveCount(), 32);

    {
        GatedRoutine routine;
        TOrvelThread refused(&routine, 0);
        EXPECT_FALSE(refused.IsAdmitted());
        EXPECT_EQ(refused.GetHandleBox(), nullptr);
        EXPECT_EQ(refused.GetTraceLog(), nullptr);
        // Its routine never runs.
        EXPECT_FALSE(routine.WaitFinished(20));
        EXPECT_EQ(routine.Runs(), 0);
    }
    // The refused object has been destroyed by now. It never took a place, so its destruction must
    // not give one back.
    EXPECT_EQ(TOrvelThread::LiveCount(), 32);

    // Destroying the last entry opens its gate and waits for its thread, so the place is free
    // again when this returns.
    admitted.pop_back();
    EXPECT_EQ(TOrvelThread::LiveCount(), 31);
    admitted.push_back(std::make_unique<RunningThread>());
    EXPECT_TRUE(admitted.back()->thread->IsAdmitted());
    EXPECT_EQ(TOrvelThread::LiveCount(), 32);

    admitted.clear();
    EXPECT_EQ(TOrvelThread::LiveCount(), 0);
}

TEST(Thread, SharedLockLivesFromTheFirstAdmittedObjectToTheLast) {
    ASSERT_EQ(TOrvelThread::SharedLock(), nullptr);
    {
        RunningThread first;
        EXPECT_NE(TOrvelThread::SharedLock(), nullptr);
        TCriticalSectionLock* shared = TOrvelThread::SharedLock();
        {
            RunningThread second;
            EXPECT_EQ(TOrvelThread::SharedLock(), shared);
        }
        // The lock must survive the end of the second object, because the first one is still
        // admitted.
        EXPECT_EQ(TOrvelThread::SharedLock(), shared);
    }
    EXPECT_EQ(TOrvelThread::SharedLock(), nullptr);
    RunningThread next;
    EXPECT_NE(TOrvelThread::SharedLock(), nullptr);
}

// The owner destroys the object on its way to letting go of the routine and the library: the
// destructor returns only once the thread has ended, so none of its code runs afterwards.
template <class ThreadObject>
void ExpectDestructionWaitsForTheThread() {
    // Declared before the thread object, so it is still there for as long as the thread may use
    // it.
    GatedRoutine routine;
    auto thread = std::make_unique<ThreadObject>(&routine, 0);
    std::atomic<bool> destroyed{false};
    std::thread owner([&] {
        thread.reset();
        destroyed = true;
    });
    // Gives the owner 20 ms to get into the destructor, and shows that destruction does not make
    // the routine finish. If the destructor did not wait, destroyed would very likely be true by
    // the next check.
    EXPECT_FALSE(routine.WaitFinished(20));
    EXPECT_FALSE(destroyed);
    routine.Finish();
    owner.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(routine.Runs(), 1);
}

TEST(Thread, DestroyingTheObjectWaitsUntilItsThreadHasEnded) {
    ExpectDestructionWaitsForTheThread<TOrvelThread>();
}

TEST(Thread, ObjectsMadeAndDroppedFromManyThreadsKeepTheCountRight) {
    std::vector<std::thread> makers;
    // Each of the 8 makers holds one object at a time, so at most 8 are alive, well below the
    // limit of 32, and none of the 400 is refused.
    for (int i = 0; i < 8; ++i) {
        makers.emplace_back([] {
            for (int j = 0; j < 50; ++j) {
                RunningThread running;
                running.routine.Finish();
            }
        });
    }
    for (std::thread& maker : makers) {
        maker.join();
    }
    EXPECT_EQ(TOrvelThread::LiveCount(), 0);
    EXPECT_EQ(TOrvelThread::SharedLock(), nullptr);
}

TEST(WorkThread, WaitForExitReturnsOnceTheRoutineHasReturned) {
    GatedRoutine routine;
    OrvelUtility::TOrvelWorkThread thread(&routine, 1);
    std::atomic<bool> exited{false};
    std::thread owner([&] {
        thread.WaitForExit();
        exited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The gate is still closed, so WaitForExit cannot have returned, however late the owner thread
    // started.
    EXPECT_FALSE(exited);
    routine.Finish();
    owner.join();
    EXPECT_TRUE(exited);
    EXPECT_EQ(routine.Runs(), 1);
}

TEST(WorkThread, WaitForExitWithoutAThreadReturnsAtOnce) {
    OrvelUtility::TOrvelWorkThread thread(nullptr, 0);
    thread.WaitForExit();
    // Getting here is the whole check, since a wait on a thread that was never started could
    // otherwise hang.
    SUCCEED();
}

TEST(WorkThread, DestroyingTheObjectWaitsUntilItsThreadHasEnded) {
    ExpectDestructionWaitsForTheThread<OrvelUtility::TOrvelWorkThread>();
}
