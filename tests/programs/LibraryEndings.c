/* A user's program that lets go of the SDK in one of the ways a host does, over the shared SDK
   alone. It initialises every camera the simulation attaches, then, as its argument says:

     close-then-shutdown N   N rounds of: CloseSDKProcess (idle in even rounds, during a series
                             in odd ones), then ShutDown of the current camera, which must
                             answer (it finds the camera closed); then OpenSDKProcess and a
                             fresh start of every camera
     after-close             CloseSDKProcess during a series; every call then answers 20075 and
                             reaches no camera; after OpenSDKProcess each camera shuts down and
                             starts up again
     cycling                 a thread of its own shuts the current camera down and starts it up
                             again without pause while the main thread calls CloseSDKProcess,
                             which must return; the thread's next call answers 20075, and the
                             registry of systems in use holds no line of this process
     fork idle|series N      N children forked after Initialize at random moments (the camera
                             idle, or during a series while a thread of the program polls its
                             status), each ending as a forked child may: it returns from main
                             (its exit handlers run), calls _exit, or runs another program; every
                             child must end, and leaves the parent's cameras alone: the series
                             acquires throughout, the registry of systems in use still holds the
                             parent, and every camera then shuts down. Where a sanitizer's
                             runtime is loaded, a child stuck on the runtime's own lock is
                             forked again instead (QuietFork.h says why). A child that returns
                             from main takes the C library's locale lock on its way out, as a
                             library's exit handler that frees its locale does, and no thread but
                             the program's main one may take that lock meanwhile
                             (LocaleLockWatch.h): a child forked while another thread held it
                             would wait for ever

   Once CloseSDKProcess has returned, no thread of the library runs: the process is back to the
   threads it had before its first Initialize (ProgramThreads.h leaves the simulator's out).

   Ends with 0 when everything held, else 1. */
#define _POSIX_C_SOURCE 200809L /* nanosleep, fork, execl, waitpid in strict C */

#include <fcntl.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "LocaleLockWatch.h"
#include "ProgramCalls.h"
#include "ProgramThreads.h"
#include "QuietFork.h"
#include "orvelsdk.h"

/* The scratch folder it runs in, which holds the description's own detector.ini where it has one.
 */
static const char* const kFolder = ".";

enum {
    kFailureStatus = 1,
    kChildStatus = 42,
    kMostRounds = 1000,
    /* Cycles of the other thread before CloseSDKProcess: it is well into its loop. */
    kCyclesBeforeClose = 2,
    /* Children that may wait on a sanitizer's own lock before the forks count as
       failed (QuietFork.h): a fork at a random moment meets it about once in fifty. */
    kMostStuckForks = 5,
    /* When a child that has not ended is looked at for a spin on a sanitizer's own lock: far
       longer than a child's end takes under the sanitizer. */
    kSpinLookMs = 10000
};

/* The threads of the process before its first Initialize: the program's own. */
static int gProgramThreads = -1;

/* CloseSDKProcess, which must succeed and leave no thread of the library running. */
static int CloseProcess(void) {
    return Expect("CloseSDKProcess", CloseSDKProcess(), ORVEL_SUCCESS) &&
           ThreadsComeBackTo("CloseSDKProcess", gProgramThreads);
}

/* Every call after CloseSDKProcess answers 20075 at once: the cameras' devices are closed. */
static int AnswersAfterClose(void) {
    int ok = 1;
    int status = 0;
    int handle = 0;
    float temperature = 0.0f;
    ok = Expect("ShutDown", ShutDown(), ORVEL_NOT_INITIALIZED) && ok;
    ok = Expect("StartAcquisition", StartAcquisition(), ORVEL_NOT_INITIALIZED) && ok;
    ok = Expect("GetStatus", GetStatus(&status), ORVEL_NOT_INITIALIZED) && ok;
    ok = Expect("GetTemperatureF", GetTemperatureF(&temperature), ORVEL_NOT_INITIALIZED) && ok;
    ok = Expect("SetExposureTime", SetExposureTime(0.02f), ORVEL_NOT_INITIALIZED) && ok;
    ok = Expect("CoolerON", CoolerON(), ORVEL_NOT_INITIALIZED) && ok;
    ok = Expect("GetCameraHandle", GetCameraHandle(0, &handle), ORVEL_NOT_INITIALIZED) && ok;
    ok = Expect("Initialize", Initialize(kFolder), ORVEL_NOT_INITIALIZED) && ok;
    return ok;
}

