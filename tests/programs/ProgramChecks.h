/* Checks the user programs share: waiting for an acquisition to end, reading back exactly the
   values its settings imply, the exposure the camera reports, the light a lit description puts on
   its sensor, and whether an image holds the levels its settings imply. C99 over the public
   header only, as a user's program would hold them.

   The level model: a simulated camera's room lights the sensor left of its middle column and not
   right of it (the description's light, in counts per second per pixel; 0 in a dark room), and
   every value carries the bias once per frame read. A binned value of `frames` accumulations of
   an area binned hbin x vbin, l of whose hbin columns lie in the lit half, therefore holds
       frames x (bias + vbin x (hbin x dark + l x lit))
   counts on average, dark and lit being what one pixel collects in one frame in the dark and lit
   half (dark charge and light scale with the exposure). A reference single scan at the same
   readout settings measures those per pixel; the description's bias splits its dark level into
   bias and dark charge, and its light says what the lit half must collect for the exposure the
   camera reports. Values that may reach the ADC's top or 0 are not compared, save where they must
   sit at the top. */
#ifndef ORVEL_PROGRAM_CHECKS_H
#define ORVEL_PROGRAM_CHECKS_H

#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L /* nanosleep and clock_gettime in strict C */
#endif

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "orvelsdk.h"

/* Generous: a loaded machine, a sanitised build. */
enum { kProgramWaitLimitMs = 300000 };

static inline double ProgramSeconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

/* Polls the status until the acquisition has ended: its final status, ORVEL_ACQUIRING when it has
   not ended within the limit, -1 when the status cannot be read. */
static inline int ProgramWaitUntilEnded(void) {
    const struct timespec pause = {0, 2 * 1000 * 1000};
    double waitedMs = 0.0;
    for (;;) {
        int status = 0;
        if (GetStatus(&status) != ORVEL_SUCCESS) {
            return -1;
        }
        if (status != ORVEL_ACQUIRING || waitedMs >= kProgramWaitLimitMs) {
            return status;
        }
        nanosleep(&pause, NULL);
        waitedMs += 2.0;
    }
}

/* What one acquisition gave: `ok` when it ended idle, handed out exactly `values` values (one
   more is refused) and every value carries at least the lowest image value; else `verdict` says
   what went wrong. */
typedef struct ProgramScan {
    int ok;
    char verdict[64];
    double mean;
    int32_t lowest;
} ProgramScan;

/* Starts an acquisition with the current settings, waits for its end and reads its `values`
   values into `data` (room for values + 1). */
static inline ProgramScan ProgramAcquire(int32_t* data, unsigned long values,
                                         int32_t lowestImageValue) {
    ProgramScan scan = {0, "", 0.0, 0};
    unsigned int result = StartAcquisition();
    unsigned long i;
    double sum = 0.0;
    int status;
    if (result != ORVEL_SUCCESS) {
        snprintf(scan.verdict, sizeof scan.verdict, "start %u", result);
        return scan;
    }
    status = ProgramWaitUntilEnded();
    if (status != ORVEL_IDLE) {
        snprintf(scan.verdict, sizeof scan.verdict, "status %d", status);
        return scan;
    }
    for (i = 0; i <= values; ++i) {
        data[i] = -1;
    }
    result = GetAcquiredData(data, values);
    if (result != ORVEL_SUCCESS) {
        snprintf(scan.verdict, sizeof scan.verdict, "data %u", result);
        return scan;
    }
    scan.lowest = data[0];
    for (i = 0; i < values; ++i) {
        sum += data[i];
        scan.lowest = data[i] < scan.lowest ? data[i] : scan.lowest;
    }
    scan.mean = sum / (double)values;
    if (data[values] != -1) {
        snprintf(scan.verdict, sizeof scan.verdict, "wrote past %lu values", values);
        return scan;
    }
    if (scan.lowest < lowestImageValue) {
        snprintf(scan.verdict, sizeof scan.verdict, "no bias (min %d)", (int)scan.lowest);
        return scan;
    }
    /* The API refuses a size other than the acquisition's. */
    if (GetAcquiredData(data, values + 1) == ORVEL_SUCCESS) {
        snprintf(scan.verdict, sizeof scan.verdict, "size %lu accepted", values + 1);
        return scan;
    }
    scan.ok = 1;
    snprintf(scan.verdict, sizeof scan.verdict, "ok");
    return scan;
}

