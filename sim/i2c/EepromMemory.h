// The cells of one simulated serial EEPROM, with the write gate (protection) and the EEPROM
// faults that host writes pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "sim/config/FaultSwitches.h"
#include "sim/i2c/I2CDevice.h"

namespace OrvelSim {

// Contents come from the simulation description, a test or (later) the SDK's own
// head-structure encoders through Load(). Addresses wrap at the end, as serial EEPROMs roll over.
class EepromMemory {
public:
    static constexpr uint8_t kBlank = 0xFF;

    // A memory of `size` bytes (at least 1), all blank.
    EepromMemory(size_t size, const FaultSwitches& faults);
    EepromMemory(const EepromMemory&) = delete;
    EepromMemory& operator=(const EepromMemory&) = delete;

    size_t Size() const { return mCells.size(); }

    // Replaces the bytes from `offset` on with `image`, bypassing protection and faults. Throws
    // std::length_error when the image does not fit.
    void Load(std::span<const uint8_t> image, size_t offset = 0);
    std::vector<uint8_t> Contents() const;

    // Reads from `address` on, wrapping at the end.
    void ReadAt(size_t address, std::span<uint8_t> bytes) const;
    // A host write from `address` on, wrapping at the end. DataNack and nothing stored when the
    // write gate is closed or the write-failure fault is on; with the read-back fault the first
    // byte is stored with its lowest bit flipped.
    I2CResult WriteAt(size_t address, std::span<const uint8_t> bytes);

    // The gate answers whether host writes are allowed now; without a gate they always are.
    void SetWriteGate(std::function<bool()> gate);
    // Called with the write's first cell and its count after each host write the memory took,
    // before the write is acknowledged (outside its lock, so it may read the memory), as a
    // camera's non-volatile store commits its change; Load() does not call it.
    using WriteObserver = std::function<void(size_t address, size_t count)>;
    void SetWriteObserver(WriteObserver observer);

private:
    // True once for each corrupted write the fault switches still hold.
    bool TakeCorruptedWrite() const;

    const FaultSwitches& mFaults;
    mutable std::mutex mMutex;
    std::vector<uint8_t> mCells;
    std::function<bool()> mWriteGate;
    WriteObserver mWriteObserver;
};

}  // namespace OrvelSim