/* Shut down, or closed already (20075): anything else is a failure. */
static int ShutDownAnswers(const char* when) {
    const unsigned int answer = ShutDown();
    if (answer == ORVEL_SUCCESS || answer == ORVEL_NOT_INITIALIZED) {
        return 1;
    }
    fprintf(stderr, "ShutDown %s answered %u\n", when, answer);
    return 0;
}

/* After OpenSDKProcess: each camera CloseSDKProcess closed shuts down and starts up again. */
static int RestartEveryCamera(int cameras) {
    int index;
    if (!Expect("OpenSDKProcess", OpenSDKProcess(), ORVEL_SUCCESS)) {
        return 0;
    }
    for (index = 0; index < cameras; ++index) {
        int handle = 0;
        if (!Succeeded("GetCameraHandle", GetCameraHandle(index, &handle)) ||
            !Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) ||
            !ShutDownAnswers("after OpenSDKProcess") ||
            !Succeeded("Initialize", Initialize(kFolder))) {
            return 0;
        }
    }
    return 1;
}

/* Whether the registry of systems in use holds a line of this process ("<pid>: " at a line's
   start). The registry is the shared memory block the SDK names "kvcam32d0" after the prefix of
   ORVEL_IPC_PREFIX ("/" as "_"): its text starts after a 4-byte line count. A registry no
   process holds any more is gone, and holds none. */
static int RegistryHoldsThisProcess(void) {
    enum { kBlockBytes = 484, kTextOffset = 4 };
    const char* prefix = getenv("ORVEL_IPC_PREFIX");
    char name[256] = "/";
    char block[kBlockBytes + 1];
    char line[32];
    const char* text;
    size_t at = 1;
    ssize_t length;
    int descriptor;
    for (; prefix != NULL && *prefix != '\0' && at + 16 < sizeof name; ++prefix, ++at) {
        name[at] = *prefix == '/' || *prefix == '\\' ? '_' : *prefix;
    }
    strcpy(name + at, "kvcam32d0");
    descriptor = shm_open(name, O_RDONLY, 0);
    if (descriptor < 0) {
        return 0;
    }
    length = pread(descriptor, block, kBlockBytes, 0);
    close(descriptor);
    if (length <= kTextOffset) {
        return 0;
    }
    block[length] = '\0';
    snprintf(line, sizeof line, "%lu: ", (unsigned long)getpid());
    for (text = block + kTextOffset; *text != '\0'; ++text) {
        if ((text == block + kTextOffset || text[-1] == '\n') &&
            strncmp(text, line, strlen(line)) == 0) {
            return 1;
        }
    }
    return 0;
}

static int StartSeries(void) {
    return StartEndlessSeries() && WaitUntilAcquiring();
}

static int CloseThenShutDown(int cameras, int rounds) {
    int round;
    for (round = 0; round < rounds; ++round) {
        if (round > 0 && !RestartEveryCamera(cameras)) {
            return 0;
        }
        if (round % 2 == 1 && !StartSeries()) {
            return 0;
        }
        /* The test's own time limit catches a ShutDown that never returns. */
        if (!CloseProcess() || !ShutDownAnswers("after CloseSDKProcess")) {
            fprintf(stderr, "in round %d\n", round);
            return 0;
        }
    }
    return RestartEveryCamera(cameras) && ShutDownEveryCamera(cameras);
}

