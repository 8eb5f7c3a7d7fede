/* Checks the user programs share: waiting for an acquisition to end, reading back exactly the
   values its settings imply, the exposure the camera reports, and the light a lit description
   puts on its sensor. C99 over the public header only, as a user's program would hold them. */
#ifndef ORVEL_PROGRAM_CHECKS_H
#define ORVEL_PROGRAM_CHECKS_H

#ifndef _POSIX_C_SOURCE
#define _POSIX_C_SOURCE 200809L /* nanosleep and clock_gettime in strict C */
#endif

#include <stdio.h>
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

/* Whether the camera exposes for at least the time asked: the reported exposure may lie below
   it only by the float rounding of the two figures. */
static inline int ProgramExposesForAsked(float asked, float reported) {
    return (double)reported >= (double)asked * (1.0 - 1e-5);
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
