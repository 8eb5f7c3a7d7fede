// Decoding of analog front-end frames written through the control device.
#include "sim/i2c/AfeSerialPort.h"

namespace OrvelSim {
namespace {

// Turns bytes written to two controller registers into front-end register values. The constructor
// hooks both ports, and each write reaches State::Receive, which reverses the bit order, decodes
// the frame and records it under the mutex that the getters also take.
uint16_t Reversed(uint16_t bits) {
    uint16_t reversed = 0;
    for (int i = 0; i < 16; ++i) {
        reversed = static_cast<uint16_t>((reversed << 1) | ((bits >> i) & 1));
    }
    return reversed;
}

}  // namespace

AfeSerialPort::AfeSerialPort(RegisterMapDevice& controller) {
    for (const uint8_t port : {kTirel285Port, kOvidaPort}) {
        // The lambda copies the shared pointer, not `this`, so the state outlives this object
        // while the hook exists.
        controller.SetWriteHook(port, [state = mState, port](std::span<const uint8_t> bytes) {
            state->Receive(port, bytes);
        });
    }
}

std::vector<AfeSerialPort::Frame> AfeSerialPort::Frames() const {
    std::lock_guard lock(mState->mutex);
    return mState->frames;
}

void AfeSerialPort::ClearFrames() {
    std::lock_guard lock(mState->mutex);
    mState->frames.clear();
}

std::optional<uint16_t> AfeSerialPort::Register(uint8_t port, uint8_t reg) const {
    std::lock_guard lock(mState->mutex);
    if (reg >= kRegisters) {
        return std::nullopt;
    }
    if (port == kTirel285Port) {
        return mState->tirel285[reg];
    }
    return port == kOvidaPort ? mState->ovida[reg] : std::nullopt;
}

// The first byte written is the frame's high byte, so the word's bit 0 arrives first.
void AfeSerialPort::State::Receive(uint8_t port, std::span<const uint8_t> bytes) {
    Frame frame;
    frame.port = port;
    frame.bytes.assign(bytes.begin(), bytes.end());
    if (bytes.size() == 2) {
        // Bytes 0x65, 0x00 reverse to 0x00A6: bits 0 and 4 are clear, register 3, value 5. The
        // three-bit mask keeps the register index within the eight entries.
        const uint16_t word = Reversed(static_cast<uint16_t>((bytes[0] << 8) | bytes[1]));
        frame.wellFormed = (word & 0x0011) == 0;
        frame.reg = static_cast<uint8_t>((word >> 1) & 0x07);
        frame.value = static_cast<uint16_t>(word >> 5);
    }
    std::lock_guard lock(mutex);
    // A malformed frame changes no register but is still recorded below.
    if (frame.wellFormed) {
        Registers& registers = port == kTirel285Port ? tirel285 : ovida;
        registers[frame.reg] = frame.value;
    }
    frames.push_back(std::move(frame));
}

}  // namespace OrvelSim
