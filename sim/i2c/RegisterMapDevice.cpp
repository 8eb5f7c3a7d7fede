// Register-map I2C device: each register keeps its last written byte string.
#include "sim/i2c/RegisterMapDevice.h"

#include <algorithm>

namespace OrvelSim {

// Takes the first byte of a write as the register number and the rest as that register's whole new
// string; a read returns the string of the register last selected. Host transfers and the direct
// accessors both go through LoadLocked and StoreLocked, where the hooks apply, so hooks run with
// mMutex held.
I2CResult RegisterMapDevice::Write(std::span<const uint8_t> bytes) {
    if (bytes.empty()) {
        return I2CResult::Ack;
    }
    std::lock_guard lock(mMutex);
    mPointer = bytes[0];
    if (bytes.size() > 1) {
        StoreLocked(mPointer, bytes.subspan(1));
    }
    return I2CResult::Ack;
}

// The pointer stays on its register, so repeated reads return the same string.
void RegisterMapDevice::Read(std::span<uint8_t> bytes) {
    std::lock_guard lock(mMutex);
    const Bytes value = LoadLocked(mPointer);
    const size_t count = std::min(value.size(), bytes.size());
    std::copy_n(value.begin(), count, bytes.begin());
    // A two-byte string read into four bytes is followed by two zeros; a shorter read gets just
    // the front of the string.
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(count), bytes.end(), uint8_t{0});
}

RegisterMapDevice::Bytes RegisterMapDevice::Register(uint8_t reg) const {
    std::lock_guard lock(mMutex);
    return LoadLocked(reg);
}

uint8_t RegisterMapDevice::RegisterByte(uint8_t reg) const {
    // Register takes the lock itself and returns a copy, so none is taken here.
    const Bytes value = Register(reg);
    return value.empty() ? 0 : value.front();
}

void RegisterMapDevice::SetRegister(uint8_t reg, std::span<const uint8_t> bytes) {
    std::lock_guard lock(mMutex);
    // Runs the write hook as a host write would, but leaves the pointer where it was.
    StoreLocked(reg, bytes);
}

uint8_t RegisterMapDevice::Pointer() const {
    std::lock_guard lock(mMutex);
    return mPointer;
}

void RegisterMapDevice::SetReadHook(uint8_t reg, ReadHook hook) {
    std::lock_guard lock(mMutex);
    mReadHooks[reg] = std::move(hook);
}

void RegisterMapDevice::SetWriteHook(uint8_t reg, WriteHook hook) {
    std::lock_guard lock(mMutex);
    mWriteHooks[reg] = std::move(hook);
}

RegisterMapDevice::Bytes RegisterMapDevice::LoadLocked(uint8_t reg) const {
    const auto hook = mReadHooks.find(reg);
    if (hook != mReadHooks.end() && hook->second) {
        // The hook's result goes to the reader only; the stored string stays as written.
        return hook->second(mRegisters[reg]);
    }
    return mRegisters[reg];
}

void RegisterMapDevice::StoreLocked(uint8_t reg, std::span<const uint8_t> bytes) {
    // The string is replaced before the hook runs, and empty data clears the register without
    // calling the hook.
    mRegisters[reg].assign(bytes.begin(), bytes.end());
    const auto hook = mWriteHooks.find(reg);
    if (!bytes.empty() && hook != mWriteHooks.end() && hook->second) {
        hook->second(bytes);
    }
}

}  // namespace OrvelSim
