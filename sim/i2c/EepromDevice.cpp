// Address pointer and window of one serial EEPROM address.
#include "sim/i2c/EepromDevice.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace OrvelSim {

// Maps one bus address onto a window of a shared EepromMemory. The address bytes of a write set a
// pointer relative to the window, and data writes and reads carry on from it, so a host picks
// where to read by first writing the address alone. The device mutex guards the pointer; the
// memory locks its own cells for each piece.
EepromDevice::EepromDevice(std::shared_ptr<EepromMemory> memory, size_t windowOffset,
                           size_t windowSize, int addressBytes)
    : mMemory(std::move(memory)),
      mWindowOffset(windowOffset),
      mWindowSize(windowSize),
      mAddressBytes(static_cast<size_t>(addressBytes)) {
    // The size is compared with the room left after the offset, because adding the two could
    // overflow.
    if (!mMemory || windowSize == 0 || windowOffset > mMemory->Size() ||
        windowSize > mMemory->Size() - windowOffset) {
        throw std::invalid_argument("EEPROM window outside its memory");
    }
    if (addressBytes != 1 && addressBytes != 2) {
        throw std::invalid_argument("EEPROM address width must be 1 or 2 bytes");
    }
}

I2CResult EepromDevice::Write(std::span<const uint8_t> bytes) {
    std::lock_guard lock(mMutex);
    if (bytes.size() < mAddressBytes) {
        return I2CResult::Ack;
    }
    size_t address = 0;
    for (size_t i = 0; i < mAddressBytes; ++i) {
        address = (address << 8) | bytes[i];
    }
    // Keeps the pointer below mWindowSize, so each piece in the loops is at least one byte and
    // they end.
    mPointer = address % mWindowSize;
    const auto data = bytes.subspan(mAddressBytes);
    // Stored piece by piece so a write past the end of the window wraps inside the window.
    size_t written = 0;
    while (written < data.size()) {
        // With a 256-byte window and the pointer at 250, ten bytes go as 6 at 250 and 4 at 0,
        // leaving the pointer at 4.
        const size_t piece = std::min(data.size() - written, mWindowSize - mPointer);
        const I2CResult result =
            mMemory->WriteAt(mWindowOffset + mPointer, data.subspan(written, piece));
        // Pieces stored before a refused one stay stored, and the pointer stays at the start of
        // the refused piece.
        if (result != I2CResult::Ack) {
            return result;
        }
        written += piece;
        mPointer = (mPointer + piece) % mWindowSize;
    }
    return I2CResult::Ack;
}

void EepromDevice::Read(std::span<uint8_t> bytes) {
    std::lock_guard lock(mMutex);
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t piece = std::min(bytes.size() - done, mWindowSize - mPointer);
        mMemory->ReadAt(mWindowOffset + mPointer, bytes.subspan(done, piece));
        done += piece;
        mPointer = (mPointer + piece) % mWindowSize;
    }
}

size_t EepromDevice::Pointer() const {
    std::lock_guard lock(mMutex);
    return mPointer;
}

}  // namespace OrvelSim
