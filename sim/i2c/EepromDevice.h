// One I2C address of a serial EEPROM: a window of an EepromMemory with its own current-address
// pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "sim/i2c/EepromMemory.h"
#include "sim/i2c/I2CDevice.h"

namespace OrvelSim {

// A write starts with 1 or 2 address bytes (2: big-endian) that set the pointer; the data bytes
// after them are stored from there; a read returns bytes from the pointer on. Both advance the
// pointer, wrapping inside the window, so a transfer that runs past the end of the device
// continues at its start (the host splits transfers at device boundaries).
class EepromDevice : public I2CDevice {
public:
    // Serves bytes [windowOffset, windowOffset + windowSize) of `memory`. Throws
    // std::invalid_argument for an empty or out-of-range window or an address width other than
    // 1 or 2.
    EepromDevice(std::shared_ptr<EepromMemory> memory, size_t windowOffset, size_t windowSize,
                 int addressBytes);

    // A write shorter than the address width leaves the pointer as it was (an incomplete
    // address is ignored, the transfer acknowledged).
    I2CResult Write(std::span<const uint8_t> bytes) override;
    void Read(std::span<uint8_t> bytes) override;

    size_t Pointer() const;
    const std::shared_ptr<EepromMemory>& Memory() const { return mMemory; }

private:
    const std::shared_ptr<EepromMemory> mMemory;
    const size_t mWindowOffset;
    const size_t mWindowSize;
    const size_t mAddressBytes;
    mutable std::mutex mMutex;
    size_t mPointer = 0;
};

}  // namespace OrvelSim
