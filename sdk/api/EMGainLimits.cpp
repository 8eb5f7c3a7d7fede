// The EM gain bounds SetEMCCDGain brings a requested gain into.
#include "api/EMGainLimits.h"

#include <algorithm>

#include "api/CameraSlots.h"
#include "settings/CountConvert.h"

namespace {

bool IsLinearMode(int32_t mode) {
    return mode == 2 || mode == 3;
}

// True for conversion modes 1 and 2, and then only with a loaded conversion. In every other case
// the head's own lower bound stands.
bool CountConversionRaisesTheMinimum(const TAcqData& settings) {
    const TCountConvert* countConvert = settings.GetCountConvert();
    if (countConvert == nullptr || !countConvert->IsLoaded()) {
        return false;
    }
    const int32_t mode = countConvert->GetMode();
    return mode == 1 || mode == 2;
}

}  // namespace

uint32_t GetEMGainLimits(int32_t* low, int32_t* high) {
    Micro* micro = CurrentMicro();
    TAcqData* settings = CurrentAcqData();
    if (micro == nullptr || settings == nullptr || low == nullptr || high == nullptr) {
        return 20075;
    }
    const uint32_t result = micro->GetEMGainRange(*settings, *low, *high);
    // The head's range must be written first, because the conversion can raise the lower bound but
    // not reduce it: a head minimum of 2 with a conversion minimum of 10 gives 10.
    if (IsLinearMode(settings->mEMGainMode) && CountConversionRaisesTheMinimum(*settings)) {
        *low = std::max(*low, settings->GetCountConvertMinimumGain());
    }
    return result;
}
