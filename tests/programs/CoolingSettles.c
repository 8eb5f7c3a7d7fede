/* Cooling as a user meets it, on every camera of the simulation description the environment
   names: the set points SetTemperature takes (walked with the cooler off; 20066 outside the
   range), then two of them in turn with the cooler on, the coldest the camera takes and one
   halfway up to the room (the first reading). A set point the camera reaches must stabilise
   (GetTemperatureF answers 20036 within a generous limit of camera time, and keeps answering it;
   a head that judges each reading alone may answer 20037 for a reading outside its band on the
   way in, see ReadingOutsideBand) and the reading must settle within the controller's resolution of
   it: one step between the readings seen near it, plus the reading noise. A description built to
   fall short says so with its CoolingFloor, the coldest its cooler reaches: a colder set point must
   stay "not reached" (20037, never 20036) with the reading settled at the floor. A head that takes
   no set point (every one refused with 20991) must still cool when switched on, down to its floor.
   Prints a table camera x set point -> result.

       CoolingSettles <folder of detector.ini>

   Before it cools, a camera reads the room (the description's AmbientTemperature) within a count.
   The description is read for CoolingFloor and AmbientTemperature only (the section whose
   SerialNumber the camera reports, or the one camera section). Camera time is wall time times
   ORVEL_TIME_SCALE.
   Exits 0 when every camera passed. */
#define _POSIX_C_SOURCE 200809L /* nanosleep and clock_gettime in strict C */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "orvelsdk.h"

enum {
    kLowestProbe = -150,
    kHighestProbe = 50,
    /* Generous: a deep cool-down takes minutes of camera time, 24 readings 5 s apart two more. */
    kReachLimitSeconds = 4 * 3600,
    /* Settled: the mean of the last window (a minute, a reading a camera second) moved less than
       a quarter of the tolerance since the window before it. */
    kWindowReadings = 60,
    /* Readings up to this far from the settled one tell the controller's step near it. */
    kStepNeighbourhood = 3,
    kNotNamed = -1000
};
/* The simulated heads' reading noise stays within 0.1 degree; a settled mean within much less. */
static const double kNoiseMargin = 0.05;
/* The room reading with the cooler off: within a count of the coarsest scale (a thermistor's
   1.2 degrees near room temperature) and the reading noise. */
static const double kRoomTolerance = 1.5;
/* The warm set point lies this far below the room at least. */
static const double kBelowRoom = 5.0;

typedef enum Expectation { kReaches, kFallsShort } Expectation;

typedef struct Outcome {
    unsigned int setResult;
    int stabilisedSeconds; /* camera seconds to the first 20036, -1 when none */
    float firstStableReading;
    double settled; /* mean of the last window */
    double step;    /* smallest difference between readings near the settled one */
    unsigned int lastStatus;
    int drifted;              /* a status other than 20036 after the first 20036 */
    unsigned int driftStatus; /* the first such status, and the reading it came with */
    float driftReading;
    int passed;
    char note[96];
} Outcome;

/* Readings kept for one set point: enough for the longest wait at one per camera second. */
typedef struct Readings {
    float* values;
    int count, capacity;
} Readings;

static double gTimeScale = 1.0;

/* Plain helpers, so the program needs no library but the SDK's. */
static double Magnitude(double value) {
    return value < 0.0 ? -value : value;
}

static int Rounded(double value) {
    return value < 0.0 ? -(int)(-value + 0.5) : (int)(value + 0.5);
}

static double WallSeconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static double CameraSeconds(double wallStart) {
    return (WallSeconds() - wallStart) * gTimeScale;
}

/* One camera second of wall time. */
static void PauseOneCameraSecond(void) {
    const double seconds = 1.0 / gTimeScale;
    struct timespec pause;
    pause.tv_sec = (time_t)seconds;
    pause.tv_nsec = (long)((seconds - (double)pause.tv_sec) * 1e9);
    nanosleep(&pause, NULL);
}

static double MeanOf(const float* values, int count) {
    double sum = 0.0;
    int i;
    for (i = 0; i < count; ++i) {
        sum += values[i];
    }
    return count > 0 ? sum / count : 0.0;
}

