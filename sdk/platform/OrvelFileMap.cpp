// POSIX file mapping: open/ftruncate for the mapping, pwrite (with write-behind) for large writes,
// posix_fallocate + mmap (large pages advised) for a window, msync(MS_ASYNC) for a flush, under one
// process-wide flush lock.
#include "platform/OrvelFileMap.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace {

// Built at first use, so it is ready whenever Flush is first called, and shared by the views of
// all mappings.
std::mutex& FlushLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

TOrvelFileMap_mapping::TOrvelFileMap_mapping(const char* fileName, int32_t accessMode,
                                             uint64_t maximumSize)
    : mFileName(fileName != nullptr ? fileName : ""),
      miAccessMode(accessMode),
      mMaximumSize(maximumSize) {}

bool TOrvelFileMap_mapping::Open() {
    // An open file is kept as it is: neither its length nor the mapping size is checked again.
    if (mFile >= 0) {
        miStatus = kOk;
        return true;
    }
    // O_CLOEXEC keeps the descriptor out of programs the process starts. The 0666 mode of a new
    // file is narrowed by the umask.
    const int flags = (IsWritable() ? O_RDWR : O_RDONLY) | O_CREAT | O_CLOEXEC;
    mFile = ::open(mFileName.c_str(), flags, 0666);
    if (mFile < 0) {
        miStatus = kFileNotOpened;
        return false;
    }
    struct stat status {};
    // The upper bound keeps the later cast to off_t from turning negative.
    bool ready = mMaximumSize != 0 && mMaximumSize <= static_cast<uint64_t>(INT64_MAX) &&
                 ::fstat(mFile, &status) == 0;
    // With a mapping size of 4096, a 1000-byte file is lengthened to 4096 when writable, while a
    // read-only one makes Open fail.
    if (ready && static_cast<uint64_t>(status.st_size) < mMaximumSize) {
        ready = IsWritable() && ::ftruncate(mFile, static_cast<off_t>(mMaximumSize)) == 0;
    }
    if (!ready) {
        // Close sets the status to kOk, so the failure status has to be stored after it.
        Close();
        miStatus = kMappingNotCreated;
        return false;
    }
    miStatus = kOk;
    return true;
}

bool TOrvelFileMap_mapping::Close() {
    // Released before the descriptor is closed, because Write hands that descriptor to
    // mWriteBehind and its number can be reused once closed.
    mWriteBehind.Release();
    if (mFile >= 0) {
        ::close(mFile);
        mFile = -1;
    }
    miStatus = kOk;
    return true;
}

bool TOrvelFileMap_mapping::SetLength(uint64_t length) {
    // Changes only the file's length; mMaximumSize stays as it was, unlike in Extend.
    return mFile >= 0 && length <= static_cast<uint64_t>(INT64_MAX) &&
           ::ftruncate(mFile, static_cast<off_t>(length)) == 0;
}

bool TOrvelFileMap_mapping::Extend(uint64_t size) {
    struct stat status {};
    if (mFile < 0 || !IsWritable() || size == 0 || size > static_cast<uint64_t>(INT64_MAX) ||
        ::fstat(mFile, &status) != 0) {
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) < size &&
        ::ftruncate(mFile, static_cast<off_t>(size)) != 0) {
        return false;
    }
    // Set even when the file was already longer: Extend(4096) on an 8192-byte file keeps its
    // length but makes the mapping size 4096.
    mMaximumSize = size;
    return true;
}

