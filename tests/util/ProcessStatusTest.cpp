/*
 * Checks the query that tells whether a process id belongs to a running process. The forked
 * children leave through _exit, which skips the exit handlers and stream buffers inherited from
 * the test program.
 */
#include "util/ProcessStatus.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

TEST(ProcessStatus, LiveProcessesRunAndEndedOnesDoNot) {
    EXPECT_TRUE(IsProcessRunning(static_cast<int32_t>(::getpid())));
    // Process 1 always exists, whoever owns it.
    EXPECT_TRUE(IsProcessRunning(1));

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Reaping has released the id, so the system may hand it out again later.
    EXPECT_FALSE(IsProcessRunning(static_cast<int32_t>(child)));
}

TEST(ProcessStatus, IdsThatNameNoSingleProcessAreNotRunning) {
    // For kill, 0 and negative ids address groups of processes, so a bare probe could succeed for
    // them.
    EXPECT_FALSE(IsProcessRunning(0));
    EXPECT_FALSE(IsProcessRunning(-1));
    EXPECT_FALSE(IsProcessRunning(INT32_MIN));
}

TEST(ProcessStatus, EndedProcessNotYetReapedDoesNotRun) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(0);
    }
    // Waits for the end but leaves the child unreaped: a zombie, which still answers kill(0).
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(IsProcessRunning(static_cast<int32_t>(child)));
    int status = 0;
    // Reaps the zombie, which would otherwise stay until the test program ends.
    EXPECT_EQ(::waitpid(child, &status, 0), child);
}