/* One step of the controller and the noise of a settled mean. */
static double ToleranceOf(double step) {
    return step + kNoiseMargin;
}

/* The smallest difference between distinct readings within `neighbourhood` degrees of `centre`
   among `count` readings from `values` (0 when there were none). */
static double StepAmong(const float* values, int count, double centre, double neighbourhood) {
    double step = 0.0;
    int i, j;
    for (i = 0; i < count; ++i) {
        const double a = values[i];
        if (Magnitude(a - centre) > neighbourhood) {
            continue;
        }
        for (j = i + 1; j < count && j < i + kWindowReadings; ++j) {
            const double difference = Magnitude(values[j] - a);
            if (difference > 1e-4 && (step == 0.0 || difference < step)) {
                step = difference;
            }
        }
    }
    return step;
}

/* The step near `centre`. A host that keeps the program from polling while the reading crosses
   the last degrees (a poll may come many camera seconds late) leaves it no two distinct readings
   near the settled one; the smallest step among all the readings stands for it then. */
static double StepNear(const Readings* readings, double centre) {
    const double near = StepAmong(readings->values, readings->count, centre, kStepNeighbourhood);
    return near > 0.0 ? near : StepAmong(readings->values, readings->count, centre, 1e9);
}

/* Settled once the last two windows' means agree within a quarter of the tolerance (a reading
   that flips between two codes makes the step of those windows part of it). */
static int HasSettled(const Readings* readings, double* settled) {
    const int n = readings->count;
    const float* windows;
    double last, before;
    if (n < 2 * kWindowReadings) {
        return 0;
    }
    windows = readings->values + n - 2 * kWindowReadings;
    last = MeanOf(windows + kWindowReadings, kWindowReadings);
    before = MeanOf(windows, kWindowReadings);
    *settled = last;
    return Magnitude(last - before) <
           ToleranceOf(StepAmong(windows, 2 * kWindowReadings, last, kStepNeighbourhood)) / 4.0;
}

/* A classic controller's head outside the EMCCD family has no temperature monitor: it judges
   each reading alone, 20036 while the difference from the set point, truncated toward zero, lies
   from -2 to 3 degrees, else 20037. A reading that approaches the set point enters that band
   with noise, so it may cross the band's edge and back once 20036 was first answered; such a
   20037 is no drift. A monitored head never answers 20037 after 20036 (it answers 20040). */
static int ReadingOutsideBand(float reading, int target) {
    const int difference = (int)((double)reading - (double)target);
    return difference < -2 || difference > 3;
}

/* Polls GetTemperatureF once a camera second until the expectation is met or the limit passes.
   After the first 20036, any other answer is a drift but a 20037 whose reading lies outside the
   band of `target` (see ReadingOutsideBand). */
static void Follow(Expectation expectation, int target, Readings* readings, Outcome* outcome) {
    const double start = WallSeconds();
    int stable = 0;
    readings->count = 0;
    outcome->stabilisedSeconds = -1;
    outcome->drifted = 0;
    for (;;) {
        float reading = -999.0f;
        const unsigned int status = GetTemperatureF(&reading);
        const double now = CameraSeconds(start);
        double settled = 0.0;
        outcome->lastStatus = status;
        if (readings->count < readings->capacity) {
            readings->values[readings->count++] = reading;
        }
        if (status == ORVEL_TEMPERATURE_STABILIZED && !stable) {
            stable = 1;
            outcome->stabilisedSeconds = (int)now;
            outcome->firstStableReading = reading;
        } else if (stable && status != ORVEL_TEMPERATURE_STABILIZED && !outcome->drifted &&
                   !(status == ORVEL_TEMPERATURE_NOT_REACHED &&
                     ReadingOutsideBand(reading, target))) {
            outcome->drifted = 1;
            outcome->driftStatus = status;
            outcome->driftReading = reading;
        }
        if ((expectation == kFallsShort || stable) && HasSettled(readings, &settled)) {
            outcome->settled = settled;
            outcome->step = StepNear(readings, settled);
            return;
        }
        if (now > kReachLimitSeconds || readings->count == readings->capacity) {
            outcome->settled = readings->count > 0 ? readings->values[readings->count - 1] : 0.0;
            outcome->step = StepNear(readings, outcome->settled);
            return;
        }
        PauseOneCameraSecond();
    }
}

