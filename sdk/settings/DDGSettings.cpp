// Delay-generator settings record; see DDGSettings.h. Copies and assignment are the members'
// own: every flag is kept as 0 or 1 and every command text terminated, so they copy exactly.
#include "settings/DDGSettings.h"

#include <stdexcept>

TDDGSettings::TDDGSettings(uint32_t numberOutputs)
    : mOutputs(numberOutputs), mOutputStepEnabled(numberOutputs, 1) {}

bool TDDGSettings::GetOutputStepEnabled(uint32_t index) const {
    return mOutputStepEnabled.at(index) != 0;
}

void TDDGSettings::SetOutputStepEnabled(uint32_t index, int32_t flag) {
    mOutputStepEnabled.at(index) = static_cast<uint8_t>(flag & 1);
}
