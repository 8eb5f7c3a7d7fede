// Cells, write gate and faults of a simulated serial EEPROM.
#include "sim/i2c/EepromMemory.h"

#include <algorithm>
#include <stdexcept>

namespace OrvelSim {

// Keeps the cells behind one mutex and takes a host write through fixed steps: the gate and
// failure switch, storing, corruption, then the observer. Load writes the cells directly. A size
// of 0 becomes one cell, so the address modulo never divides by zero. The fault switches are held
// by reference and must outlive the memory.
EepromMemory::EepromMemory(size_t size, const FaultSwitches& faults)
    : mFaults(faults), mCells(std::max<size_t>(size, 1), kBlank) {}

void EepromMemory::Load(std::span<const uint8_t> image, size_t offset) {
    std::lock_guard lock(mMutex);
    if (offset > mCells.size() || image.size() > mCells.size() - offset) {
        throw std::length_error("EEPROM image does not fit the simulated EEPROM");
    }
    std::copy(image.begin(), image.end(), mCells.begin() + static_cast<std::ptrdiff_t>(offset));
}

std::vector<uint8_t> EepromMemory::Contents() const {
    std::lock_guard lock(mMutex);
    return mCells;
}

void EepromMemory::ReadAt(size_t address, std::span<uint8_t> bytes) const {
    std::lock_guard lock(mMutex);
    size_t cell = address % mCells.size();
    for (uint8_t& byte : bytes) {
        byte = mCells[cell];
        cell = (cell + 1) % mCells.size();
    }
}

I2CResult EepromMemory::WriteAt(size_t address, std::span<const uint8_t> bytes) {
    WriteObserver observer;
    {
        std::lock_guard lock(mMutex);
        if (bytes.empty()) {
            return I2CResult::Ack;
        }
        // The gate runs with mMutex held, so it must not call a method of this memory that locks.
        if ((mWriteGate && !mWriteGate()) || mFaults.eepromWriteFails) {
            return I2CResult::DataNack;
        }
        size_t cell = address % mCells.size();
        for (const uint8_t byte : bytes) {
            mCells[cell] = byte;
            cell = (cell + 1) % mCells.size();
        }
        // While the standing switch is on, TakeCorruptedWrite is not called, so the count of
        // corrupted writes is not used up; empty and refused writes have already returned and do
        // not use it up either.
        if (mFaults.eepromReadBackDiffers || TakeCorruptedWrite()) {
            mCells[address % mCells.size()] ^= 0x01;
        }
        // Copied under the lock, so SetWriteObserver cannot replace the function while it is being
        // called below.
        observer = mWriteObserver;
    }
    if (observer) {
        observer(address % mCells.size(), bytes.size());
    }
    return I2CResult::Ack;
}

bool EepromMemory::TakeCorruptedWrite() const {
    uint32_t left = mFaults.eepromCorruptedWrites.load();
    // A failed exchange reloads left, so the loop retries with the current count and stops at 0
    // instead of wrapping. From a count of 2, two calls return true and the third false.
    while (left > 0 && !mFaults.eepromCorruptedWrites.compare_exchange_weak(left, left - 1)) {
    }
    return left > 0;
}

void EepromMemory::SetWriteGate(std::function<bool()> gate) {
    std::lock_guard lock(mMutex);
    mWriteGate = std::move(gate);
}

void EepromMemory::SetWriteObserver(WriteObserver observer) {
    std::lock_guard lock(mMutex);
    mWriteObserver = std::move(observer);
}

}  // namespace OrvelSim
