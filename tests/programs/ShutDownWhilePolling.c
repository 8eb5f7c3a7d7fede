/* A user's program with a status display: a thread of its own polls the first camera (status,
   temperature, cooler, EM gain, the latest data, frame times, timings, identity and limits)
   while the main thread shuts the camera down, as a program does when its user closes the
   camera with the display still running. The argument says what the camera does meanwhile:

     idle      nothing
     series    a series that runs until it is aborted
     cooling   the cooler works toward its set point

   and the second argument how many rounds of Initialize, polling and ShutDown to run in this
   process. Each round checks every answer the polling thread had: a call that ended before
   ShutDown began never answers "not initialised" (20075), and one that began after ShutDown
   returned answers nothing else; then the main thread's next calls answer 20075 and the next
   round's Initialize succeeds. Ends with 0 when every round held, else 1. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ProgramCalls.h"
#include "orvelsdk.h"

enum {
    kFailureStatus = 1,
    kTargetTemperature = -40,
    kPollsBeforeShutDown = 3,
    kPollsAfterShutDown = 3,
    kMostRounds = 1000,
    kDataValues = 64
};

/* Where the main thread stands, as the polling thread sees it. */
enum { kRunning, kShuttingDown, kShut };

struct TPoller {
    pthread_mutex_t mutex;
    int phase;
    int stop;
    long polls;
    long earlyRefusals; /* 20075 from a call that ended before ShutDown began */
    long lateAnswers;   /* anything but 20075 from a call that began after ShutDown returned */
    unsigned int lateAnswer;
    const char* lateCall;
};

static struct TPoller gPoller;

static int Phase(void) {
    int phase;
    pthread_mutex_lock(&gPoller.mutex);
    phase = gPoller.phase;
    pthread_mutex_unlock(&gPoller.mutex);
    return phase;
}

static void SetPhase(int phase) {
    pthread_mutex_lock(&gPoller.mutex);
    gPoller.phase = phase;
    pthread_mutex_unlock(&gPoller.mutex);
}

static long Polls(void) {
    long polls;
    pthread_mutex_lock(&gPoller.mutex);
    polls = gPoller.polls;
    pthread_mutex_unlock(&gPoller.mutex);
    return polls;
}

/* Judges one answer by the phases before and after the call (read in that order: a function's
   arguments are evaluated in no set order, so each is read in a statement of its own). */
static void Judge(const char* call, int before, unsigned int result, int after) {
    pthread_mutex_lock(&gPoller.mutex);
    if (after == kRunning && result == ORVEL_NOT_INITIALIZED) {
        ++gPoller.earlyRefusals;
        gPoller.lateCall = call;
    }
    if (before == kShut && result != ORVEL_NOT_INITIALIZED) {
        ++gPoller.lateAnswers;
        gPoller.lateAnswer = result;
        gPoller.lateCall = call;
    }
    pthread_mutex_unlock(&gPoller.mutex);
}

/* The calls of a status display, each with places of its own for what it answers. Every one
   reaches the slot's objects to give its answer: the head controller, the settings record, the
   capability record, the temperature records or the acquisition records. */
static unsigned int PollStatus(void) {
    int status = 0;
    return GetStatus(&status);
}
static unsigned int PollTemperature(void) {
    float temperature = 0.0f;
    return GetTemperatureF(&temperature);
}
static unsigned int PollTemperatureStatus(void) {
    float sensor = 0.0f;
    float target = 0.0f;
    float ambient = 0.0f;
    float volts = 0.0f;
    return GetTemperatureStatus(&sensor, &target, &ambient, &volts);
}
static unsigned int PollCooler(void) {
    int on = 0;
    return IsCoolerOn(&on);
}
static unsigned int PollEMGain(void) {
    int gain = 0;
    return GetEMCCDGain(&gain);
}
/* The size never matches a prepared acquisition: the answer is a refusal either way, but the call
   reaches the slot's acquisition records to give it. */
static unsigned int PollData(void) {
    static int32_t data[kDataValues];
    return GetAcquiredData(data, kDataValues);
}
static unsigned int PollFrameTime(void) {
    SYSTEMTIME start;
    float fromStart = 0.0f;
    return GetMetaDataInfo(&start, &fromStart, 0);
}
static unsigned int PollTimings(void) {
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    return GetAcquisitionTimings(&exposure, &accumulate, &kinetic);
}
static unsigned int PollCapabilities(void) {
    CapabilitiesRecord capabilities;
    memset(&capabilities, 0, sizeof capabilities);
    capabilities.Size = sizeof capabilities;
    return GetCapabilities(&capabilities);
}
static unsigned int PollHeadModel(void) {
    char model[260];
    return GetHeadModel(model);
}
static unsigned int PollDetector(void) {
    int width = 0;
    int height = 0;
    return GetDetector(&width, &height);
}
static unsigned int PollHSSpeeds(void) {
    int speeds = 0;
    return GetNumberHSSpeeds(0, 0, &speeds);
}
static unsigned int PollStartUpTime(void) {
    float seconds = 0.0f;
    return GetStartUpTime(&seconds);
}

struct TPollCall {
    const char* name;
    unsigned int (*call)(void);
};

static const struct TPollCall kPollCalls[] = {{"GetStatus", PollStatus},
                                              {"GetTemperatureF", PollTemperature},
                                              {"GetTemperatureStatus", PollTemperatureStatus},
                                              {"IsCoolerOn", PollCooler},
                                              {"GetEMCCDGain", PollEMGain},
                                              {"GetAcquiredData", PollData},
                                              {"GetMetaDataInfo", PollFrameTime},
                                              {"GetAcquisitionTimings", PollTimings},
                                              {"GetCapabilities", PollCapabilities},
                                              {"GetHeadModel", PollHeadModel},
                                              {"GetDetector", PollDetector},
                                              {"GetNumberHSSpeeds", PollHSSpeeds},
                                              {"GetStartUpTime", PollStartUpTime}};

