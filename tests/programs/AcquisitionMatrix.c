/* Every acquisition a user can set through the C API, on every camera of the simulation
   description the environment names: for each camera, each acquisition mode the capability record
   offers that ends by itself, frame transfer off and on where offered, read modes 0 and 4, three
   image areas (unbinned, binned 2 x 2, a sub-image) and the EM gain on. Each combination must end
   idle, give exactly the values its settings imply, and carry the camera's images: the bias in
   every value, and on a lit description (argument "lit") a mean that rises with the exposure time
   and with the EM gain; "blank" names a camera whose output sits at 0 until it is calibrated.
   The EM gains are the camera's own: SetEMCCDGain lowers a gain above its range to the range's
   top (and says so), which GetEMCCDGain then gives; "EM gain on" takes half of that top.
   A camera whose sensor has several output ports (SetSensorPortMode(1) accepted; other cameras
   refuse it as not supported) also reads through all ports at once: the whole sensor and a
   centred binned sub-image, single scan and kinetic series, frame transfer off and on.
   Prints a table camera x combination -> result.

       AcquisitionMatrix <folder of detector.ini> [dark | lit | blank] [known faults]

   Known faults: a comma-separated list of combination keys ("a2f1r0" acquisition mode 2, frame
   transfer on, read mode 0; a key matches every combination it begins), faults found and not yet
   mended. Their failures are reported as "known" and do not fail the run; one that passes is
   reported as "mended" and fails it, so that its entry is taken out.

   Exits 0 when every combination passed. */
#define _POSIX_C_SOURCE 200809L /* nanosleep and clock_gettime in strict C */

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "orvelsdk.h"

enum {
    kWaitLimitMs = 300000, /* generous: a loaded machine, a sanitised build */
    kKinetics = 3,
    kAccumulations = 2,
    kLargestArea = 64
};

/* Acquisition modes, read modes and capability bits (see the README for every number). */
enum { kSingleScan = 1, kAccumulate = 2, kKineticSeries = 3 };
enum { kFullVerticalBinning = 0, kImage = 4 };
enum { kFrameTransferCapability = 0x10 };
enum { kAllPorts = 1, kSinglePort = 0 };

typedef struct Area {
    const char* name;
    int hbin, vbin, left, right, bottom, top;
} Area;

typedef struct Camera {
    int index;
    int width, height;
    CapabilitiesRecord caps;
    int topEmGain; /* the top of the EM gain range in the current EM gain mode */
    int passed, failed;
} Camera;

static double Seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Polls the status until the acquisition has ended: its final status, or ORVEL_ACQUIRING when it
   has not ended within the limit. */
static int WaitUntilEnded(void) {
    const struct timespec pause = {0, 5 * 1000 * 1000};
    int waitedMs = 0;
    for (;;) {
        int status = 0;
        if (GetStatus(&status) != ORVEL_SUCCESS) {
            return -1;
        }
        if (status != ORVEL_ACQUIRING || waitedMs >= kWaitLimitMs) {
            return status;
        }
        nanosleep(&pause, NULL);
        waitedMs += 5;
    }
}

/* The top of the camera's EM gain range on the scale of its EM gain mode, 0 when it has no EM
   gain: the gain SetEMCCDGain keeps of one above every range. */
static int TopEmGain(void) {
    const unsigned int result = SetEMCCDGain(INT_MAX);
    int top = 0;
    if ((result != ORVEL_SUCCESS && result != ORVEL_P1INVALID) ||
        GetEMCCDGain(&top) != ORVEL_SUCCESS) {
        return 0;
    }
    SetEMCCDGain(0);
    return top;
}

/* The image areas of a camera: whole rows of bins fit the sensor, a 2 x 2 bin divides its area. */
static void MakeAreas(const Camera* camera, Area areas[3]) {
    const int side = camera->width < kLargestArea ? camera->width : kLargestArea;
    const int rows = camera->height < kLargestArea / 2 ? camera->height : kLargestArea / 2;
    const int subLeft = camera->width / 4 + 1;
    const int subBottom = camera->height / 4 + 1;
    const Area unbinned = {"1x1", 1, 1, 1, side, 1, rows};
    const Area binned = {"2x2", 2, 2, 1, side - side % 2, 1, rows - rows % 2};
    const Area sub = {
        "sub", 1, 1, subLeft, subLeft + side / 2 - 1, subBottom, subBottom + rows / 2 - 1};
    areas[0] = unbinned;
    areas[1] = binned;
    areas[2] = sub;
}

