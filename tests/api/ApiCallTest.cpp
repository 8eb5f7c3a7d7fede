#include "api/ApiCall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSlots.h"
#include "device/EventHandlerCallBound.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"
#include "util/ResultCodes.h"

namespace {

using OrvelTest::ApiLogFixture;

uint32_t GuardChain(int invalidParameter) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (call.RequireSlotInitialised() && call.RequireNotAcquiring() &&
            call.RequireParameter(1, invalidParameter != 1) &&
            call.RequireParameter(3, invalidParameter != 3)) {
            call.SetResult(kResultSuccess);
        }
        return call.GetResult();
    });
}

}  // namespace

TEST(ApiCall, TheFirstFailingGuardDecidesTheResult) {
    const ApiLogFixture frame;
    struct Case {
        TSlotState state;
        int invalidParameter;
        uint32_t expected;
    };
    const Case cases[] = {
        {TSlotState::none, 1, kResultNotInitialised},
        {TSlotState::deviceOnly, 1, kResultDeviceOnly},
        {TSlotState::initialised, 1, kResultParameter1Invalid},
        {TSlotState::initialised, 3, kResultParameter3Invalid},
        {TSlotState::initialised, 0, kResultSuccess},
    };
    for (const Case& test : cases) {
        gSlotState[0].store(test.state);
        EXPECT_EQ(GuardChain(test.invalidParameter), test.expected)
            << "state " << static_cast<int>(test.state);
    }
}

TEST(ApiCall, ParameterPositionsHaveTheirCodes) {
    const uint32_t expected[] = {20066, 20067, 20068, 20069, 20076, 20077};
    for (int position = 1; position <= 6; ++position) {
        EXPECT_EQ(TApiCall::ParameterCode(position), expected[position - 1]);
    }
}

