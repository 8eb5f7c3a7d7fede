// An iostream over a disk file written and read through a moving memory-mapped window: bytes go
// straight into the mapped window (large writes straight into the file's page cache), the mapping
// grows ahead of the writer in large steps, and closing cuts the file to the length written. The
// SIF spooler writes whole files through it.
#pragma once

#include <cstdint>
#include <iostream>
#include <memory>
#include <streambuf>
#include <string>

#include "util/CriticalSection.h"

class TOrvelFileMap_mapping;
class TOrvelFileMap_view;

class TOrvelFileMap_streambuf : public std::streambuf {
public:
    // Closed; `windowSize` bytes are mapped at a time and the mapping grows by `growthSize`
    // (at least the window size). Both are checked when the buffer opens.
    TOrvelFileMap_streambuf(uint64_t windowSize, uint64_t growthSize);
    // Closes the buffer; a failure of that close is logged, never thrown.
    ~TOrvelFileMap_streambuf() override;
    TOrvelFileMap_streambuf(const TOrvelFileMap_streambuf&) = delete;
    TOrvelFileMap_streambuf& operator=(const TOrvelFileMap_streambuf&) = delete;

    // Opens `fileName` (writable with out or trunc; trunc empties it; ate starts at its end) and
    // maps the first window. Returns 0; raises TOrvelException: 100 null name, 7 a missing file
    // opened read-only, 10001 no mapping (an empty file read-only included), 10000 no window
    // (a window of 0 or of more than 2^32 - 1 bytes, a growth size past 32 bits, a full disk).
    // Only for a closed buffer.
    virtual int open(const char* fileName, std::ios_base::openmode mode);
    // Releases the window and the mapping and, when writable, sets the file's length to the
    // logical size. 0, or -1 when a step failed (a failed unmap also raises 10000).
    virtual int close();
    virtual bool is_open() const { return mView != nullptr; }

protected:
    int_type overflow(int_type character) override;
    int_type underflow() override;
    std::streamsize xsputn(const char* source, std::streamsize count) override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir way,
                     std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;
    int sync() override;

private:
    bool IsWritable() const { return miFileAccess == 1; }
    int64_t PutOffset() const;
    int64_t GetOffset() const;
    int OpenMapping();
    int MapWindow();
    void SetGetArea(char* position);
    int CloseView();
    int CloseMapping();
    void FlushBeforeMove();
    void WriteDirect(const char* source, std::streamsize count);
    void ParkWindow(int64_t position);
    pos_type MoveTo(int64_t target, std::ios_base::openmode which);
    [[noreturn]] void Fail(const char* text, int32_t code);

    OrvelUtility::TOrvelCriticalSection mLock;
    std::string mFileName;
    bool mbHasName = false;
    std::ios_base::openmode mMode{};
    int32_t miFileAccess = 0;
    int32_t miViewAccess = 0;
    std::unique_ptr<TOrvelFileMap_mapping> mMapping;
    std::unique_ptr<TOrvelFileMap_view> mView;
    char* mWindowStart = nullptr;
    uint64_t mWindowSize = 0;
    uint64_t mConfiguredWindowSize;
    uint64_t mGrowthSize;
    int64_t mWindowOffset = 0;
    int64_t mMappingSize = 0;
    int64_t mLogicalSize = 0;
    bool mbError = false;
};

class TOrvelFileMap_fstream : public std::iostream {
public:
    // Builds the buffer with the two sizes and opens `fileName`; a failed open leaves as the
    // buffer's TOrvelException.
    TOrvelFileMap_fstream(const char* fileName, uint64_t windowSize, uint64_t growthSize,
                          std::ios_base::openmode mode);
    // Closes; a failure is logged, never thrown.
    ~TOrvelFileMap_fstream() override;

    // -1 with failbit when already open (the open file is left alone); else the buffer's open.
    virtual int open(const char* fileName, std::ios_base::openmode mode);
    virtual bool is_open() const { return mBuffer->is_open(); }
    // 0, or -1 with failbit when the buffer's close failed.
    virtual int close();

private:
    std::unique_ptr<TOrvelFileMap_streambuf> mBuffer;
};
