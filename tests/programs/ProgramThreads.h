/* The threads of a user program's process as /proc/self/task lists them, leaving out the simulated
   machine's: the simulator names its threads "orvelsim", and they work on as a device does while
   the program closes or unloads the library (a sensor's pool of drawing threads starts at its
   first large frame, which may come at any time). What is left are the program's own threads and
   the library's. */
#ifndef ORVEL_PROGRAM_THREADS_H
#define ORVEL_PROGRAM_THREADS_H

#include <dirent.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "ProgramBasics.h"

enum {
    kProgramTaskListPollMs = 10,
    /* How long a thread that has ended may still be listed: generous for a loaded machine and a
       sanitised build. */
    kProgramTaskListWaitMs = 20000
};

/* True for a thread of the simulated machine (see above). */
static inline int IsSimulatorThread(const char* task) {
    char path[sizeof "/proc/self/task//comm" + 256];
    char name[32] = "";
    FILE* comm;
    snprintf(path, sizeof path, "/proc/self/task/%s/comm", task);
    comm = fopen(path, "r");
    if (comm == NULL) {
        return 0;
    }
    if (fgets(name, sizeof name, comm) == NULL) {
        name[0] = '\0';
    }
    fclose(comm);
    return strncmp(name, "orvelsim", 8) == 0;
}

/* The threads of the process but the simulated machine's; -1 when they cannot be read. */
static inline int CountThreads(void) {
    DIR* tasks = opendir("/proc/self/task");
    struct dirent* entry;
    int count = 0;
    if (tasks == NULL) {
        return -1;
    }
    while ((entry = readdir(tasks)) != NULL) {
        if (entry->d_name[0] != '.' && !IsSimulatorThread(entry->d_name)) {
            ++count;
        }
    }
    closedir(tasks);
    return count;
}

static inline void* DoNothing(void* argument) {
    return argument;
}

/* The threads of the process before the library starts any: the program's own, counted as
   CountThreads does, once a thread was started and joined. A sanitizer's runtime may start a
   thread of its own with the process's first thread (the thread sanitizer's does), which stays:
   it belongs to the program's threads, not to the library's. */
static inline int CountProgramThreads(void) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, DoNothing, NULL) == 0) {
        pthread_join(thread, NULL);
    }
    return CountThreads();
}

/* Waits until the process has no more than `most` threads: a thread joined a moment ago may still
   be listed until the system has taken it away, which a loaded machine may put off. The count it
   came down to. */
static inline int WaitForThreadsAtMost(int most) {
    int waitedMs;
    int count = CountThreads();
    for (waitedMs = 0; count > most && waitedMs < kProgramTaskListWaitMs;
         waitedMs += kProgramTaskListPollMs) {
        PauseMs(kProgramTaskListPollMs);
        count = CountThreads();
    }
    return count;
}

/* Whether the process comes back to `most` threads; says what is left otherwise. */
static inline int ThreadsComeBackTo(const char* after, int most) {
    const int count = WaitForThreadsAtMost(most);
    if (count >= 0 && count <= most) {
        return 1;
    }
    fprintf(stderr, "%d threads of the library still run after %s\n", count - most, after);
    return 0;
}

#endif
