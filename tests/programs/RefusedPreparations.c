/* A user's program in which one thread asks for more than the camera can hold while another
   acquires: a set-up thread sets the whole sensor and a series of 2^30 images and prepares it,
   over and over (the acquisition memory refuses it), while the main thread sets a small image and
   a series of two and starts it, waits with GetStatus until it has ended and reads its data, and
   a third thread polls GetStatus as a display does, every millisecond. The refused preparation
   puts back what it changed while the other threads prepare, start and read.

       RefusedPreparations <folder of detector.ini> <series>

   The main thread runs at least <series> rounds, and goes on (to ten times as many) until the
   set-up thread has met the memory's refusal and a series has run: a run without both shows
   nothing and fails. Every answer must be one the calls give when they come one after the other.
   The set-up thread: success, 20010 (the memory cannot hold the series) or, while a series runs,
   20072; a preparation may also succeed when the main thread's small settings came between. The
   main thread: its settings calls succeed (only its own series runs); a start succeeds or meets
   the other thread's settings (20010); a started series ends idle within the limit and its data
   answer success, 20067 (the other thread changed the image size since) or 20024 (the images are
   no longer those the settings describe). The poller: success, with the camera acquiring or idle.
   A preparation or a start also answers 20017 when the camera's event handler is still ending the
   last series at the end of the wait's bound, which a loaded machine can make it: that is the
   camera's answer only when a series has started since a preparation or start last found the
   handler idle (else the handler had nothing to end, and the 20017 is a fault), and the handler
   must then come back: once the threads have stopped, the small series prepares (after a few
   such answers at most). Exits 0 when every answer held. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

#include "ProgramCalls.h"
#include "orvelsdk.h"

enum {
    kFailureStatus = 1,
    kMostSeries = 1000,
    /* The main thread's rounds at most, for each round asked, while it waits for a refusal and
       a series. */
    kRoundsPerAskedRound = 10,
    /* Preparations once the threads have stopped, at most, until the event handler is idle. */
    kPreparationsForTheHandler = 5,
    kSide = 64,
    kImages = 2,
    /* More than the memory holds whatever the image: the other thread's small image may come
       between this thread's settings, and a series of it must be refused too. */
    kTooManyImages = 1 << 30,
    kMemoryRefused = 20010,
    kHandlerBusy = 20017,
    kImageNotHeld = 20024
};

struct TSharedStop {
    pthread_mutex_t mutex;
    int stop;
};

static struct TSharedStop gStop = {PTHREAD_MUTEX_INITIALIZER, 0};

static int Stopped(void) {
    int stop;
    pthread_mutex_lock(&gStop.mutex);
    stop = gStop.stop;
    pthread_mutex_unlock(&gStop.mutex);
    return stop;
}

static void StopThreads(void) {
    pthread_mutex_lock(&gStop.mutex);
    gStop.stop = 1;
    pthread_mutex_unlock(&gStop.mutex);
}

/* The first answer outside what a thread's calls may give, kept with the call that gave it. */
struct TThreadRecord {
    long calls;
    long refusals;    /* preparations the memory refused */
    long busyHandler; /* preparations or starts that met the event handler ending a series */
    const char* failedCall;
    unsigned int answer;
    int status;
};

/* What the camera's event handler had to do, as the calls that wait for it saw it: whether a
   series has started since a preparation or start last found it idle. The calls that wait for it
   run one at a time under the SDK's lock; they run under this lock too, with the record of what
   they found, so the record follows the order in which the camera saw them. */
struct THandlerWork {
    pthread_mutex_t mutex;
    int seriesSinceIdle;
    long refusals;
    long started;
};

static struct THandlerWork gHandlerWork = {PTHREAD_MUTEX_INITIALIZER, 0, 0, 0};

static void Keep(struct TThreadRecord* record, const char* call, unsigned int answer, int status) {
    if (record->failedCall == NULL) {
        record->failedCall = call;
        record->answer = answer;
        record->status = status;
    }
}

static int IsSetUpAnswer(unsigned int answer) {
    return answer == ORVEL_SUCCESS || answer == ORVEL_ACQUIRING;
}

