// Named POSIX shared-memory objects and their open-file-description locks.
#include "util/IpcObjectFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "util/IpcName.h"

namespace OrvelPlatform {
namespace {

// Wraps one shared-memory descriptor, from OpenOrCreate through locking and sizing to the removal
// of its name. The lock calls all go through SetLock, and a move leaves just one object that will
// close the descriptor. UnlinkIfLastUser ties the parts together: it tries for the exclusive lock,
// checks through IsStillNamed and this device and inode comparison that the name still means this
// object, and then removes it.
bool SameObject(const struct stat& first, const struct stat& second) {
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

TIpcObjectFile TIpcObjectFile::OpenOrCreate(std::string_view sdkName) {
    std::string posixName = IpcName(sdkName);
    // shm_open sets close-on-exec, so the object is not handed to programs we start.
    const int descriptor = ::shm_open(posixName.c_str(), O_RDWR | O_CREAT, 0600);
    if (descriptor < 0) {
        return TIpcObjectFile();
    }
    return TIpcObjectFile(descriptor, std::move(posixName));
}

// Records the opening process, which UnlinkIfLastUser compares with the current one to recognise a
// forked child.
TIpcObjectFile::TIpcObjectFile(int descriptor, std::string posixName)
    : mDescriptor(descriptor), mPosixName(std::move(posixName)), mOpener(::getpid()) {}

TIpcObjectFile::~TIpcObjectFile() {
    Close();
}

TIpcObjectFile::TIpcObjectFile(TIpcObjectFile&& other) noexcept
    : mDescriptor(std::exchange(other.mDescriptor, -1)),
      mPosixName(std::move(other.mPosixName)),
      mOpener(other.mOpener) {}

TIpcObjectFile& TIpcObjectFile::operator=(TIpcObjectFile&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far has to be closed before it is overwritten, or it would leak
        // and keep its locks.
        Close();
        mDescriptor = std::exchange(other.mDescriptor, -1);
        mPosixName = std::move(other.mPosixName);
        mOpener = other.mOpener;
    }
    return *this;
}

void TIpcObjectFile::Close() {
    if (mDescriptor >= 0) {
        ::close(mDescriptor);
        mDescriptor = -1;
    }
}

bool TIpcObjectFile::SetLock(short type, TIpcLockRange range, bool wait) {
    if (!IsOpen()) {
        return false;
    }
    // The zero-initialisation matters: the open-file-description lock commands require l_pid to be
    // 0.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = static_cast<off_t>(range.start);
    lock.l_len = static_cast<off_t>(range.length);
    const int command = wait ? F_OFD_SETLKW : F_OFD_SETLK;
    // A signal can interrupt the blocking wait, so EINTR tries again. Without waiting, a
    // conflicting lock and a real error both come back as false.
    while (::fcntl(mDescriptor, command, &lock) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

bool TIpcObjectFile::TryLockExclusive(TIpcLockRange range) {
    return SetLock(F_WRLCK, range, /*wait=*/false);
}

bool TIpcObjectFile::LockExclusive(TIpcLockRange range) {
    return SetLock(F_WRLCK, range, /*wait=*/true);
}

bool TIpcObjectFile::LockShared(TIpcLockRange range) {
    return SetLock(F_RDLCK, range, /*wait=*/true);
}

bool TIpcObjectFile::Unlock(TIpcLockRange range) {
    return SetLock(F_UNLCK, range, /*wait=*/false);
}

bool TIpcObjectFile::Resize(uint64_t size) {
    if (!IsOpen()) {
        return false;
    }
    while (::ftruncate(mDescriptor, static_cast<off_t>(size)) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

uint64_t TIpcObjectFile::Size() const {
    struct stat status {};
    if (!IsOpen() || ::fstat(mDescriptor, &status) != 0 || status.st_size < 0) {
        return 0;
    }
    return static_cast<uint64_t>(status.st_size);
}

bool TIpcObjectFile::IsStillNamed() const {
    struct stat ours {};
    if (!IsOpen() || ::fstat(mDescriptor, &ours) != 0) {
        return false;
    }
    // Opened without O_CREAT, so that a removed name is reported as gone and not created anew.
    const int named = ::shm_open(mPosixName.c_str(), O_RDONLY, 0);
    if (named < 0) {
        return false;
    }
    struct stat theirs {};
    // Our open descriptor keeps the object alive, so its inode number cannot have been reused for
    // another one.
    const bool same = ::fstat(named, &theirs) == 0 && SameObject(ours, theirs);
    ::close(named);
    return same;
}

void TIpcObjectFile::Unlink() const {
    if (!mPosixName.empty()) {
        ::shm_unlink(mPosixName.c_str());
    }
}

void TIpcObjectFile::UnlinkIfLastUser(TIpcLockRange presence) {
    // In a forked child the exclusive lock would be got by converting the opener's own lock, which
    // the child shares, however many users the object has.
    if (::getpid() != mOpener) {
        return;
    }
    // Exclusive means no one else has the object open; a newer object may already carry the name.
    if (TryLockExclusive(presence) && IsStillNamed()) {
        // The exclusive lock is not released here, so a newcomer blocked in LockShared gets its
        // lock only after the name is gone.
        Unlink();
    }
}

}  // namespace OrvelPlatform
