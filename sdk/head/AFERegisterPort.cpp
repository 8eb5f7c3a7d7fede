// Register frames of an analog front end and its cached setters.
#include "head/AFERegisterPort.h"

#include <array>

#include "util/OrvelException.h"

namespace {

constexpr int32_t kMissingPointer = 100;

}  // namespace

TAFERegisterPort::TAFERegisterPort(TI2CInterface* i2cInterface, uint8_t portSelector)
    : mp_i2cInterface(i2cInterface), muc_portSelector(portSelector) {
    if (mp_i2cInterface == nullptr) {
        throw TOrvelException("TAFERegisterPort parameter (i2cInterface) is invalid",
                              kMissingPointer);
    }
}

int32_t TAFERegisterPort::WriteRegister(uint32_t reg, uint32_t value) {
    if (reg >= kRegisterCount) {
        return kBadRegister;
    }
    if (value >= kValueLimit) {
        return kBadValue;
    }
    const uint16_t frame = Frame(reg, value);
    const std::array<uint8_t, 3> bytes{muc_portSelector, static_cast<uint8_t>(frame >> 8),
                                       static_cast<uint8_t>(frame & 0xFF)};
    return mp_i2cInterface->BlockWrite(kControlDevice, static_cast<int32_t>(bytes.size()),
                                       bytes.data());
}

int32_t TAFERegisterPort::SetRegister1(uint16_t value) {
    return SetCached(mus_register1, value, kRegister1Limit, 1, 1);
}

int32_t TAFERegisterPort::SetRegisters4To7(uint16_t value) {
    return SetCached(mus_registers4To7, value, kRegisters4To7Limit, 4, 7);
}

int32_t TAFERegisterPort::SetRegister2(uint16_t value) {
    return SetCached(mus_register2, value, kRegister2Limit, 2, 2);
}

int32_t TAFERegisterPort::WriteRegisterRange(uint32_t first, uint32_t last, uint16_t value) {
    for (uint32_t reg = first; reg <= last; ++reg) {
        const int32_t result = WriteRegister(reg, value);
        if (result != kSuccess) {
            return result;
        }
    }
    return kSuccess;
}

// A failed write leaves the register in an unknown state: forgetting the value makes the next
// call with the same value write it again instead of reporting a success the head never saw.
int32_t TAFERegisterPort::SetCached(std::optional<uint16_t>& cache, uint16_t value, uint16_t limit,
                                    uint32_t firstRegister, uint32_t lastRegister) {
    if (value >= limit) {
        return kBadRegister;
    }
    if (cache == value) {
        return kSuccess;
    }
    const int32_t result = WriteRegisterRange(firstRegister, lastRegister, value);
    if (result == kSuccess) {
        cache = value;
    } else {
        cache.reset();
    }
    return result;
}
