// PLACEHOLDER: the device family's delay-generator stepping is not built yet. These do nothing,
// which is right for every camera without an intensifier; the real implementation replaces this
// file.
#include "device/DelayGeneratorSteps.h"

void StartSeriesDelayGenerator(const Device& /*device*/) {}

void StepHeadGateMode(uint32_t /*cameraIndex*/, int32_t /*imageNumber*/) {}
