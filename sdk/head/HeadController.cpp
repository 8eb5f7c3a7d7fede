// The composite head-controller queries built on its single transfers.
#include "head/HeadController.h"

uint32_t IHeadController::ReadFrontEndRegisters(uint8_t& register0, uint8_t& register255) {
    register255 = 0;
    if (I2CRead(kFrontEndDevice, 0, register0) != kSuccess) {
        return kI2CFailure;
    }
    if (I2CRead(kFrontEndDevice, 255, register255) != kSuccess) {
        return kI2CFailure;
    }
    return kSuccess;
}