/* Values of one image: a binned pixel of the area in image mode; in full vertical binning a value
   per column of the sensor's whole width, whatever the image area (its horizontal binning is one
   of its own, 1 unless the SDK's internal calls change it). */
static unsigned long ImageValues(const Camera* camera, int readMode, const Area* area) {
    if (readMode == kFullVerticalBinning) {
        return (unsigned long)camera->width;
    }
    return (unsigned long)((area->right - area->left + 1) / area->hbin) *
           (unsigned long)((area->top - area->bottom + 1) / area->vbin);
}

static unsigned long ImagesOf(int mode) {
    return mode == kKineticSeries ? kKinetics : 1;
}

/* Sets up one combination; 0 when the camera refuses a setting. */
static int SetUp(int mode, int frameTransfer, int readMode, const Area* area, float exposure,
                 int emGain, const char** refused) {
    unsigned int result = SetFrameTransferMode(frameTransfer);
    *refused = "SetFrameTransferMode";
    if (result == ORVEL_SUCCESS) {
        result = SetAcquisitionMode(mode);
        *refused = "SetAcquisitionMode";
    }
    if (result == ORVEL_SUCCESS) {
        result = SetNumberAccumulations(mode == kSingleScan ? 1 : kAccumulations);
        *refused = "SetNumberAccumulations";
    }
    if (result == ORVEL_SUCCESS) {
        result = SetNumberKinetics(kKinetics);
        *refused = "SetNumberKinetics";
    }
    if (result == ORVEL_SUCCESS) {
        result = SetReadMode(readMode);
        *refused = "SetReadMode";
    }
    if (result == ORVEL_SUCCESS) {
        result = SetImage(area->hbin, area->vbin, area->left, area->right, area->bottom, area->top);
        *refused = "SetImage";
    }
    if (result == ORVEL_SUCCESS) {
        result = SetExposureTime(exposure);
        *refused = "SetExposureTime";
    }
    if (result == ORVEL_SUCCESS) {
        result = SetEMCCDGain(emGain);
        *refused = "SetEMCCDGain";
    }
    return result == ORVEL_SUCCESS;
}

/* Acquires with the current set-up into `data` (room for `count` values); writes a short verdict
   into `verdict` and its mean into `mean`. 1 when the acquisition ended idle with every value
   carrying the bias. */
/* Values below this are no image of the camera: a frame that never came, or no bias. */
static int32_t gLowestImageValue = 1;
/* The known faults of the command line, "" when none. */
static const char* gKnownFaults = "";

/* Whether the combination `key` is listed among the known faults. */
static int IsKnownFault(const char* key) {
    const char* entry = gKnownFaults;
    while (*entry != '\0') {
        const size_t length = strcspn(entry, ",");
        if (length > 0 && strncmp(key, entry, length) == 0) {
            return 1;
        }
        entry += length + (entry[length] == ',' ? 1 : 0);
    }
    return 0;
}

static int Acquire(int32_t* data, unsigned long count, char* verdict, size_t room, double* mean) {
    unsigned int result = StartAcquisition();
    int status;
    unsigned long i;
    long long sum = 0;
    int32_t lowest;
    if (result != ORVEL_SUCCESS) {
        snprintf(verdict, room, "start %u", result);
        return 0;
    }
    status = WaitUntilEnded();
    if (status != ORVEL_IDLE) {
        snprintf(verdict, room, "status %d", status);
        return 0;
    }
    for (i = 0; i < count; ++i) {
        data[i] = -1;
    }
    result = GetAcquiredData(data, count);
    if (result != ORVEL_SUCCESS) {
        snprintf(verdict, room, "data %u", result);
        return 0;
    }
    lowest = data[0];
    for (i = 0; i < count; ++i) {
        sum += data[i];
        lowest = data[i] < lowest ? data[i] : lowest;
    }
    *mean = (double)sum / (double)count;
    if (lowest < gLowestImageValue) {
        snprintf(verdict, room, "no bias (min %d)", (int)lowest);
        return 0;
    }
    /* One value more than the settings imply must not be there: the API refuses a wrong size. */
    if (GetAcquiredData(data, count + 1) == ORVEL_SUCCESS) {
        snprintf(verdict, room, "size %lu accepted", count + 1);
        return 0;
    }
    snprintf(verdict, room, "ok %lu values", count);
    return 1;
}

