/* A fork made once every other thread of the process sleeps, for C test programs and the C++
   tests alike. The child of a fork has only the forking thread, and a lock another thread held at
   that moment stays held in the child for ever: the address sanitizer's allocator of this
   toolchain takes no lock across a fork, so a child forked while another thread allocated or
   freed waits for ever in its first allocation or free (its exit handlers' included). A thread
   that holds such a lock runs, or is ready to run, until it lets it go. */
#ifndef ORVEL_TEST_QUIET_FORK_H
#define ORVEL_TEST_QUIET_FORK_H

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when every thread of this process but the calling one sleeps, else 0. */
int OrvelOtherThreadsSleep(void);

/* fork() once every other thread sleeps, looked at about each millisecond; a process whose
   threads do not all sleep within `settleLimitMs` such looks forks then all the same. */
pid_t OrvelForkOnceThreadsSleep(int settleLimitMs);

/* 1 when the child `child` of this process waits on a lock of the address sanitizer's own runtime
   (a futex the runtime waits on by its own system call), else 0. A child has one thread, so no one
   will ever let such a lock go: a thread of the parent held it at the fork, which even a quiet
   fork cannot rule out where the parent's threads wake every millisecond. The code under test
   takes its locks through the C library, never there, so such a wait is the runtime's own fault
   of this toolchain and the fork may be tried again. */
int OrvelChildWaitsInSanitizerRuntime(pid_t child);

#ifdef __cplusplus
}
#endif

#endif
