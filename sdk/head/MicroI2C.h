// The two I2C buses of a head as TI2CInterface: the head's own bus and its external bus, each a
// thin adapter over the head controller's transfers (mailbox commands on PCI, the device's
// requests on USB). One of each per head controller, owned by it.
#pragma once

#include "settings/I2CInterface.h"

class Micro;

class TMicroI2C final : public TI2CInterface {
public:
    // `owner` outlives the interface.
    explicit TMicroI2C(Micro& owner) : mOwner(owner) {}

    int32_t Write(uint8_t address, uint8_t first, uint8_t second) override;
    int32_t Read(uint8_t address, uint8_t reg, uint8_t* value) override;
    int32_t BlockWrite(uint8_t address, int32_t count, const uint8_t* bytes) override;
    int32_t BlockRead(uint8_t address, int32_t count, uint8_t* bytes) override;
    // Opens (1) or closes the head's write-protected registers.
    int32_t SetProtectedAccess(int32_t flag) override;

private:
    Micro& mOwner;
};

// The external bus has no protected registers: SetProtectedAccess is the base's.
class TMicroExternalI2C final : public TI2CInterface {
public:
    // `owner` outlives the interface.
    explicit TMicroExternalI2C(Micro& owner) : mOwner(owner) {}

    int32_t Write(uint8_t address, uint8_t first, uint8_t second) override;
    int32_t Read(uint8_t address, uint8_t reg, uint8_t* value) override;
    int32_t BlockWrite(uint8_t address, int32_t count, const uint8_t* bytes) override;
    int32_t BlockRead(uint8_t address, int32_t count, uint8_t* bytes) override;

private:
    Micro& mOwner;
};