/* Calls `waitingCall` (a preparation, or a start when `starts`), which waits for the camera's
   event handler before it does anything, and keeps what its answer says of the handler: success
   and the memory's refusal come after the handler was found idle (a started series gives it work
   again); 20017 is the handler still busy at the end of the wait, the camera's answer only while
   a series it may be ending has started since. Its answer, or 0 after a 20017 with no such
   series (kept in `record`). */
static unsigned int CallWaitingForHandler(unsigned int (*waitingCall)(void), int starts,
                                          const char* name, struct TThreadRecord* record) {
    unsigned int answer;
    pthread_mutex_lock(&gHandlerWork.mutex);
    answer = waitingCall();
    if (answer == ORVEL_SUCCESS || answer == kMemoryRefused) {
        gHandlerWork.seriesSinceIdle = starts && answer == ORVEL_SUCCESS;
        gHandlerWork.started += starts && answer == ORVEL_SUCCESS;
        gHandlerWork.refusals += !starts && answer == kMemoryRefused;
    } else if (answer == kHandlerBusy && gHandlerWork.seriesSinceIdle) {
        ++record->busyHandler;
    } else if (answer == kHandlerBusy) {
        if (record->failedCall == NULL) {
            fprintf(stderr, "%s answered 20017 with no series started since the handler was idle\n",
                    name);
        }
        Keep(record, name, answer, 0);
        answer = 0;
    }
    pthread_mutex_unlock(&gHandlerWork.mutex);
    return answer;
}

/* Whether the set-up thread has met the memory's refusal and a series has started. */
static int SawRefusalAndSeries(void) {
    int both;
    pthread_mutex_lock(&gHandlerWork.mutex);
    both = gHandlerWork.refusals > 0 && gHandlerWork.started > 0;
    pthread_mutex_unlock(&gHandlerWork.mutex);
    return both;
}

static void* PrepareTooMuch(void* argument) {
    struct TThreadRecord* record = (struct TThreadRecord*)argument;
    int width = 0;
    int height = 0;
    unsigned int answer = GetDetector(&width, &height);
    if (answer != ORVEL_SUCCESS) {
        Keep(record, "GetDetector", answer, 0);
        return NULL;
    }
    while (!Stopped()) {
        answer = SetImage(1, 1, 1, width, 1, height);
        if (!IsSetUpAnswer(answer)) {
            Keep(record, "SetImage", answer, 0);
        }
        answer = SetNumberKinetics(kTooManyImages);
        if (!IsSetUpAnswer(answer)) {
            Keep(record, "SetNumberKinetics", answer, 0);
        }
        answer = CallWaitingForHandler(PrepareAcquisition, 0, "PrepareAcquisition", record);
        if (answer == kMemoryRefused) {
            ++record->refusals;
        } else if (answer != kHandlerBusy && answer != 0 && !IsSetUpAnswer(answer)) {
            Keep(record, "PrepareAcquisition", answer, 0);
        }
        ++record->calls;
        if (answer == ORVEL_ACQUIRING) {
            /* A series runs: the thread waits a moment, as a program would, and leaves the
               camera's own threads the processor. */
            PauseMs(1);
        }
    }
    return NULL;
}

static void* PollStatus(void* argument) {
    struct TThreadRecord* record = (struct TThreadRecord*)argument;
    while (!Stopped()) {
        int status = 0;
        const unsigned int answer = GetStatus(&status);
        if (answer != ORVEL_SUCCESS || (status != ORVEL_ACQUIRING && status != ORVEL_IDLE)) {
            Keep(record, "GetStatus", answer, status);
        }
        ++record->calls;
        /* A display's poll: StatusPollers.c polls without a pause. */
        PauseMs(1);
    }
    return NULL;
}

static int SetSmallSeries(void) {
    return Succeeded("SetImage", SetImage(1, 1, 1, kSide, 1, kSide)) &&
           Succeeded("SetNumberKinetics", SetNumberKinetics(kImages));
}

/* One round of the main thread: the small series set and started; when it started, waited for
   and read. */