/* Sets `target` (the cooler on or off as it is) and follows the camera to the expected end. */
static void Cool(int target, Expectation expectation, double coolingFloor, int switchOn,
                 Readings* readings, Outcome* outcome) {
    double aim, tolerance;
    memset(outcome, 0, sizeof *outcome);
    outcome->setResult = SetTemperature(target);
    if (outcome->setResult != ORVEL_SUCCESS) {
        snprintf(outcome->note, sizeof outcome->note, "SetTemperature %u", outcome->setResult);
        return;
    }
    if (switchOn) {
        const unsigned int on = CoolerON();
        if (on != ORVEL_SUCCESS) {
            snprintf(outcome->note, sizeof outcome->note, "CoolerON %u", on);
            return;
        }
    }
    Follow(expectation, target, readings, outcome);
    aim = expectation == kFallsShort ? coolingFloor : (double)target;
    tolerance = ToleranceOf(outcome->step);
    if (expectation == kReaches) {
        outcome->passed = outcome->stabilisedSeconds >= 0 && !outcome->drifted &&
                          outcome->lastStatus == ORVEL_TEMPERATURE_STABILIZED &&
                          Magnitude(outcome->settled - aim) <= tolerance;
        if (outcome->stabilisedSeconds >= 0 && outcome->drifted) {
            snprintf(outcome->note, sizeof outcome->note, "left 20036 (%u at %.2f)",
                     outcome->driftStatus, outcome->driftReading);
        } else if (outcome->stabilisedSeconds >= 0 &&
                   outcome->lastStatus != ORVEL_TEMPERATURE_STABILIZED) {
            snprintf(outcome->note, sizeof outcome->note, "settled on %u", outcome->lastStatus);
        } else {
            snprintf(outcome->note, sizeof outcome->note, "%s",
                     outcome->stabilisedSeconds < 0                  ? "never 20036"
                     : Magnitude(outcome->settled - aim) > tolerance ? "settled off the set point"
                                                                     : "");
        }
    } else {
        outcome->passed = outcome->stabilisedSeconds < 0 &&
                          outcome->lastStatus == ORVEL_TEMPERATURE_NOT_REACHED &&
                          Magnitude(outcome->settled - aim) <= tolerance;
        snprintf(outcome->note, sizeof outcome->note, "%s",
                 outcome->stabilisedSeconds >= 0 ? "said 20036 short of the set point"
                 : outcome->lastStatus != ORVEL_TEMPERATURE_NOT_REACHED ? "not 20037"
                 : Magnitude(outcome->settled - aim) > tolerance        ? "settled off the floor"
                                                                        : "");
    }
}

/* What the description says of a camera's cooling: the section whose SerialNumber the camera
   reports, or its one camera section. */
typedef struct DescribedCooling {
    double floor;   /* CoolingFloor, or kNotNamed */
    double ambient; /* AmbientTemperature, or kNotNamed */
} DescribedCooling;

static DescribedCooling DescriptionOf(int serial) {
    enum { kMostSections = 16 };
    const char* path = getenv("ORVEL_SIMULATION");
    FILE* file = path != NULL ? fopen(path, "r") : NULL;
    char line[512];
    DescribedCooling described[kMostSections];
    int serials[kMostSections];
    int sections = 0, inCamera = 0, i;
    const DescribedCooling none = {kNotNamed, kNotNamed};
    if (file == NULL) {
        return none;
    }
    while (fgets(line, sizeof line, file) != NULL) {
        if (line[0] == '[') {
            /* "[Camera1]", not "[Camera1.Structure]" */
            inCamera = strncmp(line, "[Camera", 7) == 0 && strchr(line, '.') == NULL &&
                       sections < kMostSections;
            if (inCamera) {
                described[sections] = none;
                serials[sections] = -1;
                ++sections;
            }
        } else if (inCamera && strncmp(line, "CoolingFloor=", 13) == 0) {
            described[sections - 1].floor = atof(line + 13);
        } else if (inCamera && strncmp(line, "AmbientTemperature=", 19) == 0) {
            described[sections - 1].ambient = atof(line + 19);
        } else if (inCamera && strncmp(line, "SerialNumber=", 13) == 0) {
            serials[sections - 1] = atoi(line + 13);
        }
    }
    fclose(file);
    for (i = 0; i < sections; ++i) {
        if (serials[i] == serial) {
            return described[i];
        }
    }
    return sections == 1 ? described[0] : none;
}

