// The additional-data storage over a chain of serial EEPROMs on the head's I2C bus: the chain is
// one linear byte space with the container's version record in its first 4 bytes and the data
// space behind them. Transfers are split at EEPROM boundaries; writes release the protection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "settings/AdditionalDataDevice.h"
#include "settings/ByteBuffer.h"

class TI2CInterface;

// One EEPROM of the chain: its 7-bit I2C address and its size in bytes (at most 65536, since the
// memory address within it is 16 bits).
struct TEepromInfo {
    uint8_t address = 0;
    uint32_t size = 0;
};

// The EEPROMs in the order they make up the linear space.
using EepromInfoList = std::vector<TEepromInfo>;

// The additional-data EEPROMs of a head with this product id: four of 64 KiB (0x52, 0x53, 0x56,
// 0x57) on the Vexa Ultra models (17, 18) and the Ysolt CCD model (21), none on other heads.
EepromInfoList MakeAdditionalDataEepromList(int32_t productId);

enum TAdditionalDataEEPROMResult : int32_t {
    kEepromOk = 0,
    kEepromTransferFailed = 1,  // an I2C transaction did not succeed (protection writes included)
    kEepromOutOfRange = 2,      // the transfer does not lie within the chain
    kEepromEmptyBuffer = 3,
};

class TAdditionalDataEEPROM final : public IAdditionalDataDevice {
public:
    static constexpr uint8_t kWriteProtectAddress = 0x2F;
    static constexpr uint32_t kVersionRecordSize = 4;
    static constexpr uint32_t kMaxEepromSize = 65536;

    // Keeps `i2cInterface` (not owned; must outlive this object) and a copy of the list. Throws
    // TOrvelException with code 100 for a null interface or list, an empty list, a first EEPROM
    // smaller than the version record, or an EEPROM of 0 or more than 65536 bytes.
    TAdditionalDataEEPROM(TI2CInterface* i2cInterface, const EepromInfoList* eepromInfoList);
    ~TAdditionalDataEEPROM() = default;

    TAdditionalDataEEPROM(const TAdditionalDataEEPROM&) = delete;
    TAdditionalDataEEPROM& operator=(const TAdditionalDataEEPROM&) = delete;

    // Reads the version record from addresses 0-3 of the first EEPROM (little-endian words).
    // Returns 0, or 1 with `version` untouched.
    int32_t GetVersion(TAdditionalDataVersion& version) override;
    // Writes the version record there, with the protection released around it. Returns 0 or 1.
    int32_t SetVersion(TAdditionalDataVersion version) override;
    // Fills the whole buffer from data offset `offset` on. Returns 0, 1, 2 or 3.
    int32_t Read(uint32_t offset, TByteBuffer& buffer) override;
    // Writes the whole buffer from data offset `offset` on, one transaction per EEPROM touched;
    // when one fails the chunks before it stay written. Returns 0, 1, 2 or 3.
    int32_t Write(uint32_t offset, const TByteBuffer& buffer) override;

    // Bytes of the whole chain, the version record included.
    uint64_t GetCapacity() const { return mCapacity; }

private:
    // A place in the chain: the EEPROM's index in the list and the memory address within it.
    struct TChainPosition {
        size_t eepromIndex = 0;
        uint32_t address = 0;
    };

    // Calls step(eeprom, address, done, length) for each EEPROM's part of `count` bytes from
    // `chainByte` on, `done` bytes into the transfer; stops at the first step that fails.
    template <typename ChunkStep>
    int32_t ForEachChunk(uint64_t chainByte, uint32_t count, ChunkStep&& step) const;
    bool Locate(uint64_t chainByte, TChainPosition& position) const;
    bool ReadChunk(const TEepromInfo& eeprom, uint32_t address, uint8_t* destination,
                   uint32_t count);
    bool WriteChunk(const TEepromInfo& eeprom, uint32_t address, const uint8_t* source,
                    uint32_t count);
    bool SetWriteProtection(bool set);

    TI2CInterface* mI2C;
    EepromInfoList mEeproms;
    uint64_t mCapacity = 0;
};
