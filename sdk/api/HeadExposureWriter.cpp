// The SRN scheme's direct exposure write: the settings' readout scheme and clock values handed to
// the head controller's timing-generator writer under the global SDK lock.
#include "api/HeadExposureWriter.h"

#include "api/ApiGuards.h"
#include "api/ProcessFrame.h"
#include "head/Micro.h"
#include "settings/AcqData.h"
#include "util/CriticalSection.h"

uint32_t WriteExposureTimesToHead(Micro& micro, const TAcqData& settings,
                                  std::span<const float> times, std::span<float> adjusted,
                                  TExposureRange& range) {
    const TReadoutSchemeSelector scheme = ReadoutSchemeOf(settings);
    Micro::TExposureRequest request;
    request.times = times;
    request.achieved = adjusted;
    request.timingParameter1 = settings.mCrystalSpeed;
    request.timingParameter2 = settings.data_h_shift_speed;
    request.frameTransfer = scheme.IsFrameTransferScheme();
    // The API hands over whether the head supports the SRN scheme at all, not its level.
    request.srnSupportLevel = scheme.GetSRNSupportLevel() != 0 ? 1 : 0;
    request.layoutFlag = settings.mbTimingLayoutFlag != 0;
    OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
    request.scheme = scheme.GetSRNTriggerKind();
    return micro.SetExposureTimes(request, range.shortest, range.longest);
}
