// The pin that keeps a slot's objects alive while a call uses them: an owner waits for the users
// in progress and for the owner before it, users that come meanwhile answer 20075 without running,
// owners of other slots change nothing, a call keeps its slot when another thread makes another
// camera current, and the process end closes every slot, also while an owner waits for a call of
// the exiting thread or for the global SDK lock that call holds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/InformationItems.h"
#include "api/ProcessFrame.h"
#include "api/ShippedCameraFixture.h"
#include "api/SlotCallGate.h"
#include "api/orvelsdk.h"
#include "support/QuietFork.h"
#include "support/WaitUntil.h"
#include "util/CriticalSection.h"
#include "util/ResultCodes.h"
#include "util/ScopeGuard.h"
#include "util/Semaphore.h"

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

// A call of another thread, run while this thread owns the slot: what it answered and whether
// its body ran.
struct TShutOutCall {
    uint32_t result = 0;
    bool ran = false;
};

template <class Call>
TShutOutCall CallFromAnotherThread(Call call) {
    TShutOutCall outcome;
    std::thread([&] { outcome.result = call(outcome.ran); }).join();
    return outcome;
}

TEST_F(SlotCallGateTest, ShutOutCallAnswersNotInitialisedWithoutRunningItsBody) {
    const TSlotCallScope owner(TSlotAccess::owner);
    const TShutOutCall logged = CallFromAnotherThread([](bool& ran) {
        return TApiCall::Guarded([&](TApiCall& call) {
            ran = true;
            return call.GetResult();
        });
    });
    EXPECT_EQ(logged.result, kResultNotInitialised);
    EXPECT_FALSE(logged.ran);
    const TShutOutCall unlogged = CallFromAnotherThread([](bool& ran) {
        return TApiCall::Unlogged(TSlotAccess::user, [&] {
            ran = true;
            return kResultSuccess;
        });
    });
    EXPECT_EQ(unlogged.result, kResultNotInitialised);
    EXPECT_FALSE(unlogged.ran);
}

// The entry points that write no log records pin their slot through the same frame. (Those that
// own the slot, the head data's commit and reload, wait for the owner instead.)
TEST_F(SlotCallGateTest, UnloggedEntryPointsAnswerNotInitialisedWhileTheSlotIsOwned) {
    const TSlotCallScope owner(TSlotAccess::owner);
    using TEntryPoint = uint32_t (*)(uint8_t * buffer);
    const std::array<std::pair<const char*, TEntryPoint>, 3> entryPoints{{
        {"ovsys_EEPRD", [](uint8_t* buffer) { return ovsys_EEPRD(0, buffer); }},
        {"ovsys_SetInformationItem",
         [](uint8_t* buffer) { return ovsys_SetInformationItem(0, buffer); }},
        {"ovsys_GetIntensifierItem",
         [](uint8_t* buffer) { return ovsys_GetIntensifierItem(0, buffer); }},
    }};
    for (const auto& [name, entryPoint] : entryPoints) {
        std::array<uint8_t, 64> buffer{};
        const TShutOutCall call =
            CallFromAnotherThread([&](bool&) { return entryPoint(buffer.data()); });
        EXPECT_EQ(call.result, kResultNotInitialised) << name;
    }
}

TEST_F(SlotCallGateTest, OwnerOfOneSlotLeavesTheUsersOfAnotherIn) {
    constexpr std::size_t kOtherSlot = kSlot + 1;
    gSlotState[kOtherSlot].store(TSlotState::initialised);
    const TSlotCallScope owner(TSlotAccess::owner, kOtherSlot);
    EXPECT_TRUE(UserSeesTheSlot());
    gSlotState[kOtherSlot].store(TSlotState::none);
}

