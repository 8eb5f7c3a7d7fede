// The four-channel delay generator of the USB intensified camera (product 15), reached through a
// window of registers 220 to 227 on the head's control device (I2C device 112): the host writes a
// chunk of command text (220), its length - 1 (222) and command count (225, both 16-bit, least
// significant byte first) between the control values 224 and 3 (register 224), polls the status
// (223: bit 0 failed, bit 1 done, bit 2 busy) and may read the failed command's number (226), the
// reply length (227) and the reply (221). Control value 128 closes a whole text. Each chunk the
// device accepts runs on its channels, trigger and frame table (T564Channels); each exposure the
// camera makes is logged with the times in force. Chunks and exposures are kept for tests;
// switches make the device stay busy or fail a command.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/i2c/RegisterMapDevice.h"
#include "sim/i2c/T564Channels.h"

namespace OrvelSim {

class T564DelayGenerator {
public:
    struct Chunk {
        std::string text;  // as written, carriage return included
        uint32_t commands = 0;
        friend bool operator==(const Chunk&, const Chunk&) = default;
    };

    // Places the window on `controller`; the device's hooks share this object's state.
    explicit T564DelayGenerator(RegisterMapDevice& controller);

    // Every chunk closed with control value 3, oldest first.
    std::vector<Chunk> Chunks() const;
    // How often the control value 128 (end of a whole text) was written.
    uint32_t EndsOfText() const;
    // Forgets the chunks, the ends of text and the exposures; the channels keep their state.
    void ClearRecord();

    // The channels, trigger and frame table as the accepted chunks left them (a copy).
    T564Channels Channels() const;
    // An exposure trigger (the camera's, or one a test fires): logs and returns the times in force.
    T564Exposure Trigger();
    // Every exposure since the last ClearRecord, oldest first.
    std::vector<T564Exposure> Exposures() const;

    // Never reports a chunk done: the status stays busy.
    void SetBusyForever(bool busy);
    // Every chunk fails, naming command `number` (from 1) as the failed one; 0: none fails.
    void SetFailingCommand(uint32_t number);
    // The reply the device offers after each chunk (empty by default).
    void SetReply(std::string reply);

private:
    struct Shared {
        mutable std::mutex mutex;
        std::vector<uint8_t> data;
        uint32_t lengthLessOne = 0;
        uint32_t commands = 0;
        uint8_t status = 0;
        uint32_t failedCommand = 0;
        std::vector<Chunk> chunks;
        T564Channels channels;
        std::vector<T564Exposure> exposures;
        uint32_t endsOfText = 0;
        bool busyForever = false;
        uint32_t failingCommand = 0;
        std::string reply;
        std::string pendingReply;
    };

    std::shared_ptr<Shared> mShared = std::make_shared<Shared>();
};

}  // namespace OrvelSim
