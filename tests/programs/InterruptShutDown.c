/* A user's program that ends on Ctrl-C the sound way. No call of the SDK is safe in a signal
   handler (the handler may have interrupted a call that holds the SDK's lock), so SIGINT is
   blocked before the first call of the SDK, which every thread started afterwards inherits, and a
   thread of the program waits for it with sigwait and calls ShutDown as an ordinary call. The
   main thread acquires series of four 64 x 64 images on the first camera until the interrupt, which
   the program sends to itself, as Ctrl-C sends it to the process, while its given series runs.

       InterruptShutDown <folder of detector.ini> <series before the interrupt>

   The interrupt ends the program as the program says and not by the signal: ShutDown succeeds,
   the main thread's calls answer 20075 (not initialised) from then on, and the program exits 0 by
   itself. */
#define _POSIX_C_SOURCE 200809L /* sigwait, pthread_sigmask in strict C */

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "ProgramCalls.h"
#include "orvelsdk.h"

enum { kFailureStatus = 1, kMostSeries = 100, kSide = 64, kSeriesImages = 4 };

struct TInterruptWaiter {
    sigset_t signals;
    unsigned int shutDown; /* ShutDown's answer */
};

static void* ShutDownOnInterrupt(void* argument) {
    struct TInterruptWaiter* waiter = (struct TInterruptWaiter*)argument;
    int signal = 0;
    if (sigwait(&waiter->signals, &signal) == 0 && signal == SIGINT) {
        waiter->shutDown = ShutDown();
    }
    return NULL;
}

int main(int argc, char** argv) {
    const long interruptAt = argc > 2 ? atol(argv[2]) : -1;
    struct TInterruptWaiter waiter;
    pthread_t thread;
    long series;
    int waitedMs;
    unsigned int answer = ORVEL_SUCCESS;
    if (argc < 3 || interruptAt < 0 || interruptAt >= kMostSeries) {
        fprintf(stderr, "usage: %s folder series-before-the-interrupt (0 to %d)\n", argv[0],
                kMostSeries - 1);
        return kFailureStatus;
    }
    sigemptyset(&waiter.signals);
    sigaddset(&waiter.signals, SIGINT);
    waiter.shutDown = 0;
    if (pthread_sigmask(SIG_BLOCK, &waiter.signals, NULL) != 0 ||
        pthread_create(&thread, NULL, ShutDownOnInterrupt, &waiter) != 0) {
        fprintf(stderr, "no interrupt thread\n");
        return kFailureStatus;
    }
    if (!SetUpSeriesOnFirstCamera(argv[1], kSide, kSide, kSeriesImages)) {
        return kFailureStatus;
    }
    for (series = 0; answer == ORVEL_SUCCESS && series < kMostSeries; ++series) {
        answer = StartAcquisition();
        if (answer != ORVEL_SUCCESS) {
            break;
        }
        if (series == interruptAt) {
            kill(getpid(), SIGINT);
        }
        if (WaitUntilSeriesEnded(&answer) == ORVEL_ACQUIRING && answer == ORVEL_SUCCESS) {
            fprintf(stderr, "the series did not end\n");
            answer = ORVEL_ACQUIRING;
        }
    }
    /* A call may still have come before ShutDown: the next ones meet the camera shut down. */
    for (waitedMs = 0; answer == ORVEL_SUCCESS && waitedMs < kProgramCallWaitLimitMs;
         waitedMs += kProgramCallPollMs) {
        int status = 0;
        answer = GetStatus(&status);
        PauseMs(kProgramCallPollMs);
    }
    pthread_join(thread, NULL);
    printf("interrupted in series %ld of %ld; ShutDown answered %u\n", interruptAt + 1, series + 1,
           waiter.shutDown);
    return Expect("a call after the interrupt", answer, ORVEL_NOT_INITIALIZED) &&
                   Expect("ShutDown", waiter.shutDown, ORVEL_SUCCESS)
               ? 0
               : kFailureStatus;
}