static void Report(Camera* camera, const char* combination, const char* key, int ok,
                   const char* verdict, double seconds) {
    const int known = IsKnownFault(key);
    printf("camera %d | %-28s | %-6s | %-26s | %6.2f s\n", camera->index, combination,
           known ? (ok ? "mended" : "known") : (ok ? "pass" : "FAIL"), verdict, seconds);
    if (ok != known) {
        ++camera->passed;
    } else {
        ++camera->failed;
    }
}

/* One combination: set up, acquire, check, report. Its mean goes to `mean` when given. */
static void RunCombination(Camera* camera, int32_t* data, int mode, int frameTransfer, int readMode,
                           const Area* area, int emGain, double* mean) {
    char combination[64];
    char key[32];
    char verdict[64];
    const char* refused = "";
    const double start = Seconds();
    double value = 0.0;
    int ok;
    snprintf(combination, sizeof combination, "acq %d ft %d read %d %s em %d", mode, frameTransfer,
             readMode, readMode == kFullVerticalBinning ? "fvb" : area->name, emGain);
    snprintf(key, sizeof key, "a%df%dr%d%se%d", mode, frameTransfer, readMode,
             readMode == kFullVerticalBinning ? "fvb" : area->name, emGain);
    if (!SetUp(mode, frameTransfer, readMode, area, 0.01f, emGain, &refused)) {
        snprintf(verdict, sizeof verdict, "%s refused", refused);
        ok = 0;
    } else {
        ok = Acquire(data, ImageValues(camera, readMode, area) * ImagesOf(mode), verdict,
                     sizeof verdict, &value);
    }
    if (mean != NULL) {
        *mean = value;
    }
    Report(camera, combination, key, ok, verdict, Seconds() - start);
}

/* On a lit camera the mean of a single image rises with the exposure time and with the EM gain,
   by more than the read noise can move the mean of the area's values. */
static const double kLitMargin = 2.0;

