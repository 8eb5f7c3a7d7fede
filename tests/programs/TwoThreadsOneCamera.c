/* A user's program with two threads on one camera, as a display thread works beside an
   acquisition or a calibration thread. The main thread either acquires short series of two
   64 x 64 images in turn (StartAcquisition, GetStatus until the series ends, GetAcquiredData), or
   sets an EM gain and commits the head data to the head's EEPROM in turn, as a calibration does;
   meanwhile a second
   thread calls, over and over:

     emgain     SetEMCCDGain with gains 0 to 299
     timings    GetAcquisitionTimings, which sets the head up for changed settings
     exposure   SetExposureTime, 1 to 3 ms
     mode       SetAcquisitionMode, kinetic series and single scan in turn
     image      SetImage, the whole 64 rows and the lower 32 in turn
     readers    GetCapabilities, SetTemperature, IsCoolerOn and GetEMCCDGain in turn, with a
                millisecond's pause after each: a commit takes many times that, so the reads
                still meet every part of it, and the thread leaves a two-core machine's other
                core to the commit

       TwoThreadsOneCamera <folder of detector.ini> series|commit <calls> <count>

   Every answer must be one the call gives when the two calls come one after the other. A series:
   every start succeeds, every series ends idle within the limit, the data call answers success
   or, for the settings that change the images' shape, that the size no longer matches (20067),
   that the prepared series holds an image more than the one acquired (20024) or that a new mode
   left no readout regions (20075); the settings call
   answers success or, where it refuses while acquiring, 20072 (SetEMCCDGain also 20066 for a gain
   above the mode's top). A commit: it succeeds, and each call beside it answers success (one that
   comes while the commit rebuilds the camera's records waits for it). Exits 0 when every answer
   held. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ProgramCalls.h"
#include "orvelsdk.h"

enum {
    kFailureStatus = 1,
    kMostRounds = 1000,
    kSide = 64,
    kImages = 2,
    kKineticSeries = 3,
    kSingleScan = 1,
    kHighestGain = 300,
    kTargetTemperature = -20,
    /* An image not held in acquisition memory. */
    kImageNotHeld = 20024
};

typedef unsigned int (*TSetter)(long call);

struct TSettingsThread {
    pthread_mutex_t mutex;
    int stop;
    long calls;
    unsigned int refused; /* the first answer outside the setter's own, or 0 */
    int shapeChanges;     /* the setter changes the images' shape */
    int commits;          /* the main thread commits the head data */
    int pauseMs;          /* after each call */
    TSetter setter;
};

static struct TSettingsThread gSettings;

static unsigned int SetGain(long call) {
    return SetEMCCDGain((int)(call % kHighestGain));
}
static unsigned int ReadTimings(long call) {
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    (void)call;
    return GetAcquisitionTimings(&exposure, &accumulate, &kinetic);
}
static unsigned int SetExposure(long call) {
    return SetExposureTime(0.001f * (float)(1 + call % 3));
}
static unsigned int SetMode(long call) {
    return SetAcquisitionMode(call % 2 == 0 ? kSingleScan : kKineticSeries);
}
static unsigned int SetArea(long call) {
    return SetImage(1, 1, 1, kSide, 1, call % 2 == 0 ? kSide / 2 : kSide);
}
static unsigned int ReadAndSet(long call) {
    CapabilitiesRecord capabilities;
    int value = 0;
    switch (call % 4) {
        case 0:
            memset(&capabilities, 0, sizeof capabilities);
            capabilities.Size = sizeof capabilities;
            return GetCapabilities(&capabilities);
        case 1:
            return SetTemperature(kTargetTemperature);
        case 2:
            return IsCoolerOn(&value);
        default:
            return GetEMCCDGain(&value);
    }
}

struct TSetterEntry {
    const char* name;
    TSetter setter;
    int shapeChanges;
    int pauseMs;
};

static const struct TSetterEntry kSetters[] = {
    {"emgain", SetGain, 0, 0}, {"timings", ReadTimings, 0, 0}, {"exposure", SetExposure, 0, 0},
    {"mode", SetMode, 1, 0},   {"image", SetArea, 1, 0},       {"readers", ReadAndSet, 0, 1}};

/* What a settings call may answer whichever way it meets the acquisition: success, the refusal
   while acquiring, and a gain above the mode's top, which is applied at the top. */
static int IsSettingsAnswer(unsigned int result) {
    if (gSettings.commits) {
        return result == ORVEL_SUCCESS;
    }
    return result == ORVEL_SUCCESS || result == ORVEL_ACQUIRING ||
           (gSettings.setter == SetGain && result == ORVEL_P1INVALID);
}

