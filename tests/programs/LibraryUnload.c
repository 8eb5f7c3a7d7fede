/* A plug-in host's use of the SDK: it loads the shared library at run time (its path the first
   argument), initialises every camera the simulation attaches, leaves the last one as the second
   argument says, and unloads the library without ShutDown:

     idle      right after Initialize
     series    while a series runs on the whole sensor
     cooling   while the cooler works toward its set point

   The unload must end, and it must take every thread the library started with it: the host does
   this as many times as the third argument says (2 when absent), and after each unload the
   process must come back to the threads it had before it first loaded the library (the simulated
   machine's libraries stay loaded and keep their own threads, as a device keeps running: they are
   not counted). A fourth argument checks the memory during series:

     memory    a host that loads and unloads the module again and again must not grow with the
               count: the bytes the allocator has handed out and not had back may grow from the
               second unload to the last by less than half of one series buffer
     leak      the same check, with the host leaving one series buffer behind in each cycle, as a
               library that leaks a series' buffer would: the check must fail

   A series buffer is taken as one image of the size the series sets, in 16-bit pixels: the
   smallest buffer any store or transfer of that series holds; a cycle's leaked camera objects or
   series buffers come to more than half of one. The allocator's figure leaves out what no cycle
   allocates through it: the sanitizers' records of each loaded copy of the library (never given
   back) and the resident pages of a process that has run a while. The simulated machine's
   records of its traffic, which grow with each cycle until they are full, are to be switched off
   for the check (ORVEL_SIM_TRAFFIC_LOG=0). The host then loads the library again and initialises
   and shuts down every camera, as a host that takes the module up again does. Prints a line of
   figures per unload; ends with 0 when all held. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Its result codes and checks only: every call goes through an entry point looked up below. */
#include "ProgramBasics.h"
#include "ProgramThreads.h"

enum {
    kFailureStatus = 1,
    kTargetTemperature = -20,
    kDefaultCycles = 2,
    kMostCycles = 64,
    /* The pixel of the smallest buffer a series holds, in bytes. */
    kSmallestPixelBytes = 2,
    /* How long the figure of an unload is read for, and how often: generous for a loaded
       machine and a sanitised build, where the simulated camera lets go within a tenth of it. */
    kMemorySettleMs = 3000,
    kMemoryPollMs = 10
};

/* What the fourth argument asks of the memory. */
enum TMemoryCheck { kNoMemoryCheck, kMemoryHolds, kMemoryWithLeak };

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

/* Starts a series on the whole sensor; its image's pixels go to `pixels`. */
static int StartSeries(const struct TSdk* sdk, size_t* pixels) {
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
    *pixels = (size_t)width * (size_t)height;
    return WaitUntilAcquiringBy(sdk->GetStatus);
}

/* Leaves the camera as `activity` says; a series' image pixels go to `pixels` (0 without one). */
static int Leave(const struct TSdk* sdk, const char* activity, size_t* pixels) {
    *pixels = 0;
    if (strcmp(activity, "idle") == 0) {
        return 1;
    }
    if (strcmp(activity, "series") == 0) {
        return StartSeries(sdk, pixels);
    }
    if (strcmp(activity, "cooling") == 0) {
        return Succeeded("SetTemperature", sdk->SetTemperature(kTargetTemperature)) &&
               Succeeded("CoolerON", sdk->CoolerON());
    }
    fprintf(stderr, "unknown activity \"%s\"\n", activity);
    return 0;
}

/* The bytes the process's allocator has handed out and not had back. Where a sanitizer runs, its
   allocator counts them (its records of loaded modules are its own, apart from these); else the
   C library's allocator does, in its arena and in blocks of their own. The same program serves
   every build: the sanitizer's count is looked up among the modules the program started with. */
