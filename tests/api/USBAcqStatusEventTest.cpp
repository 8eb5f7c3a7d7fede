/*
 * Runs the acquisition-status poll on a real worker thread against a scripted head and checks
 * after which answer it signals the end of an acquisition. At each query the head logs whether the
 * event was signalled, so the order of answers and signals is checked without measuring time. A
 * polling test sets the event before it starts the thread, waits until the script is played,
 * requests the stop, waits for the thread to exit and then reads the log. The last two tests call
 * SignalAcquisitionEnd from the test thread, which must not repeat an end the poll has already
 * signalled.
 */
#include "device/USBAcqStatusEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <utility>
#include <vector>

#include "head/Micro.h"
#include "support/ResultCodes.h"
#include "util/Event.h"
#include "util/WorkThread.h"

namespace {

using OrvelUtility::TOrvelEvent;
using OrvelUtility::TOrvelWorkThread;
using OrvelUtility::TWaitableSignal;
using OrvelUtility::TWaitHandle;

constexpr uint32_t kFailed = 20001;

struct StatusAnswer {
    uint32_t result;
    int32_t status;
};

// A head that answers the status queries from a script (then "no status", 0) and notes, at each
// query, whether the acquisition event was signalled since the query before.
class ScriptedHead final : public Micro {
public:
    ScriptedHead(std::vector<StatusAnswer> script, TWaitHandle event)
        : mScript(std::move(script)), mEvent(std::move(event)) {}

    uint32_t CheckTirelPemrinStatus(int32_t& status) override {
        std::lock_guard lock(mMutex);
        // Wait(0) does not block, and it takes the signal with it. Were the event to stay set,
        // every later query would be flagged too.
        mSignalledBefore.push_back(mEvent->Wait(0));
        const std::size_t query = mSignalledBefore.size() - 1;
        // With n scripted answers, query n is the first past the script and shows whether answer n
        // - 1 led to a signal. The waiter is released one query later, at n + 1; for an empty
        // script that is the second query.
        if (query >= mScript.size() + 1) {
            mScriptPlayed.Set();
        }
        if (query >= mScript.size()) {
            status = 0;
            return kSuccess;
        }
        // A failed query leaves the caller's status untouched, so the 4 scripted in
        // "FailedQueryInBetween" never reaches the poll. Were it delivered and accepted, the
        // signal would come after query 1 instead of 2.
        if (mScript[query].result == kSuccess) {
            status = mScript[query].status;
        }
        return mScript[query].result;
    }

    // Waits until the script and one more query have been answered.
    bool WaitUntilPlayed() { return mScriptPlayed.Wait(10000); }

    // The queries after which the event was signalled (0 = the first query).
    std::vector<std::size_t> SignalledAfter() {
        std::lock_guard lock(mMutex);
        std::vector<std::size_t> after;
        // A flag taken at one query belongs to the answer before it, hence the start at 1 and the
        // query - 1. In "TwoAcquisitions" the flags at queries 2 and 5 are set, which gives {1,
        // 4}.
        for (std::size_t query = 1; query < mSignalledBefore.size(); ++query) {
            if (mSignalledBefore[query]) {
                after.push_back(query - 1);
            }
        }
        return after;
    }

    std::size_t Queries() {
        std::lock_guard lock(mMutex);
        return mSignalledBefore.size();
    }

private:
    // Guards mSignalledBefore, which the worker thread extends while the test thread may be
    // reading its size.
    std::mutex mMutex;
    const std::vector<StatusAnswer> mScript;
    TWaitHandle mEvent;
    std::vector<bool> mSignalledBefore;
    TOrvelEvent mScriptPlayed{true, false};
};

TWaitHandle NewAutoResetEvent() {
    return std::make_shared<TWaitableSignal>(false, false);
}

struct PollCase {
    const char* name;
    std::vector<StatusAnswer> script;
    std::vector<std::size_t> signalledAfter;

    // GoogleTest finds this by argument-dependent lookup and prints the case by its name.
    friend void PrintTo(const PollCase& test, std::ostream* out) { *out << test.name; }
};

class StatusPolling : public ::testing::TestWithParam<PollCase> {};

}  // namespace