/* How many standard errors a measured level may lie from its prediction; the figures are
   repeatable (fixed noise seeds), so a wide margin costs nothing. */
static const double kCheckDeviations = 6.0;
/* What the model leaves out, relative to the signal it predicts (clock-induced charge, rounding
   of the exposure to the camera's clock). */
static const double kCheckRelativeSlack = 0.08;
/* Counts a level may lie off besides: the clock-induced charge of a frame, rounding. */
static const double kCheckAbsoluteSlack = 1.0;

/* What the simulation description says of its cameras' images: the bias of a frame (unknown on
   a camera whose output sits at 0 until it is calibrated) and the light of the lit half in
   electrons, and in counts at the camera's initial readout, per second and pixel. */
typedef struct DescriptionFigures {
    int biasKnown;
    double bias;
    double lightPerSecond;
    double electronsPerSecond;
} DescriptionFigures;

/* The figures of the arguments "bias=<counts>" or "bias=blank", "light=<electrons per second>"
   and "electrons=<electrons per count>" among `argv` (no bias argument: the bias is not known;
   no light: a dark room); the other arguments are left alone. */
static inline DescriptionFigures TakeDescriptionFigures(int argc, char** argv) {
    DescriptionFigures figures = {0, 0.0, 0.0, 0.0};
    double electrons = 0.0, perCount = 1.0;
    int i;
    for (i = 1; i < argc; ++i) {
        if (strncmp(argv[i], "bias=", 5) == 0) {
            figures.biasKnown = strcmp(argv[i] + 5, "blank") != 0;
            figures.bias = figures.biasKnown ? atof(argv[i] + 5) : 0.0;
        } else if (strncmp(argv[i], "light=", 6) == 0) {
            electrons = atof(argv[i] + 6);
        } else if (strncmp(argv[i], "electrons=", 10) == 0) {
            perCount = atof(argv[i] + 10);
        }
    }
    figures.lightPerSecond = perCount > 0.0 ? electrons / perCount : 0.0;
    figures.electronsPerSecond = electrons;
    return figures;
}

/* The light per second and lit pixel, in counts, of a readout at `channel`, `amplifier`,
   horizontal speed `speed` and pre-amp gain `gain` (-1: the camera's initial one): the
   description's electrons over the electrons per count GetSensitivity reports there. Where the
   SDK reports none (a speed past its table, a head it takes for the classic family), the
   description's counts, which hold at the initial pre-amp gain, the highest the camera offers,
   times the gain's factor over the highest factor (GetPreAmpGain). */
static inline double ProgramLightAt(const DescriptionFigures* figures, int channel, int amplifier,
                                    int speed, int gain) {
    float sensitivity = 0.0f, factor = 0.0f, top = 0.0f;
    int gains = 0, g;
    if (gain < 0) {
        return figures->lightPerSecond;
    }
    if (GetSensitivity(channel, speed, amplifier, gain, &sensitivity) == ORVEL_SUCCESS &&
        sensitivity > 0.0f) {
        return figures->electronsPerSecond / sensitivity;
    }
    if (GetNumberPreAmpGains(&gains) != ORVEL_SUCCESS ||
        GetPreAmpGain(gain, &factor) != ORVEL_SUCCESS) {
        return figures->lightPerSecond;
    }
    for (g = 0; g < gains; ++g) {
        float other = 0.0f;
        if (GetPreAmpGain(g, &other) == ORVEL_SUCCESS && other > top) {
            top = other;
        }
    }
    return top > 0.0f ? figures->lightPerSecond * factor / top : figures->lightPerSecond;
}

