/* The EM gain a user sets is the gain the camera applies: on every camera of the simulation
   description the environment names that has an EM amplifier, cooled to the temperature its EM
   gain calibration was fitted at, the mean of a lit image rises strictly from each gain to the
   next over gains spread evenly across the range of every EM gain mode the camera accepts (six
   gains from the bottom of the range to its top). A camera whose sensor is lit (a "lit"
   description) is needed: in the dark the EM register has nothing to multiply.
   The range of a mode is the camera's own: SetEMCCDGain raises a gain below the range to its
   bottom and lowers one above it to its top, which GetEMCCDGain then gives.
   A step counts as a rise when it exceeds three standard errors of the difference of the two
   means, each standard error taken from the spread of the image's own values. The exposure time
   is the longest of 10 ms, 2.5 ms, ... at which no value of the top gain's image reaches the
   ADC's top, so that a clipped image does not hide the rise at the top of the range.
   Prints a table camera x mode x gain -> mean.

       EmGainRise <folder of detector.ini>

   Exits 0 when every mode of every EM camera rose at every step. */
#define _POSIX_C_SOURCE 200809L /* nanosleep in strict C */

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "ProgramChecks.h"
#include "orvelsdk.h"

enum {
    kWaitLimitMs = 300000, /* generous: a loaded machine, a sanitised build */
    kGains = 6,            /* gains per mode, bottom and top of the range among them */
    kModes = 4,
    kAreaWidth = 64,
    kAreaHeight = 32,
    kExposureTries = 5
};
enum { kSingleScan = 1, kImage = 4 };
enum { kEMAmplifier = 0 };

/* A rise smaller than this many standard errors of the difference is no rise: a step that only
   the noise made happens once in about 700 steps. */
static const double kSignificance = 3.0;
static const float kLongestExposure = 0.01f;
static const float kExposureStep = 4.0f;

typedef struct Image {
    double mean;
    double standardError; /* of the mean */
    int32_t highest;
    int ok;
    char verdict[64]; /* what failed */
} Image;

static void Pause(int milliseconds) {
    const struct timespec pause = {0, milliseconds * 1000L * 1000L};
    nanosleep(&pause, NULL);
}

/* A single scan of the set-up area into `data` (room for count + 1 values), with its mean, the
   standard error of the mean and its highest value. */
static Image Acquire(int32_t* data, unsigned long count) {
    Image image = {0.0, 0.0, 0, 0, ""};
    const ProgramScan scan = ProgramAcquire(data, count, 0);
    double squares = 0.0;
    unsigned long i;
    image.ok = scan.ok;
    snprintf(image.verdict, sizeof image.verdict, "%s", scan.verdict);
    if (!scan.ok) {
        return image;
    }
    image.mean = scan.mean;
    image.highest = data[0];
    for (i = 0; i < count; ++i) {
        image.highest = data[i] > image.highest ? data[i] : image.highest;
        squares += (data[i] - image.mean) * (data[i] - image.mean);
    }
    image.standardError = sqrt(squares / (double)(count - 1) / (double)count);
    return image;
}

/* Cools to `target` and waits until the temperature is stable there; 1 when it is. */
static int CoolTo(int target) {
    int waitedMs = 0;
    float temperature = 0.0f;
    unsigned int status = 0;
    if (SetTemperature(target) != ORVEL_SUCCESS || CoolerON() != ORVEL_SUCCESS) {
        printf("  cooling to %d refused\n", target);
        return 0;
    }
    for (;;) {
        status = GetTemperatureF(&temperature);
        if (status == ORVEL_TEMPERATURE_STABILIZED || waitedMs >= kWaitLimitMs) {
            break;
        }
        Pause(5);
        waitedMs += 5;
    }
    printf("  cooled to %.2f C for a set point of %d C: status %u\n", temperature, target, status);
    return status == ORVEL_TEMPERATURE_STABILIZED;
}

/* The bounds SetEMCCDGain keeps of the current mode's range. */
static void GainRange(int* bottom, int* top) {
    *bottom = 0;
    *top = 0;
    SetEMCCDGain(INT_MAX);
    GetEMCCDGain(top);
    SetEMCCDGain(1);
    GetEMCCDGain(bottom);
}

/* The longest exposure of the series at which the top gain's image is not clipped; 0 when the
   camera gives no image. */
static float ExposureFor(int32_t* data, unsigned long count, int top, int32_t adcTop) {
    float exposure = kLongestExposure;
    int tries;
    SetEMCCDGain(top);
    for (tries = 0; tries < kExposureTries; ++tries) {
        Image image;
        if (SetExposureTime(exposure) != ORVEL_SUCCESS) {
            return 0.0f;
        }
        image = Acquire(data, count);
        if (!image.ok) {
            return 0.0f;
        }
        if (image.highest < adcTop) {
            return exposure;
        }
        exposure /= kExposureStep;
    }
    return exposure;
}