TEST_F(SlotCallGateTest, SecondOwnerWorksOnlyOnceTheFirstLeft) {
    std::atomic<bool> firstWorks{true};
    std::atomic<bool> secondWorks{false};
    std::atomic<bool> secondSawTheFirst{false};
    std::thread second;
    {
        const TSlotCallScope first(TSlotAccess::owner);
        second = std::thread([&] {
            const TSlotCallScope owner(TSlotAccess::owner, kSlot);
            secondSawTheFirst = firstWorks.load();
            secondWorks = owner.MayRun();
        });
        // The second owner waits for its turn while this one keeps working.
        ASSERT_TRUE(OrvelTest::WaitUntilInRealTime([] { return SlotOwnersQueued(kSlot) == 2; }));
        EXPECT_FALSE(UserSeesTheSlot());
        EXPECT_FALSE(secondWorks.load());
        firstWorks = false;
    }
    second.join();
    EXPECT_TRUE(secondWorks.load());
    EXPECT_FALSE(secondSawTheFirst.load());
    EXPECT_TRUE(UserSeesTheSlot());
}

// A call that waits for its slot while CloseSDKProcess begins (an Initialize behind a ShutDown of
// another thread, or behind the teardown's own turn on the slot) is refused once its turn comes:
// the teardown, done with the slot by then, would not wait for it, and it would run on the frame
// the teardown frees or start a camera after CloseSDKProcess returned.
TEST_F(SlotCallGateTest, OwnerWhoseTurnComesAfterCloseSDKProcessBeganIsRefused) {
    std::atomic<bool> secondRan{true};
    std::thread second;
    {
        const TSlotCallScope first(TSlotAccess::owner, kSlot);
        second = std::thread([&] {
            const TSlotCallScope initialize(TSlotAccess::owner, kSlot);
            secondRan = initialize.MayRun();
        });
        ASSERT_TRUE(OrvelTest::WaitUntilInRealTime([] { return SlotOwnersQueued(kSlot) == 2; }));
        ShutSlotsForFrameTeardown();
    }
    second.join();
    const bool teardownAdmitted = TSlotCallScope(TSlotAccess::teardown, kSlot).MayRun();
    OpenSlotsForFrameSetUp();
    EXPECT_FALSE(secondRan.load());
    EXPECT_TRUE(teardownAdmitted);
}

// The head data's commit, reload and reset own the slot only in passing: a call that comes
// meanwhile waits for them and then runs, where a call that meets a start-up or shutdown is
// refused. The call starts once the passing owner works, and the owner leaves once the call
// waits (its thread sleeps) or has answered.
TEST_F(SlotCallGateTest, UserWaitsForAPassingOwnerAndRuns) {
    std::atomic<bool> ownerWorks{true};
    std::atomic<bool> answered{false};
    uint32_t answer = 0;
    bool ranBesideTheOwner = false;
    std::thread user;
    {
        const TSlotCallScope reload(TSlotAccess::passingOwner, kSlot);
        user = std::thread([&] {
            answer = TApiCall::Unlogged(TSlotAccess::user, [&] {
                ranBesideTheOwner = ownerWorks.load();
                return kResultSuccess;
            });
            answered = true;
        });
        ASSERT_TRUE(OrvelTest::WaitUntilInRealTime(
            [&] { return answered.load() || OrvelOtherThreadsSleep() != 0; }));
        ownerWorks = false;
    }
    user.join();
    EXPECT_EQ(answer, kResultSuccess);
    EXPECT_FALSE(ranBesideTheOwner);
}

// Camera enumeration, handles and selection use no slot's objects: a program that selects its
// second camera while another thread starts the first one up (or shuts it down) gets its
// answers. There is no camera here: no systems, so the index and the handle are out of range.
TEST_F(SlotCallGateTest, CameraSelectionAnswersWhileTheCurrentSlotIsStartedUp) {
    const TSlotCallScope initialize(TSlotAccess::owner, kSlot);
    const struct {
        const char* name;
        unsigned int (*call)();
        uint32_t expected;
    } cases[] = {
        {"GetAvailableCameras",
         [] {
             int cameras = -1;
             return GetAvailableCameras(&cameras);
         },
         kResultSuccess},
        {"GetCameraHandle",
         [] {
             int handle = 0;
             return GetCameraHandle(-1, &handle);
         },
         kResultParameter1Invalid},
        {"SetCurrentCamera", [] { return SetCurrentCamera(-1); }, kResultParameter1Invalid},
    };
    for (const auto& c : cases) {
        const TShutOutCall call = CallFromAnotherThread([&](bool&) { return c.call(); });
        EXPECT_EQ(call.result, c.expected) << c.name;
    }
}

