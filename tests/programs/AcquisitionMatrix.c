/* Every acquisition a user can set through the C API, on every camera of the simulation
   description the environment names: for each camera, each acquisition mode the capability record
   offers that ends by itself, frame transfer off and on where offered, read modes 0 and 4, three
   image areas (unbinned, binned 2 x 2, a sub-image) and the EM gain on. Each combination must end
   idle, report at least the exposure asked, give exactly the values its settings imply, and hold
   the levels they imply (ProgramChecks.h): an accumulation the sum of its frames' bias and
   signal, a binned value the signal of all its pixels with the bias once, each image of a series
   a frame of its own, the lit half of every area (left of the sensor's middle, which each area
   straddles) the description's light for the exposure reported, the dark half none. A single
   unbinned scan at the same readout settings is the reference. The EM gains are the camera's
   own: SetEMCCDGain lowers a gain above its range to the range's top (and says so), which
   GetEMCCDGain then gives; "EM gain on" takes half of that top. On a lit description the light
   of a 10 ms and a 100 ms scan must be the description's, and the top EM gain must multiply it.
   A camera whose sensor has several output ports (SetSensorPortMode(1) accepted; other cameras
   answer 20991, not supported) also reads through all ports at once: the whole sensor and a
   centred binned sub-image, single scan and kinetic series, frame transfer off and on.
   Prints a table camera x combination -> result.

       AcquisitionMatrix <folder of detector.ini> [bias=<counts>|bias=blank]
                         [light=<electrons per second>] [electrons=<electrons per count>]

   The figures are the simulation description's (BiasCounts, StrayLightElectronsPerSecond,
   ElectronsPerCount); "blank" names a camera whose output sits at 0 until it is calibrated.

   Exits 0 when every combination passed. */
#include "ProgramChecks.h"

enum { kKinetics = 3, kAccumulations = 2, kLargestArea = 64 };

/* Acquisition modes, read modes and capability bits (see the README for every number). */
enum { kSingleScan = 1, kAccumulate = 2, kKineticSeries = 3 };
enum { kFullVerticalBinning = 0, kImage = 4 };
enum { kFrameTransferCapability = 0x10 };
enum { kAllPorts = 1, kSinglePort = 0 };

static const float kExposure = 0.01f;

typedef struct Area {
    const char* name;
    int hbin, vbin, left, right, bottom, top;
} Area;

typedef struct Camera {
    int index;
    int width, height;
    CapabilitiesRecord caps;
    int topEmGain; /* the top of the EM gain range in the current EM gain mode */
    double adcTop;
    int passed, failed;
} Camera;

/* The figures of the command line. */
static DescriptionFigures gFigures;

/* The image areas of a camera, each across the sensor's middle column so that it holds lit and
   dark columns: whole rows of bins fit the sensor, a 2 x 2 bin divides its area, and the
   sub-image lies higher with a quarter of its width lit. */
static void MakeAreas(const Camera* camera, Area areas[3]) {
    const int side = camera->width < kLargestArea ? camera->width : kLargestArea;
    const int rows = camera->height < kLargestArea / 2 ? camera->height : kLargestArea / 2;
    const int middle = camera->width / 2;
    const int left = middle - side / 2 + 1;
    const int subLeft = middle - side / 8 + 1;
    const int subBottom = camera->height / 4 + 1;
    const Area unbinned = {"1x1", 1, 1, left, left + side - 1, 1, rows};
    const Area binned = {"2x2", 2, 2, left, left + side - side % 2 - 1, 1, rows - rows % 2};
    const Area sub = {
        "sub", 1, 1, subLeft, subLeft + side / 2 - 1, subBottom, subBottom + rows / 2 - 1};
    areas[0] = unbinned;
    areas[1] = binned;
    areas[2] = sub;
}

/* Where the values of one image lie: a binned pixel of the area in image mode, a value per
   column of the sensor in full vertical binning. */
