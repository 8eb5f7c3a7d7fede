/* A user's program in which status displays poll one camera while a thread acquires: the main
   thread starts series of two 64 x 64 images on the first camera, waits with GetStatus until each
   has ended and reads its data, while three other threads call GetStatus without a pause.

       StatusPollers <folder of detector.ini> <series>

   Every start succeeds, every series ends idle within the limit and its data reads back, and
   every GetStatus of the pollers succeeds with the camera acquiring or idle. Exits 0 when every
   answer held. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "ProgramCalls.h"
#include "orvelsdk.h"

enum { kFailureStatus = 1, kMostSeries = 1000, kPollers = 3, kSide = 64, kImages = 2 };

struct TPoller {
    pthread_t thread;
    pthread_mutex_t* mutex;
    const int* stop;
    long calls;
    int failed; /* an answer did not hold: the first is kept */
    unsigned int answer;
    int status;
};

static int Stopped(struct TPoller* poller) {
    int stop;
    pthread_mutex_lock(poller->mutex);
    stop = *poller->stop;
    pthread_mutex_unlock(poller->mutex);
    return stop;
}

static void* Poll(void* argument) {
    struct TPoller* poller = (struct TPoller*)argument;
    while (!Stopped(poller)) {
        int status = 0;
        const unsigned int answer = GetStatus(&status);
        ++poller->calls;
        if (!poller->failed &&
            (answer != ORVEL_SUCCESS || (status != ORVEL_ACQUIRING && status != ORVEL_IDLE))) {
            poller->failed = 1;
            poller->answer = answer;
            poller->status = status;
        }
    }
    return NULL;
}

/* One series started, waited for and read. */
static int AcquireSeries(long series) {
    static int32_t data[kImages * kSide * kSide];
    unsigned int answer;
    if (!RunSeriesToItsEnd(series)) {
        return 0;
    }
    answer = GetAcquiredData(data, sizeof data / sizeof data[0]);
    if (answer != ORVEL_SUCCESS) {
        fprintf(stderr, "series %ld: GetAcquiredData answered %u\n", series, answer);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv) {
    const long count = argc > 2 ? atol(argv[2]) : 0;
    struct TPoller pollers[kPollers];
    pthread_mutex_t mutex;
    int stop = 0;
    int started = 0;
    long done = 0;
    long calls = 0;
    int ok = 1;
    int index;
    if (argc < 3 || count < 1 || count > kMostSeries) {
        fprintf(stderr, "usage: %s folder series (1 to %d)\n", argv[0], kMostSeries);
        return kFailureStatus;
    }
    if (!SetUpSeriesOnFirstCamera(argv[1], kSide, kSide, kImages)) {
        return kFailureStatus;
    }
    pthread_mutex_init(&mutex, NULL);
    for (index = 0; index < kPollers; ++index) {
        pollers[index].mutex = &mutex;
        pollers[index].stop = &stop;
        pollers[index].calls = 0;
        pollers[index].failed = 0;
        pollers[index].answer = 0;
        pollers[index].status = 0;
        if (pthread_create(&pollers[index].thread, NULL, Poll, &pollers[index]) != 0) {
            fprintf(stderr, "no thread\n");
            ok = 0;
            break;
        }
        ++started;
    }
    while (ok && done < count) {
        ok = AcquireSeries(done);
        ++done;
    }
    pthread_mutex_lock(&mutex);
    stop = 1;
    pthread_mutex_unlock(&mutex);
    for (index = 0; index < started; ++index) {
        pthread_join(pollers[index].thread, NULL);
        calls += pollers[index].calls;
        if (pollers[index].failed) {
            fprintf(stderr, "poller %d: GetStatus answered %u with status %d\n", index,
                    pollers[index].answer, pollers[index].status);
            ok = 0;
        }
    }
    pthread_mutex_destroy(&mutex);
    printf("%ld series beside %ld polls\n", done, calls);
    ok = Succeeded("ShutDown", ShutDown()) && ok;
    return ok ? 0 : kFailureStatus;
}
