// Photon-counting threshold and division registers of the control device.
#include "sim/i2c/PhotonCountingRegisters.h"

#include <algorithm>

namespace OrvelSim {
namespace {

// Hooks the threshold and division registers of a RegisterMapDevice. The device keeps the raw
// bytes, while the write hooks put decoded values into a shared State that the getters read. State
// has its own mutex, so the getters do not need the device.
constexpr std::size_t kThresholdBytes = 2;

// A threshold register is 16 bits wide: bytes beyond the second are not kept, missing ones are 0.
RegisterMapDevice::Bytes ThresholdBytes(std::span<const uint8_t> stored) {
    RegisterMapDevice::Bytes value(kThresholdBytes, 0);
    std::copy_n(stored.begin(), std::min(stored.size(), kThresholdBytes), value.begin());
    return value;
}

}  // namespace

PhotonCountingRegisters::PhotonCountingRegisters(RegisterMapDevice& controller) {
    for (std::size_t i = 0; i < kThresholdRegisters; ++i) {
        const auto reg = static_cast<uint8_t>(kFirstThresholdRegister + i);
        // Capturing the shared_ptr by value keeps State alive for as long as the device holds the
        // hook.
        controller.SetWriteHook(reg, [state = mState, i](std::span<const uint8_t> written) {
            const RegisterMapDevice::Bytes value = ThresholdBytes(written);
            std::lock_guard lock(state->mutex);
            // Bytes 34 12 give 0x1234, and a lone 34 gives 0x0034.
            state->thresholds[i] = static_cast<uint16_t>(value[0] | (value[1] << 8));
        });
        controller.SetReadHook(reg, [state = mState](const RegisterMapDevice::Bytes& stored) {
            RegisterMapDevice::Bytes value = ThresholdBytes(stored);
            // Only the returned copy changes: a stored 34 12 reads back as CB 12, while Threshold
            // still gives 0x1234.
            if (state->readBackDiffers.load()) {
                value[0] = static_cast<uint8_t>(~value[0]);
            }
            return value;
        });
    }
    controller.SetWriteHook(kDivisionRegister, [state = mState](std::span<const uint8_t> written) {
        std::lock_guard lock(state->mutex);
        // front() needs at least one byte, which holds because StoreLocked skips the write hook
        // for empty data.
        state->division = written.front();
    });
}

std::optional<uint16_t> PhotonCountingRegisters::Threshold(std::size_t index) const {
    if (index >= kThresholdRegisters) {
        return std::nullopt;
    }
    std::lock_guard lock(mState->mutex);
    return mState->thresholds[index];
}

uint8_t PhotonCountingRegisters::DivisionRegister() const {
    std::lock_guard lock(mState->mutex);
    return mState->division;
}

}  // namespace OrvelSim
