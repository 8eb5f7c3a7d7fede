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
               second unload to the last by less than half of one series buffer, and must not
               grow at every unload from the third to the last, however little
     leak      the same check, with the host leaving one series buffer behind in each cycle, as a
               library that leaks a series' buffer would: the check must fail
     drip      the same check, with the host leaving a block of kDripBytes behind in each cycle,
               as a library that leaks a small object a cycle would: the check must fail

   A series buffer is taken as one image of the size the series sets, in 16-bit pixels: the
   smallest buffer any store or transfer of that series holds; a cycle's leaked camera objects or
   series buffers come to more than half of one. A smaller leak shows as a figure that grows at
   every unload, where a library that holds steady gives figures that stay or fall at some unload
   (the simulated machine grows its own tables now and then, not each cycle). The allocator's
   figure leaves out what no cycle allocates through it: the sanitizers' records of each loaded
   copy of the library (never given back) and the resident pages of a process that has run a
   while. The simulated machine's records of its traffic, which grow with each cycle until they
   are full, are to be switched off for the check (ORVEL_SIM_TRAFFIC_LOG=0). The host then loads the
   library again and initialises and shuts down every camera, as a host that takes the module up
   again does. Prints a line of figures per unload; ends with 0 when all held. */
#define _GNU_SOURCE /* RTLD_NEXT, and nanosleep in strict C */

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
    kMemoryPollMs = 10,
    /* What the drip check leaves behind each cycle: less than any figure a machine would tune. */
    kDripBytes = 256
};

/* What the fourth argument asks of the memory. */
enum TMemoryCheck { kNoMemoryCheck, kMemoryHolds, kMemoryWithLeak, kMemoryWithDrip };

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

/* The address sanitizer's __cxa_atexit registers, for every exit handler a library registers
   (one per static object of the SDK), a handler of its own that belongs to no library, so no
   unload removes it; and the C library reuses the slots of an unloaded library's handlers only
   where no later handler stands above them, taking a new block of 32 handlers (1 KiB) where none
   is free. Each cycle of this host would add some 2 to 4 KiB that way, steadily, which is the
   sanitizer's doing and none of the library's: from main on, the host hands every exit handler
   straight to the C library when the address sanitizer runs, so that the figures show what the
   library leaves. Before that, and without that sanitizer, the handler goes on to whatever comes
   next (the sanitizers' own, or the C library). */
static int (*gRegisterExitHandler)(void (*)(void*), void*, void*) = NULL;

int __cxa_atexit(void (*handler)(void*), void* argument, void* library);
int __cxa_atexit(void (*handler)(void*), void* argument, void* library) {
    static int (*next)(void (*)(void*), void*, void*) = NULL;
    if (gRegisterExitHandler != NULL) {
        return gRegisterExitHandler(handler, argument, library);
    }
    if (next == NULL) {
        void* const found = dlsym(RTLD_NEXT, "__cxa_atexit");
        if (found == NULL) {
            return -1;
        }
        memcpy(&next, &found, sizeof next);
    }
    return next(handler, argument, library);
}

/* A function of the sanitizer runtime the program runs with, or NULL. */
typedef void (*TSanitizerCall)(void);
static TSanitizerCall SanitizerFunction(const char* name) {
    TSanitizerCall function = NULL;
    void* const found = dlsym(RTLD_DEFAULT, name);
    if (found != NULL) {
        memcpy(&function, &found, sizeof function);
    }
    return function;
}

/* Called first in main, on the only thread. The loader keeps the list it makes of the C
   library's dependencies for the handle in the C library's own record, where the leak checker
   does not look: the look-up runs with the leak checker's count switched off. */
static void HandExitHandlersToTheCLibrary(void) {
    const TSanitizerCall disableLeakCheck = SanitizerFunction("__lsan_disable");
    const TSanitizerCall enableLeakCheck = SanitizerFunction("__lsan_enable");
    void* cLibrary;
    void* found;
    if (SanitizerFunction("__asan_get_report_address") == NULL || disableLeakCheck == NULL ||
        enableLeakCheck == NULL) {
        return;
    }
    disableLeakCheck();
    cLibrary = dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD);
    found = cLibrary == NULL ? NULL : dlsym(cLibrary, "__cxa_atexit");
    if (found != NULL) {
        memcpy(&gRegisterExitHandler, &found, sizeof gRegisterExitHandler);
    }
    /* The C library stays with the process: the handle only counted it once more. */
    if (cLibrary != NULL) {
        dlclose(cLibrary);
    }
    enableLeakCheck();
}