/* Opens the shutter for good: the SDK starts a camera with it closed, and a lit description's scene
   passes only an open shutter. A camera without a shutter answers an error and has nothing to
   open. */
static inline void ProgramOpenShutter(void) {
    (void)SetShutter(1, 1, 0, 0);
}

/* Makes camera `index` current, initialises it from `iniFolder`, opens its shutter and reads
   its capabilities and sensor size; 0 (said on the standard output) when any of it fails, the
   camera then shut down again. */
static inline int ProgramInitialiseCamera(int index, const char* iniFolder,
                                          CapabilitiesRecord* caps, int* width, int* height) {
    int handle = 0;
    if (GetCameraHandle(index, &handle) != ORVEL_SUCCESS ||
        SetCurrentCamera(handle) != ORVEL_SUCCESS || Initialize(iniFolder) != ORVEL_SUCCESS) {
        printf("camera %d | Initialize failed\n", index);
        return 0;
    }
    ProgramOpenShutter();
    memset(caps, 0, sizeof *caps);
    caps->Size = sizeof *caps;
    if (GetCapabilities(caps) != ORVEL_SUCCESS || GetDetector(width, height) != ORVEL_SUCCESS) {
        printf("camera %d | capabilities or detector unknown\n", index);
        ShutDown();
        return 0;
    }
    return 1;
}

/* Runs `useCamera` on each camera the SDK finds, by its index, with `context`; it answers 1 when
   the camera passed. Says how many passed (or that there was no camera) and answers the
   program's exit status: 0 when every camera passed. */
static inline int ProgramUseEveryCamera(int (*useCamera)(int index, void* context), void* context) {
    int cameras = 0;
    int done = 0;
    int index;
    if (GetAvailableCameras(&cameras) != ORVEL_SUCCESS || cameras < 1) {
        printf("no camera\n");
        return 1;
    }
    for (index = 0; index < cameras; ++index) {
        done += useCamera(index, context);
    }
    printf("Cameras passed: %d of %d\n", done, cameras);
    return done == cameras ? 0 : 1;
}

/* The top of the camera's EM gain range on the scale of its EM gain mode, 0 when it has no EM
   gain: the gain SetEMCCDGain keeps of one above every range. The gain is left at 0. */
static inline int ProgramTopEmGain(void) {
    const unsigned int result = SetEMCCDGain(INT_MAX);
    int top = 0;
    if ((result != ORVEL_SUCCESS && result != ORVEL_P1INVALID) ||
        GetEMCCDGain(&top) != ORVEL_SUCCESS) {
        return 0;
    }
    SetEMCCDGain(0);
    return top;
}

/* The value of the argument "<key>=<value>" among `argv`, `otherwise` when there is none. */
static inline const char* ArgumentValue(int argc, char** argv, const char* key,
                                        const char* otherwise) {
    const size_t length = strlen(key);
    int i;
    for (i = 1; i < argc; ++i) {
        if (strncmp(argv[i], key, length) == 0 && argv[i][length] == '=') {
            return argv[i] + length + 1;
        }
    }
    return otherwise;
}

/* ProgramAcquire with its verdict into `verdict`: 1 when the acquisition passed. */
static inline int AcquiredAll(int32_t* data, unsigned long values, int32_t lowest, char* verdict,
                              size_t room) {
    const ProgramScan scan = ProgramAcquire(data, values, lowest);
    snprintf(verdict, room, "%s", scan.verdict);
    return scan.ok;
}

/* Whether a reported exposure is at least the one asked: the camera counts it in ticks of its
   clock, so it may fall short by a part of a tick (10 us) or of a thousandth. */
static inline int ExposesAtLeast(double reported, double asked) {
    const double tick = 1e-5;
    const double part = asked * 1e-3;
    return reported >= asked - (tick > part ? tick : part);
}

