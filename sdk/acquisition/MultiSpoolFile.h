// The file access of the multi-file spooler: one data file open for writing at a time, and
// reads of any data file through handles of their own.
#pragma once

#include <cstdint>

class TMultiSpoolFile {
public:
    virtual ~TMultiSpoolFile() = default;
    // Forgets the open file without closing it.
    virtual bool ResetHandles() = 0;
    // Opens (or creates) the data file with room for `size` bytes reserved; false when it
    // cannot be opened or the space cannot be had.
    virtual bool Open(const char* fileName, uint64_t size) = 0;
    // Writes `bytes` bytes at `position` of the open file.
    virtual bool Write(uint64_t position, const void* data, uint64_t bytes) = 0;
    virtual bool Close() = 0;
    // Reads `bytes` bytes at `position` of the named file; false when the file cannot be opened
    // or does not hold them.
    virtual bool Read(const char* fileName, uint64_t bytes, uint64_t position, void* destination,
                      uint64_t size) = 0;
};