static size_t AllocatedBytes(void) {
    static int lookedUp = 0;
    static size_t (*sanitizerCount)(void) = NULL;
    struct mallinfo2 info;
    if (!lookedUp) {
        void* const program = dlopen(NULL, RTLD_NOW);
        void* const found =
            program == NULL ? NULL : dlsym(program, "__sanitizer_get_current_allocated_bytes");
        if (found != NULL) {
            memcpy(&sanitizerCount, &found, sizeof sanitizerCount);
        }
        lookedUp = 1;
    }
    if (sanitizerCount != NULL) {
        return sanitizerCount();
    }
    info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

/* The allocator's figure of an unload: the lowest read within kMemorySettleMs, or the first read
   below `below` (never, for 0). The simulated camera lets go of the transfer it was filling when
   the unload stopped its series a moment after the unload, on a thread of its own, and the figure
   falls then; reading on past a figure below `below` could only find a lower one. */
static size_t SettledAllocatedBytes(size_t below) {
    size_t lowest = AllocatedBytes();
    int waitedMs;
    for (waitedMs = 0; waitedMs < kMemorySettleMs && lowest >= below; waitedMs += kMemoryPollMs) {
        size_t bytes;
        PauseMs(kMemoryPollMs);
        bytes = AllocatedBytes();
        if (bytes < lowest) {
            lowest = bytes;
        }
    }
    return lowest;
}

/* The series buffers the host leaves behind with the leak switch: kept where the leak checker
   finds them, so that the program's end reports nothing of its own making. */
static void* gLeftBuffers[kMostCycles];

/* Leaves one series buffer of `bytes` behind, written as a series would write it. */
static int LeaveSeriesBuffer(int cycle, size_t bytes) {
    void* const buffer = malloc(bytes);
    if (buffer == NULL) {
        fprintf(stderr, "no memory for the buffer left behind\n");
        return 0;
    }
    memset(buffer, 1, bytes);
    gLeftBuffers[cycle - 1] = buffer;
    return 1;
}

/* One host cycle: load, initialise every camera, leave the last as `activity` says, unload. A
   series' image pixels go to `pixels`. */
static int LoadUseAndUnload(const char* path, const char* activity, size_t* pixels) {
    struct TSdk sdk;
    if (!Load(&sdk, path) || InitialiseEveryCamera(&sdk) == 0 || !Leave(&sdk, activity, pixels)) {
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
   with a memory check, the allocator's bytes in use after each unload from the third on are less
   than half of one series buffer above those after the second. */
static int CycleHoldsThreadsAndMemory(const char* path, const char* activity, int cycles,
                                      enum TMemoryCheck memoryCheck) {
    const int baseThreads = CountProgramThreads();
    size_t baseBytes = 0;
    int cycle;
    printf("Before the first load: %d threads, %zu bytes allocated\n", baseThreads,
           AllocatedBytes());
    for (cycle = 1; cycle <= cycles; ++cycle) {
        int threads;
        size_t pixels = 0;
        size_t bytes;
        size_t halfSeriesBuffer;
        size_t allowed = 0;
        if (!LoadUseAndUnload(path, activity, &pixels)) {
            return 0;
        }
        halfSeriesBuffer = pixels * kSmallestPixelBytes / 2;
        if (memoryCheck == kMemoryWithLeak &&
            !LeaveSeriesBuffer(cycle, pixels * kSmallestPixelBytes)) {
            return 0;
        }
        threads = WaitForThreadsAtMost(baseThreads);
        if (cycle > 2) {
            allowed = baseBytes + halfSeriesBuffer;
        }
        bytes = memoryCheck == kNoMemoryCheck || cycle == 1 ? AllocatedBytes()
                                                            : SettledAllocatedBytes(allowed);
        printf("Unloaded %d: %d threads, %zu bytes allocated\n", cycle, threads, bytes);
        fflush(stdout);
        if (baseThreads < 0 || threads < 0) {
            fprintf(stderr, "the process's threads cannot be read\n");
            return 0;
        }
        if (threads > baseThreads) {
            fprintf(stderr, "unload %d left %d threads of the library\n", cycle,
                    threads - baseThreads);
            return 0;
        }
        if (memoryCheck == kNoMemoryCheck) {
            continue;
        }
        if (halfSeriesBuffer == 0) {
            fprintf(stderr, "the memory check needs a series\n");
            return 0;
        }
        if (cycle == 2) {
            baseBytes = bytes;
        }
        if (cycle > 2 && bytes >= allowed) {
            fprintf(stderr,
                    "unload %d: %zu bytes more allocated than after the second, half a series "
                    "buffer (%zu bytes) or more\n",
                    cycle, bytes - baseBytes, halfSeriesBuffer * 2);
            return 0;
        }
    }
    return 1;
}

/* The memory check the fourth argument names; -1 for a name that is none. */
static int MemoryCheckNamed(const char* name) {
    if (name == NULL) {
        return kNoMemoryCheck;
    }
    if (strcmp(name, "memory") == 0) {
        return kMemoryHolds;
    }
    if (strcmp(name, "leak") == 0) {
        return kMemoryWithLeak;
    }
    return -1;
}

int main(int argc, char** argv) {
    struct TSdk sdk;
    int cameras;
    int index;
    const int cycles = argc > 3 ? atoi(argv[3]) : kDefaultCycles;
    const int memoryCheck = MemoryCheckNamed(argc > 4 ? argv[4] : NULL);
    if (argc < 3 || cycles < 1 || cycles > kMostCycles || memoryCheck < 0) {
        fprintf(stderr,
                "usage: LibraryUnload <liborvelsdk.so> idle|series|cooling [cycles (1 to %d) "
                "[memory|leak]]\n",
                kMostCycles);
        return kFailureStatus;
    }
    if (!CycleHoldsThreadsAndMemory(argv[1], argv[2], cycles, (enum TMemoryCheck)memoryCheck)) {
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