// A thread that starts the camera up and shuts it down again and again (each an owner, asking
// for the slot again the moment it gave it back) does not keep another owner out: the owner that
// came while the slot was taken works before the thread's next turn.
TEST_F(SlotCallGateTest, OwnersTakeTheirTurnInTheOrderTheyCame) {
    std::atomic<bool> secondWorked{false};
    std::thread second;
    auto first = std::make_unique<TSlotCallScope>(TSlotAccess::owner, kSlot);
    second = std::thread([&] {
        const TSlotCallScope owner(TSlotAccess::owner, kSlot);
        secondWorked = owner.MayRun();
    });
    ASSERT_TRUE(OrvelTest::WaitUntilInRealTime([] { return SlotOwnersQueued(kSlot) == 2; }));
    first.reset();
    {
        const TSlotCallScope again(TSlotAccess::owner, kSlot);
        EXPECT_TRUE(again.MayRun());
        EXPECT_TRUE(secondWorked.load()) << "the owner that gave the slot back took it again first";
    }
    second.join();
}

// The process end runs in a process of its own: the slots stay closed for good.
class SlotCallGateProcessEndTest : public SlotCallGateTest {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        SlotCallGateTest::SetUp();
    }
};

// Ends the process with `status`, or with 2 when `work` (which may end the process itself) does
// not end within the generous limit.
template <class Work>
[[noreturn]] void ExitBoundedBy(Work work) {
    std::atomic<bool> done{false};
    std::thread([&done] {
        if (!OrvelTest::WaitUntilInRealTime([&] { return done.load(); })) {
            std::_Exit(2);
        }
    }).detach();
    const int status = work();
    done = true;
    std::_Exit(status);
}

TEST_F(SlotCallGateProcessEndTest, EveryCallAnswersNotInitialisedOnceTheGateClosed) {
    EXPECT_EXIT(ExitBoundedBy([] {
                    int status = 0;
                    if (GetStatus(&status) != kResultSuccess) {
                        return 3;
                    }
                    CloseSlotsForProcessEnd(kProcessEndWaitMs);
                    const bool refused = GetStatus(&status) == kResultNotInitialised &&
                                         ovsys_CommitHeadData() == kResultNotInitialised &&
                                         !TSlotCallScope(TSlotAccess::owner).MayRun();
                    return refused && !UserSeesTheSlot() ? 0 : 1;
                }),
                ::testing::ExitedWithCode(0), "");
}

// A program that exits from inside a call (a message sink runs on the calling thread) while
// another thread's ShutDown waits for that call to leave the slot: the owner gives up and the
// process ends.
TEST_F(SlotCallGateProcessEndTest, ProcessEndsWhileAnOwnerWaitsForTheExitingCall) {
    EXPECT_EXIT(ExitBoundedBy([] {
                    const TSlotCallScope exitingCall(TSlotAccess::user);
                    std::atomic<bool> ownerRan{true};
                    std::thread owner([&] {
                        const TSlotCallScope shutDown(TSlotAccess::owner, kSlot);
                        ownerRan = shutDown.MayRun();
                    });
                    if (!OrvelTest::WaitUntilInRealTime([] { return !UserSeesTheSlot(); })) {
                        return 3;
                    }
                    CloseSlotsForProcessEnd(kProcessEndWaitMs);
                    owner.join();
                    return ownerRan.load() ? 1 : 0;
                }),
                ::testing::ExitedWithCode(0), "");
}

// The same while the exiting call holds the global SDK lock and the ShutDown of another camera
// waits for it: that call never goes on, and the process ends without waiting for it.
TEST_F(SlotCallGateProcessEndTest, ProcessEndsWhileACallWaitsForTheLockTheExitingCallHolds) {
    EXPECT_EXIT(ExitBoundedBy([] {
                    const TSlotCallScope exitingCall(TSlotAccess::user);
                    const OrvelUtility::TAutoOrvelCriticalSection held(&GetGlobalSDKLock());
                    static std::atomic<bool> ownerWentOn{false};
                    std::thread([] {
                        const TSlotCallScope shutDown(TSlotAccess::owner, kSlot + 1);
                        const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
                        ownerWentOn = true;
                    }).detach();
                    if (!OrvelTest::WaitUntilInRealTime(
                            [] { return GetGlobalSDKLock().CountedWaiters() == 1; })) {
                        return 3;
                    }
                    CloseSlotsForProcessEnd(kProcessEndWaitMs);
                    return ownerWentOn.load() ? 1 : 0;
                }),
                ::testing::ExitedWithCode(0), "");
}