static ImageShape ShapeOf(const Camera* camera, int readMode, const Area* area) {
    return ProgramShapeOf(camera->width, camera->height, readMode, area->hbin, area->vbin,
                          area->left, area->right, area->bottom, area->top);
}

static unsigned long ValuesOf(const ImageShape* shape) {
    return (unsigned long)shape->columns * (unsigned long)shape->rows;
}

static int ImagesOf(int mode) {
    return mode == kKineticSeries ? kKinetics : 1;
}

/* Frames summed into each image: every mode but the single scan accumulates. */
static int FramesOf(int mode) {
    return mode == kSingleScan ? 1 : kAccumulations;
}

/* Sets up one combination; 0 when the camera refuses a setting. A camera without EM gain is
   not asked for one. */
static int SetUp(const Camera* camera, int mode, int frameTransfer, int readMode, const Area* area,
                 float exposure, int emGain, const char** refused) {
    unsigned int result = SetFrameTransferMode(frameTransfer);
    *refused = "SetFrameTransferMode";
    if (result == ORVEL_SUCCESS) {
        result = SetAcquisitionMode(mode);
        *refused = "SetAcquisitionMode";
    }
    if (result == ORVEL_SUCCESS) {
        result = SetNumberAccumulations(FramesOf(mode));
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
    if (result == ORVEL_SUCCESS && camera->topEmGain > 0) {
        result = SetEMCCDGain(emGain);
        *refused = "SetEMCCDGain";
    }
    return result == ORVEL_SUCCESS;
}

/* A row of the table, counted as passed or failed. */
static void Report(Camera* camera, const char* combination, int ok, const char* verdict,
                   double seconds) {
    printf("camera %d | %-30s | %-4s | %-40s | %6.2f s\n", camera->index, combination,
           ok ? "pass" : "FAIL", verdict, seconds);
    if (ok) {
        ++camera->passed;
    } else {
        ++camera->failed;
    }
}

/* A single unbinned scan of `area` at `exposure` and `emGain` as the reference of the
   combinations at the same readout settings; 1 when it acquired and its levels agree with the
   description, else a verdict. */
static int TakeSingleScan(const Camera* camera, int32_t* data, const Area* area, float exposure,
                          int emGain, LevelReference* reference, char* verdict, size_t room) {
    const char* refused = "";
    const ImageShape shape = ShapeOf(camera, kImage, area);
    memset(reference, 0, sizeof *reference);
    reference->gainIsOne = emGain == 0;
    if (!SetUp(camera, kSingleScan, 0, kImage, area, exposure, emGain, &refused)) {
        snprintf(verdict, room, "reference: %s refused", refused);
        return 0;
    }
    if (!ProgramReportedExposure(exposure, &reference->exposure, verdict, room) ||
        !AcquiredAll(data, ValuesOf(&shape), gFigures.biasKnown ? 1 : 0, verdict, room)) {
        return 0;
    }
    MeasureReference(reference, data, &shape, camera->adcTop);
    return TakeReference(reference, &gFigures, verdict, room);
}

/* One combination: set up, acquire, check against `reference`, report. */
static void RunCombination(Camera* camera, int32_t* data, const LevelReference* reference, int mode,
                           int frameTransfer, int readMode, const Area* area, int emGain) {
    char combination[64];
    char verdict[96];
    const char* refused = "";
    const double start = ProgramSeconds();
    const ImageShape shape = ShapeOf(camera, readMode, area);
    double exposure = 0.0;
    int ok;
    snprintf(combination, sizeof combination, "acq %d ft %d read %d %s em %d", mode, frameTransfer,
             readMode, readMode == kFullVerticalBinning ? "fvb" : area->name, emGain);
    if (!SetUp(camera, mode, frameTransfer, readMode, area, kExposure, emGain, &refused)) {
        snprintf(verdict, sizeof verdict, "%s refused", refused);
        ok = 0;
    } else {
        ok = ProgramReportedExposure(kExposure, &exposure, verdict, sizeof verdict) &&
             AcquiredAll(data, ValuesOf(&shape) * (unsigned long)ImagesOf(mode),
                         gFigures.biasKnown ? 1 : 0, verdict, sizeof verdict) &&
             CheckImages(reference, &gFigures, &shape, data, ImagesOf(mode), FramesOf(mode),
                         exposure, camera->adcTop, verdict, sizeof verdict);
    }
    Report(camera, combination, ok, verdict, ProgramSeconds() - start);
}

/* The reference of one EM gain, reported as a row of its own; its failure fails the row, and
   the combinations that need it then go unchecked in their levels. */
static int TakeReferenceRow(Camera* camera, int32_t* data, const Area* area, float exposure,
                            int emGain, LevelReference* reference) {
    char combination[64];
    char verdict[96];
    const double start = ProgramSeconds();
    const int ok =
        TakeSingleScan(camera, data, area, exposure, emGain, reference, verdict, sizeof verdict);
    snprintf(combination, sizeof combination, "reference %.0f ms em %d", exposure * 1000.0f,
             emGain);
    Report(camera, combination, ok, verdict, ProgramSeconds() - start);
    reference->usable = reference->usable && ok;
    return ok;
}

/* On a lit camera the light of a 10 ms and of a 100 ms scan is the description's (the
   references check it), and the top EM gain multiplies the 10 ms light by more than the noise
   can move it. */
static void CheckLight(Camera* camera, int32_t* data, const Area* area,
                       const LevelReference* plain) {
    LevelReference longer, gained;
    char verdict[96];
    if (TakeReferenceRow(camera, data, area, 0.1f, 0, &longer) && plain->usable &&
        camera->topEmGain > 0 &&
        TakeSingleScan(camera, data, area, kExposure, camera->topEmGain, &gained, verdict,
                       sizeof verdict)) {
        const double noise = sqrt(plain->litVariance / plain->levels.lit.count +
                                  gained.litVariance / gained.levels.lit.count);
        /* A top gain that fills the ADC has multiplied the light. */
        const int multiplied = !gained.usable || gained.lit > plain->lit + kCheckDeviations * noise;
        snprintf(verdict, sizeof verdict, "light %.1f -> %s%.1f (em %d)", plain->lit,
                 gained.usable ? "" : "top, ", gained.usable ? gained.lit : camera->adcTop,
                 camera->topEmGain);
        Report(camera, "lit: top EM gain multiplies", multiplied, verdict, 0.0);
    }
}

/* All ports read at once, on a camera that offers it: each port reads its part of the area, which
   must be centred on the sensor; the image is the whole area. Whole sensor, single scan and
   kinetic series, frame transfer off and on; a centred 2 x 2 sub-image in a single scan. Other
   cameras answer "not supported"; any other refusal is a fault. */
static void RunAllPorts(Camera* camera, const LevelReference* reference) {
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
    const unsigned int result = SetSensorPortMode(kAllPorts);
    int32_t* data;
    int m, f;
    if (result == ORVEL_NOT_SUPPORTED) {
        return;
    }
    if (result != ORVEL_SUCCESS) {
        char verdict[64];
        snprintf(verdict, sizeof verdict, "SetSensorPortMode(1) %u", result);
        Report(camera, "all ports", 0, verdict, 0.0);
        return;
    }
    data = malloc(sizeof(int32_t) * (largest + 1));
    if (data != NULL) {
        for (m = 0; m < 2; ++m) {
            for (f = 0; f < 2; ++f) {
                if (f == 1 && (camera->caps.AcqModes & kFrameTransferCapability) == 0) {
                    continue;
                }
                RunCombination(camera, data, reference, modes[m], f, kImage, &whole, 0);
            }
        }
        RunCombination(camera, data, reference, kSingleScan, 0, kImage, &centred, 0);
        free(data);
    }
    SetSensorPortMode(kSinglePort);
}

static int UseCamera(Camera* camera, const char* iniFolder) {
    static const int modes[3] = {kSingleScan, kAccumulate, kKineticSeries};
    static const int readModes[2] = {kFullVerticalBinning, kImage};
    int depth = 0;
    int32_t* data;
    Area areas[3];
    LevelReference plain, gained;
    int m, f, r, a;
    const double start = ProgramSeconds();

    if (!ProgramInitialiseCamera(camera->index, iniFolder, &camera->caps, &camera->width,
                                 &camera->height)) {
        return 0;
    }
    if (GetBitDepth(0, &depth) != ORVEL_SUCCESS) {
        printf("camera %d | bit depth unknown\n", camera->index);
        ShutDown();
        return 0;
    }
    camera->adcTop = ldexp(1.0, depth) - 1.0;
    printf(
        "camera %d: sensor %d x %d, %d bits, AcqModes 0x%x, ReadModes 0x%x, "
        "TriggerModes 0x%x\n",
        camera->index, camera->width, camera->height, depth, (unsigned)camera->caps.AcqModes,
        (unsigned)camera->caps.ReadModes, (unsigned)camera->caps.TriggerModes);
    MakeAreas(camera, areas);
    camera->topEmGain = ProgramTopEmGain();
    data = malloc(sizeof(int32_t) * ((size_t)camera->width * kLargestArea * kKinetics + 1));
    if (data == NULL) {
        ShutDown();
        return 0;
    }
    {
        const int emOn = camera->topEmGain > 1 ? camera->topEmGain / 2 : camera->topEmGain;
        TakeReferenceRow(camera, data, &areas[0], kExposure, 0, &plain);
        TakeReferenceRow(camera, data, &areas[0], kExposure, emOn, &gained);
        for (m = 0; m < 3; ++m) {
            if ((camera->caps.AcqModes & (1u << (modes[m] == kSingleScan ? 0 : modes[m]))) == 0) {
                continue;
            }
            for (f = 0; f < 2; ++f) {
                if (f == 1 && (camera->caps.AcqModes & kFrameTransferCapability) == 0) {
                    continue;
                }
                for (r = 0; r < 2; ++r) {
                    /* The image area does not apply to full vertical binning: one set-up
                       serves. */
                    const int areaCount = readModes[r] == kFullVerticalBinning ? 1 : 3;
                    for (a = 0; a < areaCount; ++a) {
                        RunCombination(camera, data, &plain, modes[m], f, readModes[r], &areas[a],
                                       0);
                    }
                }
                RunCombination(camera, data, &gained, modes[m], f, kImage, &areas[0], emOn);
            }
        }
        if (gFigures.lightPerSecond > 0.0) {
            CheckLight(camera, data, &areas[0], &plain);
        }
        RunAllPorts(camera, &plain);
    }
    free(data);
    SetFrameTransferMode(0);
    printf("camera %d: %d passed, %d failed, %.1f s\n", camera->index, camera->passed,
           camera->failed, ProgramSeconds() - start);
    return ShutDown() == ORVEL_SUCCESS && camera->failed == 0;
}

/* UseCamera on camera `index`, whose detector.ini lies in the folder `iniFolder`. */
static int UseCameraAt(int index, void* iniFolder) {
    Camera camera = {.index = index};
    return UseCamera(&camera, iniFolder);
}

int main(int argc, char** argv) {
    char* iniFolder = argc > 1 ? argv[1] : "";
    gFigures = TakeDescriptionFigures(argc, argv);
    printf("bias %s%.0f, light %.0f counts per second and lit pixel\n",
           gFigures.biasKnown ? "" : "unknown ", gFigures.bias, gFigures.lightPerSecond);
    return ProgramUseEveryCamera(UseCameraAt, iniFolder);
}
