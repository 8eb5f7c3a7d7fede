/* Every readout setting a camera lists, tried in an acquisition, on every camera of the simulation
   description the environment names: each AD channel, output amplifier and horizontal speed
   (GetNumberADChannels, GetNumberAmp, GetNumberHSSpeeds), with the first and the last vertical
   speed and each pre-amp gain IsPreAmpGainAvailable offers there (a speed that offers none is
   tried with the gain the camera keeps). A setting passes when its setters answer 20002 and a
   64 x 64 single scan at 0.1 s and at 0.4 s each reports at least the exposure asked (and a cycle
   no shorter), ends idle with exactly its values, each carrying the bias; on a lit description
   (a light above 0: it falls left of the sensor's middle column) the area's lit columns, and
   only they, see light that keeps to the reported exposure times as well, and as many counts of
   it as the setting's electrons per count make of the description's electrons (GetSensitivity;
   where the SDK reports none, the pre-amp gain's factor against the camera's initial, highest
   one).
   A camera must list at least one vertical and one horizontal speed (a channel may offer an
   amplifier none). "bias=blank" names a camera whose output sits at 0 until it is calibrated.
   Prints a table camera x setting -> timings, means, verdict.

       ReadoutSurvey <folder of detector.ini> [bias=<counts> | bias=blank] [light=<electrons/s>]
                     [electrons=<electrons per count>]

   Exits 0 when every setting of every camera passed. */
#define _POSIX_C_SOURCE 200809L /* nanosleep and clock_gettime in strict C */

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ProgramChecks.h"
#include "orvelsdk.h"

enum { kSide = 64, kSingleScan = 1, kImage = 4, kExposures = 2 };
static const float kExposureTimes[kExposures] = {0.1f, 0.4f};

/* One readout setting; a pre-amp gain of -1 leaves the camera's own. */
typedef struct Setting {
    int channel, amplifier, speed, verticalSpeed, preAmpGain;
} Setting;

typedef struct Camera {
    int index;
    int width, rows; /* of the image area */
    int left, right, bottom, top;
    int litColumns; /* of the area, left of the sensor's middle column */
    int lit;
    DescriptionFigures figures;
    int preAmpGain; /* last set; -1: the camera's initial one */
    int32_t lowestImageValue;
    int32_t* data;
    int passed, failed;
} Camera;

/* The exposure and cycle times a scan reported, its mean and its light. */
typedef struct Exposure {
    float exposure, cycle;
    double mean;
    ProgramLight light;
} Exposure;

/* The setters of `setting`, in the order a user calls them; 0 and the refused setter's name in
   `verdict` when one answers other than 20002. */
static int Select(const Setting* setting, char* verdict, size_t room) {
    unsigned int result = SetADChannel(setting->channel);
    const char* setter = "SetADChannel";
    if (result == ORVEL_SUCCESS) {
        result = SetOutputAmplifier(setting->amplifier);
        setter = "SetOutputAmplifier";
    }
    if (result == ORVEL_SUCCESS) {
        result = SetHSSpeed(setting->amplifier, setting->speed);
        setter = "SetHSSpeed";
    }
    if (result == ORVEL_SUCCESS) {
        result = SetVSSpeed(setting->verticalSpeed);
        setter = "SetVSSpeed";
    }
    if (result == ORVEL_SUCCESS && setting->preAmpGain >= 0) {
        result = SetPreAmpGain(setting->preAmpGain);
        setter = "SetPreAmpGain";
    }
    if (result != ORVEL_SUCCESS) {
        snprintf(verdict, room, "%s %u", setter, result);
        return 0;
    }
    return 1;
}

/* One single scan at `asked` seconds: 1 when the timings and the data pass. */
static int Expose(Camera* camera, float asked, Exposure* exposure, char* verdict, size_t room) {
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    unsigned int result = SetExposureTime(asked);
    ProgramScan scan;
    if (result != ORVEL_SUCCESS) {
        snprintf(verdict, room, "SetExposureTime %u", result);
        return 0;
    }
    result = GetAcquisitionTimings(&exposure->exposure, &accumulate, &kinetic);
    exposure->cycle = accumulate;
    if (result != ORVEL_SUCCESS) {
        snprintf(verdict, room, "GetAcquisitionTimings %u", result);
        return 0;
    }
    scan = ProgramAcquire(camera->data, (unsigned long)camera->width * camera->rows,
                          camera->lowestImageValue);
    exposure->mean = scan.mean;
    exposure->light =
        ProgramMeasureLight(camera->data, camera->width, camera->rows, camera->litColumns);
    if (!ExposesAtLeast(exposure->exposure, asked)) {
        snprintf(verdict, room, "exposure %g s for %g s", exposure->exposure, asked);
        return 0;
    }
    if (exposure->cycle < exposure->exposure) {
        snprintf(verdict, room, "cycle %g s below exposure", exposure->cycle);
        return 0;
    }
    if (!scan.ok) {
        snprintf(verdict, room, "%g s: %s", asked, scan.verdict);
        return 0;
    }
    return 1;
}

