/* A user's program that ends on Ctrl-C the sound way. No call of the SDK is safe in a signal
   handler (the handler may have interrupted a call that holds the SDK's lock), so SIGINT is
   blocked before the first call of the SDK, which every thread started afterwards inherits, and a
   thread of the program waits for it with sigwait and calls ShutDown as an ordinary call. The
   main thread acquires series of the whole sensor on the first camera until the interrupt, which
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

#include "ProgramBasics.h"
#include "orvelsdk.h"

enum { kFailureStatus = 1, kMostSeries = 100, kSeriesMode = 3, kSeriesImages = 4 };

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

static int SetUpSeries(const char* folder) {
    int cameras = 0;
    int handle = 0;
    int width = 0;
    int height = 0;
    return Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) && cameras > 0 &&
           Succeeded("GetCameraHandle", GetCameraHandle(0, &handle)) &&
           Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) &&
           Succeeded("Initialize", Initialize(folder)) &&
           Succeeded("GetDetector", GetDetector(&width, &height)) &&
           Succeeded("SetReadMode", SetReadMode(kProgramImageReadMode)) &&
           Succeeded("SetImage", SetImage(1, 1, 1, width, 1, height)) &&
           Succeeded("SetExposureTime", SetExposureTime(0.01f)) &&
           Succeeded("SetAcquisitionMode", SetAcquisitionMode(kSeriesMode)) &&
           Succeeded("SetNumberKinetics", SetNumberKinetics(kSeriesImages));
}

/* Polls until the series has ended, or until the calls answer 20075 once the camera was shut
   down; the last answer. */
static unsigned int PollUntilEnded(void) {
    int waitedMs;
    unsigned int answer = ORVEL_SUCCESS;
    for (waitedMs = 0; waitedMs < kProgramCallWaitLimitMs; waitedMs += kProgramCallPollMs) {
        int status = ORVEL_ACQUIRING;
        answer = GetStatus(&status);
        if (answer != ORVEL_SUCCESS || status != ORVEL_ACQUIRING) {
            return answer;
        }
        PauseMs(kProgramCallPollMs);
    }
    fprintf(stderr, "the series did not end\n");
    return ORVEL_ACQUIRING;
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
    if (!SetUpSeries(argv[1])) {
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
        answer = PollUntilEnded();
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
