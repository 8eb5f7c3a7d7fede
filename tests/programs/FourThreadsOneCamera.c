/* A user's program of four threads on one camera, as a program grows a thread for each of its
   windows: the main thread prepares and starts series of 64-column images on the first camera and
   waits with GetStatus until each has ended; a second thread starts series of its own the same
   way without preparing them; a third changes the image (all 64 rows or the lower 32), the
   exposure time and the series length (1 to 3 images) in turn; a fourth reads the data, asking
   in turn for every size those settings give.

       FourThreadsOneCamera <folder of detector.ini> <series>

   Every answer must be one the call gives when the calls come one after the other: a preparation
   or a start succeeds or finds the camera acquiring (20072), and every series started ends idle
   within the limit; a setting is taken or refused while acquiring; the data call succeeds, finds
   the camera acquiring, the size not matching the prepared series (20067), or an image the
   prepared series has but the acquired one had not (20024). Exits 0 when every answer held and
   the main thread acquired its series. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "ProgramCalls.h"
#include "orvelsdk.h"

enum {
    kFailureStatus = 1,
    kMostSeries = 1000,
    kSide = 64,
    kMostImages = 3,
    /* An image not held in acquisition memory. */
    kImageNotHeld = 20024
};

struct TShared {
    pthread_mutex_t mutex;
    int stop;
    int failed; /* an answer did not hold: the first is kept */
    const char* call;
    unsigned int answer;
};

static struct TShared gShared;

static int Stopped(void) {
    int stop;
    pthread_mutex_lock(&gShared.mutex);
    stop = gShared.stop || gShared.failed;
    pthread_mutex_unlock(&gShared.mutex);
    return stop;
}

/* Notes the first answer that did not hold; whether `holds`. */
static int Check(const char* call, unsigned int answer, int holds) {
    if (holds) {
        return 1;
    }
    pthread_mutex_lock(&gShared.mutex);
    if (!gShared.failed) {
        gShared.failed = 1;
        gShared.call = call;
        gShared.answer = answer;
    }
    pthread_mutex_unlock(&gShared.mutex);
    return 0;
}

static int IsStartAnswer(unsigned int answer) {
    return answer == ORVEL_SUCCESS || answer == ORVEL_ACQUIRING;
}

/* Waits until the series this thread started has ended; whether it ended idle in time. */
static int WaitUntilEnded(void) {
    unsigned int answer = ORVEL_SUCCESS;
    const int status = WaitUntilSeriesEnded(&answer);
    return Check("GetStatus", answer, answer == ORVEL_SUCCESS && status == ORVEL_IDLE);
}

/* Starts a series (prepared first when `prepares`); 1 when it ran and ended, 0 when the camera
   was acquiring, -1 when an answer did not hold. */
static int StartAndWait(int prepares) {
    unsigned int answer;
    if (prepares) {
        answer = PrepareAcquisition();
        if (!Check("PrepareAcquisition", answer, IsStartAnswer(answer))) {
            return -1;
        }
    }
    answer = StartAcquisition();
    if (!Check("StartAcquisition", answer, IsStartAnswer(answer))) {
        return -1;
    }
    if (answer != ORVEL_SUCCESS) {
        return 0;
    }
    return WaitUntilEnded() ? 1 : -1;
}

static void* StartSeries(void* started) {
    long* count = (long*)started;
    while (!Stopped()) {
        const int outcome = StartAndWait(0);
        if (outcome < 0) {
            break;
        }
        *count += outcome;
        PauseMs(1);
    }
    return NULL;
}

static void* ChangeSettings(void* changes) {
    long* count = (long*)changes;
    while (!Stopped()) {
        const long call = (*count)++;
        unsigned int answer;
        const char* name;
        switch (call % 3) {
            case 0:
                name = "SetImage";
                answer = SetImage(1, 1, 1, kSide, 1, call % 2 == 0 ? kSide / 2 : kSide);
                break;
            case 1:
                name = "SetExposureTime";
                answer = SetExposureTime(0.001f * (float)(1 + call % 2));
                break;
            default:
                name = "SetNumberKinetics";
                answer = SetNumberKinetics((int)(1 + call % kMostImages));
                break;
        }
        if (!Check(name, answer, answer == ORVEL_SUCCESS || answer == ORVEL_ACQUIRING)) {
            break;
        }
    }
    return NULL;
}

static void* ReadData(void* reads) {
    static int32_t data[kMostImages * kSide * kSide];
    long* count = (long*)reads;
    while (!Stopped()) {
        const long call = (*count)++;
        const unsigned long rows = call % 2 == 0 ? kSide / 2 : kSide;
        const unsigned long images = 1 + (unsigned long)(call / 2) % kMostImages;
        const unsigned int answer = GetAcquiredData(data, images * rows * kSide);
        if (!Check("GetAcquiredData", answer,
                   answer == ORVEL_SUCCESS || answer == ORVEL_ACQUIRING ||
                       answer == ORVEL_P2INVALID || answer == kImageNotHeld)) {
            break;
        }
    }
    return NULL;
}

int main(int argc, char** argv) {
    const long count = argc > 2 ? atol(argv[2]) : 0;
    void* (*const bodies[3])(void*) = {StartSeries, ChangeSettings, ReadData};
    const char* const names[3] = {"starts", "settings", "reads"};
    long counts[3] = {0, 0, 0};
    pthread_t threads[3];
    int started = 0;
    long done = 0;
    int index;
    int ok = 1;
    if (argc < 3 || count < 1 || count > kMostSeries) {
        fprintf(stderr, "usage: %s folder series (1 to %d)\n", argv[0], kMostSeries);
        return kFailureStatus;
    }
    /* Prepared once, so that the readout regions the mode's change cleared are there for the
       reader from its first call. */
    if (!SetUpSeriesOnFirstCamera(argv[1], kSide, kSide, 2) ||
        !Succeeded("PrepareAcquisition", PrepareAcquisition())) {
        return kFailureStatus;
    }
    pthread_mutex_init(&gShared.mutex, NULL);
    for (index = 0; index < 3; ++index) {
        if (pthread_create(&threads[index], NULL, bodies[index], &counts[index]) != 0) {
            fprintf(stderr, "no thread\n");
            ok = 0;
            break;
        }
        ++started;
    }
    while (ok && done < count && !Stopped()) {
        const int outcome = StartAndWait(1);
        ok = outcome >= 0;
        done += outcome > 0 ? 1 : 0;
        PauseMs(1);
    }
    pthread_mutex_lock(&gShared.mutex);
    gShared.stop = 1;
    pthread_mutex_unlock(&gShared.mutex);
    for (index = 0; index < started; ++index) {
        pthread_join(threads[index], NULL);
    }
    if (gShared.failed) {
        fprintf(stderr, "%s answered %u\n", gShared.call, gShared.answer);
        ok = 0;
    }
    printf("%ld series beside", done);
    for (index = 0; index < 3; ++index) {
        printf(" %ld %s", counts[index], names[index]);
    }
    printf("\n");
    pthread_mutex_destroy(&gShared.mutex);
    ok = Succeeded("ShutDown", ShutDown()) && ok;
    return ok && done == count ? 0 : kFailureStatus;
}
