// The descriptor of a named POSIX shared-memory object, with the whole-file locks the named
// semaphore and shared block are built on. Locks are open-file-description locks: like flock they
// belong to this open file (two objects of one process exclude each other) and the kernel drops
// them when the holder dies; unlike flock, a shared <-> exclusive conversion is atomic.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace OrvelPlatform {

// The bytes a lock covers; a length of 0 reaches past any end, so the default is the whole object.
struct TIpcLockRange {
    uint64_t start = 0;
    uint64_t length = 0;
};

class TIpcObjectFile {
public:
    // Not open.
    TIpcObjectFile() = default;

    // Opens the object of that SDK name (IpcName rule), creating it empty (mode 0600) when it does
    // not exist. Check IsOpen.
    static TIpcObjectFile OpenOrCreate(std::string_view sdkName);

    ~TIpcObjectFile();
    TIpcObjectFile(TIpcObjectFile&& other) noexcept;
    TIpcObjectFile& operator=(TIpcObjectFile&& other) noexcept;
    TIpcObjectFile(const TIpcObjectFile&) = delete;
    TIpcObjectFile& operator=(const TIpcObjectFile&) = delete;

    bool IsOpen() const { return mDescriptor >= 0; }
    int Descriptor() const { return mDescriptor; }

    // Takes (or converts to) the exclusive lock of `range` without blocking; false while anyone
    // else holds a lock on it.
    bool TryLockExclusive(TIpcLockRange range = {});
    // Takes (or converts to) the exclusive lock of `range`, blocking while others hold a lock.
    bool LockExclusive(TIpcLockRange range = {});
    // Takes (or converts to) a shared lock of `range`, blocking while someone else holds the
    // exclusive lock.
    bool LockShared(TIpcLockRange range = {});
    bool Unlock(TIpcLockRange range = {});

    // Sets the object's size; bytes added read as zero.
    bool Resize(uint64_t size);
    // The object's size, or 0 when it cannot be read.
    uint64_t Size() const;

    // True when the name still refers to this very object (it was not unlinked and re-created
    // since this file was opened).
    bool IsStillNamed() const;
    // Removes the name; the object lives on while it is open or mapped.
    void Unlink() const;
    // For objects whose every user holds a shared lock of `presence` while it has them open:
    // called before this file closes, removes the name when no one else holds such a lock (this
    // is the last user) and the name still refers to this object. A child forked from the process
    // that opened the file shares the open file and its locks with that process, so it is never
    // the last user: it leaves the name alone.
    void UnlinkIfLastUser(TIpcLockRange presence = {});

private:
    TIpcObjectFile(int descriptor, std::string posixName);
    bool SetLock(short type, TIpcLockRange range, bool wait);
    void Close();

    int mDescriptor = -1;
    std::string mPosixName;
    pid_t mOpener = 0;
};

}  // namespace OrvelPlatform
