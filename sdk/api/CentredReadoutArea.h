// The centred-readout rule of a Kolm-XL read through all its ports: every port reads its own
// quarter, so an image area must be symmetric about the sensor's centre lines and split into
// whole bins on each side.
#pragma once

#include <cstdint>

// 20002 when the current camera is not read through all ports of a Kolm-XL, or when the area
// (in the order of SetImage's arguments) keeps the rule; else the code of the first failing
// test: 20066 horizontal binning, 20067 vertical binning, 20068 horizontal start or unequal
// halves, 20069 horizontal end, 20076 vertical start or unequal halves, 20077 vertical end.
// Sizes are worked out in 64 bits.
uint32_t CheckCentredReadoutArea(int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend,
                                 int32_t vstart, int32_t vend);
