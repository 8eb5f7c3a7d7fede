/* A plug-in host's use of the SDK: it loads the shared library at run time (its path the first
   argument), initialises every camera the simulation attaches, leaves the last one as the second
   argument says, and unloads the library without ShutDown:

     idle      right after Initialize
     series    while a series runs
     cooling   while the cooler works toward its set point

   The unload must end. The host then loads the library again and initialises and shuts down
   every camera, as a host that takes the module up again does. Ends with 0 when all held. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

/* Its result codes and checks only: every call goes through an entry point looked up below. */
#include "ProgramBasics.h"

enum { kFailureStatus = 1, kTargetTemperature = -20 };

/* The entry points the host uses, looked up by name as a plug-in host does. */
struct TSdk {
    void* library;
    unsigned int (*GetAvailableCameras)(int*);
    unsigned int (*GetCameraHandle)(int, int*);
    unsigned int (*SetCurrentCamera)(int);
    unsigned int (*Initialize)(const char*);
    unsigned int (*ShutDown)(void);
    unsigned int (*GetDetector)(int*, int*);
    unsigned int (*SetReadMode)(int);
    unsigned int (*SetImage)(int, int, int, int, int, int);
    unsigned int (*SetExposureTime)(float);
    unsigned int (*SetAcquisitionMode)(int);
    unsigned int (*StartAcquisition)(void);
    unsigned int (*GetStatus)(int*);
    unsigned int (*SetTemperature)(int);
    unsigned int (*CoolerON)(void);
};

/* dlsym gives an object pointer; the host's copy into a function pointer goes through memcpy,
   which strict C allows. */
static int Find(void* library, const char* name, void* entry, size_t size) {
    void* found = dlsym(library, name);
    if (found == NULL) {
        fprintf(stderr, "no %s in the library\n", name);
        return 0;
    }
    memcpy(entry, &found, size);
    return 1;
}

#define FIND(sdk, name) Find((sdk)->library, #name, &(sdk)->name, sizeof((sdk)->name))

static int Load(struct TSdk* sdk, const char* path) {
    memset(sdk, 0, sizeof *sdk);
    sdk->library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (sdk->library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 0;
    }
    return FIND(sdk, GetAvailableCameras) && FIND(sdk, GetCameraHandle) &&
           FIND(sdk, SetCurrentCamera) && FIND(sdk, Initialize) && FIND(sdk, ShutDown) &&
           FIND(sdk, GetDetector) && FIND(sdk, SetReadMode) && FIND(sdk, SetImage) &&
           FIND(sdk, SetExposureTime) && FIND(sdk, SetAcquisitionMode) &&
           FIND(sdk, StartAcquisition) && FIND(sdk, GetStatus) && FIND(sdk, SetTemperature) &&
           FIND(sdk, CoolerON);
}

/* Makes camera `index` current and, with `initialise`, initialises it. */
static int Select(const struct TSdk* sdk, int index) {
    int handle = 0;
    return Succeeded("GetCameraHandle", sdk->GetCameraHandle(index, &handle)) &&
           Succeeded("SetCurrentCamera", sdk->SetCurrentCamera(handle));
}

/* Initialises every camera, leaving the last current; their count, or 0. */
static int InitialiseEveryCamera(const struct TSdk* sdk) {
    int cameras = 0;
    int index;
    if (!Succeeded("GetAvailableCameras", sdk->GetAvailableCameras(&cameras)) || cameras < 1 ||
        cameras > kProgramMostCameras) {
        fprintf(stderr, "cameras found: %d\n", cameras);
        return 0;
    }
    for (index = 0; index < cameras; ++index) {
        if (!Select(sdk, index) || !Succeeded("Initialize", sdk->Initialize("."))) {
            return 0;
        }
    }
    return cameras;
}

static int StartSeries(const struct TSdk* sdk) {
    int width = 0;
    int height = 0;
    if (!Succeeded("GetDetector", sdk->GetDetector(&width, &height)) ||
        !Succeeded("SetReadMode", sdk->SetReadMode(kProgramImageReadMode)) ||
        !Succeeded("SetImage", sdk->SetImage(1, 1, 1, width, 1, height)) ||
        !Succeeded("SetExposureTime", sdk->SetExposureTime(0.01f)) ||
        !Succeeded("SetAcquisitionMode", sdk->SetAcquisitionMode(kProgramRunTillAbort)) ||
        !Succeeded("StartAcquisition", sdk->StartAcquisition())) {
        return 0;
    }
    return WaitUntilAcquiringBy(sdk->GetStatus);
}

static int Leave(const struct TSdk* sdk, const char* activity) {
    if (strcmp(activity, "idle") == 0) {
        return 1;
    }
    if (strcmp(activity, "series") == 0) {
        return StartSeries(sdk);
    }
    if (strcmp(activity, "cooling") == 0) {
        return Succeeded("SetTemperature", sdk->SetTemperature(kTargetTemperature)) &&
               Succeeded("CoolerON", sdk->CoolerON());
    }
    fprintf(stderr, "unknown activity \"%s\"\n", activity);
    return 0;
}

int main(int argc, char** argv) {
    struct TSdk sdk;
    int cameras;
    int index;
    if (argc < 3) {
        fprintf(stderr, "usage: LibraryUnload <liborvelsdk.so> idle|series|cooling\n");
        return kFailureStatus;
    }
    if (!Load(&sdk, argv[1]) || InitialiseEveryCamera(&sdk) == 0 || !Leave(&sdk, argv[2])) {
        return kFailureStatus;
    }
    /* The test's own time limit catches an unload that never ends. */
    if (dlclose(sdk.library) != 0) {
        fprintf(stderr, "dlclose: %s\n", dlerror());
        return kFailureStatus;
    }
    printf("Unloaded\n");
    fflush(stdout);

    if (!Load(&sdk, argv[1])) {
        return kFailureStatus;
    }
    cameras = InitialiseEveryCamera(&sdk);
    if (cameras == 0) {
        return kFailureStatus;
    }
    for (index = 0; index < cameras; ++index) {
        if (!Select(&sdk, index) || !Succeeded("ShutDown", sdk.ShutDown())) {
            return kFailureStatus;
        }
    }
    dlclose(sdk.library);
    printf("Loaded again and shut down: %d\n", cameras);
    return 0;
}