static int Stopped(void) {
    int stop;
    pthread_mutex_lock(&gSettings.mutex);
    stop = gSettings.stop;
    pthread_mutex_unlock(&gSettings.mutex);
    return stop;
}

static void* ChangeSettings(void* unused) {
    long call = 0;
    (void)unused;
    while (!Stopped()) {
        const unsigned int result = gSettings.setter(call);
        pthread_mutex_lock(&gSettings.mutex);
        ++gSettings.calls;
        if (!IsSettingsAnswer(result) && gSettings.refused == 0) {
            gSettings.refused = result;
        }
        pthread_mutex_unlock(&gSettings.mutex);
        ++call;
        if (gSettings.pauseMs > 0) {
            PauseMs(gSettings.pauseMs);
        }
    }
    return NULL;
}

static int AcquireSeries(long series) {
    static int32_t data[kImages * kSide * kSide];
    unsigned int result;
    if (!RunSeriesToItsEnd(series)) {
        return 0;
    }
    result = GetAcquiredData(data, sizeof data / sizeof data[0]);
    if (result == ORVEL_SUCCESS ||
        (gSettings.shapeChanges && (result == ORVEL_P2INVALID || result == kImageNotHeld ||
                                    result == ORVEL_NOT_INITIALIZED))) {
        return 1;
    }
    fprintf(stderr, "series %ld: GetAcquiredData answered %u\n", series, result);
    return 0;
}

/* A calibration's step: a new EM gain, then the head data committed. */
static int Commit(long commit) {
    unsigned int result = SetEMCCDGain((int)(1 + commit % (kHighestGain - 1)));
    if (result != ORVEL_SUCCESS && result != ORVEL_P1INVALID) {
        fprintf(stderr, "commit %ld: SetEMCCDGain answered %u\n", commit, result);
        return 0;
    }
    result = ovsys_CommitHeadData();
    if (result == ORVEL_SUCCESS) {
        return 1;
    }
    fprintf(stderr, "commit %ld: ovsys_CommitHeadData answered %u\n", commit, result);
    return 0;
}

int main(int argc, char** argv) {
    const char* work = argc > 2 ? argv[2] : "";
    const char* setter = argc > 3 ? argv[3] : "";
    const long count = argc > 4 ? atol(argv[4]) : 0;
    pthread_t thread;
    long done = 0;
    size_t index;
    int ok = 1;
    memset(&gSettings, 0, sizeof gSettings);
    for (index = 0; index < sizeof kSetters / sizeof kSetters[0]; ++index) {
        if (strcmp(setter, kSetters[index].name) == 0) {
            gSettings.setter = kSetters[index].setter;
            gSettings.shapeChanges = kSetters[index].shapeChanges;
            gSettings.pauseMs = kSetters[index].pauseMs;
        }
    }
    gSettings.commits = strcmp(work, "commit") == 0;
    if (argc < 2 || gSettings.setter == NULL || count < 1 || count > kMostRounds ||
        (!gSettings.commits && strcmp(work, "series") != 0)) {
        fprintf(stderr,
                "usage: %s folder series|commit emgain|timings|exposure|mode|image|readers "
                "count (1 to %d)\n",
                argv[0], kMostRounds);
        return kFailureStatus;
    }
    if (!SetUpSeriesOnFirstCamera(argv[1], kSide, kSide, kImages)) {
        return kFailureStatus;
    }
    pthread_mutex_init(&gSettings.mutex, NULL);
    if (pthread_create(&thread, NULL, ChangeSettings, NULL) != 0) {
        fprintf(stderr, "no thread\n");
        return kFailureStatus;
    }
    while (ok && done < count) {
        ok = gSettings.commits ? Commit(done) : AcquireSeries(done);
        ++done;
    }
    pthread_mutex_lock(&gSettings.mutex);
    gSettings.stop = 1;
    pthread_mutex_unlock(&gSettings.mutex);
    pthread_join(thread, NULL);
    if (gSettings.refused != 0) {
        fprintf(stderr, "%s answered %u\n", setter, gSettings.refused);
        ok = 0;
    }
    printf("%ld of %s beside %ld %s calls\n", done, work, gSettings.calls, setter);
    pthread_mutex_destroy(&gSettings.mutex);
    ok = Succeeded("ShutDown", ShutDown()) && ok;
    return ok ? 0 : kFailureStatus;
}
