/* A user's program whose USB camera (system 0) is unplugged during a series, as its description's
   FaultUsbUnplugAfterFrames does after five frames. The series ends with the head error (20019);
   from then on each call that would reach the camera answers the code the header gives for an
   unplugged USB camera: a read of its head's I2C bus 20080 (the buffer left as it was), a call
   that acts on it 20003. Exits 0 when every answer held.

       UnpluggedCameraAnswers <folder of detector.ini> */
#include "ProgramBasics.h" /* first: it asks for the POSIX pause */
#include "ProgramCalls.h"

#include <stdio.h>
#include <string.h>

#include "orvelsdk.h"

enum {
    kFailureStatus = 1,
    kSide = 64,
    kDeviceNotOpen = 20003,
    kI2CReadFailed = 20080,
    kBurstBytes = 4,
    kUntouched = 0xAA
};

static const unsigned char kTemperatureDevice = 0x4C;
/* Within the head's cooling range: refused only as a call to a camera that is gone. */
static const int kTarget = -20;

/* Each call as the table makes it; its answer. */
static unsigned int ReadTemperatureDevice(void) {
    unsigned char data[kBurstBytes];
    unsigned int result;
    int k;
    memset(data, kUntouched, sizeof data);
    result = I2CBurstRead(kTemperatureDevice, kBurstBytes, data);
    for (k = 0; k < kBurstBytes; ++k) {
        if (data[k] != kUntouched) {
            fprintf(stderr, "I2CBurstRead wrote byte %d: 0x%02X\n", k, data[k]);
            return ORVEL_SUCCESS;
        }
    }
    return result;
}
static unsigned int WriteTemperatureDevice(void) {
    unsigned char data[2] = {0x2C, 0};
    return I2CBurstWrite(kTemperatureDevice, 2, data);
}
static unsigned int WriteRegister(void) {
    return I2CWrite(kTemperatureDevice, 0x2C, 0);
}
static unsigned int SetTarget(void) {
    return SetTemperature(kTarget);
}
static unsigned int OpenShutter(void) {
    return SetShutter(1, 1, 0, 0);
}

struct Answer {
    const char* call;
    unsigned int (*make)(void);
    unsigned int expected;
};

static const struct Answer kAnswers[] = {
    {"I2CBurstRead", ReadTemperatureDevice, kI2CReadFailed},
    {"I2CBurstWrite", WriteTemperatureDevice, kDeviceNotOpen},
    {"I2CWrite", WriteRegister, kDeviceNotOpen},
    {"SetTemperature", SetTarget, kDeviceNotOpen},
    {"CoolerON", CoolerON, kDeviceNotOpen},
    {"CoolerOFF", CoolerOFF, kDeviceNotOpen},
    {"SetShutter", OpenShutter, kDeviceNotOpen},
};

/* Runs a series until the cable comes out: it ends with the head error. */
static int UnplugDuringASeries(void) {
    return RunSeriesUntilTheCableComesOut(kSide);
}

int main(int argc, char** argv) {
    int ok = 1;
    size_t k;
    if (argc < 2) {
        fprintf(stderr, "usage: %s folder\n", argv[0]);
        return kFailureStatus;
    }
    if (!Succeeded("Initialize", Initialize(argv[1]))) {
        return kFailureStatus;
    }
    if (!UnplugDuringASeries()) {
        ShutDown();
        return kFailureStatus;
    }
    for (k = 0; k < sizeof kAnswers / sizeof kAnswers[0]; ++k) {
        ok = Expect(kAnswers[k].call, kAnswers[k].make(), kAnswers[k].expected) && ok;
    }
    ok = Succeeded("ShutDown", ShutDown()) && ok;
    printf("the unplugged camera's answers: %s\n", ok ? "as the header gives them" : "wrong");
    return ok ? 0 : kFailureStatus;
}