static int AfterClose(int cameras) {
    return StartSeries() && CloseProcess() && AnswersAfterClose() && RestartEveryCamera(cameras) &&
           ShutDownEveryCamera(cameras);
}

struct TCycler {
    pthread_mutex_t mutex;
    long cycles;
    unsigned int lastAnswer;
    int failed;
};

static struct TCycler gCycler = {PTHREAD_MUTEX_INITIALIZER, 0, 0, 0};

static long Cycles(void) {
    long cycles;
    pthread_mutex_lock(&gCycler.mutex);
    cycles = gCycler.cycles;
    pthread_mutex_unlock(&gCycler.mutex);
    return cycles;
}

/* Shuts the current camera down and starts it up again until a call is refused. */
static void* Cycle(void* unused) {
    (void)unused;
    for (;;) {
        const unsigned int down = ShutDown();
        const unsigned int up = down == ORVEL_SUCCESS ? Initialize(kFolder) : down;
        pthread_mutex_lock(&gCycler.mutex);
        gCycler.lastAnswer = up;
        if (up == ORVEL_SUCCESS) {
            ++gCycler.cycles;
        } else if (up != ORVEL_NOT_INITIALIZED) {
            gCycler.failed = 1;
        }
        pthread_mutex_unlock(&gCycler.mutex);
        if (up != ORVEL_SUCCESS) {
            return NULL;
        }
    }
}

static int CloseWhileCycling(void) {
    pthread_t thread;
    int waitedMs;
    int ok;
    if (pthread_create(&thread, NULL, Cycle, NULL) != 0) {
        fprintf(stderr, "no thread\n");
        return 0;
    }
    for (waitedMs = 0; Cycles() < kCyclesBeforeClose && waitedMs < kProgramCallWaitLimitMs;
         waitedMs += kProgramCallPollMs) {
        PauseMs(kProgramCallPollMs);
    }
    ok = Cycles() >= kCyclesBeforeClose;
    if (!ok) {
        fprintf(stderr, "the thread did not cycle\n");
    }
    /* The test's own time limit catches a CloseSDKProcess that never returns. */
    ok = Expect("CloseSDKProcess", CloseSDKProcess(), ORVEL_SUCCESS) && ok;
    pthread_join(thread, NULL);
    ok = ThreadsComeBackTo("CloseSDKProcess", gProgramThreads) && ok;
    if (gCycler.failed) {
        fprintf(stderr, "the thread's Initialize answered %u\n", gCycler.lastAnswer);
        ok = 0;
    }
    printf("Cycles before CloseSDKProcess: %ld\n", Cycles());
    /* An Initialize that ran behind the teardown would have entered its camera again. */
    if (RegistryHoldsThisProcess()) {
        fprintf(stderr, "the registry still holds this process\n");
        ok = 0;
    }
    return ok && AnswersAfterClose();
}

/* A thread of the program that polls the current camera's status while the main thread forks:
   a child may then be forked while a call holds the SDK's locks. */
struct TPoller {
    pthread_mutex_t mutex;
    int stop;
    long polls;
    unsigned int failedAnswer;
    int failedStatus;
};

static struct TPoller gPoller = {PTHREAD_MUTEX_INITIALIZER, 0, 0, ORVEL_SUCCESS, ORVEL_ACQUIRING};

static void* Poll(void* unused) {
    const struct timespec pause = {0, 100000L};
    int stop = 0;
    (void)unused;
    while (!stop) {
        int status = 0;
        const unsigned int answer = GetStatus(&status);
        pthread_mutex_lock(&gPoller.mutex);
        ++gPoller.polls;
        if (answer != ORVEL_SUCCESS || status != ORVEL_ACQUIRING) {
            gPoller.failedAnswer = answer;
            gPoller.failedStatus = status;
            gPoller.stop = 1;
        }
        stop = gPoller.stop;
        pthread_mutex_unlock(&gPoller.mutex);
        nanosleep(&pause, NULL);
    }
    return NULL;
}