/* The exposure the camera reports for its set-up, into `exposure`: 1 when it is at least
   `asked`, else 0 with a verdict. */
static inline int ProgramReportedExposure(float asked, double* exposure, char* verdict,
                                          size_t room) {
    float reported = 0.0f, accumulate = 0.0f, kinetic = 0.0f;
    const unsigned int result = GetAcquisitionTimings(&reported, &accumulate, &kinetic);
    *exposure = reported;
    if (result != ORVEL_SUCCESS) {
        snprintf(verdict, room, "timings %u", result);
        return 0;
    }
    if (!ExposesAtLeast(reported, asked)) {
        snprintf(verdict, room, "exposure %.6f s < %.6f s asked", reported, asked);
        return 0;
    }
    return 1;
}

/* Where the values of one image lie on the sensor: `columns` x `rows` binned values, the first
   binned column starting at sensor column `left` (1-based). Full vertical binning is one row of
   the sensor's width with vbin its height. An amplifier at the other end of the serial register
   may hand each row out last column first (`mirrored`). */
typedef struct ImageShape {
    int sensorWidth;
    int left;
    int hbin, vbin;
    int columns, rows;
    int mirrored;
} ImageShape;

/* The shape of an image read `readMode` (0, full vertical binning, or 4, image) from a sensor
   `width` x `height` through an area binned `hbin` x `vbin` from column `left` to `right` and
   row `bottom` to `top`. Full vertical binning gives a value per column of the sensor's whole
   width, whatever the image area (its horizontal binning is one of its own, 1 unless the SDK's
   internal calls change it). */
static inline ImageShape ProgramShapeOf(int width, int height, int readMode, int hbin, int vbin,
                                        int left, int right, int bottom, int top) {
    ImageShape shape;
    shape.sensorWidth = width;
    shape.mirrored = 0;
    if (readMode == 0) {
        shape.left = 1;
        shape.hbin = 1;
        shape.vbin = height;
        shape.columns = width;
        shape.rows = 1;
        return shape;
    }
    shape.left = left;
    shape.hbin = hbin;
    shape.vbin = vbin;
    shape.columns = (right - left + 1) / hbin;
    shape.rows = (top - bottom + 1) / vbin;
    return shape;
}

/* Sensor columns of binned column `column` (0-based) that lie in the lit half. */
static inline int LitColumnsOf(const ImageShape* shape, int column) {
    const int place = shape->mirrored ? shape->columns - 1 - column : column;
    const int first = shape->left + place * shape->hbin;
    const int last = first + shape->hbin - 1;
    const int lastLit = last < shape->sensorWidth / 2 ? last : shape->sensorWidth / 2;
    return lastLit >= first ? lastLit - first + 1 : 0;
}

/* The values of one half of an image. */
typedef struct LevelGroup {
    double count, sum, sumSquares;
    double litColumns; /* lit sensor columns summed over the values */
    unsigned long atTop, atZero;
} LevelGroup;

static inline double GroupMean(const LevelGroup* group) {
    return group->count > 0 ? group->sum / group->count : 0.0;
}

static inline double GroupVariance(const LevelGroup* group) {
    const double mean = GroupMean(group);
    return group->count > 1 ? (group->sumSquares - group->count * mean * mean) / (group->count - 1)
                            : 0.0;
}

/* An image's values split into the binned columns wholly in the dark half, wholly in the lit
   half, and the one across the middle (each group holds one level). */
typedef struct ImageLevels {
    LevelGroup dark, lit, across;
} ImageLevels;

