// After every change of the cooling target the EM gain is brought back within the bounds of the
// new set point (the calibrated gain depends on the sensor temperature).
#pragma once

class Micro;
struct TAcqData;

void ReapplyEMGainLimitAfterCoolingChange(Micro& micro, TAcqData& settings);
