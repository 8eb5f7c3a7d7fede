// The head controller's EM gain conversions: the calibration of the settings record applied
// through EMGainConversion.
#include "head/EMGainConversion.h"
#include "head/Micro.h"

int32_t Micro::ConvertEMGainToDAC(const TAcqData& acqData, int32_t gain, int32_t& registerValue) {
    return EMGainConversion::GainToDAC(acqData, gain, registerValue);
}

int32_t Micro::ComputeCalibratedEMGain(TAcqData& acqData, int32_t gain, int32_t& value) {
    return EMGainConversion::DACToGain(acqData, gain, value);
}