/* Stops the polling thread; whether every poll found the series acquiring. */
static int StopPolling(pthread_t thread) {
    pthread_mutex_lock(&gPoller.mutex);
    gPoller.stop = 1;
    pthread_mutex_unlock(&gPoller.mutex);
    pthread_join(thread, NULL);
    printf("Polls: %ld\n", gPoller.polls);
    if (gPoller.failedAnswer != ORVEL_SUCCESS || gPoller.failedStatus != ORVEL_ACQUIRING) {
        fprintf(stderr, "GetStatus during the forks answered %u with status %d\n",
                gPoller.failedAnswer, gPoller.failedStatus);
        return 0;
    }
    return 1;
}

/* The ways a forked child may end, taken in turn. */
enum TChildEnding { kReturnFromMain, kImmediateExit, kOtherProgram, kChildEndings };

static const char* const kEndingNames[kChildEndings] = {"returned from main", "called _exit",
                                                        "ran another program"};

enum TChildEnd { kChildEnded, kChildFailed, kChildStuckInSanitizer };

/* The child's end within the calls' generous limit, else it is killed and this fails; a child
   stuck on a sanitizer's own lock is killed once it is seen there (QuietFork.h says
   why). */
static enum TChildEnd ChildEnds(pid_t child) {
    int waitedMs;
    for (waitedMs = 0; waitedMs < kProgramCallWaitLimitMs; waitedMs += kProgramCallPollMs) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == kChildStatus) {
                return kChildEnded;
            }
            fprintf(stderr, "the child ended with status %d\n", status);
            return kChildFailed;
        }
        if (ended < 0) {
            fprintf(stderr, "waitpid failed\n");
            return kChildFailed;
        }
        if (OrvelChildWaitsInSanitizerRuntime(child) ||
            (waitedMs == kSpinLookMs && OrvelChildSpinsInSanitizerRuntime(child))) {
            kill(child, SIGKILL);
            waitpid(child, NULL, 0);
            return kChildStuckInSanitizer;
        }
        PauseMs(kProgramCallPollMs);
    }
    fprintf(stderr, "the forked child did not end\n");
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
    return kChildFailed;
}

/* A pause of 0 to 2 ms, drawn anew each time, so that the forks meet the SDK's threads anywhere
   in their work. */
static void RandomPause(void) {
    struct timespec pause;
    pause.tv_sec = 0;
    pause.tv_nsec = (long)(rand() % 2001) * 1000L;
    nanosleep(&pause, NULL);
}

/* Forks until `children` children have ended, each in the next way of ending. In a child that is
   to return from main it returns 1 with `inChild` set; in the parent, whether every child ended
   (and not too many met a sanitizer's own lock). */
static int ForkChildren(int children, int* inChild) {
    int ended = 0;
    int stuck = 0;
    while (ended < children) {
        const enum TChildEnding ending = (enum TChildEnding)(ended % kChildEndings);
        pid_t child;
        enum TChildEnd end;
        RandomPause();
        fflush(stdout);
        child = fork();
        if (child < 0) {
            fprintf(stderr, "no child\n");
            return 0;
        }
        if (child == 0) {
            if (ending == kImmediateExit) {
                _exit(kChildStatus);
            }
            if (ending == kOtherProgram) {
                execl("/bin/sh", "sh", "-c", "exit 42", (char*)NULL);
                _exit(kFailureStatus);
            }
            *inChild = 1;
            return 1;
        }
        end = ChildEnds(child);
        if (end == kChildFailed) {
            fprintf(stderr, "child %d, which %s, failed\n", ended, kEndingNames[ending]);
            return 0;
        }
        if (end == kChildStuckInSanitizer && ++stuck > kMostStuckForks) {
            fprintf(stderr, "%d children waited on a lock of the sanitizer's runtime\n", stuck);
            return 0;
        }
        ended += end == kChildEnded;
    }
    printf("Children: %d; forked again after the sanitizer's own lock: %d\n", children, stuck);
    return 1;
}

