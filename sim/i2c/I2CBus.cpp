// Routing, NACK and logging of simulated I2C transfers.
#include "sim/i2c/I2CBus.h"

#include <algorithm>
#include <stdexcept>

namespace OrvelSim {
namespace {

// Runs each transfer under one bus mutex: find the device that acknowledges, apply the fault
// switches, call the device, log the outcome. The public methods take the lock and the Locked
// helpers expect it held, which lets WriteRead keep other transfers out between its two halves.
// mPointers remembers the register chosen by a one-byte write, so that a later read can be matched
// against the register read faults.
bool IsDeviceAddress(uint8_t address) {
    return address >= 1 && address <= 127;
}

}  // namespace

void I2CBus::Attach(uint8_t address, std::shared_ptr<I2CDevice> device) {
    if (!IsDeviceAddress(address) || !device) {
        throw std::invalid_argument("I2C device address must be 1..127 and the device present");
    }
    std::lock_guard lock(mMutex);
    mDevices[address] = std::move(device);
}

void I2CBus::Detach(uint8_t address) {
    if (!IsDeviceAddress(address)) {
        return;
    }
    std::lock_guard lock(mMutex);
    mDevices[address].reset();
}

std::shared_ptr<I2CDevice> I2CBus::DeviceAt(uint8_t address) const {
    if (!IsDeviceAddress(address)) {
        return nullptr;
    }
    std::lock_guard lock(mMutex);
    return mDevices[address];
}

// The caller must hold mMutex for as long as it uses the raw pointer, since Attach or Detach could
// otherwise release the device. The range check also protects the index into the 128 entries.
I2CDevice* I2CBus::AcknowledgingDevice(uint8_t address) const {
    if (!IsDeviceAddress(address) || mFaults.IsI2CNack(address)) {
        return nullptr;
    }
    return mDevices[address].get();
}

I2CResult I2CBus::Write(uint8_t address, std::span<const uint8_t> bytes) {
    std::lock_guard lock(mMutex);
    return WriteLocked(address, bytes);
}

I2CResult I2CBus::Read(uint8_t address, std::span<uint8_t> bytes) {
    std::lock_guard lock(mMutex);
    return ReadLocked(address, bytes);
}

I2CResult I2CBus::WriteRead(uint8_t address, std::span<const uint8_t> written,
                            std::span<uint8_t> read) {
    std::lock_guard lock(mMutex);
    const I2CResult result = WriteLocked(address, written);
    if (result != I2CResult::Ack) {
        // The read half does not take place or get logged, so the buffer is zeroed here, as
        // ReadLocked would do for an unanswered read.
        std::fill(read.begin(), read.end(), uint8_t{0});
        return result;
    }
    return ReadLocked(address, read);
}

I2CResult I2CBus::WriteLocked(uint8_t address, std::span<const uint8_t> bytes) {
    I2CDevice* device = AcknowledgingDevice(address);
    // A register write fault needs data after the register byte, so a write that only selects the
    // register still reaches the device.
    const bool refused = device != nullptr && bytes.size() > 1 &&
                         mFaults.IsRegisterWriteFault(address, bytes.front());
    I2CResult result = I2CResult::AddressNack;
    if (refused) {
        result = I2CResult::DataNack;
    } else if (device != nullptr) {
        result = device->Write(bytes);
    }
    if (device != nullptr && bytes.size() == 1) {
        mPointers[address] = bytes.front();
    }
    mLog.Add(I2CTransfer::Direction::Write, address, bytes, result);
    return result;
}

I2CResult I2CBus::ReadLocked(uint8_t address, std::span<uint8_t> bytes) {
    I2CDevice* device = AcknowledgingDevice(address);
    // Addresses above 127 get this far too, because a null device does not end the method; the
    // check keeps them from indexing past the array.
    const int16_t pointer = address < mPointers.size() ? mPointers[address] : int16_t{-1};
    if (device != nullptr && pointer >= 0 &&
        mFaults.IsRegisterReadFault(address, static_cast<uint8_t>(pointer))) {
        // Dropping the device turns the fault into an AddressNack with zeroed bytes, and the
        // device's own Read is not called, so its state does not move.
        device = nullptr;
    }
    if (device != nullptr && bytes.size() > 1 && mFaults.IsBurstReadFault(address)) {
        device = nullptr;
    }
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    if (device != nullptr) {
        device->Read(bytes);
    }
    const I2CResult result = device ? I2CResult::Ack : I2CResult::AddressNack;
    mLog.Add(I2CTransfer::Direction::Read, address, bytes, result);
    return result;
}

}  // namespace OrvelSim