TEST_P(StatusPolling, SignalsAtTheFirstIdleStatusAfterAnAcquiringOne) {
    const TWaitHandle event = NewAutoResetEvent();
    ScriptedHead head(GetParam().script, event);
    TUSBAcqStatusEvent routine(&head);
    routine.SetEventHandle(event);
    // Declared after the head and the routine, so it is destroyed before the objects its loop
    // uses.
    TOrvelWorkThread thread(&routine, 1);
    ASSERT_TRUE(head.WaitUntilPlayed());
    routine.RequestStop();
    thread.WaitForExit();
    EXPECT_EQ(head.SignalledAfter(), GetParam().signalledAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, StatusPolling,
    ::testing::Values(
        PollCase{"IdleAcquiringAcquiringIdle",
                 {{kSuccess, 4}, {kSuccess, 3}, {kSuccess, 3}, {kSuccess, 4}},
                 {3}},
        PollCase{"NoStatusInBetween", {{kSuccess, 3}, {kSuccess, 0}, {kSuccess, 4}}, {2}},
        PollCase{"FailedQueryInBetween", {{kSuccess, 3}, {kFailed, 4}, {kSuccess, 4}}, {2}},
        PollCase{"OtherStatusInBetween", {{kSuccess, 3}, {kSuccess, 7}, {kSuccess, 4}}, {2}},
        PollCase{"IdleWithoutAcquisition", {{kSuccess, 4}, {kSuccess, 4}}, {}},
        PollCase{"TwoAcquisitions",
                 {{kSuccess, 3}, {kSuccess, 4}, {kSuccess, 4}, {kSuccess, 3}, {kSuccess, 4}},
                 {1, 4}}),
    [](const ::testing::TestParamInfo<PollCase>& info) { return info.param.name; });

TEST(USBAcqStatusEvent, WithoutEventTheLoopEndsAtOnceAndCanRunLater) {
    const TWaitHandle event = NewAutoResetEvent();
    ScriptedHead head({}, event);
    TUSBAcqStatusEvent routine(&head);
    {
        TOrvelWorkThread thread(&routine, 1);
        // No stop was requested, so this returns only because the loop ends by itself.
        thread.WaitForExit();
    }
    EXPECT_EQ(head.Queries(), 0u);
    routine.SignalAcquisitionEnd();  // no event: nothing to do

    routine.SetEventHandle(event);
    TOrvelWorkThread thread(&routine, 1);
    ASSERT_TRUE(head.WaitUntilPlayed());
    routine.RequestStop();
    thread.WaitForExit();
}

TEST(USBAcqStatusEvent, ClearingTheEventEndsTheLoop) {
    const TWaitHandle event = NewAutoResetEvent();
    ScriptedHead head({}, event);
    TUSBAcqStatusEvent routine(&head);
    routine.SetEventHandle(event);
    TOrvelWorkThread thread(&routine, 1);
    ASSERT_TRUE(head.WaitUntilPlayed());
    // Stands in for RequestStop: the loop must notice the missing event while it is running.
    routine.SetEventHandle(nullptr);
    thread.WaitForExit();
}

TEST(USBAcqStatusEvent, StoppedRoutineRunsAgainOnANewThread) {
    const TWaitHandle event = NewAutoResetEvent();
    ScriptedHead head({{kSuccess, 3}, {kSuccess, 4}}, event);
    TUSBAcqStatusEvent routine(&head);
    routine.SetEventHandle(event);
    {
        TOrvelWorkThread thread(&routine, 1);
        ASSERT_TRUE(head.WaitUntilPlayed());
        routine.RequestStop();
        thread.WaitForExit();
    }
    const std::size_t queries = head.Queries();
    TOrvelWorkThread thread(&routine, 1);
    // The first run has already played the script, so only a growing query count proves that the
    // second run polls. Two more queries show that its loop goes round again.
    while (head.Queries() < queries + 2) {
        std::this_thread::yield();
    }
    routine.RequestStop();
    thread.WaitForExit();
}

TEST(USBAcqStatusEvent, EndSeenByThePollIsNotSignalledTwice) {
    const TWaitHandle event = NewAutoResetEvent();
    ScriptedHead head({{kSuccess, 3}, {kSuccess, 4}}, event);
    TUSBAcqStatusEvent routine(&head);
    routine.SetEventHandle(event);
    {
        TOrvelWorkThread thread(&routine, 1);
        ASSERT_TRUE(head.WaitUntilPlayed());
        routine.RequestStop();
        thread.WaitForExit();
    }
    // The query after answer 1 has taken the signal, so the event is unsignalled here and the
    // waits below see only what SignalAcquisitionEnd does.
    ASSERT_EQ(head.SignalledAfter(), std::vector<std::size_t>{1});

    // The data path sees the same end: the poll has signalled it already.
    routine.SignalAcquisitionEnd();
    EXPECT_FALSE(event->Wait(0));
    // The next end it sees is a new one.
    routine.SignalAcquisitionEnd();
    EXPECT_TRUE(event->Wait(0));
}

TEST(USBAcqStatusEvent, EndSeenByTheDataPathAloneIsSignalled) {
    const TWaitHandle event = NewAutoResetEvent();
    // No head and no thread: the signal from the data path depends on neither, and with no end
    // seen by a poll the first call counts.
    TUSBAcqStatusEvent routine(nullptr);
    routine.SetEventHandle(event);
    routine.SignalAcquisitionEnd();
    EXPECT_TRUE(event->Wait(0));
}
