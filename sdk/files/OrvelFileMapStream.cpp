// The memory-mapped stream buffer: window moves on sync, overflow, underflow and seeks; the
// mapping is recreated larger when a window would end past it; every failure raises
// TOrvelException and leaves the buffer failing quietly until it is opened again.
#include "files/OrvelFileMapStream.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/OrvelFileMap.h"
#include "util/Log.h"
#include "util/OrvelException.h"

namespace {

constexpr int32_t kNullNameCode = 100;
constexpr int32_t kMissingFileCode = 7;
constexpr int32_t kViewCode = 10000;
constexpr int32_t kMappingCode = 10001;
constexpr uint64_t kLargestWindow = std::numeric_limits<uint32_t>::max();
// Mapped windows are widened to this many bytes where the mapping reaches that far.
constexpr int64_t kLargeWindow = int64_t{64} * 1024 * 1024;
constexpr int64_t kLargestOffset = std::numeric_limits<int64_t>::max();
// Writes of at least this many bytes go to the file with pwrite instead of through the window:
// a page first touched through a mapping is zero-filled by the kernel before the copy lands,
// which doubles the memory traffic of a fresh window; pwrite of whole pages skips that.
constexpr std::streamsize kDirectWriteBytes = 1024 * 1024;

using Guard = OrvelUtility::TAutoOrvelCriticalSection;

bool FileExists(const char* fileName) {
    struct stat status {};
    return ::stat(fileName, &status) == 0;
}

// The file's current length, 0 when it cannot be read.
int64_t FileLength(const char* fileName) {
    struct stat status {};
    return ::stat(fileName, &status) == 0 ? static_cast<int64_t>(status.st_size) : 0;
}

// Empties (or creates) the file.
void TruncateFile(const char* fileName) {
    std::FILE* file = std::fopen(fileName, "wb");
    if (file != nullptr) {
        std::fclose(file);
    }
}

void LogCloseFailure(const char* where, const char* text, int32_t code) {
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << where << ": close failed: " << text << " (" << code << ")";
    }
}

}  // namespace

TOrvelFileMap_streambuf::TOrvelFileMap_streambuf(uint64_t windowSize, uint64_t growthSize)
    : mConfiguredWindowSize(windowSize), mGrowthSize(std::max(growthSize, windowSize)) {}

TOrvelFileMap_streambuf::~TOrvelFileMap_streambuf() {
    try {
        close();
    } catch (const TOrvelException& failure) {
        LogCloseFailure("TOrvelFileMap_streambuf", failure.GetText(), failure.GetCode());
    } catch (const std::exception& failure) {
        LogCloseFailure("TOrvelFileMap_streambuf", failure.what(), 0);
    }
}

void TOrvelFileMap_streambuf::Fail(const char* text, int32_t code) {
    mbError = true;
    throw TOrvelException(text, code);
}

int64_t TOrvelFileMap_streambuf::PutOffset() const {
    if (pptr() == nullptr) {
        return GetOffset();
    }
    return mWindowOffset + (pptr() - mWindowStart);
}

int64_t TOrvelFileMap_streambuf::GetOffset() const {
    if (gptr() == nullptr) {
        return mWindowOffset;
    }
    return mWindowOffset + (gptr() - eback());
}

int TOrvelFileMap_streambuf::open(const char* fileName, std::ios_base::openmode mode) {
    const Guard hold(&mLock);
    mbError = false;
    if (fileName == nullptr) {
        Fail("Filename is null", kNullNameCode);
    }
    mFileName = fileName;
    mbHasName = true;
    mMode = mode;
    miFileAccess = (mode & (std::ios_base::out | std::ios_base::trunc)) ? 1 : 0;
    miViewAccess = miFileAccess;
    // Sizes the window arithmetic cannot hold are refused, not cut to their low bits.
    if (mConfiguredWindowSize == 0 || mConfiguredWindowSize > kLargestWindow ||
        mGrowthSize > kLargestWindow) {
        Fail("Error opening File Map VIEW", kViewCode);
    }
    if ((mode & std::ios_base::in) && !(mode & std::ios_base::out) && !FileExists(fileName)) {
        throw TOrvelException("Cannot open file for read only - does not exist", kMissingFileCode);
    }
    if (mode & std::ios_base::trunc) {
        TruncateFile(fileName);
        mLogicalSize = 0;
    } else {
        mLogicalSize = FileLength(fileName);
    }
    mMappingSize =
        IsWritable() ? std::max(static_cast<int64_t>(mGrowthSize), mLogicalSize) : mLogicalSize;
    mWindowOffset = (mode & std::ios_base::ate) ? mLogicalSize : 0;
    return OpenMapping();
}

