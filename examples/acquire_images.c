/* A first program over the SDK: for every camera it finds, one after the other, it initialises
   the camera, takes a single 512 x 512 image and a kinetic series of ten such images, reads them
   with GetAcquiredData, prints what it got and shuts the camera down.

       cc acquire_images.c $(pkg-config --cflags --libs orvelsdk) -o acquire_images
       ./acquire_images <folder of detector.ini>

   (or with CMake through the installed package: examples/CMakeLists.txt builds it.)

   Pass the folder that holds detector.ini: an installed tree has the one of the simulated EMCCD
   cameras in <prefix>/libexec/orvel (tool/ui/resources/ in the source tree). Without a folder,
   Initialize looks in the program's own folder; a camera that finds no detector.ini still comes
   up, but with default settings: no EM gain (SetEMGainMode answers 20991, SetEMCCDGain 20992)
   and "ERROR" as its head model. Exits 0 when every camera gave its images, 1 otherwise. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "orvelsdk.h"

enum {
    kSide = 512,        /* the image's width and height, or the sensor's if it is smaller */
    kSeriesLength = 10, /* images of the kinetic series */
    kWaitLimitMs = 120000
};

/* Acquisition modes and the image read mode (see the README for every number). */
enum { kSingleScan = 1, kKinetics = 3, kImageReadMode = 4 };

/* Whether `result` is success; prints the failing call otherwise. */
static int Succeeded(const char* call, unsigned int result) {
    if (result == ORVEL_SUCCESS) {
        return 1;
    }
    fprintf(stderr, "%s failed: %u\n", call, result);
    return 0;
}

/* Polls the status until the acquisition has ended; 0 when it has not within the limit. */
static int WaitUntilIdle(void) {
    const struct timespec pause = {0, 10 * 1000 * 1000};
    int waitedMs = 0;
    for (;;) {
        int status = 0;
        if (!Succeeded("GetStatus", GetStatus(&status))) {
            return 0;
        }
        if (status == ORVEL_IDLE) {
            return 1;
        }
        if (status != ORVEL_ACQUIRING || waitedMs >= kWaitLimitMs) {
            fprintf(stderr, "the acquisition did not end: status %d\n", status);
            return 0;
        }
        nanosleep(&pause, NULL);
        waitedMs += 10;
    }
}

/* Starts an acquisition of the current set-up, waits for its end and reads its `count` values. */
static int Acquire(int32_t* data, unsigned long count) {
    return Succeeded("StartAcquisition", StartAcquisition()) && WaitUntilIdle() &&
           Succeeded("GetAcquiredData", GetAcquiredData(data, count));
}

static void PrintSummary(const char* what, const int32_t* data, unsigned long count) {
    long long sum = 0;
    int32_t lowest = data[0];
    int32_t highest = data[0];
    unsigned long i;
    for (i = 0; i < count; ++i) {
        sum += data[i];
        lowest = data[i] < lowest ? data[i] : lowest;
        highest = data[i] > highest ? data[i] : highest;
    }
    printf("  %s: %lu values, min %d, mean %.1f, max %d\n", what, count, (int)lowest,
           (double)sum / (double)count, (int)highest);
}

/* Initialises camera `index`, takes its images and shuts it down again. */
static int UseCamera(int index, const char* iniFolder, int32_t* data) {
    int handle = 0;
    int serial = 0;
    int width = 0;
    int height = 0;
    char model[260] = "";
    int side;
    unsigned long imageValues;
    int ok;

    if (!Succeeded("GetCameraHandle", GetCameraHandle(index, &handle)) ||
        !Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) ||
        !Succeeded("Initialize", Initialize(iniFolder))) {
        return 0;
    }
    ok = Succeeded("GetHeadModel", GetHeadModel(model)) &&
         Succeeded("GetCameraSerialNumber", GetCameraSerialNumber(&serial)) &&
         Succeeded("GetDetector", GetDetector(&width, &height));
    side = width < height ? width : height;
    side = side < kSide ? side : kSide;
    imageValues = (unsigned long)side * (unsigned long)side;
    if (ok) {
        printf("Camera %d: %s, serial %d, sensor %d x %d\n", index, model, serial, width, height);
        if (strcmp(model, "ERROR") == 0) {
            printf(
                "  found no detector.ini in %s: no EM gain, no head model; pass the folder "
                "that holds it (<prefix>/libexec/orvel when installed)\n",
                *iniFolder != '\0' ? iniFolder : "the program's own folder");
        }
        ok = Succeeded("SetReadMode", SetReadMode(kImageReadMode)) &&
             Succeeded("SetImage", SetImage(1, 1, 1, side, 1, side)) &&
             Succeeded("SetExposureTime", SetExposureTime(0.01f));
    }
    if (ok) {
        ok = Succeeded("SetAcquisitionMode", SetAcquisitionMode(kSingleScan)) &&
             Acquire(data, imageValues);
    }
    if (ok) {
        printf("  single image: %d x %d\n", side, side);
        PrintSummary("single image", data, imageValues);
        ok = Succeeded("SetAcquisitionMode", SetAcquisitionMode(kKinetics)) &&
             Succeeded("SetNumberKinetics", SetNumberKinetics(kSeriesLength)) &&
             Acquire(data, imageValues * kSeriesLength);
    }
    if (ok) {
        printf("  kinetic series: %d images of %d x %d\n", kSeriesLength, side, side);
        PrintSummary("kinetic series", data, imageValues * kSeriesLength);
    }
    /* Shut the camera down whatever happened, so the next program can have it. */
    return Succeeded("ShutDown", ShutDown()) && ok;
}

int main(int argc, char** argv) {
    const char* iniFolder = argc > 1 ? argv[1] : "";
    int cameras = 0;
    int done = 0;
    int index;
    int32_t* data;

    if (!Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras))) {
        return 1;
    }
    printf("Cameras found: %d\n", cameras);
    data = malloc(sizeof(int32_t) * kSide * kSide * kSeriesLength);
    if (data == NULL) {
        fprintf(stderr, "no memory for the images\n");
        return 1;
    }
    for (index = 0; index < cameras; ++index) {
        done += UseCamera(index, iniFolder, data);
    }
    free(data);
    printf("Cameras done: %d of %d\n", done, cameras);
    return cameras > 0 && done == cameras ? 0 : 1;
}
