// Bounded record of simulated I2C transfers.
#include "sim/i2c/I2CTrafficLog.h"

namespace OrvelSim {

// Copies the bytes into an entry of their own, as the span only refers to the caller's buffer, and
// leaves storage to BoundedLog.
void I2CTrafficLog::Add(I2CTransfer::Direction direction, uint8_t address,
                        std::span<const uint8_t> bytes, I2CResult result) {
    mTransfers.Add({direction, address, {bytes.begin(), bytes.end()}, result});
}

std::vector<I2CTransfer> I2CTrafficLog::Transfers() const {
    return mTransfers.Entries();
}

void I2CTrafficLog::Clear() {
    mTransfers.Clear();
}

}  // namespace OrvelSim
