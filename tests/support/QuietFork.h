/* Forks for the tests where a sanitizer's allocator is loaded (the address or the thread
   sanitizer's). The child of a fork has only the forking thread, and a lock another thread held at
   that moment stays held in the child for ever: neither sanitizer's allocator of this toolchain
   takes its locks across a fork, so a child forked while another thread allocated or freed waits
   for ever in its first allocation or free (its exit handlers' included). A thread that holds such
   a lock runs, or is ready to run, until it lets it go. The C library's allocator takes its locks
   across a fork, and no lock of the code under test may keep a child's end waiting, whatever the
   moment a user's program forks at: without a sanitizer's runtime nothing here waits. */
#ifndef ORVEL_TEST_QUIET_FORK_H
#define ORVEL_TEST_QUIET_FORK_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the address or the thread sanitizer's runtime is loaded in this process, else 0. */
int OrvelSanitizerRuntimeLoaded(void);

/* 1 when every thread of this process but the calling one sleeps, else 0. */
int OrvelOtherThreadsSleep(void);

/* fork(): where a sanitizer's runtime is loaded, once every other thread sleeps, looked
   at about each millisecond (a process whose threads do not all sleep within `settleLimitMs` such
   looks forks then all the same); elsewhere at once. */
pid_t OrvelForkChild(int settleLimitMs);

/* 1 when the child `child` of this process waits on a lock of a sanitizer's own runtime
   (a futex the runtime waits on by its own system call), else 0. A child has one thread, so no one
   will ever let such a lock go: a thread of the parent held it at the fork, which even a quiet
   fork cannot rule out where the parent's threads wake every millisecond, and a fork at a random
   moment meets about once in fifty. The code under test takes its locks through the C library,
   never there, so such a wait is the runtime's own fault of this toolchain and the fork may be
   tried again. Always 0 where the runtime is not loaded. */
int OrvelChildWaitsInSanitizerRuntime(pid_t child);

/* 1 when the child `child` of this process, running, spins in a sanitizer's own runtime (some of
   its locks are spinning ones, waited for with yields instead of a futex), else 0. The child is
   stopped for the look through a tracer's interrupt and let go again: call it only for a child that
   has run far longer than its end takes, as a child that ends meanwhile gives its status to the
   look. Always 0 where the runtime is not loaded. */
int OrvelChildSpinsInSanitizerRuntime(pid_t child);

#ifdef __cplusplus
}
#endif

#endif
