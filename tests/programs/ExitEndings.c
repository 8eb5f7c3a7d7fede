/* A user's program that ends in one of several ways, over the shared SDK alone. It initialises
   every camera the simulation attaches, then, on the last one, ends as its argument says:

     initialised   returns from main right after Initialize, without ShutDown
     exit          calls exit() right after Initialize
     acquiring     returns from main while a series runs
     cooling       returns from main while the cooler works toward its set point
     calling       returns from main while a thread of its own keeps calling the SDK
     shutdown      acquires, shuts every camera down, then returns from main
     next          the next program: initialises every camera and shuts it down; with the
                   second argument "cooling", first checks each camera's cooler

   Every ending but "next" ends with kEndingStatus, so the caller can tell the program's own
   status from a crash at exit. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ProgramCalls.h"
#include "orvelsdk.h"

enum {
    kEndingStatus = 42,
    kFailureStatus = 1,
    /* A set point every shipped camera takes: a Tirel head cools to -20 at the most. */
    kTargetTemperature = -20
};

/* The next program after one that ended while cooling: each camera's cooler reads as on or off
   and its temperature answers "off" or a cooling code, never an error. The ending switched
   nothing off, but what this program meets is the head as Initialize finds it: a simulated head
   starts anew in each process (at room temperature, cooler off), a Vexa Ultra head always reads
   as on, and Initialize carries a running cooler on only where the head reports its target, so
   "on" with "off" (20034) is a valid pair. */
static int CoolersAsLeft(int cameras) {
    int index;
    for (index = 0; index < cameras; ++index) {
        int handle = 0;
        int on = -1;
        float temperature = 0.0f;
        unsigned int code;
        if (!Succeeded("GetCameraHandle", GetCameraHandle(index, &handle)) ||
            !Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) ||
            !Succeeded("IsCoolerOn", IsCoolerOn(&on))) {
            return 0;
        }
        code = GetTemperatureF(&temperature);
        if ((on != 0 && on != 1) || (code != ORVEL_TEMPERATURE_OFF && !IsCoolingCode(code))) {
            fprintf(stderr, "camera %d: cooler %d, GetTemperatureF answered %u\n", index, on, code);
            return 0;
        }
        printf("Camera %d: cooler %d, temperature %u\n", index, on, code);
    }
    return 1;
}

/* The program's own thread: calls the SDK without pause until the process ends. */
static void* KeepCalling(void* unused) {
    (void)unused;
    for (;;) {
        int status = 0;
        float temperature = 0.0f;
        GetStatus(&status);
        GetTemperatureF(&temperature);
    }
    return NULL;
}

static int StartCallingThread(void) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, KeepCalling, NULL) != 0) {
        fprintf(stderr, "no thread\n");
        return 0;
    }
    pthread_detach(thread);
    /* Let it get into its calls. */
    PauseMs(20);
    return 1;
}

int main(int argc, char** argv) {
    const char* ending = argc > 1 ? argv[1] : "";
    int cameras;

    cameras = InitialiseEveryCamera("");
    if (cameras == 0) {
        return kFailureStatus;
    }
    if (strcmp(ending, "next") == 0) {
        const int afterCooling = argc > 2 && strcmp(argv[2], "cooling") == 0;
        return (!afterCooling || CoolersAsLeft(cameras)) && ShutDownEveryCamera(cameras)
                   ? 0
                   : kFailureStatus;
    }
    if (strcmp(ending, "initialised") == 0) {
        return kEndingStatus;
    }
    if (strcmp(ending, "exit") == 0) {
        exit(kEndingStatus);
    }
    if (strcmp(ending, "acquiring") == 0) {
        return StartEndlessSeries() && WaitUntilAcquiring() ? kEndingStatus : kFailureStatus;
    }
    if (strcmp(ending, "cooling") == 0) {
        return StartCooling(kTargetTemperature) ? kEndingStatus : kFailureStatus;
    }
    if (strcmp(ending, "calling") == 0) {
        return StartEndlessSeries() && WaitUntilAcquiring() && StartCallingThread()
                   ? kEndingStatus
                   : kFailureStatus;
    }
    if (strcmp(ending, "shutdown") == 0) {
        return StartEndlessSeries() && WaitUntilAcquiring() && ShutDownEveryCamera(cameras)
                   ? kEndingStatus
                   : kFailureStatus;
    }
    fprintf(stderr, "unknown ending \"%s\"\n", ending);
    return kFailureStatus;
}
