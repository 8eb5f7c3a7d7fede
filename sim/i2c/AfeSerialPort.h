// The serial ports of the analog front ends behind the head's control device (I2C device 112):
// two bytes written to a port's register of the control device are one 16-bit frame, shifted
// into the front end last bit first. Decoded here into the front end's eight registers, with a
// record of every frame so tests see exactly what the host sent.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "sim/i2c/RegisterMapDevice.h"

namespace OrvelSim {

class AfeSerialPort {
public:
    static constexpr uint8_t kTirel285Port = 200;
    static constexpr uint8_t kOvidaPort = 210;
    static constexpr std::size_t kRegisters = 8;

    struct Frame {
        uint8_t port = 0;
        std::vector<uint8_t> bytes;  // as written after the port register
        bool wellFormed = false;     // two bytes with bits 0 and 4 of the word clear
        uint8_t reg = 0;             // the word's bits 1 to 3
        uint16_t value = 0;          // the word's bits 5 to 15

        bool operator==(const Frame&) const = default;
    };

    // Listens on both port registers of `controller`; the device's hooks share this object's
    // state, so either may go first.
    explicit AfeSerialPort(RegisterMapDevice& controller);

    // Every frame written so far, oldest first.
    std::vector<Frame> Frames() const;
    void ClearFrames();
    // The value register `reg` of the front end on `port` holds, or nothing before its first
    // well-formed frame.
    std::optional<uint16_t> Register(uint8_t port, uint8_t reg) const;

private:
    using Registers = std::array<std::optional<uint16_t>, kRegisters>;
    struct State {
        mutable std::mutex mutex;
        std::vector<Frame> frames;
        Registers tirel285;
        Registers ovida;

        void Receive(uint8_t port, std::span<const uint8_t> bytes);
    };

    std::shared_ptr<State> mState = std::make_shared<State>();
};

}  // namespace OrvelSim