/* Measures one image; `top` is the largest value a frame sum can take (frames x the ADC's top). */
static inline ImageLevels MeasureImage(const int32_t* values, const ImageShape* shape, double top) {
    ImageLevels levels;
    int row, column;
    memset(&levels, 0, sizeof levels);
    for (row = 0; row < shape->rows; ++row) {
        for (column = 0; column < shape->columns; ++column) {
            const int lit = LitColumnsOf(shape, column);
            LevelGroup* group =
                lit == 0 ? &levels.dark : (lit == shape->hbin ? &levels.lit : &levels.across);
            const double value = values[(size_t)row * (size_t)shape->columns + (size_t)column];
            group->count += 1.0;
            group->sum += value;
            group->sumSquares += value * value;
            group->litColumns += lit;
            group->atTop += value >= top ? 1 : 0;
            group->atZero += value <= 0.0 ? 1 : 0;
        }
    }
    return levels;
}

/* A single unbinned scan at the readout settings of the acquisitions it serves, and what one
   pixel of it collects per frame, and whether its amplifier hands rows out mirrored. `gainIsOne`:
   read through the conventional output, or the EM output at EM gain 0, so that the light arrives
   unmultiplied. */
typedef struct LevelReference {
    ImageLevels levels;
    double exposure; /* as the camera reports it */
    int gainIsOne;
    int mirrored;
    int usable;       /* neither half touched 0 or the ADC's top */
    double bias;      /* per frame */
    double dark, lit; /* per pixel and frame */
    double darkVariance, litVariance;
} LevelReference;

/* Measures the reference's image, whose area lies across the middle column with as many lit
   columns as dark ones: where its rows come out last column first, its light lies in the later
   half of each row. The rows' order counts as mirrored only when the light there stands clear of
   the noise; the images of the same readout are then taken to come out so too. */
static inline void MeasureReference(LevelReference* reference, const int32_t* values,
                                    const ImageShape* area, double top) {
    ImageShape shape = *area;
    ImageLevels forward;
    double light, error;
    shape.mirrored = 0;
    forward = MeasureImage(values, &shape, top);
    light = GroupMean(&forward.lit) - GroupMean(&forward.dark);
    error = sqrt(GroupVariance(&forward.lit) / (forward.lit.count > 0 ? forward.lit.count : 1) +
                 GroupVariance(&forward.dark) / (forward.dark.count > 0 ? forward.dark.count : 1));
    reference->mirrored = light < -kCheckDeviations * error;
    shape.mirrored = reference->mirrored;
    reference->levels = reference->mirrored ? MeasureImage(values, &shape, top) : forward;
}

/* The reference's levels: 1 when they agree with the description, else a verdict. A reference
   whose values touch 0 or the top tells nothing of the levels and is marked unusable (its
   verdict says so; it is no failure). */
static inline int TakeReference(LevelReference* reference, const DescriptionFigures* figures,
                                char* verdict, size_t room) {
    const LevelGroup* dark = &reference->levels.dark;
    const LevelGroup* lit = &reference->levels.lit;
    const double darkMean = GroupMean(dark);
    const double litMean = GroupMean(lit);
    const double darkError = sqrt(GroupVariance(dark) / (dark->count > 0 ? dark->count : 1));
    const double litError = sqrt(GroupVariance(lit) / (lit->count > 0 ? lit->count : 1));
    const double light = figures->lightPerSecond * reference->exposure;
    reference->usable = dark->count > 1 && lit->count > 1 && dark->atTop == 0 && lit->atTop == 0 &&
                        dark->atZero == 0 && lit->atZero == 0;
    if (!reference->usable) {
        snprintf(verdict, room, "reference at 0 or the top");
        return 1;
    }
    reference->bias = figures->biasKnown ? figures->bias : darkMean;
    reference->dark = figures->biasKnown ? darkMean - figures->bias : 0.0;
    reference->lit = litMean - darkMean;
    reference->darkVariance = GroupVariance(dark);
    reference->litVariance = GroupVariance(lit);
    if (figures->biasKnown) {
        const double margin = kCheckDeviations * darkError + kCheckAbsoluteSlack;
        /* Dark charge only raises the level; through the EM register it may raise it a lot. */
        if (reference->dark < -margin || (reference->gainIsOne && reference->dark > margin)) {
            snprintf(verdict, room, "bias %.1f, not %.0f", darkMean, figures->bias);
            return 0;
        }
    }
    {
        const double margin = kCheckDeviations * sqrt(darkError * darkError + litError * litError) +
                              kCheckRelativeSlack * light + kCheckAbsoluteSlack;
        /* The EM register multiplies the light by at least 1. */
        if (reference->lit < light - margin ||
            (reference->gainIsOne && reference->lit > light + margin)) {
            snprintf(verdict, room, "light %.1f in %.4f s, not %.1f", reference->lit,
                     reference->exposure, light);
            return 0;
        }
    }
    snprintf(verdict, room, "reference ok%s", reference->mirrored ? ", rows mirrored" : "");
    return 1;
}

