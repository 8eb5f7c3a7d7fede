// Conversion between a real EM gain and the head's EM gain DAC value with the calibration
// coefficients of the settings record (four- or five-coefficient form, shifted by the distance
// of the working temperature from the fit temperature). Pure functions: no I/O, no allocation.
#pragma once

#include <cstdint>

class TAcqData;

namespace EMGainConversion {

// Results: 1 output positive; 0 output 0 or less, or not computable (overflow, no real root);
// -1 readout index outside the readout list (or above 4 in the five-coefficient form);
// -2 gain 0 or less; -3 unusable coefficients or fit temperature. The output is 0 unless 1.
int32_t GainToDAC(const TAcqData& settings, int32_t gain, int32_t& dac);
int32_t DACToGain(const TAcqData& settings, int32_t dac, int32_t& gain);

// The DAC value real gain `gain` reaches a head with DAC top `top` as: its conversion when that
// is positive and not above the top, else 0 (EM gain off). The highest gain of a DAC-limited
// range is the calibrated gain at the top, rounded to an integer, so its conversion may come
// back a step past the top: a gain no higher than that one takes the top instead.
int32_t HeadDAC(const TAcqData& settings, int32_t gain, int32_t top);

}  // namespace EMGainConversion