static void Report(Camera* camera, const Setting* setting, float mhz, float verticalUs,
                   const Exposure exposures[kExposures], int ok, const char* verdict) {
    char gain[16] = "-";
    if (setting->preAmpGain >= 0) {
        snprintf(gain, sizeof gain, "%d", setting->preAmpGain);
    }
    printf(
        "camera %d | ch %d amp %d hs %d (%5.3g MHz) vs %d (%5.3g us) pa %-2s | "
        "%7.4g %7.4g s %8.1f | %7.4g %7.4g s %8.1f | light %7.1f %7.1f | %s\n",
        camera->index, setting->channel, setting->amplifier, setting->speed, mhz,
        setting->verticalSpeed, verticalUs, gain, exposures[0].exposure, exposures[0].cycle,
        exposures[0].mean, exposures[1].exposure, exposures[1].cycle, exposures[1].mean,
        exposures[0].light.light, exposures[1].light.light, ok ? "pass" : verdict);
    if (ok) {
        ++camera->passed;
    } else {
        ++camera->failed;
    }
}

static void Survey(Camera* camera, const Setting* setting, float mhz, float verticalUs) {
    Exposure exposures[kExposures];
    char verdict[96] = "";
    int ok = Select(setting, verdict, sizeof verdict);
    int e;
    if (ok && setting->preAmpGain >= 0) {
        camera->preAmpGain = setting->preAmpGain;
    }
    memset(exposures, 0, sizeof exposures);
    for (e = 0; ok && e < kExposures; ++e) {
        ok = Expose(camera, kExposureTimes[e], &exposures[e], verdict, sizeof verdict);
    }
    if (ok && camera->lit && !(exposures[0].light.even && exposures[1].light.even)) {
        snprintf(verdict, sizeof verdict, "light falls unevenly on the area's lit columns");
        ok = 0;
    }
    if (ok && camera->lit &&
        !ProgramLightFollowsExposure(exposures[0].light.light, exposures[0].light.variance,
                                     exposures[1].light.light, exposures[1].light.variance,
                                     exposures[0].exposure, exposures[1].exposure)) {
        snprintf(verdict, sizeof verdict, "light %.1f -> %.1f for %.3g -> %.3g s",
                 exposures[0].light.light, exposures[1].light.light, exposures[0].exposure,
                 exposures[1].exposure);
        ok = 0;
    }
    if (ok && camera->lit) {
        /* The light's counts are the scene's electrons over the readout's electrons per count. */
        const double expected =
            ProgramLightAt(&camera->figures, setting->channel, setting->amplifier, setting->speed,
                           camera->preAmpGain) *
            exposures[1].exposure;
        const double miss = fabs(exposures[1].light.light - expected);
        if (miss > kCheckDeviations * sqrt(exposures[1].light.variance) +
                       kCheckRelativeSlack * expected + kCheckAbsoluteSlack) {
            snprintf(verdict, sizeof verdict, "light %.1f in %.3g s, not %.1f",
                     exposures[1].light.light, exposures[1].exposure, expected);
            ok = 0;
        }
    }
    Report(camera, setting, mhz, verticalUs, exposures, ok, verdict);
}

/* A listing the camera must make: a count of at least one. */
static void RequireListed(Camera* camera, const char* what, int count) {
    if (count < 1) {
        printf("camera %d | %s: none listed | FAIL\n", camera->index, what);
        ++camera->failed;
    }
}

/* Every pre-amp gain usable at `setting`'s channel, amplifier and speed, each vertical speed. */
static void SurveySpeed(Camera* camera, Setting setting, float mhz, int verticalSpeeds) {
    const int lastVertical = verticalSpeeds - 1;
    int gains = 0;
    int v, g;
    /* The gains of the setting's channel: select the channel first. */
    if (SetADChannel(setting.channel) != ORVEL_SUCCESS ||
        GetNumberPreAmpGains(&gains) != ORVEL_SUCCESS) {
        gains = 0;
    }
    for (v = 0; v < 2; ++v) {
        float verticalUs = 0.0f;
        int usable = 0;
        setting.verticalSpeed = v == 0 ? 0 : lastVertical;
        if (v == 1 && lastVertical == 0) {
            break;
        }
        GetVSSpeed(setting.verticalSpeed, &verticalUs);
        for (g = 0; g < gains; ++g) {
            int status = 0;
            if (IsPreAmpGainAvailable(setting.channel, setting.amplifier, setting.speed, g,
                                      &status) != ORVEL_SUCCESS ||
                status != 1) {
                continue;
            }
            ++usable;
            setting.preAmpGain = g;
            Survey(camera, &setting, mhz, verticalUs);
        }
        if (usable == 0) {
            setting.preAmpGain = -1;
            Survey(camera, &setting, mhz, verticalUs);
        }
    }
}

/* The image area: kSide square (or the sensor) on the bottom rows, three quarters of its columns
   left of the sensor's middle column (where a lit description's light falls) and a quarter right
   of it, so that a camera reading the columns mirrored about the middle reads other light. */
