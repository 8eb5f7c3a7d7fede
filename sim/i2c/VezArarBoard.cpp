// VEZ Arar delay-generator board; see VezArarBoard.h.
#include "sim/i2c/VezArarBoard.h"

namespace OrvelSim {

namespace {

// Decodes the register writes of the delay-generator board into a state that can be read back. The
// constructor hangs one hook on each board register; a hook works out nothing but its own field
// and stores it under the mutex, and Programmed copies the whole state under the same mutex.
constexpr int kRegistersPerChannel = 5;

uint32_t LittleEndianCount(std::span<const uint8_t> bytes) {
    uint32_t count = 0;
    // Bytes past the fourth are ignored; {0x10, 0x27} gives 0x2710, which is 10000.
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i) {
        count |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    }
    return count;
}

}  // namespace

VezArarBoard::VezArarBoard(RegisterMapDevice& controller) {
    // The hooks hold the state by shared pointer, so they stay valid even if the controller
    // outlives this board.
    const std::shared_ptr<Shared> shared = mShared;
    controller.SetWriteHook(kGlobalRegister, [shared](std::span<const uint8_t> written) {
        const std::lock_guard lock(shared->mutex);
        shared->state.globalControl = written[0];
    });
    for (int reg = kFirstChannelRegister; reg <= kLastRegister; ++reg) {
        // Register 177 is 7 past the first, so 7 / 5 gives channel 1 and 7 % 5 gives field 2, the
        // pulse width.
        const int channel = (reg - kFirstChannelRegister) / kRegistersPerChannel;
        const int field = (reg - kFirstChannelRegister) % kRegistersPerChannel;
        controller.SetWriteHook(
            static_cast<uint8_t>(reg), [shared, channel, field](std::span<const uint8_t> written) {
                const std::lock_guard lock(shared->mutex);
                Channel& target = shared->state.channels[static_cast<std::size_t>(channel)];
                const uint32_t count = LittleEndianCount(written);
                switch (field) {
                    case 0:
                        target.control = written[0];
                        break;
                    case 1:
                        target.initialDelay = count;
                        break;
                    case 2:
                        target.pulseWidth = count;
                        break;
                    case 3:
                        target.interPulseDelay = count;
                        break;
                    default:
                        target.pulsesPerExposure = count;
                        break;
                }
            });
    }
}

VezArarBoard::State VezArarBoard::Programmed() const {
    const std::lock_guard lock(mShared->mutex);
    return mShared->state;
}

}  // namespace OrvelSim