static inline int CompareGroupLevel(const LevelReference* reference,
                                    const DescriptionFigures* figures, const ImageShape* shape,
                                    const LevelGroup* group, int frames, double exposure,
                                    double adcTop, const char* name, char* verdict, size_t room);

/* One half of an image against the reference: the mean of `group` of an image of `frames`
   accumulations at `exposure` s. 1 when it agrees; a half that may touch 0 or the top is
   compared only where it must sit at the top. */
static inline int CheckGroupLevel(const LevelReference* reference,
                                  const DescriptionFigures* figures, const ImageShape* shape,
                                  const LevelGroup* group, int frames, double exposure,
                                  double adcTop, const char* name, char* verdict, size_t room) {
    if (group->count < 1) {
        return 1;
    }
    return CompareGroupLevel(reference, figures, shape, group, frames, exposure, adcTop, name,
                             verdict, room);
}

/* CheckGroupLevel of a group that holds values. */
static inline int CompareGroupLevel(const LevelReference* reference,
                                    const DescriptionFigures* figures, const ImageShape* shape,
                                    const LevelGroup* group, int frames, double exposure,
                                    double adcTop, const char* name, char* verdict, size_t room) {
    const double pixels = (double)shape->hbin * shape->vbin;
    const double lit = group->litColumns / group->count * shape->vbin;
    /* Dark charge grows with the exposure; the light too in a lit room, in a dark one what the
       lit half holds is the clock-induced charge of a frame. */
    const double darkScale = exposure / reference->exposure;
    const double litScale = figures->lightPerSecond > 0 ? darkScale : 1.0;
    const double frame =
        reference->bias + pixels * reference->dark * darkScale + lit * reference->lit * litScale;
    const double signal = frame - reference->bias;
    const double predictionVariance = pixels * darkScale * pixels * darkScale *
                                          reference->darkVariance / reference->levels.dark.count +
                                      lit * litScale * lit * litScale *
                                          (reference->litVariance / reference->levels.lit.count +
                                           reference->darkVariance / reference->levels.dark.count);
    /* A frame's spread: at most the reference's per pixel binned (read noise comes once). A few
       values measure their own spread poorly, so the larger of the two counts. */
    const double frameSpread =
        sqrt(reference->darkVariance * pixels + reference->litVariance * lit);
    const double valueVariance = GroupVariance(group) > frames * frameSpread * frameSpread
                                     ? GroupVariance(group)
                                     : frames * frameSpread * frameSpread;
    const double mean = GroupMean(group) / frames;
    const double margin = kCheckDeviations * sqrt(valueVariance / (group->count * frames * frames) +
                                                  predictionVariance) +
                          kCheckRelativeSlack * fabs(signal) + kCheckAbsoluteSlack;
    const double reach = kCheckDeviations * frameSpread + margin;
    if (frame - reach > adcTop) {
        if (mean < adcTop - 0.5) {
            snprintf(verdict, room, "%s %.1f per frame, not at the top %.0f (%.0f)", name, mean,
                     adcTop, frame);
            return 0;
        }
        return 1;
    }
    if (frame + reach > adcTop || frame - reach < 0.0) {
        return 1;
    }
    if (fabs(mean - frame) > margin) {
        snprintf(verdict, room, "%s %.1f per frame, not %.1f", name, mean, frame);
        return 0;
    }
    return 1;
}

