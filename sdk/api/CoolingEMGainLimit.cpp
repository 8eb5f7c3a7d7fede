// The EM gain re-check after a cooling change, through the head controller.
#include "api/CoolingEMGainLimit.h"

#include "head/Micro.h"
#include "settings/AcqData.h"

void ReapplyEMGainLimitAfterCoolingChange(Micro& micro, TAcqData& settings) {
    micro.ReapplyEMGainLimit(settings);
}
