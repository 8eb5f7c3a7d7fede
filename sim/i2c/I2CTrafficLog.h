// Record of the transfers on a simulated I2C bus, so tests can see exactly what the host sent and
// what the head answered. Bounded: the oldest entries go first once it is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/i2c/I2CDevice.h"
#include "sim/log/BoundedLog.h"
#include "sim/log/TrafficLogCapacity.h"

namespace OrvelSim {

struct I2CTransfer {
    enum class Direction : uint8_t { Write, Read };
    Direction direction = Direction::Write;
    uint8_t address = 0;
    std::vector<uint8_t> bytes;  // written bytes, or the bytes read (zeros after a NACK)
    I2CResult result = I2CResult::Ack;

    bool operator==(const I2CTransfer&) const = default;
};

class I2CTrafficLog {
public:
    static constexpr size_t kDefaultCapacity = 65536;

    // kDefaultCapacity entries, none when the traffic records are switched off.
    I2CTrafficLog() : I2CTrafficLog(TrafficLogCapacity(kDefaultCapacity)) {}
    explicit I2CTrafficLog(size_t capacity) : mTransfers(capacity) {}

    void Add(I2CTransfer::Direction direction, uint8_t address, std::span<const uint8_t> bytes,
             I2CResult result);
    // A copy of the entries, oldest first.
    std::vector<I2CTransfer> Transfers() const;
    void Clear();

private:
    BoundedLog<I2CTransfer> mTransfers;
};

}  // namespace OrvelSim
