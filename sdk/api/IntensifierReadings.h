// The conversion behind ITTCombinedRead1: the MCP DAC setting of an intensified head as the
// microchannel-plate voltage.
#pragma once

#include <cstdint>

// The voltage (whole volts, truncated toward zero) that DAC value `dac` gives on the current
// camera. A 12-bit DAC uses the amplifier constants of the camera's type; an 8-bit DAC runs
// linearly from the settings' MinMCPPot volts at MinMCPDAC down to 0 V at MaxMCPDAC. 20002;
// 20049 for an 8-bit DAC whose two bounds are equal (nothing written); 20075 for a slot without
// a head controller or settings, 20067 for a null `voltage`.
uint32_t MCPDACToVoltage(uint32_t dac, int32_t* voltage);
