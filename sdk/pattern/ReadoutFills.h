// The fill counts of cropped frame-transfer readouts: how the storage area, the EM register and
// the dump are filled around a cropped image.
#pragma once

#include <cstdint>

namespace ReadoutFills {

struct TStorageFills {
    int32_t FILLS = 0;
    int32_t VCEX = 0;
    int32_t VCEXRD = 0;
};

// From the storage rows F, the cropped height Y and the dark rows E. A height outside 1 to F has
// no entry in the fill table: all 0.
TStorageFills ComputeStorageFills(int32_t storageRows, int32_t height, int32_t darkRows);

struct TRegisterFill {
    int32_t VCRWR = 0;
    int32_t VCREX = 0;
};

// From the register size G, the dark columns A and B, the width X, the overscan H and the left
// column X1.
TRegisterFill ComputeRegisterFill(int32_t registerSize, int32_t darkLeft, int32_t darkRight,
                                  int32_t width, int32_t overscan, int32_t leftColumn);

// From the storage rows F, the image height R, the cropped height Y and the dark rows E.
int32_t ComputeDumpFill(int32_t storageRows, int32_t imageHeight, int32_t height, int32_t darkRows);

}  // namespace ReadoutFills
