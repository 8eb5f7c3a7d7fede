/* One of two user programs that run at the same time, each on the first camera of the simulation
   description its own environment names, over the shared SDK alone. They meet through two files
   of the working folder:

     first <ini folder>    initialises its camera, makes the file "held", holds the camera until
                           the file "done" appears, then shuts it down; exits 0 when both calls
                           succeeded
     first <ini folder> released
                           initialises its camera and shuts it down, then makes "held" and runs
                           on, holding no camera, until "done" appears; exits 0 when both calls
                           succeeded
     second <ini folder>   waits for "held", calls Initialize on its camera, prints
                           "Initialize: <result>", makes "done" and shuts the camera down when
                           it had it; exits 0 when it could make its calls

   So the second program's Initialize runs while the first holds its camera. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "orvelsdk.h"

enum { kPollMs = 10, kWaitLimitMs = 120000 };

static int FileExists(const char* name) {
    FILE* file = fopen(name, "rb");
    if (file == NULL) {
        return 0;
    }
    fclose(file);
    return 1;
}

static void MakeFile(const char* name) {
    FILE* file = fopen(name, "wb");
    if (file != NULL) {
        fclose(file);
    }
}

/* Waits until `name` exists; 0 when it did not within the limit. */
static int WaitForFile(const char* name) {
    const struct timespec pause = {0, kPollMs * 1000 * 1000};
    int waitedMs = 0;
    while (!FileExists(name)) {
        if (waitedMs >= kWaitLimitMs) {
            fprintf(stderr, "%s did not appear\n", name);
            return 0;
        }
        nanosleep(&pause, NULL);
        waitedMs += kPollMs;
    }
    return 1;
}

/* Makes the first camera current; 0 when there is none. */
static int SelectFirstCamera(void) {
    int cameras = 0;
    int handle = 0;
    return GetAvailableCameras(&cameras) == ORVEL_SUCCESS && cameras > 0 &&
           GetCameraHandle(0, &handle) == ORVEL_SUCCESS &&
           SetCurrentCamera(handle) == ORVEL_SUCCESS;
}

static int First(const char* iniFolder, int released) {
    unsigned int result = 0;
    int ok = SelectFirstCamera();
    if (ok) {
        result = Initialize(iniFolder);
        fprintf(stderr, "first: Initialize: %u\n", result);
        ok = result == ORVEL_SUCCESS;
    }
    if (ok && released) {
        ok = ShutDown() == ORVEL_SUCCESS;
    }
    /* "held" also when it failed, so the second program does not wait for nothing. */
    MakeFile("held");
    if (!ok) {
        return 1;
    }
    ok = WaitForFile("done");
    if (released) {
        return ok ? 0 : 1;
    }
    return ShutDown() == ORVEL_SUCCESS && ok ? 0 : 1;
}

static int Second(const char* iniFolder) {
    unsigned int result = 0;
    if (!WaitForFile("held") || !SelectFirstCamera()) {
        MakeFile("done");
        return 1;
    }
    result = Initialize(iniFolder);
    printf("Initialize: %u\n", result);
    MakeFile("done");
    if (result == ORVEL_SUCCESS) {
        return ShutDown() == ORVEL_SUCCESS ? 0 : 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "first") == 0) {
        return First(argv[2], 0);
    }
    if (argc == 4 && strcmp(argv[1], "first") == 0 && strcmp(argv[3], "released") == 0) {
        return First(argv[2], 1);
    }
    if (argc == 3 && strcmp(argv[1], "second") == 0) {
        return Second(argv[2]);
    }
    fprintf(stderr,
            "usage: %s first <folder of detector.ini> [released]\n"
            "       %s second <folder of detector.ini>\n",
            argv[0], argv[0]);
    return 2;
}
