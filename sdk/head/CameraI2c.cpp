// The older block-only I2C adapter over the head controller.
#include "head/CameraI2c.h"

#include "head/Micro.h"

int TCameraI2c::BlockWrite(uint8_t address, const uint8_t* bytes, int32_t count) {
    return mOwner.I2CBlockWrite(address, count, bytes) == Micro::kSuccess ? kDone : kFailed;
}

int TCameraI2c::BlockRead(uint8_t address, uint8_t* bytes, int32_t count) {
    return mOwner.I2CBurstRead(address, count, bytes) == Micro::kSuccess ? kDone : kFailed;
}
