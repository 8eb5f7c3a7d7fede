// The photon-counting registers of the head's control device (I2C device 112): four 16-bit
// thresholds in registers 102 to 105 (low byte first) and the division register 106 (bit 7:
// counting by divisions, low bits: the division count). They keep what the host writes and read
// back as stored; a switch makes the thresholds read back corrupted, as a head whose registers
// did not take the write would.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "sim/i2c/RegisterMapDevice.h"

namespace OrvelSim {

class PhotonCountingRegisters {
public:
    static constexpr uint8_t kFirstThresholdRegister = 102;
    static constexpr std::size_t kThresholdRegisters = 4;
    static constexpr uint8_t kDivisionRegister = 106;
    static constexpr uint8_t kDivisionsOn = 0x80;

    // Places the registers on `controller`; the device's hooks share this object's state, so
    // either may go first.
    explicit PhotonCountingRegisters(RegisterMapDevice& controller);

    // What threshold register `index` (0 to 3) holds (bytes not written count 0), or nothing
    // before its first write.
    std::optional<uint16_t> Threshold(std::size_t index) const;
    // The division register as last written (0 before any write).
    uint8_t DivisionRegister() const;

    // While set, every threshold reads back with its low byte inverted.
    void SetReadBackDiffers(bool differs) { mState->readBackDiffers.store(differs); }

private:
    struct State {
        mutable std::mutex mutex;
        std::array<std::optional<uint16_t>, kThresholdRegisters> thresholds{};
        uint8_t division = 0;
        std::atomic<bool> readBackDiffers{false};
    };

    std::shared_ptr<State> mState = std::make_shared<State>();
};

}  // namespace OrvelSim
