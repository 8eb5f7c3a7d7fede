/* A C program over the SDK's public header, linked against liborvelsdk.so: the header must be
   plain C and the functions reachable by their C names. */
#include <stddef.h>

#include "orvelsdk.h"

int main(void) {
    int total = -1;
    char model[16];
    if (GetAvailableCameras(&total) != ORVEL_SUCCESS || total < 0) {
        return 1;
    }
    if (GetCameraHandle(-1, NULL) != ORVEL_P1INVALID) {
        return 2;
    }
    if (GetControllerCardModel(model) != ORVEL_NOT_INITIALIZED) {
        return 3;
    }
    {
        CapabilitiesRecord caps;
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
    return 0;
}