static void PlaceArea(Camera* camera, int sensorWidth, int sensorHeight) {
    camera->width = sensorWidth < kSide ? sensorWidth : kSide;
    camera->rows = sensorHeight < kSide ? sensorHeight : kSide;
    camera->litColumns = camera->width * 3 / 4;
    camera->left = sensorWidth / 2 - camera->litColumns + 1;
    camera->right = camera->left + camera->width - 1;
    camera->bottom = 1;
    camera->top = camera->rows;
}

static int UseCamera(Camera* camera, const char* iniFolder) {
    int handle = 0;
    int sensorWidth = 0, sensorHeight = 0;
    int channels = 0, amplifiers = 0, verticalSpeeds = 0, listedSpeeds = 0;
    int c, a, s;
    const double start = ProgramSeconds();
    unsigned int result;

    if (GetCameraHandle(camera->index, &handle) != ORVEL_SUCCESS ||
        SetCurrentCamera(handle) != ORVEL_SUCCESS || Initialize(iniFolder) != ORVEL_SUCCESS) {
        printf("camera %d | Initialize failed\n", camera->index);
        return 0;
    }
    ProgramOpenShutter();
    if (GetDetector(&sensorWidth, &sensorHeight) != ORVEL_SUCCESS ||
        GetNumberADChannels(&channels) != ORVEL_SUCCESS ||
        GetNumberAmp(&amplifiers) != ORVEL_SUCCESS ||
        GetNumberVSSpeeds(&verticalSpeeds) != ORVEL_SUCCESS) {
        printf("camera %d | detector, channels, amplifiers or vertical speeds unknown\n",
               camera->index);
        ShutDown();
        return 0;
    }
    PlaceArea(camera, sensorWidth, sensorHeight);
    printf(
        "camera %d: sensor %d x %d, %d channel(s), %d amplifier(s), %d vertical speed(s), "
        "area columns %d-%d rows %d-%d\n",
        camera->index, sensorWidth, sensorHeight, channels, amplifiers, verticalSpeeds,
        camera->left, camera->right, camera->bottom, camera->top);
    camera->data = malloc(sizeof(int32_t) * ((size_t)camera->width * camera->rows + 1));
    result = SetAcquisitionMode(kSingleScan);
    if (result == ORVEL_SUCCESS) {
        result = SetReadMode(kImage);
    }
    if (result == ORVEL_SUCCESS) {
        result = SetImage(1, 1, camera->left, camera->right, camera->bottom, camera->top);
    }
    if (camera->data == NULL || result != ORVEL_SUCCESS) {
        printf("camera %d | single scan of the image area refused (%u)\n", camera->index, result);
        free(camera->data);
        ShutDown();
        return 0;
    }
    RequireListed(camera, "vertical speeds", verticalSpeeds);
    for (c = 0; c < channels; ++c) {
        for (a = 0; a < amplifiers; ++a) {
            int speeds = 0;
            GetNumberHSSpeeds(c, a, &speeds);
            listedSpeeds += speeds > 0 ? speeds : 0;
            for (s = 0; s < speeds && verticalSpeeds > 0; ++s) {
                const Setting setting = {c, a, s, 0, -1};
                float mhz = 0.0f;
                GetHSSpeed(c, a, s, &mhz);
                SurveySpeed(camera, setting, mhz, verticalSpeeds);
            }
        }
    }
    RequireListed(camera, "horizontal speeds", listedSpeeds);
    free(camera->data);
    printf("camera %d: settings passed %d of %d, %.1f s\n", camera->index, camera->passed,
           camera->passed + camera->failed, ProgramSeconds() - start);
    return ShutDown() == ORVEL_SUCCESS && camera->failed == 0;
}

/* The survey of every camera: the folder of their detector.ini, the description's figures, and
   the settings tried so far and how many of them passed. */
typedef struct SurveyRun {
    const char* iniFolder;
    DescriptionFigures figures;
    int passed, settings;
} SurveyRun;

/* UseCamera on camera `index`, its settings counted into the survey's totals. */
static int UseCameraAt(int index, void* survey) {
    SurveyRun* const totals = survey;
    Camera camera = {.index = index, .figures = totals->figures, .preAmpGain = -1};
    int done;
    camera.lit = totals->figures.lightPerSecond > 0.0;
    camera.lowestImageValue = totals->figures.biasKnown ? 1 : 0;
    done = UseCamera(&camera, totals->iniFolder);
    totals->passed += camera.passed;
    totals->settings += camera.passed + camera.failed;
    return done;
}

int main(int argc, char** argv) {
    SurveyRun survey = {.iniFolder = argc > 1 ? argv[1] : "",
                        .figures = TakeDescriptionFigures(argc, argv)};
    const int status = ProgramUseEveryCamera(UseCameraAt, &survey);
    printf("Settings passed: %d of %d\n", survey.passed, survey.settings);
    return status;
}
