// A TI2CInterface straight onto the I2C bus of a simulated head, standing in for the head
// controller's bus interface until it exists, so SDK classes on the head bus run against the
// simulated devices. Header-only: only test programs that link the simulator include it.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "settings/I2CInterface.h"
#include "sim/head/HeadCommandProcessor.h"
#include "sim/head/SimulatedHead.h"

namespace OrvelTest {

// Each operation is one bus transfer (a block read of a 16-bit-addressed EEPROM: the address
// write and the read with a repeated start), visible in the bus's traffic log. Results are the
// SDK's: 20002 done, 20066 bad device address, 20067 bad count, 20068 no bytes, 20081 not
// acknowledged.
class SimI2CInterface final : public TI2CInterface {
public:
    static constexpr int32_t kBadAddress = 20066;
    static constexpr int32_t kBadCount = 20067;
    static constexpr int32_t kNoBytes = 20068;
    static constexpr int32_t kNotAcknowledged = OrvelSim::HeadError::kI2CNotDone;

    // The head must outlive the interface. Its additional-data and sensor compensation EEPROMs
    // take a 16-bit address.
    explicit SimI2CInterface(OrvelSim::SimulatedHead& head) : mHead(head) {}

    int32_t Write(uint8_t address, uint8_t first, uint8_t second) override {
        if (!IsDeviceAddress(address)) {
            return kBadAddress;
        }
        const std::array<uint8_t, 2> bytes{first, second};
        return Done(mHead.Bus().Write(address, bytes));
    }

    int32_t Read(uint8_t address, uint8_t reg, uint8_t* value) override {
        if (!IsDeviceAddress(address)) {
            return kBadAddress;
        }
        if (value == nullptr) {
            return kNoBytes;
        }
        const std::array<uint8_t, 1> pointer{reg};
        return Done(mHead.Bus().WriteRead(address, pointer, std::span<uint8_t>(value, 1)));
    }

    int32_t BlockWrite(uint8_t address, int32_t count, const uint8_t* bytes) override {
        const int32_t checked = CheckBlock(address, count, bytes);
        if (checked != kSuccess || count == 0) {
            return checked;
        }
        return Done(mHead.Bus().Write(address, {bytes, static_cast<size_t>(count)}));
    }

    int32_t BlockRead(uint8_t address, int32_t count, uint8_t* bytes) override {
        const int32_t checked = CheckBlock(address, count, bytes);
        if (checked != kSuccess || count == 0) {
            return checked;
        }
        const std::span<uint8_t> read(bytes, static_cast<size_t>(count));
        if (!TakesMemoryAddress(address)) {
            return Done(mHead.Bus().Read(address, read));
        }
        const std::array<uint8_t, 2> memoryAddress{bytes[0], bytes[1]};
        return Done(mHead.Bus().WriteRead(address, memoryAddress, read));
    }

    int32_t SetProtectedAccess(int32_t flag) override {
        mHead.SetProtectedAccess(flag == 1);
        return kSuccess;
    }

private:
    static bool IsDeviceAddress(uint8_t address) { return address >= 1 && address <= 127; }

    static int32_t Done(OrvelSim::I2CResult result) {
        return result == OrvelSim::I2CResult::Ack ? kSuccess : kNotAcknowledged;
    }

    static int32_t CheckBlock(uint8_t address, int32_t count, const uint8_t* bytes) {
        if (count == 0) {
            return kSuccess;
        }
        if (!IsDeviceAddress(address)) {
            return kBadAddress;
        }
        if (count < 0) {
            return kBadCount;
        }
        return bytes == nullptr ? kNoBytes : kSuccess;
    }

    bool TakesMemoryAddress(uint8_t address) const {
        return mHead.AdditionalDataEeprom(address) != nullptr ||
               (address == OrvelSim::SimulatedHead::kSensorCompensationAddress &&
                mHead.SensorCompensationEeprom() != nullptr);
    }

    OrvelSim::SimulatedHead& mHead;
};

}  // namespace OrvelTest
