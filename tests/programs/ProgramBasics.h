/* What every user program of the tests shares, with no call into the SDK, so that a program that
   reaches the SDK only through the entry points it looks up holds it too: a checked answer, a
   pause, and the figures they poll with. C99 over the public header only, as a user's program
   would hold them. */
#ifndef ORVEL_PROGRAM_BASICS_H
#define ORVEL_PROGRAM_BASICS_H

#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */
#endif

#include <stdio.h>
#include <time.h>

#include "orvelsdk.h"

enum {
    kProgramCallPollMs = 2,
    /* Generous: a loaded machine, a sanitised build. */
    kProgramCallWaitLimitMs = 60000,
    kProgramKineticSeries = 3,
    kProgramRunTillAbort = 5,
    /* The status a series ends with when its camera stopped answering (an unplugged cable). */
    kProgramHeadError = 20019,
    kProgramImageReadMode = 4,
    kProgramMostCameras = 8
};

/* Whether `result` is success; says which call failed otherwise. */
static inline int Succeeded(const char* call, unsigned int result) {
    if (result == ORVEL_SUCCESS) {
        return 1;
    }
    fprintf(stderr, "%s failed: %u\n", call, result);
    return 0;
}

/* Whether `result` is the answer expected; says what came otherwise. */
static inline int Expect(const char* call, unsigned int result, unsigned int expected) {
    if (result == expected) {
        return 1;
    }
    fprintf(stderr, "%s answered %u, expected %u\n", call, result, expected);
    return 0;
}

static inline void PauseMs(int milliseconds) {
    struct timespec pause;
    pause.tv_sec = milliseconds / 1000;
    pause.tv_nsec = (long)(milliseconds % 1000) * 1000L * 1000L;
    nanosleep(&pause, NULL);
}

/* Waits until `getStatus` reports the current camera acquiring. */
static inline int WaitUntilAcquiringBy(unsigned int (*getStatus)(int*)) {
    int waitedMs;
    for (waitedMs = 0; waitedMs < kProgramCallWaitLimitMs; waitedMs += kProgramCallPollMs) {
        int status = 0;
        if (!Succeeded("GetStatus", getStatus(&status))) {
            return 0;
        }
        if (status == ORVEL_ACQUIRING) {
            return 1;
        }
        PauseMs(kProgramCallPollMs);
    }
    fprintf(stderr, "no acquisition in progress\n");
    return 0;
}

#endif