// Calls of another thread that wait for the exiting call without waiting for the global SDK lock
// themselves: a ShutDown that joins its link thread, which waits for that lock, and a call that
// waits for a device lock the exiting call holds. They never leave; the process end goes on
// after its limit, with their slot (one they own, one they use) left as it is.
TEST_F(SlotCallGateProcessEndTest, ProcessEndGoesOnWithoutCallsThatNeverLeave) {
    for (const bool owner : {true, false}) {
        EXPECT_EXIT(
            ExitBoundedBy([owner] {
                const TSlotCallScope exitingCall(TSlotAccess::user);
                const OrvelUtility::TAutoOrvelCriticalSection global(&GetGlobalSDKLock());
                static std::mutex deviceLock;
                deviceLock.lock();
                static std::atomic<bool> waiting{false};
                std::thread([owner] {
                    if (owner) {
                        const TSlotCallScope shutDown(TSlotAccess::owner, kSlot + 1);
                        waiting = true;
                        std::thread([] {
                            const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
                        }).join();
                    } else {
                        const TSlotCallScope call(TSlotAccess::user, kSlot + 1);
                        waiting = true;
                        const std::lock_guard<std::mutex> lock(deviceLock);
                    }
                }).detach();
                if (!OrvelTest::WaitUntilInRealTime([] { return waiting.load(); })) {
                    return 3;
                }
                constexpr uint32_t kShortLimitMs = 50;
                if (CloseSlotsForProcessEnd(kShortLimitMs)) {
                    return 1;
                }
                const bool leftAlone =
                    SlotStillUsed(kSlot + 1) && !SlotStillUsed(kSlot) && !SlotStillUsed(kSlot + 2);
                return leftAlone ? 0 : 4;
            }),
            ::testing::ExitedWithCode(0), "")
            << (owner ? "an owner joining a thread" : "a user waiting for a device lock");
    }
}

// The calls other than Initialize and ShutDown that wait for another process's camera start-up
// (the initialisation semaphore, up to 30 s), longer than the process end waits for the calls in
// progress: a camera selection, a print of the registry of systems in use, and the process's first
// set-up, which clears the registry's block when it created it. Each gives up its wait once the
// process begins to end and touches nothing more, so the process end finds no call left.
struct SemaphoreWaitCase {
    const char* name;
    bool frameSetUpFirst;
    unsigned int (*call)();
    unsigned int expected;
};

const SemaphoreWaitCase kSemaphoreWaitCases[] = {
    {"SetCurrentCamera", true, [] { return SetCurrentCamera(1); }, kResultNotInitialised},
    {"ovsys_DumpSharedMemory", true,
     [] {
         std::ostringstream printed;
         const unsigned int result = ovsys_DumpSharedMemory(&printed);
         return printed.str().empty() ? result : kResultError;
     },
     kResultNotInitialised},
    {"the first set-up's clearing of the registry", false, [] { return SetCurrentCamera(1); },
     kResultNotInitialised},
};

// Removes the named objects a child made under its own prefix: it ends with _Exit, and nothing
// else would.
void RemoveNamedObjects(const std::string& prefix) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ignored)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) {
            std::filesystem::remove(entry.path(), ignored);
        }
    }
}