/* The spread of the dark half of an image of `frames` accumulations: each frame adds its read
   noise once (a frame counted twice, or values scaled, spread more; a mean of frames less).
   Binning adds the dark charge's noise of each pixel, so a binned image may spread more. Only
   where enough values make the spread a measure, and without EM gain. */
static inline int CheckDarkSpread(const LevelReference* reference, const ImageShape* shape,
                                  const LevelGroup* dark, int frames, char* verdict, size_t room) {
    const double pixels = (double)shape->hbin * shape->vbin;
    const double expected = frames * reference->darkVariance;
    const double spread = GroupVariance(dark);
    /* The relative error of a sample variance is about sqrt(2 / n). */
    const double band =
        kCheckDeviations * sqrt(2.0 / dark->count + 2.0 / reference->levels.dark.count);
    /* Charge through the EM register spreads with long tails, which no sample spread pins. */
    if (!reference->gainIsOne || dark->count < 2 || band > 0.5 || reference->darkVariance < 1.0) {
        return 1;
    }
    if (spread < expected * (1.0 - band) || spread > expected * pixels * (1.0 + band)) {
        snprintf(verdict, room, "dark spread %.1f, not %.1f", sqrt(spread), sqrt(expected));
        return 0;
    }
    return 1;
}

/* Every image of an acquisition against the reference: each half's level, the dark half's
   spread, and a series' images each a frame of its own (they differ in their noise). */
static inline int CheckImages(const LevelReference* reference, const DescriptionFigures* figures,
                              const ImageShape* area, const int32_t* data, int images, int frames,
                              double exposure, double adcTop, char* verdict, size_t room) {
    ImageShape oriented = *area;
    const ImageShape* shape = &oriented;
    const size_t perImage = (size_t)shape->columns * (size_t)shape->rows;
    const double top = adcTop * frames;
    int image;
    oriented.mirrored = reference->mirrored;
    if (!reference->usable) {
        return 1;
    }
    for (image = 0; image < images; ++image) {
        const int32_t* values = data + (size_t)image * perImage;
        const ImageLevels levels = MeasureImage(values, shape, top);
        if (!CheckGroupLevel(reference, figures, shape, &levels.dark, frames, exposure, adcTop,
                             "dark", verdict, room) ||
            !CheckGroupLevel(reference, figures, shape, &levels.lit, frames, exposure, adcTop,
                             "lit", verdict, room) ||
            !CheckGroupLevel(reference, figures, shape, &levels.across, frames, exposure, adcTop,
                             "middle", verdict, room) ||
            (levels.dark.atTop == 0 && levels.dark.atZero == 0 &&
             !CheckDarkSpread(reference, shape, &levels.dark, frames, verdict, room))) {
            if (images > 1) {
                size_t used = strlen(verdict);
                snprintf(verdict + used, room - used, " (image %d)", image + 1);
            }
            return 0;
        }
        if (image > 0 && reference->darkVariance >= 1.0) {
            const int32_t* before = values - perImage;
            size_t same = 0, compared = 0, i;
            for (i = 0; i < perImage; ++i) {
                const int clipped = values[i] <= 0 || values[i] >= top;
                compared += clipped ? 0 : 1;
                same += !clipped && values[i] == before[i] ? 1 : 0;
            }
            /* Independent frames with a read noise of a count or more agree in few values. */
            if (compared > 0 && same * 2 > compared) {
                snprintf(verdict, room, "image %d repeats image %d", image + 1, image);
                return 0;
            }
        }
    }
    return 1;
}

/* The mean of the columns [first, last] (0-based, inclusive) of every row of an image `width`
   values wide and `rows` high, and the variance of one value about it. */
typedef struct ProgramLevel {
    double mean;
    double variance;
    unsigned long values;
} ProgramLevel;

