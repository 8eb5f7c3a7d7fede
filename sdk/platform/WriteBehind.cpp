// Write-behind over sync_file_range (start the write, never wait) and posix_fadvise DONTNEED
// (drops clean pages only; pages still dirty or being written stay cached).
#include "platform/WriteBehind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

void StartWrite(int file, uint64_t offset, uint64_t length) {
    static_cast<void>(::sync_file_range(file, static_cast<off64_t>(offset),
                                        static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE));
}

void LetGo(int file, uint64_t offset, uint64_t length) {
    static_cast<void>(::posix_fadvise(file, static_cast<off_t>(offset), static_cast<off_t>(length),
                                      POSIX_FADV_DONTNEED));
}

}  // namespace

TWriteBehind::TWriteBehind(uint64_t cachedBytes) : mCachedBytes(cachedBytes) {}

void TWriteBehind::Written(int file, uint64_t offset, uint64_t length) {
    struct stat status {};
    // A zero length is refused because both system calls take it to mean everything up to the end
    // of the file. The two range tests keep offset + length within INT64_MAX, so the casts to
    // signed offsets and the later sums cannot overflow.
    if (file < 0 || length == 0 || offset > INT64_MAX || length > INT64_MAX - offset ||
        ::fstat(file, &status) != 0) {
        return;
    }
    StartWrite(file, offset, length);
    // Device and inode identify the file, since a descriptor number can be reused for another file
    // once the caller closes it.
    const auto device = static_cast<uint64_t>(status.st_dev);
    const auto inode = static_cast<uint64_t>(status.st_ino);
    const std::lock_guard hold(mMutex);
    // Only the newest range can grow, so writes that alternate between two files add a range each
    // time.
    Range* const last = mRanges.empty() ? nullptr : &mRanges.back();
    if (last != nullptr && last->mDevice == device && last->mInode == inode &&
        last->mOffset + last->mLength == offset) {
        last->mLength += length;
    } else {
        if (mRanges.size() >= kMaximumRanges) {
            DropOldest(mRanges.front().mLength);
        }
        // Failure returns before mKeptBytes is raised, which keeps that count equal to the sum of
        // the range lengths.
        const int own = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
        if (own < 0) {
            return;
        }
        mRanges.push_back(Range{own, device, inode, offset, length});
    }
    mKeptBytes += length;
    // With a limit of 32 MiB, 30 MiB kept and 4 MiB just written, the oldest 2 MiB go.
    if (mKeptBytes > mCachedBytes) {
        DropOldest(mKeptBytes - mCachedBytes);
    }
}

// The caller must hold mMutex. A range larger than the remaining bytes is only trimmed at its
// front and keeps its descriptor.
void TWriteBehind::DropOldest(uint64_t bytes) {
    while (bytes > 0 && !mRanges.empty()) {
        Range& oldest = mRanges.front();
        const uint64_t step = std::min(bytes, oldest.mLength);
        LetGo(oldest.mFile, oldest.mOffset, step);
        oldest.mOffset += step;
        oldest.mLength -= step;
        mKeptBytes -= step;
        bytes -= step;
        if (oldest.mLength == 0) {
            ::close(oldest.mFile);
            mRanges.pop_front();
        }
    }
}

void TWriteBehind::Release() {
    const std::lock_guard hold(mMutex);
    DropOldest(mKeptBytes);
    for (const Range& range : mRanges) {
        ::close(range.mFile);
    }
    mRanges.clear();
    mKeptBytes = 0;
}
