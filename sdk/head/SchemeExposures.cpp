// The exposure blocks of a readout scheme from the settings.
#include "head/SchemeExposures.h"

#include <algorithm>
#include <cstddef>

#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/ReadoutSchemeSelector.h"

namespace {

// Gathers timing values from the settings and the selector into one request and hands it to the
// head controller's exposure writer, whose result is returned unchanged. WriteSchemeExposures
// takes any scheme with the caller's times; WriteSRNExposures calls it with the ring held in the
// settings.
constexpr int32_t kRingExposures = 16;

}  // namespace

uint32_t WriteSchemeExposures(Micro& micro, TAcqData& settings,
                              const TReadoutSchemeSelector& selector, int32_t scheme,
                              std::span<const float> times, std::span<float> achieved,
                              int32_t srnSupportLevel) {
    Micro::TExposureRequest request;
    request.scheme = scheme;
    request.times = times;
    request.achieved = achieved;
    request.timingParameter1 = settings.mCrystalSpeed;
    request.timingParameter2 = settings.data_h_shift_speed;
    request.frameTransfer = selector.IsFrameTransferScheme();
    request.srnSupportLevel = srnSupportLevel;
    request.layoutFlag = settings.mbTimingLayoutFlag != 0;
    // The last two arguments are the settings' own ring values, through which the writer reports
    // the range.
    return micro.SetExposureTimes(request, settings.mRingExposureValues[0],
                                  settings.mRingExposureValues[1]);
}

uint32_t WriteSRNExposures(Micro& micro, TAcqData& settings, const TReadoutSchemeSelector& selector,
                           int32_t srnSupportLevel) {
    // Keeps the count within the ring: 0 or a negative number becomes 1, and 20 becomes 16.
    const auto count =
        static_cast<std::size_t>(std::clamp(settings.mNumRingExposures, 1, kRingExposures));
    // Both spans cover the settings' own ring storage and share one count, so each requested time
    // has a slot for its achieved time.
    return WriteSchemeExposures(micro, settings, selector, selector.GetSRNTriggerKind(),
                                std::span<const float>(settings.mRingExposureTimes, count),
                                std::span<float>(settings.mRingExposureTimes2, count),
                                srnSupportLevel);
}