int TOrvelFileMap_streambuf::OpenMapping() {
    if (mbError) {
        return -1;
    }
    int result = close();
    mMapping = std::make_unique<TOrvelFileMap_mapping>(mFileName.c_str(), miFileAccess,
                                                       static_cast<uint64_t>(mMappingSize));
    if (!mMapping->Open()) {
        Fail("Error opening File Map", kMappingCode);
    }
    result |= MapWindow();
    return result;
}

int TOrvelFileMap_streambuf::MapWindow() {
    mWindowSize = mConfiguredWindowSize;
    if (mbError) {
        return -1;
    }
    if (mWindowOffset + static_cast<int64_t>(mWindowSize) > mMappingSize) {
        if (IsWritable()) {
            // Grown in place: the file stays open and is only ever lengthened here, so pages
            // already written stay in the page cache.
            const int64_t grown = mWindowOffset + static_cast<int64_t>(mGrowthSize);
            CloseView();
            if (!mMapping->Extend(static_cast<uint64_t>(grown))) {
                Fail("Error opening File Map", kMappingCode);
            }
            mMappingSize = grown;
        } else {
            mWindowSize = static_cast<uint64_t>(std::max<int64_t>(mMappingSize - mWindowOffset, 0));
        }
    }
    // The window spreads over the rest of the mapping (up to a bound): every mapping costs a
    // fresh set of page faults and an unmap, and small windows make those dominate the copies.
    const int64_t restOfMapping = mMappingSize - mWindowOffset;
    if (restOfMapping > static_cast<int64_t>(mWindowSize)) {
        mWindowSize = static_cast<uint64_t>(std::min<int64_t>(
            restOfMapping, std::max(kLargeWindow, static_cast<int64_t>(mConfiguredWindowSize))));
    }
    CloseView();
    mView = std::make_unique<TOrvelFileMap_view>(mMapping.get(), mWindowOffset, mWindowSize,
                                                 miViewAccess);
    if (!mView->Map()) {
        Fail("Error opening File Map VIEW", kViewCode);
    }
    mWindowStart = const_cast<char*>(mView->GetReadPointer());
    if (IsWritable()) {
        setp(mWindowStart, mWindowStart + mWindowSize);
    }
    SetGetArea(mWindowStart);
    return 0;
}

// Bytes past the logical size are never readable.
void TOrvelFileMap_streambuf::SetGetArea(char* position) {
    const int64_t readable =
        std::clamp<int64_t>(mLogicalSize - mWindowOffset, 0, static_cast<int64_t>(mWindowSize));
    char* end = mWindowStart + readable;
    setg(mWindowStart, std::min(position, end), end);
}

int TOrvelFileMap_streambuf::close() {
    const Guard hold(&mLock);
    if (IsWritable() && pptr() != nullptr) {
        mLogicalSize = std::max(mLogicalSize, PutOffset());
    }
    int result = 0;
    bool viewFailed = false;
    try {
        result |= CloseView();
    } catch (const TOrvelException&) {
        viewFailed = true;
        result = -1;
    }
    result |= CloseMapping();
    if (viewFailed) {
        throw TOrvelException("Error closing File Map View", kViewCode);
    }
    return result;
}

int TOrvelFileMap_streambuf::CloseView() {
    if (mView == nullptr) {
        return 0;
    }
    const bool unmapped = mView->Unmap();
    mView.reset();
    mWindowStart = nullptr;
    setp(nullptr, nullptr);
    setg(nullptr, nullptr, nullptr);
    if (!unmapped) {
        Fail("Error closing File Map View", kViewCode);
    }
    return 0;
}

int TOrvelFileMap_streambuf::CloseMapping() {
    if (mMapping == nullptr) {
        return 0;
    }
    int result = 0;
    if (IsWritable()) {
        // The final length is checked: a file left at the mapping size would carry garbage.
        if (!mMapping->SetLength(static_cast<uint64_t>(mLogicalSize))) {
            mbError = true;
            result = -1;
        }
    }
    mMapping->Close();
    mMapping.reset();
    return result;
}

