// Bounded record of simulated I2C transfers.
#include "sim/i2c/I2CTrafficLog.h"

namespace OrvelSim {

void I2CTrafficLog::Add(I2CTransfer::Direction direction, uint8_t address,
                        std::span<const uint8_t> bytes, I2CResult result) {
    std::lock_guard lock(mMutex);
    if (mCapacity == 0) {
        return;
    }
    if (mTransfers.size() == mCapacity) {
        mTransfers.pop_front();
    }
    mTransfers.push_back({direction, address, {bytes.begin(), bytes.end()}, result});
}

std::vector<I2CTransfer> I2CTrafficLog::Transfers() const {
    std::lock_guard lock(mMutex);
    return {mTransfers.begin(), mTransfers.end()};
}

void I2CTrafficLog::Clear() {
    std::lock_guard lock(mMutex);
    mTransfers.clear();
}

}  // namespace OrvelSim
