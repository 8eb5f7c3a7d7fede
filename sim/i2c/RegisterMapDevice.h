// An I2C device of 256 registers, each holding the byte string last written to it: the head's
// main controller (device 112) and the voltage DACs work like this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "sim/i2c/I2CDevice.h"

namespace OrvelSim {

// A write [reg, data...] stores data at reg, a write [reg] only moves the register pointer, and
// a read returns the string of the register the pointer names (zeros past its end). Hooks let the
// head attach live behaviour (status bits, switches) to single registers.
class RegisterMapDevice : public I2CDevice {
public:
    using Bytes = std::vector<uint8_t>;
    // Computes what a read of the register returns from what was stored in it.
    using ReadHook = std::function<Bytes(const Bytes& stored)>;
    // Told the bytes just stored in the register (never an empty string).
    using WriteHook = std::function<void(std::span<const uint8_t> written)>;

    I2CResult Write(std::span<const uint8_t> bytes) override;
    void Read(std::span<uint8_t> bytes) override;

    // Direct access for the head and for tests; these bypass the bus but run the hooks.
    Bytes Register(uint8_t reg) const;
    // The first byte of the register as a read would return it (0 when empty).
    uint8_t RegisterByte(uint8_t reg) const;
    void SetRegister(uint8_t reg, std::span<const uint8_t> bytes);
    uint8_t Pointer() const;

    // Hooks run under the device's lock: they must not call back into this device.
    void SetReadHook(uint8_t reg, ReadHook hook);
    void SetWriteHook(uint8_t reg, WriteHook hook);

private:
    Bytes LoadLocked(uint8_t reg) const;
    void StoreLocked(uint8_t reg, std::span<const uint8_t> bytes);

    mutable std::mutex mMutex;
    std::array<Bytes, 256> mRegisters;
    uint8_t mPointer = 0;
    std::map<uint8_t, ReadHook> mReadHooks;
    std::map<uint8_t, WriteHook> mWriteHooks;
};

}  // namespace OrvelSim
