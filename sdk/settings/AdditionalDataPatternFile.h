// Readout pattern files kept on the camera head: the interface through which they are stored and
// loaded by name, and its implementation over the additional-data container, one field per file.
//
// A record (field type 1, version 1) holds the key filled up with zero bytes to 32, then the
// content. Keys are 1 to 32 bytes; the head's opener of stored files uses the file name with its
// extension and one terminating zero byte.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/ByteBuffer.h"

class IAdditionalData;

// Results of the pattern-file operations; decorators pass their inner result on.
enum TAdditionalDataPatternFileResult : int32_t {
    kPatternFileOk = 0,
    kPatternFileFailed = 1,        // a lower layer failed, or a loaded record is damaged
    kPatternFileBadKey = 2,        // empty or longer than 32 bytes
    kPatternFileEmptyContent = 3,  // Store was given nothing to store
    kPatternFileNotFound = 4,      // Load found no record under the key
};

class IAdditionalDataPatternFile {
public:
    virtual ~IAdditionalDataPatternFile() = default;

    // Stores `content` under `key`. Storing a key again does not replace the earlier record.
    virtual int32_t Store(const TByteBuffer& key, const TByteBuffer& content) = 0;
    // Fills `content` with what is stored under `key`; `content` is left alone on failure.
    virtual int32_t Load(const TByteBuffer& key, TByteBuffer& content) = 0;
    // Appends the 32-byte filled-up key of every stored record to `keys`, in storage order.
    virtual int32_t GetKeys(std::vector<TByteBuffer>& keys) = 0;

protected:
    IAdditionalDataPatternFile() = default;
    IAdditionalDataPatternFile(const IAdditionalDataPatternFile&) = default;
    IAdditionalDataPatternFile& operator=(const IAdditionalDataPatternFile&) = default;
};

class TAdditionalDataPatternFile : public IAdditionalDataPatternFile {
public:
    static constexpr uint32_t kKeySize = 32;
    static constexpr uint16_t kRecordVersion = 1;

    // Keeps `additionalData` (not owned; must outlive this object). Throws TOrvelException with
    // code 100 when it is null.
    explicit TAdditionalDataPatternFile(IAdditionalData* additionalData);

    TAdditionalDataPatternFile(const TAdditionalDataPatternFile&) = delete;
    TAdditionalDataPatternFile& operator=(const TAdditionalDataPatternFile&) = delete;

    // Appends a record. Returns 0, 1, 2 or 3.
    int32_t Store(const TByteBuffer& key, const TByteBuffer& content) override;
    // The first record stored under the key wins. Returns 0, 1, 2 or 4.
    int32_t Load(const TByteBuffer& key, TByteBuffer& content) override;
    // Returns 0 or 1.
    int32_t GetKeys(std::vector<TByteBuffer>& keys) override;

private:
    enum class TKeyRead { Read, NotARecord, Failed };

    // Reads the filled-up key of field `index` when the field is a pattern-file record.
    TKeyRead ReadRecordKey(uint16_t index, TByteBuffer& key) const;

    IAdditionalData* mAdditionalData;
};