static void PrintRow(int index, const char* kind, int target, Expectation expectation,
                     double coolingFloor, const Outcome* outcome) {
    char aim[32];
    if (expectation == kFallsShort) {
        snprintf(aim, sizeof aim, "floor %.1f", coolingFloor);
    } else {
        snprintf(aim, sizeof aim, "reach");
    }
    if (outcome->stabilisedSeconds >= 0) {
        printf("%-6d %-6s %6d  %-11s %8d %10.2f %9.2f %6.3f  %-5s %s\n", index, kind, target, aim,
               outcome->stabilisedSeconds, outcome->firstStableReading, outcome->settled,
               outcome->step, outcome->passed ? "pass" : "FAIL", outcome->note);
    } else {
        printf("%-6d %-6s %6d  %-11s %8s %10s %9.2f %6.3f  %-5s %s (last %u)\n", index, kind,
               target, aim, "-", "-", outcome->settled, outcome->step,
               outcome->passed ? "pass" : "FAIL", outcome->note, outcome->lastStatus);
    }
}

/* The settable range: lowest and highest accepted set point; 0 when none was accepted, -1 when
   the accepted ones are not one run. `refusedAsUnsupported` counts 20991 answers. */
static int SettableRange(int* lowest, int* highest, int* refusedAsUnsupported) {
    int t, gaps = 0, last = kLowestProbe - 2;
    *lowest = kHighestProbe + 1;
    *highest = kLowestProbe - 1;
    *refusedAsUnsupported = 0;
    for (t = kLowestProbe; t <= kHighestProbe; ++t) {
        const unsigned int result = SetTemperature(t);
        if (result == ORVEL_NOT_SUPPORTED) {
            ++*refusedAsUnsupported;
        }
        if (result != ORVEL_SUCCESS) {
            continue;
        }
        if (*highest >= *lowest && t != last + 1) {
            ++gaps;
        }
        if (t < *lowest) {
            *lowest = t;
        }
        *highest = t;
        last = t;
    }
    if (*highest < *lowest) {
        return 0;
    }
    return gaps == 0 ? 1 : -1;
}

/* A head that takes no set point: switched on, its cooler runs to the floor the description
   gives it. */
static int CoolUnregulated(int index, double coolingFloor, Readings* readings) {
    Outcome outcome;
    memset(&outcome, 0, sizeof outcome);
    outcome.setResult = CoolerON();
    if (outcome.setResult != ORVEL_SUCCESS || coolingFloor == kNotNamed) {
        snprintf(outcome.note, sizeof outcome.note,
                 coolingFloor == kNotNamed ? "takes no set point, description names no floor"
                                           : "CoolerON %u",
                 outcome.setResult);
        PrintRow(index, "none", 0, kFallsShort, coolingFloor, &outcome);
        return 0;
    }
    Follow(kFallsShort, 0, readings, &outcome);
    outcome.passed = Magnitude(outcome.settled - coolingFloor) <= ToleranceOf(outcome.step);
    snprintf(outcome.note, sizeof outcome.note, "%s",
             outcome.passed ? "no set point (20991), runs to its floor" : "settled off the floor");
    PrintRow(index, "flat", 0, kFallsShort, coolingFloor, &outcome);
    return outcome.passed;
}

