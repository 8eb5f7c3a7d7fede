// The scoped restore of the SDK's saved EM gain coefficients.
#include "engine/ProgrammedSDKCoefficients.h"

#include "engine/EMCalibrate.h"

void TProgrammedSDKCoefficients::Restore() {
    if (!mbProgrammed) {
        return;
    }
    mbProgrammed = false;
    mEngine.RestoreSDKCoefficients(mbFiveWords);
}
