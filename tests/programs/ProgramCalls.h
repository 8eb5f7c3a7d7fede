/* Calls the programs that end or shut a camera down share: every camera initialised or shut down,
   and the activities a camera is left in (a series that runs until it is aborted, a working
   cooler). C99 over the public header only, as a user's program would hold them. */
#ifndef ORVEL_PROGRAM_CALLS_H
#define ORVEL_PROGRAM_CALLS_H

#include "ProgramBasics.h"

#include <stdlib.h>

/* Initialises every camera found with the detector.ini of `folder`, leaving the last one current;
   their count, or 0 on failure. */
static inline int InitialiseEveryCamera(const char* folder) {
    int cameras = 0;
    int index;
    if (!Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) || cameras < 1 ||
        cameras > kProgramMostCameras) {
        fprintf(stderr, "cameras found: %d\n", cameras);
        return 0;
    }
    for (index = 0; index < cameras; ++index) {
        int handle = 0;
        if (!Succeeded("GetCameraHandle", GetCameraHandle(index, &handle)) ||
            !Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) ||
            !Succeeded("Initialize", Initialize(folder))) {
            return 0;
        }
    }
    printf("Initialised: %d\n", cameras);
    return cameras;
}

/* Shuts down the first `cameras` cameras; whether every call succeeded. */
static inline int ShutDownEveryCamera(int cameras) {
    int index;
    int ok = 1;
    for (index = 0; index < cameras; ++index) {
        int handle = 0;
        ok = Succeeded("GetCameraHandle", GetCameraHandle(index, &handle)) &&
             Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) &&
             Succeeded("ShutDown", ShutDown()) && ok;
    }
    return ok;
}

/* Makes the first camera current and initialises it with the detector.ini of `folder`, set to
   kinetic series of `images` images of `width` x `height` pixels (image read mode) exposed 1 ms. */
static inline int SetUpSeriesOnFirstCamera(const char* folder, int width, int height, int images) {
    int cameras = 0;
    int handle = 0;
    return Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras)) && cameras > 0 &&
           Succeeded("GetCameraHandle", GetCameraHandle(0, &handle)) &&
           Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) &&
           Succeeded("Initialize", Initialize(folder)) &&
           Succeeded("SetReadMode", SetReadMode(kProgramImageReadMode)) &&
           Succeeded("SetImage", SetImage(1, 1, 1, width, 1, height)) &&
           Succeeded("SetExposureTime", SetExposureTime(0.001f)) &&
           Succeeded("SetAcquisitionMode", SetAcquisitionMode(kProgramKineticSeries)) &&
           Succeeded("SetNumberKinetics", SetNumberKinetics(images));
}

/* Polls the status until the series has ended: its final status, or ORVEL_ACQUIRING when it did
   not end within the limit; GetStatus's last answer goes to `answer`. */
static inline int WaitUntilSeriesEnded(unsigned int* answer) {
    int waitedMs;
    int status = ORVEL_ACQUIRING;
    for (waitedMs = 0; waitedMs < kProgramCallWaitLimitMs; waitedMs += kProgramCallPollMs) {
        *answer = GetStatus(&status);
        if (*answer != ORVEL_SUCCESS || status != ORVEL_ACQUIRING) {
            return status;
        }
        PauseMs(kProgramCallPollMs);
    }
    return status;
}

/* Starts series number `series` and waits until it has ended: 1 when it started and ended idle,
   else 0 with a line that says which call answered what. */
static inline int RunSeriesToItsEnd(long series) {
    unsigned int answer = StartAcquisition();
    int status;
    if (answer != ORVEL_SUCCESS) {
        fprintf(stderr, "series %ld: StartAcquisition answered %u\n", series, answer);
        return 0;
    }
    status = WaitUntilSeriesEnded(&answer);
    if (answer != ORVEL_SUCCESS || status != ORVEL_IDLE) {
        fprintf(stderr, "series %ld: GetStatus answered %u with status %d\n", series, answer,
                status);
        return 0;
    }
    return 1;
}

/* Runs a series of `side` x `side` images on the current camera until the cable comes out (the
   description unplugs it after some frames): 1 when the series ended with the head error, as an
   unplugged camera's series does on every USB library, else 0 with a line that says why. */
static inline int RunSeriesUntilTheCableComesOut(int side) {
    unsigned int answer = ORVEL_SUCCESS;
    int status;
    if (!Succeeded("SetReadMode", SetReadMode(kProgramImageReadMode)) ||
        !Succeeded("SetImage", SetImage(1, 1, 1, side, 1, side)) ||
        !Succeeded("SetExposureTime", SetExposureTime(0.001f)) ||
        !Succeeded("SetAcquisitionMode", SetAcquisitionMode(kProgramRunTillAbort)) ||
        !Succeeded("StartAcquisition", StartAcquisition())) {
        return 0;
    }
    status = WaitUntilSeriesEnded(&answer);
    return Succeeded("GetStatus", answer) &&
           Expect("the series' end", (unsigned int)status, kProgramHeadError);
}

/* Whether the current camera answers `serial` as its serial number; says what it answered
   otherwise. `camera` names it in that line. */