int TOrvelFileMap_streambuf::sync() {
    const Guard hold(&mLock);
    if (mbError || !is_open()) {
        return -1;
    }
    if (!IsWritable()) {
        return 0;
    }
    if (mMode & std::ios_base::out) {
        if (!mView->Flush()) {
            Fail("Error flushing File Map View", kViewCode);
        }
    }
    mWindowOffset = PutOffset();
    setp(nullptr, nullptr);
    mLogicalSize = std::max(mLogicalSize, mWindowOffset);
    return MapWindow();
}

TOrvelFileMap_streambuf::int_type TOrvelFileMap_streambuf::overflow(int_type character) {
    const Guard hold(&mLock);
    if (traits_type::eq_int_type(character, traits_type::eof())) {
        return traits_type::eof();
    }
    if (mbError || !is_open() || !IsWritable()) {
        return traits_type::eof();
    }
    sync();
    if (pptr() == nullptr || pptr() >= epptr()) {
        return traits_type::eof();
    }
    *pptr() = traits_type::to_char_type(character);
    pbump(1);
    return character;
}

std::streamsize TOrvelFileMap_streambuf::xsputn(const char* source, std::streamsize count) {
    const Guard hold(&mLock);
    std::streamsize written = 0;
    if (count >= kDirectWriteBytes && IsWritable() && is_open() && !mbError) {
        WriteDirect(source, count);
        return count;
    }
    while (count > 0) {
        const std::streamsize available = pptr() == nullptr ? 0 : epptr() - pptr();
        if (available <= 0) {
            if (traits_type::eq_int_type(overflow(traits_type::to_int_type(*source)),
                                         traits_type::eof())) {
                break;
            }
            ++source;
            ++written;
            --count;
            continue;
        }
        const std::streamsize chunk = std::min(count, available);
        std::memcpy(pptr(), source, static_cast<std::size_t>(chunk));
        // pbump takes an int: advance in steps it can hold.
        for (std::streamsize left = chunk; left > 0;) {
            const int step = static_cast<int>(std::min<std::streamsize>(left, INT32_MAX));
            pbump(step);
            left -= step;
        }
        source += chunk;
        written += chunk;
        count -= chunk;
    }
    return written;
}

// The bytes land in the page cache the window maps, so the window reads them too. The put
// position moves past them; when that leaves the window, no new window is mapped until one is
// needed (the next write of a large block needs none).
void TOrvelFileMap_streambuf::WriteDirect(const char* source, std::streamsize count) {
    const int64_t at = PutOffset();
    const int64_t room = kLargestOffset - static_cast<int64_t>(mGrowthSize);
    if (count > room || at > room - count) {
        Fail("Error writing File Map", kViewCode);
    }
    int error = 0;
    const auto written =
        static_cast<int64_t>(mMapping->Write(at, source, static_cast<uint64_t>(count), error));
    // The bytes that landed count, also before a failure (a full disk): the file keeps them.
    const int64_t end = at + written;
    mLogicalSize = std::max(mLogicalSize, end);
    if (written < count) {
        ParkWindow(end);
        Fail("Error writing File Map", kViewCode);
    }
    if (mWindowStart != nullptr && end >= mWindowOffset &&
        end < mWindowOffset + static_cast<int64_t>(mWindowSize)) {
        char* const position = mWindowStart + (end - mWindowOffset);
        setp(position, mWindowStart + mWindowSize);
        SetGetArea(position);
        return;
    }
    ParkWindow(end);
}

// An empty window at `position`: nothing mapped, the buffer stays open, and the next write, read
// or seek maps a real window there.
void TOrvelFileMap_streambuf::ParkWindow(int64_t position) {
    CloseView();
    mWindowOffset = position;
    mWindowSize = 0;
    mView = std::make_unique<TOrvelFileMap_view>(mMapping.get(), position, 0, miViewAccess);
    if (!mView->Map()) {
        Fail("Error opening File Map VIEW", kViewCode);
    }
}