static void* Poll(void* unused) {
    (void)unused;
    for (;;) {
        size_t index;
        pthread_mutex_lock(&gPoller.mutex);
        if (gPoller.stop) {
            pthread_mutex_unlock(&gPoller.mutex);
            return NULL;
        }
        pthread_mutex_unlock(&gPoller.mutex);

        for (index = 0; index < sizeof kPollCalls / sizeof kPollCalls[0]; ++index) {
            const int before = Phase();
            const unsigned int result = kPollCalls[index].call();
            Judge(kPollCalls[index].name, before, result, Phase());
        }
        pthread_mutex_lock(&gPoller.mutex);
        ++gPoller.polls;
        pthread_mutex_unlock(&gPoller.mutex);
    }
}

static int WaitForPolls(long count) {
    int waitedMs;
    for (waitedMs = 0; waitedMs < kProgramCallWaitLimitMs; waitedMs += kProgramCallPollMs) {
        if (Polls() >= count) {
            return 1;
        }
        PauseMs(kProgramCallPollMs);
    }
    fprintf(stderr, "the polling thread stopped polling\n");
    return 0;
}

static int SelectFirstCamera(void) {
    int cameras = 0;
    int handle = 0;
    return Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) && cameras > 0 &&
           Succeeded("GetCameraHandle", GetCameraHandle(0, &handle)) &&
           Succeeded("SetCurrentCamera", SetCurrentCamera(handle));
}

static int PrepareCamera(const char* activity) {
    if (strcmp(activity, "series") == 0) {
        return StartEndlessSeries() && WaitUntilAcquiring();
    }
    if (strcmp(activity, "cooling") == 0) {
        return StartCooling(kTargetTemperature);
    }
    return 1;
}

/* The main thread's calls once the camera is shut down. */
static int ShutCameraAnswersNotInitialised(void) {
    int status = 0;
    float temperature = 0.0f;
    return Expect("GetStatus after ShutDown", GetStatus(&status), ORVEL_NOT_INITIALIZED) &&
           Expect("GetTemperatureF after ShutDown", GetTemperatureF(&temperature),
                  ORVEL_NOT_INITIALIZED) &&
           Expect("ShutDown after ShutDown", ShutDown(), ORVEL_NOT_INITIALIZED);
}

static int CheckPollerAnswers(int round) {
    int ok = 1;
    pthread_mutex_lock(&gPoller.mutex);
    if (gPoller.earlyRefusals > 0) {
        fprintf(stderr, "round %d: %ld calls answered 20075 before ShutDown (last: %s)\n", round,
                gPoller.earlyRefusals, gPoller.lateCall);
        ok = 0;
    }
    if (gPoller.lateAnswers > 0) {
        fprintf(stderr, "round %d: %ld calls after ShutDown answered other than 20075 (%s: %u)\n",
                round, gPoller.lateAnswers, gPoller.lateCall, gPoller.lateAnswer);
        ok = 0;
    }
    pthread_mutex_unlock(&gPoller.mutex);
    return ok;
}

static int RunRound(const char* activity, int round) {
    pthread_t thread;
    unsigned int shutDown;
    int ok;
    if (!Succeeded("Initialize", Initialize("")) || !PrepareCamera(activity)) {
        return 0;
    }
    memset(&gPoller, 0, sizeof gPoller);
    pthread_mutex_init(&gPoller.mutex, NULL);
    if (pthread_create(&thread, NULL, Poll, NULL) != 0) {
        fprintf(stderr, "no thread\n");
        return 0;
    }
    ok = WaitForPolls(kPollsBeforeShutDown);
    SetPhase(kShuttingDown);
    shutDown = ShutDown();
    SetPhase(kShut);
    ok = Succeeded("ShutDown", shutDown) && ok;
    ok = WaitForPolls(Polls() + kPollsAfterShutDown) && ok;
    pthread_mutex_lock(&gPoller.mutex);
    gPoller.stop = 1;
    pthread_mutex_unlock(&gPoller.mutex);
    pthread_join(thread, NULL);
    ok = CheckPollerAnswers(round) && ok;
    pthread_mutex_destroy(&gPoller.mutex);
    return ShutCameraAnswersNotInitialised() && ok;
}

int main(int argc, char** argv) {
    const char* activity = argc > 1 ? argv[1] : "";
    const int rounds = argc > 2 ? atoi(argv[2]) : 0;
    int round;
    if (strcmp(activity, "idle") != 0 && strcmp(activity, "series") != 0 &&
        strcmp(activity, "cooling") != 0) {
        fprintf(stderr, "usage: %s idle|series|cooling rounds\n", argv[0]);
        return kFailureStatus;
    }
    if (rounds < 1 || rounds > kMostRounds) {
        fprintf(stderr, "rounds: 1 to %d\n", kMostRounds);
        return kFailureStatus;
    }
    if (!SelectFirstCamera()) {
        return kFailureStatus;
    }
    for (round = 1; round <= rounds; ++round) {
        if (!RunRound(activity, round)) {
            fprintf(stderr, "round %d of %d (%s) failed\n", round, rounds, activity);
            return kFailureStatus;
        }
    }
    printf("%d rounds (%s) held\n", rounds, activity);
    return 0;
}
