// The storage under the additional-data container: a 4-byte version record and a data space
// addressed from offset 0 upward. The head's EEPROM chain implements it.
#pragma once

#include <cstdint>

#include "settings/ByteBuffer.h"

// The storage's version record: two little-endian 16-bit words.
struct TAdditionalDataVersion {
    uint16_t first = 0;
    uint16_t second = 0;
};

// Every operation returns 0 on success and a code of the storage's own otherwise. The creator
// of a storage deletes it through its own type, never through this interface.
class IAdditionalDataDevice {
public:
    // Reads the version record into `version`.
    virtual int32_t GetVersion(TAdditionalDataVersion& version) = 0;
    virtual int32_t SetVersion(TAdditionalDataVersion version) = 0;
    // Fills the whole of `buffer` (as many bytes as its size) from the data space at `offset`.
    virtual int32_t Read(uint32_t offset, TByteBuffer& buffer) = 0;
    // Writes the whole of `buffer` to the data space at `offset`.
    virtual int32_t Write(uint32_t offset, const TByteBuffer& buffer) = 0;

protected:
    IAdditionalDataDevice() = default;
    IAdditionalDataDevice(const IAdditionalDataDevice&) = default;
    IAdditionalDataDevice& operator=(const IAdditionalDataDevice&) = default;
    ~IAdditionalDataDevice() = default;
};
