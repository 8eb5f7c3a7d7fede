// TEMCalibrate: interim forms of the settle time, the time-left budget, the temperature
// stabilisation and the zero EM gain level, which the temperature and zero-level units define.
// Weak, so those units' definitions take over once they are built in; delete this file then.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "util/Clock.h"

namespace {

constexpr int32_t kZeroLevelAcquisitions = 10;

}  // namespace

[[gnu::weak]] int32_t TEMCalibrate::GetSettleTime(bool firstPoint) const {
    if (CameraType() == kCameraType21) {
        return miHSSpeed == 0 && msHeadModel.find("88") != std::string::npos ? 10000 : 1000;
    }
    return firstPoint ? 1000 : 300;
}

[[gnu::weak]] int TEMCalibrate::ConsumeTimeLeft(uint32_t ms) {
    miTimeLeftMs = ms > miTimeLeftMs ? 0 : miTimeLeftMs - ms;
    return 0;
}

[[gnu::weak]] int TEMCalibrate::StabiliseTemperature(int32_t target) {
    (void)target;
    return IsRunning() ? 0 : -1;
}

[[gnu::weak]] int TEMCalibrate::MeasureZeroEMGainLevel() {
    GuardSdkCall("SetEMCCDGain", SetEMCCDGain(0));
    float sum = 0.0f;
    for (int32_t k = 0; k < kZeroLevelAcquisitions; ++k) {
        if (IsStopping()) {
            return -1;
        }
        GuardSdkCall("StartAcquisition", StartAcquisition());
        WaitWhileAcquiring();
        sum += GetMeanDifference();
    }
    mfZeroGainLevel = sum / kZeroLevelAcquisitions;
    return 0;
}