static int UseCamera(int index, const char* iniFolder, Readings* readings) {
    int handle = 0, serial = -1, lowest = 0, highest = 0, unsupported = 0, range, passed = 1;
    float room = -999.0f;
    char head[260] = "";
    DescribedCooling described;
    double coolingFloor;
    if (GetCameraHandle(index, &handle) != ORVEL_SUCCESS ||
        SetCurrentCamera(handle) != ORVEL_SUCCESS || Initialize(iniFolder) != ORVEL_SUCCESS) {
        printf("camera %d: not initialised\n", index);
        return 0;
    }
    GetCameraSerialNumber(&serial);
    GetHeadModel(head);
    described = DescriptionOf(serial);
    coolingFloor = described.floor;
    GetTemperatureF(&room);
    range = SettableRange(&lowest, &highest, &unsupported);
    printf("camera %d: head %s, serial %d, room %.2f, set points ", index, head, serial, room);
    if (range > 0) {
        printf("%d to %d", lowest, highest);
    } else {
        printf(range < 0 ? "not one run" : "none (%d refused with 20991)", unsupported);
    }
    if (coolingFloor != kNotNamed) {
        printf(", description's cooling floor %.1f", coolingFloor);
    }
    printf("\n");

    if (described.ambient != kNotNamed && Magnitude(room - described.ambient) > kRoomTolerance) {
        /* The head and the host read its codes on different scales. */
        printf("%-6d  FAIL  reads %.2f in a room of %.1f\n", index, room, described.ambient);
        passed = 0;
    }
    if (range == 0 && unsupported == kHighestProbe - kLowestProbe + 1) {
        passed = CoolUnregulated(index, coolingFloor, readings) && passed;
    } else if (range < 0 || room == -999.0f) {
        printf("%-6d  FAIL  %s\n", index, range < 0 ? "set points not one run" : "no reading");
        passed = 0;
    } else if (range == 0) {
        printf("%-6d  FAIL  no set point taken\n", index);
        passed = 0;
    } else {
        /* The coldest set point first, then halfway from what the cooler reaches up to the room
           (below it: a cooler does not heat), so the way back is walked too. */
        const int fallsShort = coolingFloor != kNotNamed && coolingFloor > lowest;
        const double coldestReached = fallsShort ? coolingFloor : (double)lowest;
        const double warmest = highest < room - kBelowRoom ? highest : room - kBelowRoom;
        Outcome outcome;
        Cool(lowest, fallsShort ? kFallsShort : kReaches, coolingFloor, 1, readings, &outcome);
        PrintRow(index, "cold", lowest, fallsShort ? kFallsShort : kReaches, coolingFloor,
                 &outcome);
        passed = passed && outcome.passed;
        if (warmest > coldestReached + 1.0) {
            const int warm = Rounded((coldestReached + warmest) / 2.0);
            Cool(warm, kReaches, coolingFloor, 0, readings, &outcome);
            PrintRow(index, "warm", warm, kReaches, coolingFloor, &outcome);
            passed = passed && outcome.passed;
        }
    }
    CoolerOFF();
    return ShutDown() == ORVEL_SUCCESS && passed;
}

int main(int argc, char** argv) {
    const char* iniFolder = argc > 1 ? argv[1] : "";
    const char* scale = getenv("ORVEL_TIME_SCALE");
    Readings readings;
    int cameras = 0, done = 0, index;
    if (scale != NULL && atof(scale) > 0.0) {
        gTimeScale = atof(scale);
    }
    readings.capacity = kReachLimitSeconds + 2 * kWindowReadings;
    readings.count = 0;
    readings.values = malloc(sizeof(float) * (size_t)readings.capacity);
    if (readings.values == NULL || GetAvailableCameras(&cameras) != ORVEL_SUCCESS || cameras < 1) {
        printf("no camera\n");
        free(readings.values);
        return 1;
    }
    printf("camera kind   target  expected   to 20036 at 20036 settled   step  result\n");
    for (index = 0; index < cameras; ++index) {
        done += UseCamera(index, iniFolder, &readings);
    }
    printf("Cameras passed: %d of %d\n", done, cameras);
    free(readings.values);
    return done == cameras ? 0 : 1;
}
