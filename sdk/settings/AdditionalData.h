// The additional-data container: a versioned list of typed, length-prefixed fields kept on a
// storage of the camera head (IAdditionalDataDevice). Appends are ordered so that one failing
// before its last write leaves what is stored intact.
//
// Storage layout (little-endian): the version record holds the words 1, 1 (01 00 01 00). The
// data space holds the fields from offset 0 without gaps, each {type u16, version u16, size
// u32, size data bytes}; a type of 0 where the next field would start ends the list (only those
// two bytes are written).
#pragma once

#include <cstdint>
#include <vector>

#include "settings/AdditionalDataDevice.h"
#include "settings/ByteBuffer.h"

// Result codes of the container's operations.
enum TAdditionalDataResult : int32_t {
    kAdditionalDataOk = 0,
    kAdditionalDataStorageFailed = 1,     // a storage operation failed
    kAdditionalDataHeaderReadFailed = 3,  // the field headers could not be loaded
    kAdditionalDataBadFieldType = 4,      // AddField with a type other than 1
    kAdditionalDataBadIndex = 5,          // no field with that index
    kAdditionalDataBadSize = 6,           // empty data to add; a range outside the field
    kAdditionalDataFull = 7,              // no room for another field in the container's offsets
};

// Field types the container accepts.
inline constexpr uint16_t kAdditionalDataPatternFileField = 1;  // one pattern-file record

// One entry of the container's header list; type is never 0 in the list.
struct TAdditionalDataFieldHeader {
    uint16_t type = 0;
    uint16_t version = 0;
    uint32_t size = 0;  // data bytes following the header on the storage
};

// What the pattern-file store uses of the container. Never deleted through this interface.
class IAdditionalData {
public:
    virtual int32_t Format() = 0;
    virtual uint16_t GetFieldCount() const = 0;
    virtual int32_t AddField(uint16_t type, uint16_t version, const TByteBuffer& data) = 0;
    virtual int32_t ReadField(uint16_t index, TByteBuffer& out, uint32_t offset,
                              uint32_t length) = 0;
    virtual int32_t GetFieldInfo(uint16_t index, uint16_t& type, uint16_t& version) const = 0;

protected:
    IAdditionalData() = default;
    IAdditionalData(const IAdditionalData&) = default;
    IAdditionalData& operator=(const IAdditionalData&) = default;
    ~IAdditionalData() = default;
};

class TAdditionalData final : public IAdditionalData {
public:
    static constexpr uint16_t kFormatVersion = 1;  // both words of the version record
    static constexpr uint32_t kFieldHeaderSize = 8;
    static constexpr uint32_t kTerminatorSize = 2;
    static constexpr uint16_t kMaxFieldCount = 0xFFFF;

    // Opens the container on `device`, which is not owned and must outlive it. Throws
    // TOrvelException with code 100 for a null device and code 5 when the storage holds no
    // valid container (wrong or unreadable version record, unreadable or damaged field list).
    explicit TAdditionalData(IAdditionalDataDevice* device);
    // Neither writes to nor deletes the storage.
    ~TAdditionalData() = default;

    TAdditionalData(const TAdditionalData&) = delete;
    TAdditionalData& operator=(const TAdditionalData&) = delete;

    // Makes the storage an empty container: writes the version record, then the terminator at
    // offset 0. The header list is emptied whatever the outcome. Returns 0 or 1.
    int32_t Format() override;

    uint16_t GetFieldCount() const override { return static_cast<uint16_t>(mHeaders.size()); }

    // Appends one field of type 1 with non-empty data. Writes the new terminator, then the data,
    // then the header over the old terminator, so a failed append leaves the stored fields as
    // they were. Returns 0, 1 (storage failed; header list unchanged), 4 (type), 6 (empty data)
    // or 7 (the field count or the container's 32-bit offsets would overflow).
    int32_t AddField(uint16_t type, uint16_t version, const TByteBuffer& data) override;

    // Reads `length` bytes of field `index`'s data from `offset` on into `out`; a length of 0
    // reads from the offset to the field's end. Returns 0, 1 (storage failed), 5 (index) or 6
    // (the range does not lie within the field). Every call reads the storage.
    int32_t ReadField(uint16_t index, TByteBuffer& out, uint32_t offset, uint32_t length) override;

    // Returns 0 with the field's type and version, or 5 for an index out of range.
    int32_t GetFieldInfo(uint16_t index, uint16_t& type, uint16_t& version) const override;

private:
    bool HasValidVersion();
    int32_t LoadHeaders();
    bool IsTerminatorAt(uint32_t offset);
    // Bytes taken by all fields: the offset of the terminator.
    uint64_t GetUsedSize() const;
    uint64_t GetDataOffset(uint16_t index) const;

    IAdditionalDataDevice* mDevice;
    std::vector<TAdditionalDataFieldHeader> mHeaders;
};