uint64_t TOrvelFileMap_mapping::Write(int64_t offset, const char* data, uint64_t size, int& error) {
    error = 0;
    // The offset is tested for being negative first, so the subtraction that bounds the size
    // cannot overflow. Each of these refusals reports EBADF.
    if (mFile < 0 || !IsWritable() || offset < 0 ||
        size > static_cast<uint64_t>(INT64_MAX - offset)) {
        error = EBADF;
        return 0;
    }
    uint64_t done = 0;
    // pwrite may take fewer bytes than asked. If 60 of 100 are written, the next round sends the
    // other 40 from data + 60 to offset + 60. An interrupted call is simply repeated.
    while (done < size) {
        const ssize_t written =
            ::pwrite(mFile, data + done, size - done, static_cast<off_t>(offset) + done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            // A result of 0 sets no errno, so it is reported as ENOSPC; leaving the loop keeps it
            // from spinning.
            error = written < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<uint64_t>(written);
    }
    // Also reached after an error, with just the bytes that were written.
    mWriteBehind.Written(mFile, static_cast<uint64_t>(offset), done);
    return done;
}

TOrvelFileMap_view::TOrvelFileMap_view(TOrvelFileMap_mapping* mapping, int64_t offset,
                                       uint64_t size, int32_t access)
    : mMapping(mapping), mOffset(offset), mSize(size), miAccess(access) {}

bool TOrvelFileMap_view::Map() {
    if (mbMapped) {
        miStatus = kOk;
        return true;
    }
    if (mMapping == nullptr || mMapping->GetMappingHandle() < 0 || mOffset < 0) {
        miStatus = kNoMapping;
        return false;
    }
    // mmap refuses a length of 0, so an empty window counts as mapped with mBase and mData null.
    // Unmap and Flush therefore test mBase before a system call.
    if (mSize == 0) {
        mbMapped = true;
        miStatus = kOk;
        return true;
    }
    const int file = mMapping->GetMappingHandle();
    const bool writable = miAccess == 1;
    const auto granularity = static_cast<int64_t>(::sysconf(_SC_PAGESIZE));
    // mmap needs a page-aligned file offset. With 4096-byte pages, offset 10000 aligns to 8192 and
    // delta is 1808; a 5000-byte window then maps 6808 bytes and mData points 1808 bytes past the
    // base.
    const int64_t aligned = mOffset / granularity * granularity;
    const auto delta = static_cast<uint64_t>(mOffset - aligned);
    if (writable) {
        // posix_fallocate returns its error number and does not set errno. It also lengthens the
        // file when the window reaches past its end.
        const int reserved =
            ::posix_fallocate(file, static_cast<off_t>(mOffset), static_cast<off_t>(mSize));
        if (reserved != 0) {
            miError = reserved;
            miStatus = kPlatformFailure;
            return false;
        }
    }
    const int protection = writable ? PROT_READ | PROT_WRITE : PROT_READ;
    // MAP_SHARED carries stores through to the file and to its other mappings; a private mapping
    // would keep them to itself.
    void* base =
        ::mmap(nullptr, mSize + delta, protection, MAP_SHARED, file, static_cast<off_t>(aligned));
    if (base == MAP_FAILED) {
        miError = errno;
        miStatus = kPlatformFailure;
        return false;
    }
    // Large pages for the window: with 4 KiB pages the faults and page-cache set-up of a fresh
    // window cost several times the copy into it. Only advice, so a refusal changes nothing.
    ::madvise(base, mSize + delta, MADV_HUGEPAGE);
    mBase = base;
    mMappedLength = mSize + delta;
    mData = static_cast<char*>(base) + delta;
    mbMapped = true;
    miStatus = kOk;
    return true;
}

bool TOrvelFileMap_view::Unmap() {
    if (!mbMapped) {
        miStatus = kOk;
        return true;
    }
    // Takes the page-aligned base and full mapped length, not mData and mSize. The fields are
    // cleared even when munmap fails, so a second call does not try again.
    const bool unmapped = mBase == nullptr || ::munmap(mBase, mMappedLength) == 0;
    if (!unmapped) {
        miError = errno;
    }
    mBase = nullptr;
    mData = nullptr;
    mMappedLength = 0;
    mbMapped = false;
    miStatus = unmapped ? kOk : kPlatformFailure;
    return unmapped;
}

bool TOrvelFileMap_view::Flush() {
    if (!mbMapped) {
        miStatus = kNotMapped;
        return false;
    }
    if (miAccess != 1) {
        miStatus = kNotWritable;
        return false;
    }
    // Locking a mutex can throw, and the catch turns that into a status so that callers see no
    // exception.
    try {
        const std::lock_guard<std::mutex> hold(FlushLock());
        // msync needs a page-aligned address, hence mBase and not mData; the bytes between the
        // page boundary and the window are included.
        if (mBase != nullptr && ::msync(mBase, mMappedLength, MS_ASYNC) != 0) {
            miError = errno;
            miStatus = kPlatformFailure;
            return false;
        }
    } catch (...) {
        miStatus = kPlatformFailure;
        return false;
    }
    miStatus = kOk;
    return true;
}

char* TOrvelFileMap_view::GetWritePointer() {
    if (!mbMapped) {
        miStatus = kNotMapped;
        return nullptr;
    }
    if (miAccess != 1) {
        miStatus = kNotWritable;
        return nullptr;
    }
    // Null for an empty window even though it counts as mapped, and the status is then left
    // unchanged.
    return mData;
}

const char* TOrvelFileMap_view::GetReadPointer() {
    if (!mbMapped) {
        miStatus = kNotMapped;
        return nullptr;
    }
    return mData;
}
