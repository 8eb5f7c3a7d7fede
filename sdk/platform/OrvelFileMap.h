// A disk file mapped into memory in windows, in place of the Windows file-mapping objects: the
// open file with its mapping size (TOrvelFileMap_mapping) and one mapped window of it
// (TOrvelFileMap_view). Used by the memory-mapped file stream and the file-mapping spool.
#pragma once

#include <cstdint>
#include <string>

#include "platform/WriteBehind.h"

class TOrvelFileMap_mapping {
public:
    enum Status : int32_t { kOk = 0, kFileNotOpened = 1, kMappingNotCreated = 2 };

    // Keeps the name (null reads as the empty name), the access (0 read-only, else read and
    // write) and the mapping size; opens nothing.
    TOrvelFileMap_mapping(const char* fileName, int32_t accessMode, uint64_t maximumSize);
    ~TOrvelFileMap_mapping() { Close(); }
    TOrvelFileMap_mapping(const TOrvelFileMap_mapping&) = delete;
    TOrvelFileMap_mapping& operator=(const TOrvelFileMap_mapping&) = delete;

    // Opens the file (created empty when missing, existing contents kept) and makes it ready to
    // be mapped up to the maximum size: a writable file shorter than that is extended (sparse).
    // A mapping of 0 bytes, or a read-only one past the file's end, cannot be made. True when
    // open; the status tells which step failed.
    bool Open();
    // Closes the file; always true.
    bool Close();
    // Sets the file's length (cutting or extending with zero bytes); false when that failed or
    // the file is not open.
    bool SetLength(uint64_t length);
    // Lengthens the open writable file to `size` and makes that the mapping size; a file
    // already that long is left alone. False when that failed or the file is not open.
    bool Extend(uint64_t size);
    // Writes `size` bytes at `offset` of the open writable file with pwrite, lengthening it as
    // needed, and starts their disk write (write-behind). The page cache is shared with every
    // mapping of the file, so mapped windows see the bytes. Returns the bytes written: all of
    // them, or fewer with the error number in `error`.
    uint64_t Write(int64_t offset, const char* data, uint64_t size, int& error);

    // The open file's descriptor, -1 when closed (the mapping handle).
    int GetMappingHandle() const { return mFile; }
    bool IsWritable() const { return miAccessMode != 0; }
    uint64_t GetMaximumSize() const { return mMaximumSize; }
    int32_t GetStatus() const { return miStatus; }

private:
    std::string mFileName;
    int32_t miAccessMode;
    uint64_t mMaximumSize;
    int32_t miStatus = kOk;
    int mFile = -1;
    TWriteBehind mWriteBehind;
};

class TOrvelFileMap_view {
public:
    enum Status : int32_t {
        kOk = 0,
        kNotMapped = 1,
        kNoMapping = 2,
        kPlatformFailure = 3,
        kNotWritable = 4,
    };

    // Describes the window [offset, offset + size) of `mapping` (not owned); maps nothing.
    // Access 1 writes, anything else reads.
    TOrvelFileMap_view(TOrvelFileMap_mapping* mapping, int64_t offset, uint64_t size,
                       int32_t access);
    ~TOrvelFileMap_view() { Unmap(); }
    TOrvelFileMap_view(const TOrvelFileMap_view&) = delete;
    TOrvelFileMap_view& operator=(const TOrvelFileMap_view&) = delete;

    // Maps the window from the page boundary at or below its offset. A writable window's disk
    // space is reserved first, so a full disk fails here instead of faulting on a later store.
    // A window of 0 bytes maps nothing and succeeds.
    bool Map();
    bool Unmap();
    // Starts the write-back of the window's dirty pages (not waiting for it), holding the
    // process-wide flush lock.
    bool Flush();

    // The window's first byte; null (status 1) when not mapped, null (status 4) for a write
    // pointer of a read view.
    char* GetWritePointer();
    const char* GetReadPointer();

    int32_t GetStatus() const { return miStatus; }
    // The platform's error number of the last failed call (0 when none).
    int GetError() const { return miError; }

private:
    TOrvelFileMap_mapping* mMapping;
    int64_t mOffset;
    uint64_t mSize;
    int32_t miAccess;
    char* mData = nullptr;
    void* mBase = nullptr;  // start of the whole mapped range; null when not mapped
    uint64_t mMappedLength = 0;
    bool mbMapped = false;
    int32_t miStatus = kOk;
    int miError = 0;
};