/* One mode: the means at six gains across its range must rise strictly. 1 when they do. */
static int RunMode(int camera, int mode, int32_t* data, unsigned long count, int32_t adcTop) {
    int bottom;
    int top;
    int k;
    int rose = 1;
    float exposure;
    Image previous = {0.0, 0.0, 0, 1, ""};
    GainRange(&bottom, &top);
    if (top <= bottom) {
        printf("camera %d | mode %d | range %d..%d | FAIL: no range to walk\n", camera, mode,
               bottom, top);
        return 0;
    }
    exposure = ExposureFor(data, count, top, adcTop);
    if (exposure <= 0.0f) {
        printf("camera %d | mode %d | FAIL: no image at the top gain\n", camera, mode);
        return 0;
    }
    printf("camera %d | mode %d | range %d..%d | exposure %.4f s\n", camera, mode, bottom, top,
           exposure);
    for (k = 0; k < kGains; ++k) {
        const int gain = bottom + (int)((long long)(top - bottom) * k / (kGains - 1));
        int applied = -1;
        Image image;
        const char* verdict = "";
        double sigmas = 0.0;
        SetEMCCDGain(gain);
        GetEMCCDGain(&applied);
        image = Acquire(data, count);
        if (!image.ok || applied != gain) {
            printf("camera %d | mode %d | gain %5d | FAIL: acquisition %s, gain applied %d\n",
                   camera, mode, gain, image.verdict, applied);
            rose = 0;
            continue;
        }
        if (k > 0) {
            const double spread = sqrt(image.standardError * image.standardError +
                                       previous.standardError * previous.standardError);
            sigmas = (image.mean - previous.mean) / spread;
            verdict = sigmas > kSignificance ? "rise" : "FAIL: no rise";
            rose = rose && sigmas > kSignificance;
        }
        printf("camera %d | mode %d | gain %5d | mean %9.1f +- %6.2f | step %8.1f sigma | %s\n",
               camera, mode, gain, image.mean, image.standardError, sigmas, verdict);
        previous = image;
    }
    return rose;
}

/* Every EM gain mode the camera accepts, cooled to the EM calibration's fit temperature, the
   camera initialised from the detector.ini in the folder `iniFolder`. 1 when each of them rose; a
   camera without an EM amplifier passes as it has nothing to walk. */
static int UseCamera(int camera, void* iniFolder) {
    int handle = 0;
    int width = 0;
    int height = 0;
    int amplifiers = 0;
    int depth = 0;
    int8_t fitTemperature = 0;
    int passed = 1;
    int modes = 0;
    int mode;
    int32_t* data;
    int left;
    int bottom;
    unsigned long count;
    int32_t adcTop;

    if (GetCameraHandle(camera, &handle) != ORVEL_SUCCESS ||
        SetCurrentCamera(handle) != ORVEL_SUCCESS || Initialize(iniFolder) != ORVEL_SUCCESS) {
        printf("camera %d | Initialize failed\n", camera);
        return 0;
    }
    ProgramOpenShutter();
    if (GetNumberAmp(&amplifiers) != ORVEL_SUCCESS || amplifiers < 1 ||
        SetEMGainMode(0) != ORVEL_SUCCESS) {
        printf("camera %d | no EM amplifier: nothing to walk\n", camera);
        return ShutDown() == ORVEL_SUCCESS;
    }
    if (GetDetector(&width, &height) != ORVEL_SUCCESS || GetBitDepth(0, &depth) != ORVEL_SUCCESS ||
        ovsys_GetEMFitTemp(&fitTemperature) != ORVEL_SUCCESS) {
        printf("camera %d | detector, bit depth or fit temperature unknown\n", camera);
        ShutDown();
        return 0;
    }
    printf("camera %d: sensor %d x %d, %d-bit, EM fit temperature %d C\n", camera, width, height,
           depth, (int)fitTemperature);
    if (!CoolTo(fitTemperature)) {
        ShutDown();
        return 0;
    }
    /* An area across the middle of the sensor. */
    left = width / 2 - kAreaWidth / 2 + 1;
    bottom = height / 2 - kAreaHeight / 2 + 1;
    count = (unsigned long)kAreaWidth * kAreaHeight;
    adcTop = (int32_t)((1L << depth) - 1);
    data = malloc(sizeof(int32_t) * (count + 1));
    if (data == NULL || SetOutputAmplifier(kEMAmplifier) != ORVEL_SUCCESS ||
        SetAcquisitionMode(kSingleScan) != ORVEL_SUCCESS || SetReadMode(kImage) != ORVEL_SUCCESS ||
        SetImage(1, 1, left, left + kAreaWidth - 1, bottom, bottom + kAreaHeight - 1) !=
            ORVEL_SUCCESS) {
        printf("camera %d | image set-up refused\n", camera);
        free(data);
        ShutDown();
        return 0;
    }
    for (mode = 0; mode < kModes; ++mode) {
        const unsigned int result = SetEMGainMode(mode);
        if (result != ORVEL_SUCCESS) {
            printf("camera %d | mode %d | not offered (%u)\n", camera, mode, result);
            continue;
        }
        ++modes;
        passed = RunMode(camera, mode, data, count, adcTop) && passed;
    }
    free(data);
    SetEMCCDGain(0);
    printf("camera %d: %d EM gain modes walked, %s\n", camera, modes, passed ? "pass" : "FAIL");
    return ShutDown() == ORVEL_SUCCESS && passed && modes > 0;
}

int main(int argc, char** argv) {
    return ProgramUseEveryCamera(UseCamera, argc > 1 ? argv[1] : "");
}
