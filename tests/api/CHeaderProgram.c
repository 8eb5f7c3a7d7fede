/* A C program over the SDK's public header, linked against liborvelsdk.so: the header must be
   plain C and the functions reachable by their C names. */
#include <stddef.h>

#include "orvelsdk.h"

/* Exercises the public header from plain C, with no call to Initialize. Apart from the camera
   count and the handle lookup, the functions called must therefore answer ORVEL_NOT_INITIALIZED.
   Each group of checks has its own exit code from 1 to 8, and 0 means that every check held.
   Within a group the first mismatch ends the evaluation, so the code names the group but not the
   call. */
int main(void) {
    /* Starting at -1 exposes a call that reports success without storing a count. */
    int total = -1;
    char model[16];
    if (GetAvailableCameras(&total) != ORVEL_SUCCESS || total < 0) {
        return 1;
    }
    /* Both arguments are unusable here, and the index is the one that must be reported. */
    if (GetCameraHandle(-1, NULL) != ORVEL_P1INVALID) {
        return 2;
    }
    if (GetControllerCardModel(model) != ORVEL_NOT_INITIALIZED) {
        return 3;
    }
    {
        CapabilitiesRecord caps;
        /* The record carries its own size, which is set before the call; 52 bytes is the layout a
           C compiler must arrive at too. */
        caps.Size = sizeof(caps);
        if (sizeof(caps) != 52 || GetCapabilities(&caps) != ORVEL_NOT_INITIALIZED) {
            return 4;
        }
    }
    if (SetImage(1, 1, 1, 1, 1, 1) != ORVEL_NOT_INITIALIZED) {
        return 5;
    }
    {
        float temperature = 0.0f;
        if (GetTemperatureF(&temperature) != ORVEL_NOT_INITIALIZED ||
            SetEMCCDGain(0) != ORVEL_NOT_INITIALIZED || CoolerON() != ORVEL_NOT_INITIALIZED) {
            return 6;
        }
    }
    {
        const float ring[2] = {0.1f, 0.2f};
        if (SetAcquisitionMode(3) != ORVEL_NOT_INITIALIZED ||
            SetFrameTransferMode(0) != ORVEL_NOT_INITIALIZED ||
            SetTriggerMode(0) != ORVEL_NOT_INITIALIZED ||
            SetExposureTime(0.1f) != ORVEL_NOT_INITIALIZED ||
            SetRingExposureTimes(2, ring) != ORVEL_NOT_INITIALIZED ||
            SetNumberAccumulations(1) != ORVEL_NOT_INITIALIZED ||
            SetAccumulationCycleTime(0.0f) != ORVEL_NOT_INITIALIZED ||
            SetNumberKinetics(1) != ORVEL_NOT_INITIALIZED) {
            return 7;
        }
    }
    {
        SYSTEMTIME start = {0, 0, 0, 0, 0, 0, 0, 0};
        float fromStart = 0.0f;
        uint32_t starts = 0;
        uint32_t ends = 0;
        uint64_t times[1];
        /* The time record must be 16 bytes, eight fields of two bytes each, for C callers and the
           library to agree on its layout. */
        if (sizeof(start) != 16 || SetMetaData(1) != ORVEL_NOT_INITIALIZED ||
            SetCameraStatusEnable(0) != ORVEL_NOT_INITIALIZED ||
            GetCameraEventCount(&starts, &ends) != ORVEL_NOT_INITIALIZED ||
            GetMetaDataInfo(&start, &fromStart, 0) != ORVEL_NOT_INITIALIZED ||
            GetRelativeImageTimes(1, 1, times, 1) != ORVEL_NOT_INITIALIZED) {
            return 8;
        }
    }
    return 0;
}
