// The head controller's temperature paths: the converter resolution, the degrees-to-raw
// conversion and the register transfers of the 8-, 12- and 16-bit paths, and the coefficients of
// the conversions. The transfers come with the temperature-path code; until then they report
// that the head cannot be reached and send nothing.
#include "head/Micro.h"

int32_t Micro::GetTemperatureADCBits() {
    return 0;
}

int32_t Micro::TemperatureToRaw(float /*temperature*/) {
    return 0;
}

uint32_t Micro::TransferTemperature12Bit(int32_t /*kind*/, bool /*write*/, uint16_t* /*value*/) {
    return kNotReachable;
}

uint32_t Micro::TransferTemperature16Bit(int32_t /*kind*/, bool /*write*/, uint16_t* /*value*/) {
    return kNotReachable;
}

uint32_t Micro::TransferTemperature8Bit(int32_t /*kind*/, bool /*write*/, uint8_t* /*value*/) {
    return kNotReachable;
}

uint32_t Micro::WriteTemperatureDeviceTarget(double /*temperature*/) {
    return kNotReachable;
}

void Micro::SetEquationCoefficients(float readGain, float readOffset, float writeGain,
                                    float writeOffset) {
    mTemperatureReadGain = readGain;
    mTemperatureReadOffset = readOffset;
    mTemperatureWriteGain = writeGain;
    mTemperatureWriteOffset = writeOffset;
}