static inline int HasSerialNumber(const char* camera, int serial) {
    int read = 0;
    if (!Succeeded("GetCameraSerialNumber", GetCameraSerialNumber(&read))) {
        return 0;
    }
    if (read != serial) {
        fprintf(stderr, "%s: serial number %d, expected %d\n", camera, read, serial);
        return 0;
    }
    return 1;
}

/* Selects `handle` and initialises its camera with the detector.ini of `folder`; the camera must
   be the one of `serial`. */
static inline int InitializeAs(const char* folder, int handle, const char* camera, int serial) {
    return Succeeded("SetCurrentCamera", SetCurrentCamera(handle)) &&
           Succeeded("Initialize", Initialize(folder)) && HasSerialNumber(camera, serial);
}

/* Acquires a kinetic series of `images` images of `side` x `side` pixels exposed 1 ms on the
   current camera and reads it: 1 when the series ended idle and its data holds a value other than
   0, else 0 with a line that says why. `camera` names the camera in that line. */
static inline int AcquiresData(const char* camera, int side, int images) {
    const unsigned long values = (unsigned long)side * (unsigned long)side * (unsigned long)images;
    int32_t* const data = (int32_t*)calloc(values, sizeof *data);
    unsigned long i;
    int some = 0;
    int ok = data != NULL && Succeeded("SetReadMode", SetReadMode(kProgramImageReadMode)) &&
             Succeeded("SetImage", SetImage(1, 1, 1, side, 1, side)) &&
             Succeeded("SetExposureTime", SetExposureTime(0.001f)) &&
             Succeeded("SetAcquisitionMode", SetAcquisitionMode(kProgramKineticSeries)) &&
             Succeeded("SetNumberKinetics", SetNumberKinetics(images)) && RunSeriesToItsEnd(1) &&
             Succeeded("GetAcquiredData", GetAcquiredData(data, values));
    for (i = 0; ok && i < values && !some; ++i) {
        some = data[i] != 0;
    }
    if (ok && !some) {
        fprintf(stderr, "%s: the series' data are all 0\n", camera);
    }
    free(data);
    return ok && some;
}

/* Waits until GetAvailableCameras counts `expected` cameras (a camera plugged back in): 1 when it
   does within the limit, else 0 with a line that says the last count. */
static inline int WaitUntilCounted(int expected) {
    int waitedMs;
    int cameras = -1;
    for (waitedMs = 0; waitedMs < kProgramCallWaitLimitMs; waitedMs += kProgramCallPollMs) {
        if (!Succeeded("GetAvailableCameras", GetAvailableCameras(&cameras))) {
            return 0;
        }
        if (cameras == expected) {
            return 1;
        }
        PauseMs(kProgramCallPollMs);
    }
    fprintf(stderr, "GetAvailableCameras counted %d cameras, expected %d\n", cameras, expected);
    return 0;
}

/* Starts a series that runs until it is aborted, on the current camera's whole sensor. */
static inline int StartEndlessSeries(void) {
    int width = 0;
    int height = 0;
    return Succeeded("GetDetector", GetDetector(&width, &height)) &&
           Succeeded("SetReadMode", SetReadMode(kProgramImageReadMode)) &&
           Succeeded("SetImage", SetImage(1, 1, 1, width, 1, height)) &&
           Succeeded("SetExposureTime", SetExposureTime(0.01f)) &&
           Succeeded("SetAcquisitionMode", SetAcquisitionMode(kProgramRunTillAbort)) &&
           Succeeded("StartAcquisition", StartAcquisition());
}

/* Waits until the current camera reports an acquisition in progress. */
static inline int WaitUntilAcquiring(void) {
    return WaitUntilAcquiringBy(GetStatus);
}

static inline int IsCoolingCode(unsigned int code) {
    return code == ORVEL_TEMPERATURE_NOT_STABILIZED || code == ORVEL_TEMPERATURE_STABILIZED ||
           code == ORVEL_TEMPERATURE_NOT_REACHED || code == ORVEL_TEMPERATURE_REAPPLIED ||
           code == ORVEL_TEMPERATURE_DRIFT;
}

/* Switches the cooler on toward `target` and waits until the temperature reads as cooling; any
   answer but "off" and the cooling codes is a failure. */
static inline int StartCooling(int target) {
    int waitedMs;
    if (!Succeeded("SetTemperature", SetTemperature(target)) ||
        !Succeeded("CoolerON", CoolerON())) {
        return 0;
    }
    for (waitedMs = 0; waitedMs < kProgramCallWaitLimitMs; waitedMs += kProgramCallPollMs) {
        float temperature = 0.0f;
        const unsigned int code = GetTemperatureF(&temperature);
        if (IsCoolingCode(code)) {
            return 1;
        }
        if (code != ORVEL_TEMPERATURE_OFF) {
            fprintf(stderr, "GetTemperatureF answered %u while the cooler starts\n", code);
            return 0;
        }
        PauseMs(kProgramCallPollMs);
    }
    fprintf(stderr, "the cooler did not start\n");
    return 0;
}

#endif