TEST_F(SlotCallGateProcessEndTest, EveryWaitForAnotherProcessesStartUpEndsWithTheProcess) {
    for (const SemaphoreWaitCase& waitCase : kSemaphoreWaitCases) {
        EXPECT_EXIT(ExitBoundedBy([&waitCase]() -> int {
                        // Named objects of this child's own: the registry's block is new to it.
                        const std::string prefix = "orvelend" + std::to_string(::getpid()) + "_";
                        ::setenv("ORVEL_IPC_PREFIX", prefix.c_str(), 1);
                        const TScopeGuard removeNamed([&prefix] { RemoveNamedObjects(prefix); });
                        if (waitCase.frameSetUpFirst) {
                            EnsureSDKProcess();
                        }
                        OrvelUtility::TOrvelSemaphore otherProcess(kInitialisationSemaphoreName);
                        if (!otherProcess.Wait(0)) {
                            return 3;
                        }
                        std::atomic<unsigned int> result{0};
                        std::thread caller([&] { result = waitCase.call(); });
                        if (!OrvelTest::WaitUntilInRealTime([] { return CallsInProgress() > 0; })) {
                            return 4;
                        }
                        // Shorter than the call's own wait: a wait that went on until then
                        // shows as a call still in progress.
                        constexpr uint32_t kEndLimitMs = 20000;
                        const bool callsLeft = CloseSlotsForProcessEnd(kEndLimitMs);
                        otherProcess.Release();
                        caller.join();
                        if (!callsLeft) {
                            return 5;
                        }
                        return result.load() == waitCase.expected ? 0 : 6;
                    }),
                    ::testing::ExitedWithCode(0), "")
            << waitCase.name;
    }
}

// usb-emccd.ini's camera, brought up by Initialize in the process of the test's own (the systems
// in use are registered across processes, so this one leaves it alone).
class ProcessEndWithTheGlobalLockHeldTest : public OrvelTest::ApiShippedUsbTest {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        OrvelTest::ApiShippedUsbTest::SetUp();
    }
};

// A program exits from inside a call that holds the global SDK lock just after the camera's
// temperature monitor woke for a pass, which takes that lock: the process-end handler tells the
// monitor to stop and leaves it waiting instead of waiting for it.
TEST_F(ProcessEndWithTheGlobalLockHeldTest, ProcessEndsWhileTheTemperatureMonitorWaitsForIt) {
    EXPECT_EXIT(ExitBoundedBy([this]() -> int {
                    InitializeShippedCamera();
                    if (!gTemperatureThreads[0].mThread) {
                        return 3;
                    }
                    const TSlotCallScope exitingCall(TSlotAccess::user);
                    const OrvelUtility::TAutoOrvelCriticalSection held(&GetGlobalSDKLock());
                    gTemperatureThreads[0].mWakeEvent.Set();
                    std::exit(0);
                }),
                ::testing::ExitedWithCode(0), "");
}

// Another process holds the start-up semaphore while this one's Initialize waits for it, up to
// 30 s, longer than the process end waits for the calls in progress. The process begins to end:
// the Initialize gives up its wait at once, answers 20075 and starts no camera, nor once the
// semaphore comes free, so the process end finds no call left to wait for.
TEST_F(ProcessEndWithTheGlobalLockHeldTest,
       AnInitializeWaitingForAnotherProcessEndsWithTheProcess) {
    EXPECT_EXIT(ExitBoundedBy([this]() -> int {
                    AttachShippedCamera();
                    WriteIni(DetectorIni());
                    EnsureSDKProcess();
                    OrvelUtility::TOrvelSemaphore otherProcess(kInitialisationSemaphoreName);
                    if (!otherProcess.Wait(0)) {
                        return 3;
                    }
                    std::atomic<unsigned int> result{0};
                    const std::string directory = Directory().string();
                    std::thread start([&] { result = Initialize(directory.c_str()); });
                    if (!OrvelTest::WaitUntilInRealTime([] { return SlotOwnersQueued(0) > 0; })) {
                        return 4;
                    }
                    // Shorter than the Initialize's own wait: a wait that went on until then
                    // shows as a call still in progress.
                    constexpr uint32_t kEndLimitMs = 20000;
                    const bool callsLeft = CloseSlotsForProcessEnd(kEndLimitMs);
                    otherProcess.Release();
                    start.join();
                    if (!callsLeft) {
                        return 5;
                    }
                    return result.load() == kResultNotInitialised &&
                                   gSlotState[0].load() == TSlotState::none && !gSlotMicro[0] &&
                                   !gTemperatureThreads[0].mThread
                               ? 0
                               : 6;
                }),
                ::testing::ExitedWithCode(0), "");
}

}  // namespace