TOrvelFileMap_streambuf::int_type TOrvelFileMap_streambuf::underflow() {
    const Guard hold(&mLock);
    if (mbError || !is_open()) {
        return traits_type::eof();
    }
    if (gptr() != nullptr && gptr() < egptr()) {
        return traits_type::to_int_type(*gptr());
    }
    if (IsWritable()) {
        mLogicalSize = std::max(mLogicalSize, PutOffset());
    }
    const int64_t position = GetOffset();
    if (position >= mLogicalSize) {
        return traits_type::eof();
    }
    mWindowOffset = position;
    setp(nullptr, nullptr);
    if (MapWindow() != 0 || gptr() == egptr()) {
        return traits_type::eof();
    }
    return traits_type::to_int_type(*gptr());
}

TOrvelFileMap_streambuf::pos_type TOrvelFileMap_streambuf::seekoff(off_type offset,
                                                                   std::ios_base::seekdir way,
                                                                   std::ios_base::openmode which) {
    const Guard hold(&mLock);
    const pos_type failed(off_type(-1));
    if (mbError || !is_open()) {
        return failed;
    }
    int64_t base = 0;
    if (way == std::ios_base::beg) {
        base = 0;
    } else if (way == std::ios_base::cur) {
        base = (which & std::ios_base::out) ? PutOffset() : GetOffset();
    } else if (way == std::ios_base::end) {
        base = mLogicalSize;
        if (IsWritable()) {
            base = std::max(base, PutOffset());
        }
        mLogicalSize = base;
    } else {
        return failed;
    }
    if ((offset < 0 && base < -offset) || (offset > 0 && base > kLargestOffset - offset)) {
        return failed;
    }
    return MoveTo(base + offset, which);
}

TOrvelFileMap_streambuf::pos_type TOrvelFileMap_streambuf::seekpos(pos_type position,
                                                                   std::ios_base::openmode which) {
    const Guard hold(&mLock);
    if (mbError || !is_open()) {
        return pos_type(off_type(-1));
    }
    return MoveTo(off_type(position), which);
}

void TOrvelFileMap_streambuf::FlushBeforeMove() {
    if (IsWritable() && !mView->Flush()) {
        Fail("Error flushing File Map View", kViewCode);
    }
}

TOrvelFileMap_streambuf::pos_type TOrvelFileMap_streambuf::MoveTo(int64_t target,
                                                                  std::ios_base::openmode which) {
    const pos_type failed(off_type(-1));
    // A window or a mapping step past the target must still be an offset.
    if (target < 0 || target > kLargestOffset - static_cast<int64_t>(mGrowthSize)) {
        return failed;
    }
    if (IsWritable()) {
        mLogicalSize = std::max(mLogicalSize, PutOffset());
    }
    if ((which & std::ios_base::in) && target > mLogicalSize) {
        return failed;
    }
    if (target < mWindowOffset || target >= mWindowOffset + static_cast<int64_t>(mWindowSize)) {
        FlushBeforeMove();
        mWindowOffset = target;
        if (IsWritable()) {
            mLogicalSize = std::max(mLogicalSize, target);
        }
        setp(nullptr, nullptr);
        if (MapWindow() != 0) {
            return failed;
        }
        return pos_type(off_type(target));
    }
    char* position = mWindowStart + (target - mWindowOffset);
    if (IsWritable()) {
        setp(position, mWindowStart + mWindowSize);
        mLogicalSize = std::max(mLogicalSize, target);
    }
    SetGetArea(position);
    return pos_type(off_type(target));
}

TOrvelFileMap_fstream::TOrvelFileMap_fstream(const char* fileName, uint64_t windowSize,
                                             uint64_t growthSize, std::ios_base::openmode mode)
    : std::iostream(nullptr),
      mBuffer(std::make_unique<TOrvelFileMap_streambuf>(windowSize, growthSize)) {
    rdbuf(mBuffer.get());
    open(fileName, mode);
}

TOrvelFileMap_fstream::~TOrvelFileMap_fstream() {
    try {
        close();
    } catch (const TOrvelException& failure) {
        LogCloseFailure("TOrvelFileMap_fstream", failure.GetText(), failure.GetCode());
    } catch (const std::exception& failure) {
        LogCloseFailure("TOrvelFileMap_fstream", failure.what(), 0);
    }
}

int TOrvelFileMap_fstream::open(const char* fileName, std::ios_base::openmode mode) {
    if (is_open()) {
        setstate(std::ios_base::failbit);
        return -1;
    }
    return mBuffer->open(fileName, mode);
}

int TOrvelFileMap_fstream::close() {
    if (mBuffer->close() != 0) {
        setstate(std::ios_base::failbit);
        return -1;
    }
    return 0;
}