static inline ProgramLevel ProgramColumnsLevel(const int32_t* image, int width, int rows, int first,
                                               int last) {
    ProgramLevel level = {0.0, 0.0, 0};
    double sum = 0.0;
    double squares = 0.0;
    int row, column;
    for (row = 0; row < rows; ++row) {
        for (column = first; column <= last; ++column) {
            const double value = image[(long)row * width + column];
            sum += value;
            squares += value * value;
            ++level.values;
        }
    }
    if (level.values > 0) {
        level.mean = sum / (double)level.values;
        level.variance = squares / (double)level.values - level.mean * level.mean;
        level.variance = level.variance > 0.0 ? level.variance : 0.0;
    }
    return level;
}

/* The light on an image `width` values wide whose first `litColumns` columns lie where the lit
   descriptions' stray light falls (left of the sensor's middle column) and whose other columns
   are dark: the lit columns' mean less the dark ones', and the variance of that difference. A
   readout from the other end of the serial register may hand the row out last column first, so
   the image counts as lit on whichever side gives more light. `even` is 0 when the lit columns do
   not all see the same light (the camera read other columns than the area's), beyond a tenth of
   the light or six standard deviations. The columns next to the edge of the light are left out. */
typedef struct ProgramLight {
    double light;
    double variance;
    int even;
} ProgramLight;

static inline ProgramLight ProgramLightOnSide(const int32_t* image, int width, int rows,
                                              int litFirst, int litLast, int darkFirst,
                                              int darkLast) {
    const int middle = (litFirst + litLast) / 2;
    const ProgramLevel lit = ProgramColumnsLevel(image, width, rows, litFirst, litLast);
    const ProgramLevel dark = ProgramColumnsLevel(image, width, rows, darkFirst, darkLast);
    const ProgramLevel low = ProgramColumnsLevel(image, width, rows, litFirst, middle);
    const ProgramLevel high = ProgramColumnsLevel(image, width, rows, middle + 1, litLast);
    const double halves = low.mean - high.mean;
    const double halvesVariance = low.variance / (double)(low.values ? low.values : 1) +
                                  high.variance / (double)(high.values ? high.values : 1);
    ProgramLight light;
    light.light = lit.mean - dark.mean;
    light.variance = lit.variance / (double)(lit.values ? lit.values : 1) +
                     dark.variance / (double)(dark.values ? dark.values : 1);
    light.even = halves * halves <= 36.0 * halvesVariance ||
                 (halves < 0.0 ? -halves : halves) <= 0.1 * light.light;
    return light;
}

static inline ProgramLight ProgramMeasureLight(const int32_t* image, int width, int rows,
                                               int litColumns) {
    const int margin = 2;
    const ProgramLight forward = ProgramLightOnSide(image, width, rows, 0, litColumns - 1 - margin,
                                                    litColumns + margin, width - 1);
    const ProgramLight mirrored =
        ProgramLightOnSide(image, width, rows, width - litColumns + margin, width - 1, 0,
                           width - litColumns - 1 - margin);
    return mirrored.light > forward.light ? mirrored : forward;
}

/* Whether the light of two exposures keeps to the exposure times the camera reported for them:
   the short one shows light above its noise, and the long one holds the short one's light times
   the ratio of the times, within a tenth or six standard deviations of the difference. */
static inline int ProgramLightFollowsExposure(double shortLight, double shortVariance,
                                              double longLight, double longVariance,
                                              float shortExposure, float longExposure) {
    const double ratio = (double)longExposure / (double)shortExposure;
    const double expected = shortLight * ratio;
    const double miss = longLight > expected ? longLight - expected : expected - longLight;
    const double variance = longVariance + ratio * ratio * shortVariance;
    return shortLight * shortLight > 36.0 * shortVariance &&
           (miss <= 0.1 * expected || miss * miss <= 36.0 * variance);
}

#endif