static int AcquireSmallSeries(long round, struct TThreadRecord* record) {
    static int32_t data[kImages * kSide * kSide];
    unsigned int answer;
    int status;
    if (!SetSmallSeries()) {
        return 0;
    }
    answer = CallWaitingForHandler(StartAcquisition, 1, "StartAcquisition", record);
    if (answer == kMemoryRefused || answer == kHandlerBusy) {
        return 1;
    }
    if (answer == 0) {
        return 0;
    }
    if (answer != ORVEL_SUCCESS) {
        fprintf(stderr, "round %ld: StartAcquisition answered %u\n", round, answer);
        return 0;
    }
    ++record->calls;
    status = WaitUntilSeriesEnded(&answer);
    if (answer != ORVEL_SUCCESS || status != ORVEL_IDLE) {
        fprintf(stderr, "round %ld: GetStatus answered %u with status %d\n", round, answer, status);
        return 0;
    }
    answer = GetAcquiredData(data, sizeof data / sizeof data[0]);
    if (answer != ORVEL_SUCCESS && answer != ORVEL_P2INVALID && answer != kImageNotHeld) {
        fprintf(stderr, "round %ld: GetAcquiredData answered %u\n", round, answer);
        return 0;
    }
    return 1;
}

/* Once the other threads have stopped, the event handler ends whatever it was busy with, and a
   preparation of the small series finds it idle and succeeds. A preparation that still meets it
   busy has waited the whole bound: a few of them are a generous limit for a loaded machine, and a
   handler busy through all of them is stuck. */
static int HandlerCameBack(struct TThreadRecord* record) {
    const char* const name = "PrepareAcquisition after the threads stopped";
    unsigned int answer = kHandlerBusy;
    int call;
    if (!SetSmallSeries()) {
        return 0;
    }
    for (call = 0; call < kPreparationsForTheHandler && answer == kHandlerBusy; ++call) {
        answer = CallWaitingForHandler(PrepareAcquisition, 0, name, record);
    }
    return Succeeded(name, answer);
}

static int Report(const char* thread, const struct TThreadRecord* record) {
    if (record->failedCall == NULL) {
        return 1;
    }
    fprintf(stderr, "%s thread: %s answered %u (status %d)\n", thread, record->failedCall,
            record->answer, record->status);
    return 0;
}

int main(int argc, char** argv) {
    const long count = argc > 2 ? atol(argv[2]) : 0;
    struct TThreadRecord acquirer = {0, 0, 0, NULL, 0, 0};
    struct TThreadRecord setUp = {0, 0, 0, NULL, 0, 0};
    struct TThreadRecord poller = {0, 0, 0, NULL, 0, 0};
    pthread_t setUpThread;
    pthread_t pollerThread;
    int threads = 0;
    long round;
    int ok = 1;
    if (argc < 3 || count < 1 || count > kMostSeries) {
        fprintf(stderr, "usage: %s folder series (1 to %d)\n", argv[0], kMostSeries);
        return kFailureStatus;
    }
    if (!SetUpSeriesOnFirstCamera(argv[1], kSide, kSide, kImages)) {
        return kFailureStatus;
    }
    if (pthread_create(&setUpThread, NULL, PrepareTooMuch, &setUp) == 0) {
        ++threads;
        if (pthread_create(&pollerThread, NULL, PollStatus, &poller) == 0) {
            ++threads;
        }
    }
    if (threads < 2) {
        fprintf(stderr, "no thread\n");
        ok = 0;
    }
    for (round = 0;
         ok && round < count * kRoundsPerAskedRound && (round < count || !SawRefusalAndSeries());
         ++round) {
        ok = AcquireSmallSeries(round, &acquirer);
    }
    StopThreads();
    if (threads > 0) {
        pthread_join(setUpThread, NULL);
    }
    if (threads > 1) {
        pthread_join(pollerThread, NULL);
    }
    ok = Report("main", &acquirer) && ok;
    ok = Report("set-up", &setUp) && ok;
    ok = Report("poller", &poller) && ok;
    printf(
        "%ld series started in %ld rounds beside %ld preparations (%ld refused) and %ld polls; "
        "the event handler still ending a series at %ld starts and %ld preparations\n",
        acquirer.calls, round, setUp.calls, setUp.refusals, poller.calls, acquirer.busyHandler,
        setUp.busyHandler);
    if (setUp.refusals == 0) {
        fprintf(stderr, "the set-up thread met no refusal of its preparation\n");
        ok = 0;
    }
    if (acquirer.calls == 0) {
        fprintf(stderr, "no series started\n");
        ok = 0;
    }
    ok = HandlerCameBack(&acquirer) && ok;
    ok = Succeeded("ShutDown", ShutDown()) && ok;
    return ok ? 0 : kFailureStatus;
}
