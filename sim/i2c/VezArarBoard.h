// The VEZ Arar delay-generator board of the USB intensified head, reached through registers 169 to
// 184 of the head's control device (I2C device 112): the global control register 169, and per
// channel n (0 to 2) five registers from 170 + 5n: a control byte, then the initial delay, pulse
// width, inter-pulse delay and pulses per exposure as 32-bit counts, least significant byte
// first. The board is only ever written; it decodes what the host sends.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/i2c/RegisterMapDevice.h"

namespace OrvelSim {

class VezArarBoard {
public:
    static constexpr uint8_t kGlobalRegister = 169;
    static constexpr uint8_t kFirstChannelRegister = 170;
    static constexpr uint8_t kLastRegister = 184;
    static constexpr int kChannels = 3;

    struct Channel {
        uint8_t control = 0;
        uint32_t initialDelay = 0;  // counts of 25 ns, less the board's own 3
        uint32_t pulseWidth = 0;
        uint32_t interPulseDelay = 0;
        uint32_t pulsesPerExposure = 0;
    };
    struct State {
        uint8_t globalControl = 0;
        std::array<Channel, kChannels> channels{};
    };

    // Places the board on `controller`; the device's hooks share this object's state.
    explicit VezArarBoard(RegisterMapDevice& controller);

    // What the board was last programmed with (zeros before any write). A count register takes
    // the bytes written, missing high bytes as 0.
    State Programmed() const;

private:
    struct Shared {
        mutable std::mutex mutex;
        State state;
    };

    std::shared_ptr<Shared> mShared = std::make_shared<Shared>();
};

}  // namespace OrvelSim