/* The allocator's figure of an unload: the lowest read within kMemorySettleMs, or the first read
   at or below `atMost`. The simulated camera lets go of the transfer it was filling when the
   unload stopped its series a moment after the unload, on a thread of its own, and the figure
   falls then; reading on past a figure at or below `atMost` could only find a lower one. */
static size_t SettledAllocatedBytes(size_t atMost) {
    size_t lowest = AllocatedBytes();
    int waitedMs;
    for (waitedMs = 0; waitedMs < kMemorySettleMs && lowest > atMost; waitedMs += kMemoryPollMs) {
        size_t bytes;
        PauseMs(kMemoryPollMs);
        bytes = AllocatedBytes();
        if (bytes < lowest) {
            lowest = bytes;
        }
    }
    return lowest;
}

/* The blocks the host leaves behind with the leak and drip switches: kept where the leak checker
   finds them, so that the program's end reports nothing of its own making. */
static void* gLeftBlocks[kMostCycles];

/* Leaves a block of `bytes` behind, written as a series would write its buffer. */
static int LeaveBlock(int cycle, size_t bytes) {
    void* const block = malloc(bytes);
    if (block == NULL) {
        fprintf(stderr, "no memory for the block left behind\n");
        return 0;
    }
    memset(block, 1, bytes);
    gLeftBlocks[cycle - 1] = block;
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

/* The bytes the host itself leaves behind in a cycle with `memoryCheck`, of a series of
   `pixels`. */
static size_t BytesLeftByTheHost(enum TMemoryCheck memoryCheck, size_t pixels) {
    switch (memoryCheck) {
        case kMemoryWithLeak:
            return pixels * kSmallestPixelBytes;
        case kMemoryWithDrip:
            return kDripBytes;
        default:
            return 0;
    }
}

/* Unloads `cycles` times; after each, the threads come back to those before the first load, and
   with a memory check, the allocator's bytes in use after each unload from the third on are less
   than half of one series buffer above those after the second, and do not grow at every unload
   from the third to the last. */
static int CycleHoldsThreadsAndMemory(const char* path, const char* activity, int cycles,
                                      enum TMemoryCheck memoryCheck) {
    const int baseThreads = CountProgramThreads();
    size_t baseBytes = 0;
    size_t lastBytes = 0;
    int rises = 0;
    int cycle;
    printf("Before the first load: %d threads, %zu bytes allocated\n", baseThreads,
           AllocatedBytes());
    for (cycle = 1; cycle <= cycles; ++cycle) {
        int threads;
        size_t pixels = 0;
        size_t bytes;
        size_t halfSeriesBuffer;
        size_t left;
        if (!LoadUseAndUnload(path, activity, &pixels)) {
            return 0;
        }
        halfSeriesBuffer = pixels * kSmallestPixelBytes / 2;
        left = BytesLeftByTheHost(memoryCheck, pixels);
        if (left > 0 && !LeaveBlock(cycle, left)) {
            return 0;
        }
        threads = WaitForThreadsAtMost(baseThreads);
        /* From the second unload on the figure is read once it has settled; from the third on,
           reading stops at a figure no higher than the last one. */
        bytes = memoryCheck == kNoMemoryCheck || cycle < 2
                    ? AllocatedBytes()
                    : SettledAllocatedBytes(cycle == 2 ? 0 : lastBytes);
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
        if (cycle > 2 && bytes >= baseBytes + halfSeriesBuffer) {
            fprintf(stderr,
                    "unload %d: %zu bytes more allocated than after the second, half a series "
                    "buffer (%zu bytes) or more\n",
                    cycle, bytes - baseBytes, halfSeriesBuffer);
            return 0;
        }
        rises += cycle > 2 && bytes > lastBytes ? 1 : 0;
        lastBytes = bytes;
    }
    if (memoryCheck != kNoMemoryCheck && cycles > 3 && rises == cycles - 2) {
        fprintf(stderr,
                "the bytes allocated grew at every unload from the third to the %dth, by %zu "
                "bytes over those after the second: each cycle leaves something behind\n",
                cycles, lastBytes - baseBytes);
        return 0;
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
    if (strcmp(name, "drip") == 0) {
        return kMemoryWithDrip;
    }
    return -1;
}

int main(int argc, char** argv) {
    struct TSdk sdk;
    int cameras;
    int index;
    const int cycles = argc > 3 ? atoi(argv[3]) : kDefaultCycles;
    const int memoryCheck = MemoryCheckNamed(argc > 4 ? argv[4] : NULL);
    HandExitHandlersToTheCLibrary();
    if (argc < 3 || cycles < 1 || cycles > kMostCycles || memoryCheck < 0) {
        fprintf(stderr,
                "usage: LibraryUnload <liborvelsdk.so> idle|series|cooling [cycles (1 to %d) "
                "[memory|leak|drip]]\n",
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