TEST(ApiCall, ParamsAndResultRecordsCarryNameAndOwnLineWithoutLineBreaks) {
    const ApiLogFixture frame;
    const uint32_t result = TApiCall::GuardedAs("FrameProbe", kResultSuccess, [](TApiCall& call) {
        call.Params("Params: value[ %d ]\n", 5);
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
    EXPECT_EQ(result, kResultSuccess);
    const auto records = frame.RecordsOf("FrameProbe");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "Params: value[ 5 ]");
    EXPECT_EQ(records[1], "Result: ui ret[ 20002 ]");
    // Each record shows the line that wrote it.
    const auto lines = frame.LogLines();
    std::vector<std::string> tags;
    for (const std::string& line : lines) {
        const std::size_t at = line.find("[FrameProbe@");
        if (at != std::string::npos) {
            tags.push_back(line.substr(at, line.find(']', at) - at));
        }
    }
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_NE(tags[0], tags[1]);
}

TEST(ApiCall, NothingIsWrittenWhenTheLogDoesNotAdmitDebug) {
    const ApiLogFixture frame;
    OrvelLog::SetMaxSeverity(OrvelLog::Severity::info);
    TApiCall::GuardedAs("QuietProbe", kResultSuccess, [](TApiCall& call) {
        call.Params("Params: value[ %d ]\n", 1);
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
    EXPECT_TRUE(frame.RecordsOf("QuietProbe").empty());
}

TEST(ApiCall, AnExceptionBecomesAnErrorCodeAndStillWritesTheResult) {
    const ApiLogFixture frame;
    const uint32_t result =
        TApiCall::GuardedAs("ThrowingProbe", kResultSuccess, [](TApiCall& call) -> uint32_t {
            call.Params("Params: none\n");
            call.LockSDK();
            throw std::runtime_error("boom");
        });
    EXPECT_EQ(result, kResultError);
    EXPECT_TRUE(frame.HasParamsAndResult("ThrowingProbe"));
    // The lock the body took was released on the way out.
    std::thread other([] { OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock()); });
    other.join();
}

TEST(ApiCall, TheGlobalLockIsReentrantForNestedCalls) {
    const ApiLogFixture frame;
    const uint32_t result = TApiCall::GuardedAs("OuterProbe", kResultSuccess, [](TApiCall& outer) {
        outer.LockSDK();
        const uint32_t inner =
            TApiCall::GuardedAs("InnerProbe", kResultSuccess, [](TApiCall& call) {
                call.LockSDK();
                call.Params("Params: nested\n");
                return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
            });
        outer.SetResult(inner);
        return outer.Finish("Result: ui ret[ %u ]\n", outer.GetResult());
    });
    EXPECT_EQ(result, kResultSuccess);
    EXPECT_TRUE(frame.HasParamsAndResult("InnerProbe"));
}

namespace {

// Records, when destroyed, whether this thread still held the global SDK lock: the state a
// rollback or scope guard of an entry point's body puts back must be put back under it.
class LockWitness {
public:
    explicit LockWitness(bool& heldAtEnd) : mHeldAtEnd(heldAtEnd) {}
    ~LockWitness() { mHeldAtEnd = GetGlobalSDKLock().IsOwnedByThisThread(); }
    LockWitness(const LockWitness&) = delete;
    LockWitness& operator=(const LockWitness&) = delete;

private:
    bool& mHeldAtEnd;
};

}  // namespace

TEST(ApiCall, TheBodysLocalsEndUnderTheLockOnEveryWayOut) {
    const ApiLogFixture frame;
    enum class WayOut { finish, earlyReturn, exception };
    for (const WayOut way : {WayOut::finish, WayOut::earlyReturn, WayOut::exception}) {
        bool heldAtEnd = false;
        const uint32_t result =
            TApiCall::GuardedAs("RollbackProbe", kResultSuccess, [&](TApiCall& call) -> uint32_t {
                call.LockSDK();
                const LockWitness rollback(heldAtEnd);
                if (way == WayOut::exception) {
                    throw std::runtime_error("refused");
                }
                if (way == WayOut::earlyReturn) {
                    return call.GetResult();
                }
                return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
            });
        EXPECT_TRUE(heldAtEnd) << "way out " << static_cast<int>(way);
        EXPECT_EQ(result, way == WayOut::exception ? kResultError : kResultSuccess);
        // Once the call has returned, the lock is free for another thread.
        EXPECT_FALSE(GetGlobalSDKLock().IsOwnedByThisThread());
        std::thread other(
            [] { OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock()); });
        other.join();
    }
    // The Result records are still written, once the lock is let go.
    const std::vector<std::string> expected = {"Result: ui ret[ 20002 ]",
                                               "Result: ui ret[ 20001 ]"};
    EXPECT_EQ(frame.RecordsOf("RollbackProbe"), expected);
}

// The waits of one call for a camera's event handler end by one deadline, fixed by the call's
// first wait kBoundMs of real time ahead whatever the clock's scale (at 0.1 the old camera-time
// bound was 50 s of real time): the calls the call makes (StartAcquisition's preparation) share
// it, and the next call has one of its own.
TEST(ApiCall, OneEventHandlerDeadlineOfRealTimeForACallAndTheCallsItMakes) {
    using RealClock = OrvelUtility::SdkClock::RealClock;
    const auto bound = std::chrono::milliseconds(TEventHandlerCallBound::kBoundMs);
    for (const double scale : {0.1, 1000.0}) {
        const OrvelTest::ScopedTimeScale clock(scale);
        RealClock::time_point asked{};
        RealClock::time_point answered{};
        RealClock::time_point outer{};
        RealClock::time_point nested{};
        RealClock::time_point nextAsked{};
        RealClock::time_point nextAnswered{};
        RealClock::time_point next{};
        TApiCall::GuardedAs("OuterProbe", kResultSuccess, [&](TApiCall& call) {
            asked = RealClock::now();
            outer = TEventHandlerCallBound::Deadline();
            answered = RealClock::now();
            TApiCall::GuardedAs("InnerProbe", kResultSuccess, [&](TApiCall& inner) {
                nested = TEventHandlerCallBound::Deadline();
                return inner.GetResult();
            });
            return call.GetResult();
        });
        OrvelUtility::SdkClock::SleepRealTime(2);
        TApiCall::Unlogged(TSlotAccess::user, [&] {
            nextAsked = RealClock::now();
            next = TEventHandlerCallBound::Deadline();
            nextAnswered = RealClock::now();
            return kResultSuccess;
        });
        EXPECT_GE(outer - asked, bound) << "scale " << scale;
        EXPECT_LE(outer - answered, bound) << "scale " << scale;
        EXPECT_EQ(nested, outer) << "a nested call waits by the outer call's deadline";
        // The next call's deadline lies one bound after its own first wait, not the first
        // call's: that one lies less than a bound ahead of the next call's wait.
        EXPECT_GE(next - nextAsked, bound) << "scale " << scale;
        EXPECT_LE(next - nextAnswered, bound) << "scale " << scale;
    }
}
