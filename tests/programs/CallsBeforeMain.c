/* A user's program whose start-up code probes the cameras before main, from a constructor of its
   own, over the shared SDK alone. The constructor counts the cameras; main initialises every one
   and then, as its argument says:

     calling   starts a series on the last camera and a thread of its own that calls the SDK
               without pause, and returns from main without ShutDown while that thread calls
     next      the next program: shuts every camera down

   The first call of the process came before main, yet its end is the exit of the process, not
   an unload of the library: the SDK's objects stay for the other thread's calls until the
   process is gone (a library that freed them, taking the exit for its unload, would have that
   thread's calls meet freed memory, which the sanitizers and the checked build report). The
   public header says which first calls before main the SDK cannot tell from an unload: those
   from the constructor of another library loaded with the program. "calling" ends with
   kEndingStatus, so the caller can tell the program's own status from a crash at exit. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include "ProgramCalls.h"
#include "orvelsdk.h"

enum { kEndingStatus = 42, kFailureStatus = 1, kCallsBeforeTheEnd = 100 };

static unsigned int gProbeAnswer;
static int gCamerasProbed = -1;

__attribute__((constructor)) static void ProbeCameras(void) {
    gProbeAnswer = GetAvailableCameras(&gCamerasProbed);
}

static pthread_mutex_t gCallsLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gCallsMade = PTHREAD_COND_INITIALIZER;
static long gCalls;

/* The program's own thread: calls the SDK without pause until the process ends. */
static void* KeepCalling(void* unused) {
    (void)unused;
    for (;;) {
        int status = 0;
        float temperature = 0.0f;
        GetStatus(&status);
        GetTemperatureF(&temperature);
        pthread_mutex_lock(&gCallsLock);
        ++gCalls;
        pthread_cond_signal(&gCallsMade);
        pthread_mutex_unlock(&gCallsLock);
    }
    return NULL;
}

/* Starts the calling thread and waits until it has made a number of calls. */
static int StartCallingThread(void) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, KeepCalling, NULL) != 0) {
        fprintf(stderr, "no thread\n");
        return 0;
    }
    pthread_detach(thread);
    pthread_mutex_lock(&gCallsLock);
    while (gCalls < kCallsBeforeTheEnd) {
        pthread_cond_wait(&gCallsMade, &gCallsLock);
    }
    pthread_mutex_unlock(&gCallsLock);
    return 1;
}

int main(int argc, char** argv) {
    const char* ending = argc > 1 ? argv[1] : "";
    int cameras;

    if (!Succeeded("GetAvailableCameras before main", gProbeAnswer) || gCamerasProbed < 1) {
        fprintf(stderr, "cameras found before main: %d\n", gCamerasProbed);
        return kFailureStatus;
    }
    cameras = InitialiseEveryCamera("");
    if (cameras != gCamerasProbed) {
        return kFailureStatus;
    }
    if (strcmp(ending, "next") == 0) {
        return ShutDownEveryCamera(cameras) ? 0 : kFailureStatus;
    }
    if (strcmp(ending, "calling") == 0) {
        return StartEndlessSeries() && WaitUntilAcquiring() && StartCallingThread()
                   ? kEndingStatus
                   : kFailureStatus;
    }
    fprintf(stderr, "unknown ending \"%s\"\n", ending);
    return kFailureStatus;
}
