// The I2C bus of one camera head as the rest of the SDK reaches it, without knowing whether the
// head sits behind the command mailbox or a USB device. The head controller implements it.
#pragma once

#include <cstdint>

// Device addresses are 7-bit (1..127). Every operation returns an SDK result code, kSuccess when
// the transfer was done; implementations hand every transfer to the head's I2C traffic log.
class TI2CInterface {
public:
    static constexpr int32_t kSuccess = 20002;

    virtual ~TI2CInterface() = default;

    // One transfer of two bytes to `address`: by convention a register number and its value.
    virtual int32_t Write(uint8_t address, uint8_t first, uint8_t second) = 0;
    // Reads register `reg` of `address` into `*value`.
    virtual int32_t Read(uint8_t address, uint8_t reg, uint8_t* value) = 0;
    // Writes `count` bytes to `address` in one transaction. For a 16-bit-addressed EEPROM the
    // first two bytes are the memory address, high byte first. A count of 0 succeeds at once
    // without bus traffic.
    virtual int32_t BlockWrite(uint8_t address, int32_t count, const uint8_t* bytes) = 0;
    // Reads `count` bytes from `address` into `bytes`. For a 16-bit-addressed EEPROM the first
    // two bytes of the area carry, on entry, the memory address to read from, high byte first
    // (so the area holds at least two bytes even for a count of 1). A count of 0 succeeds at once
    // without bus traffic.
    virtual int32_t BlockRead(uint8_t address, int32_t count, uint8_t* bytes) = 0;
    // A flag of 1 opens the head's write-protected registers, any other value closes them. Buses
    // without protected registers ignore it.
    virtual int32_t SetProtectedAccess(int32_t /*flag*/) { return kSuccess; }

protected:
    TI2CInterface() = default;
    TI2CInterface(const TI2CInterface&) = default;
    TI2CInterface& operator=(const TI2CInterface&) = default;
};
