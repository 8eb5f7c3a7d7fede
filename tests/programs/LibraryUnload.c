/* A plug-in host's use of the SDK: it loads the shared library at run time (its path the first
   argument), initialises every camera the simulation attaches, leaves the last one as the second
   argument says, and unloads the library without ShutDown:

     idle      right after Initialize
     series    while a series runs
     cooling   while the cooler works toward its set point

   The unload must end, and it must take every thread the library started with it: the host does
   this as many times as the third argument says (2 when absent), and after each unload the
   process must come back to the threads it had before it first loaded the library (the simulated
   machine's libraries stay loaded and keep their own threads, as a device keeps running: they are
   not counted). With a fourth
   argument, the growth of the resident memory allowed from the second unload to the last, in KiB:
   a host that loads and unloads the module again and again must not grow with the count. The
   host then loads the library again and initialises and shuts down every camera, as a host that
   takes the module up again does. Prints a line of figures per unload; ends with 0 when all
   held. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Its result codes and checks only: every call goes through an entry point looked up below. */
#include "ProgramBasics.h"
#include "ProgramThreads.h"

enum { kFailureStatus = 1, kTargetTemperature = -20, kDefaultCycles = 2 };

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

/* The resident memory of the process in KiB, as /proc/self/statm gives it; -1 when unread. */
static long ResidentKiB(void) {
    FILE* statm = fopen("/proc/self/statm", "r");
    long size = 0;
    long resident = -1;
    if (statm == NULL) {
        return -1;
    }
    if (fscanf(statm, "%ld %ld", &size, &resident) != 2) {
        resident = -1;
    }
    fclose(statm);
    return resident < 0 ? -1 : resident * (sysconf(_SC_PAGESIZE) / 1024);
}

/* One host cycle: load, initialise every camera, leave the last as `activity` says, unload. */
static int LoadUseAndUnload(const char* path, const char* activity) {
    struct TSdk sdk;
    if (!Load(&sdk, path) || InitialiseEveryCamera(&sdk) == 0 || !Leave(&sdk, activity)) {
        return 0;
    }
    /* The test's own time limit catches an unload that never ends. */
    if (dlclose(sdk.library) != 0) {
        fprintf(stderr, "dlclose: %s\n", dlerror());
        return 0;
    }
    return 1;
}

/* Unloads `cycles` times; after each, the threads come back to those before the first load, and
   the resident memory grows by at most `growthKiB` (when not negative) from the second to the
   last. */
static int CycleHoldsThreadsAndMemory(const char* path, const char* activity, int cycles,
                                      long growthKiB) {
    const int baseThreads = CountProgramThreads();
    long baseResident = 0;
    int cycle;
    printf("Before the first load: %d threads\n", baseThreads);
    for (cycle = 1; cycle <= cycles; ++cycle) {
        int threads;
        long resident;
        if (!LoadUseAndUnload(path, activity)) {
            return 0;
        }
        threads = WaitForThreadsAtMost(baseThreads);
        resident = ResidentKiB();
        printf("Unloaded %d: %d threads, %ld KiB resident\n", cycle, threads, resident);
        fflush(stdout);
        if (baseThreads < 0 || threads < 0 || resident < 0) {
            fprintf(stderr, "the process's threads or memory cannot be read\n");
            return 0;
        }
        if (threads > baseThreads) {
            fprintf(stderr, "unload %d left %d threads of the library\n", cycle,
                    threads - baseThreads);
            return 0;
        }
        if (cycle == 2) {
            baseResident = resident;
        }
        if (cycle > 2 && growthKiB >= 0 && resident - baseResident > growthKiB) {
            fprintf(stderr, "unload %d: %ld KiB more resident than after the second\n", cycle,
                    resident - baseResident);
            return 0;
        }
    }
    return 1;
}

int main(int argc, char** argv) {
    struct TSdk sdk;
    int cameras;
    int index;
    const int cycles = argc > 3 ? atoi(argv[3]) : kDefaultCycles;
    const long growthKiB = argc > 4 ? atol(argv[4]) : -1;
    if (argc < 3 || cycles < 1) {
        fprintf(stderr,
                "usage: LibraryUnload <liborvelsdk.so> idle|series|cooling [cycles [KiB]]\n");
        return kFailureStatus;
    }
    if (!CycleHoldsThreadsAndMemory(argv[1], argv[2], cycles, growthKiB)) {
        return kFailureStatus;
    }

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
