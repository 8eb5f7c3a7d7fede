// Write-behind for files written once, front to back (spooled images, series files): the disk
// write of every written range starts at once, so the disk works while the next bytes are made,
// and ranges that fall far enough behind the writer leave the page cache, so a long series keeps
// reusing a bounded set of cached pages instead of filling memory with dirty ones.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

class TWriteBehind {
public:
    // Page-cache bytes kept behind the writer before older ranges are let go.
    static constexpr uint64_t kDefaultCachedBytes = uint64_t{32} * 1024 * 1024;

    explicit TWriteBehind(uint64_t cachedBytes = kDefaultCachedBytes);
    ~TWriteBehind() { Release(); }
    TWriteBehind(const TWriteBehind&) = delete;
    TWriteBehind& operator=(const TWriteBehind&) = delete;

    // Called after [offset, offset + length) of the open file `file` was written: starts its
    // disk write without waiting for it, and lets go of the oldest kept bytes past the limit.
    // Keeps a descriptor of its own, so the caller may close `file` at once. Best effort: a
    // file system without write-back, or a failed call, changes nothing but the speed.
    void Written(int file, uint64_t offset, uint64_t length);
    // Lets go of every kept range (what is still being written stays cached) and closes the
    // descriptors kept for them.
    void Release();

private:
    struct Range {
        int mFile;  // own descriptor
        uint64_t mDevice;
        uint64_t mInode;
        uint64_t mOffset;
        uint64_t mLength;
    };

    void DropOldest(uint64_t bytes);

    // Ranges are few: one descriptor each at most, merged while they continue one file.
    static constexpr size_t kMaximumRanges = 64;

    const uint64_t mCachedBytes;
    std::mutex mMutex;
    std::deque<Range> mRanges;
    uint64_t mKeptBytes = 0;
};