static void CheckLight(Camera* camera, int32_t* data, const Area* area) {
    const float exposures[2] = {0.01f, 0.1f};
    const int gains[2] = {0, camera->topEmGain};
    double means[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    int e, g;
    /* A scene's light passes only an open shutter; the camera starts with it closed. */
    SetShutter(1, 1, 0, 0);
    for (e = 0; e < 2; ++e) {
        for (g = 0; g < 2; ++g) {
            const char* refused = "";
            char verdict[64];
            if (SetUp(kSingleScan, 0, kImage, area, exposures[e], gains[g], &refused)) {
                Acquire(data, ImageValues(camera, kImage, area), verdict, sizeof verdict,
                        &means[e][g]);
            }
        }
    }
    {
        char verdict[96];
        snprintf(verdict, sizeof verdict, "%.0f < %.0f, %.0f < %.0f (em %d)", means[0][0],
                 means[1][0], means[0][0], means[0][1], gains[1]);
        Report(camera, "lit: exposure 10->100 ms, em", "lit",
               means[1][0] > means[0][0] + kLitMargin && means[0][1] > means[0][0] + kLitMargin,
               verdict, 0.0);
    }
}

/* All ports read at once, on a camera that offers it: each port reads its part of the area, which
   must be centred on the sensor; the image is the whole area. Whole sensor, single scan and
   kinetic series, frame transfer off and on; a centred 2 x 2 sub-image in a single scan. */
static void RunAllPorts(Camera* camera) {
    static const int modes[2] = {kSingleScan, kKineticSeries};
    const int quarterWidth = camera->width / 4;
    const int quarterHeight = camera->height / 4;
    const Area whole = {"all-ports", 1, 1, 1, camera->width, 1, camera->height};
    const Area centred = {"all-ports-2x2",
                          2,
                          2,
                          quarterWidth + 1,
                          camera->width - quarterWidth,
                          quarterHeight + 1,
                          camera->height - quarterHeight};
    const unsigned long largest =
        (unsigned long)camera->width * (unsigned long)camera->height * kKinetics;
    int32_t* data;
    int m, f;
    if (SetSensorPortMode(kAllPorts) != ORVEL_SUCCESS) {
        return;
    }
    data = malloc(sizeof(int32_t) * (largest + 1));
    if (data != NULL) {
        for (m = 0; m < 2; ++m) {
            for (f = 0; f < 2; ++f) {
                if (f == 1 && (camera->caps.AcqModes & kFrameTransferCapability) == 0) {
                    continue;
                }
                RunCombination(camera, data, modes[m], f, kImage, &whole, 0, NULL);
            }
        }
        RunCombination(camera, data, kSingleScan, 0, kImage, &centred, 0, NULL);
        free(data);
    }
    SetSensorPortMode(kSinglePort);
}

static int UseCamera(Camera* camera, const char* iniFolder, int lit) {
    static const int modes[3] = {kSingleScan, kAccumulate, kKineticSeries};
    static const int readModes[2] = {kFullVerticalBinning, kImage};
    int handle = 0;
    int32_t* data;
    Area areas[3];
    int m, f, r, a;
    const double start = Seconds();

    if (GetCameraHandle(camera->index, &handle) != ORVEL_SUCCESS ||
        SetCurrentCamera(handle) != ORVEL_SUCCESS || Initialize(iniFolder) != ORVEL_SUCCESS) {
        printf("camera %d | Initialize failed\n", camera->index);
        return 0;
    }
    memset(&camera->caps, 0, sizeof camera->caps);
    camera->caps.Size = sizeof camera->caps;
    if (GetCapabilities(&camera->caps) != ORVEL_SUCCESS ||
        GetDetector(&camera->width, &camera->height) != ORVEL_SUCCESS) {
        printf("camera %d | capabilities or detector unknown\n", camera->index);
        ShutDown();
        return 0;
    }
    printf("camera %d: sensor %d x %d, AcqModes 0x%x, ReadModes 0x%x, TriggerModes 0x%x\n",
           camera->index, camera->width, camera->height, (unsigned)camera->caps.AcqModes,
           (unsigned)camera->caps.ReadModes, (unsigned)camera->caps.TriggerModes);
    MakeAreas(camera, areas);
    camera->topEmGain = TopEmGain();
    data = malloc(sizeof(int32_t) * ((size_t)kLargestArea * kLargestArea * kKinetics + 1));
    if (data == NULL) {
        ShutDown();
        return 0;
    }
    for (m = 0; m < 3; ++m) {
        if ((camera->caps.AcqModes & (1u << (modes[m] == kSingleScan ? 0 : modes[m]))) == 0) {
            continue;
        }
        for (f = 0; f < 2; ++f) {
            if (f == 1 && (camera->caps.AcqModes & kFrameTransferCapability) == 0) {
                continue;
            }
            for (r = 0; r < 2; ++r) {
                /* The image area does not apply to full vertical binning: one set-up serves. */
                const int areaCount = readModes[r] == kFullVerticalBinning ? 1 : 3;
                for (a = 0; a < areaCount; ++a) {
                    RunCombination(camera, data, modes[m], f, readModes[r], &areas[a], 0, NULL);
                }
            }
            RunCombination(camera, data, modes[m], f, kImage, &areas[0],
                           camera->topEmGain > 1 ? camera->topEmGain / 2 : camera->topEmGain, NULL);
        }
    }
    if (lit) {
        CheckLight(camera, data, &areas[0]);
    }
    RunAllPorts(camera);
    free(data);
    SetFrameTransferMode(0);
    printf("camera %d: %d passed, %d failed, %.1f s\n", camera->index, camera->passed,
           camera->failed, Seconds() - start);
    return ShutDown() == ORVEL_SUCCESS && camera->failed == 0;
}

int main(int argc, char** argv) {
    const char* iniFolder = argc > 1 ? argv[1] : "";
    const int lit = argc > 2 && strcmp(argv[2], "lit") == 0;
    if (argc > 2 && strcmp(argv[2], "blank") == 0) {
        gLowestImageValue = 0;
    }
    if (argc > 3) {
        gKnownFaults = argv[3];
    }
    int cameras = 0;
    int done = 0;
    int index;

    if (GetAvailableCameras(&cameras) != ORVEL_SUCCESS || cameras < 1) {
        printf("no camera\n");
        return 1;
    }
    for (index = 0; index < cameras; ++index) {
        Camera camera;
        memset(&camera, 0, sizeof camera);
        camera.index = index;
        done += UseCamera(&camera, iniFolder, lit);
    }
    printf("Cameras passed: %d of %d\n", done, cameras);
    return done == cameras ? 0 : 1;
}