/* Whether the process has loaded a library whose file name holds `name`, as /proc/self/maps
   lists them; -1 when the list cannot be read. */
static int HasLoaded(const char* name) {
    char line[4096];
    int found = 0;
    FILE* const maps = fopen("/proc/self/maps", "r");
    if (maps == NULL) {
        return -1;
    }
    while (!found && fgets(line, sizeof line, maps) != NULL) {
        found = strstr(line, name) != NULL;
    }
    fclose(maps);
    return found;
}

/* `children` children forked while the cameras are idle or during a series on the current one;
   in a child that is to return from main it returns 1 with `inChild` set. */
static int ForkedChildrenEnd(int cameras, const char* activity, int children, int* inChild) {
    const int series = strcmp(activity, "series") == 0;
    const unsigned int seed = (unsigned int)time(NULL) ^ (unsigned int)getpid();
    pthread_t poller;
    int ok;
    printf("Seed of the pauses between forks: %u\n", seed);
    srand(seed);
    if (series && (!StartSeries() || pthread_create(&poller, NULL, Poll, NULL) != 0)) {
        fprintf(stderr, "no series with its polling thread\n");
        return 0;
    }
    ok = ForkChildren(children, inChild);
    if (*inChild) {
        return 1;
    }
    if (series) {
        ok = StopPolling(poller) && ok;
    }
    if (!RegistryHoldsThisProcess()) {
        fprintf(stderr, "the registry of systems in use lost this process's line\n");
        ok = 0;
    }
    ok = ShutDownEveryCamera(cameras) && ok;
    /* The FITS library comes with a network and TLS stack whose exit handlers take that lock in
       every child: a program that writes no FITS file has none of it. */
    if (HasLoaded("libcfitsio") != 0) {
        fprintf(stderr, "the FITS library is loaded, though the program wrote no FITS file\n");
        ok = 0;
    }
    if (OrvelLocaleLockTakenElsewhere() != NULL) {
        fprintf(stderr,
                "a thread other than the program's own called %s, which takes the C library's "
                "locale lock: a child forked meanwhile would never end\n",
                OrvelLocaleLockTakenElsewhere());
        ok = 0;
    }
    return ok;
}

/* What a library's exit handler that frees a locale of its own does in a child: it takes the C
   library's locale lock. */
static void TakeTheLocaleLock(void) {
    const locale_t named = newlocale(LC_ALL_MASK, "POSIX", (locale_t)0);
    if (named != (locale_t)0) {
        freelocale(named);
    }
}

int main(int argc, char** argv) {
    const char* ending = argc > 1 ? argv[1] : "";
    const char* argument = argc > 2 ? argv[2] : "";
    int cameras;
    int ok = 0;

    OrvelWatchLocaleLock();
    gProgramThreads = CountProgramThreads();
    cameras = InitialiseEveryCamera(kFolder);
    if (cameras == 0) {
        return kFailureStatus;
    }
    if (strcmp(ending, "close-then-shutdown") == 0) {
        const int rounds = atoi(argument);
        ok = rounds > 0 && rounds <= kMostRounds && CloseThenShutDown(cameras, rounds);
    } else if (strcmp(ending, "after-close") == 0) {
        ok = AfterClose(cameras);
    } else if (strcmp(ending, "cycling") == 0) {
        ok = CloseWhileCycling();
    } else if (strcmp(ending, "fork") == 0) {
        const int children = argc > 3 ? atoi(argv[3]) : 0;
        int inChild = 0;
        ok = children > 0 && children <= kMostRounds &&
             ForkedChildrenEnd(cameras, argument, children, &inChild);
        if (inChild) {
            /* The child returns from main as a program's child that has done its work does: its
               exit handlers run. */
            TakeTheLocaleLock();
            return kChildStatus;
        }
    } else {
        fprintf(stderr, "unknown ending \"%s\"\n", ending);
    }
    return ok ? 0 : kFailureStatus;
}
