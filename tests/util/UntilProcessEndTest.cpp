// Objects held until the process ends: an unload destroys them newest first, as static objects
// go; a use after that is a teardown-order mistake, which a checked build reports and aborts on
// and any other build meets with an object made anew. IsLibraryUnloading, which every exit of a
// process asks, takes no lock. Each test that destroys the objects does so in a process of its
// own: the program's other tests use the clock and thread objects of the same list.
#include "util/UntilProcessEnd.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "support/ForkedChild.h"
#include "support/ProcessOfItsOwn.h"
#include "util/Event.h"

namespace {

using OrvelTest::ExpectInAProcessOfItsOwn;

std::vector<int>& DestroyedMarks() {
    static std::vector<int> marks;
    return marks;
}

template <int Mark>
struct TMarked {
    int value = Mark;
    ~TMarked() { DestroyedMarks().push_back(Mark); }
};

template <int Mark>
TMarked<Mark>& Held() {
    static OrvelUtility::TUntilProcessEnd<TMarked<Mark>> held;
    return held.Get();
}

TEST(UntilProcessEnd, UnloadDestroysTheNewestFirst) {
    ExpectInAProcessOfItsOwn([] {
        DestroyedMarks().clear();
        Held<1>().value = 10;
        Held<2>().value = 20;
        Held<3>().value = 30;
        EXPECT_TRUE(DestroyedMarks().empty());

        OrvelUtility::DestroyUntilProcessEndObjects();
        EXPECT_EQ(DestroyedMarks(), (std::vector<int>{3, 2, 1}));
        // Nothing is destroyed twice.
        OrvelUtility::DestroyUntilProcessEndObjects();
        EXPECT_EQ(DestroyedMarks(), (std::vector<int>{3, 2, 1}));
    });
}

// A use after the teardown: the checked build (the suite's sanitizer builds) says so and aborts;
// another build makes the object anew, with nothing of the destroyed one.
TEST(UntilProcessEnd, AUseAfterTheTeardownIsReportedWhereTheBuildChecks) {
    const auto useAfterTeardown = [] {
        Held<4>().value = 40;
        OrvelUtility::DestroyUntilProcessEndObjects();
        return Held<4>().value;
    };
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (OrvelUtility::UseAfterTeardownAborts()) {
        EXPECT_DEATH(useAfterTeardown(), "used after the library's teardown destroyed it");
    } else {
        EXPECT_EXIT(std::_Exit(useAfterTeardown()), ::testing::ExitedWithCode(4), "");
    }
}

struct TBlockedInDestructor {
    ~TBlockedInDestructor() {
        sEntered->Set();
        sGo->Wait(OrvelUtility::kInfiniteWait);
    }
    static inline OrvelUtility::TOrvelEvent* sEntered = nullptr;
    static inline OrvelUtility::TOrvelEvent* sGo = nullptr;
};

// A child forked while a thread of its parent tore the objects down, and so held the list's lock,
// ends: the question of every exit, whether the library is being unloaded, waits for no lock.
TEST(UntilProcessEnd, AChildForkedDuringATeardownAsksWhetherItUnloadsWithoutWaiting) {
    ExpectInAProcessOfItsOwn([] {
        OrvelUtility::TOrvelEvent entered(true, false);
        OrvelUtility::TOrvelEvent go(true, false);
        TBlockedInDestructor::sEntered = &entered;
        TBlockedInDestructor::sGo = &go;
        // The clock the destructor's wait uses is made first, so it is destroyed after it.
        go.Wait(0);
        static OrvelUtility::TUntilProcessEnd<TBlockedInDestructor> held;
        held.Get();
        std::thread teardown([] { OrvelUtility::DestroyUntilProcessEndObjects(); });
        ASSERT_TRUE(entered.Wait(10000));
        {
            OrvelTest::ForkedChild child([](const OrvelTest::ChildChannel& channel) {
                const bool unloading = OrvelUtility::IsLibraryUnloading();
                return channel.Send(unloading ? 'u' : 'e') ? 0 : 1;
            });
            ASSERT_TRUE(child.Started());
            char answer = 0;
            const bool answered = child.Channel().Receive(answer);
            if (!answered) {
                ::kill(child.Pid(), SIGKILL);
            }
            EXPECT_TRUE(answered) << "the child waits for the lock its parent's thread held";
            EXPECT_EQ(answer, 'e') << "a forked child's end is not an unload";
            child.Wait();
        }
        go.Set();
        teardown.join();
    });
}

}  // namespace
