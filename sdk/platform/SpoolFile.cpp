// POSIX files for the spoolers: open, posix_fallocate, pwrite/pread loops, stat.
#include "platform/SpoolFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/SystemErrorText.h"

namespace OrvelSpoolFile {

namespace {

// Wraps a POSIX descriptor for positioned reads and writes of whole byte runs, with disk space
// reserved beforehand. The constructor opens the file with the flags chosen here and the
// destructor closes it; a failed open leaves a negative descriptor, which the other methods test
// before use. Offsets travel with each call, so no file position is shared between them, and
// failed system calls in opening, reserving or transferring leave their error number in miError.
int Flags(TOpenMode mode) {
    switch (mode) {
        case kCreate:
            return O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC;
        case kOpen:
            return O_RDWR | O_CREAT | O_CLOEXEC;
        default:
            return O_RDONLY | O_CLOEXEC;
    }
}

}  // namespace

TFile::TFile(const std::string& name, TOpenMode mode) {
    mFile = ::open(name.c_str(), Flags(mode), 0666);
    miError = mFile < 0 ? errno : 0;
    if (mFile >= 0 && mode != kRead) {
        ::posix_fadvise(mFile, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
}

TFile::~TFile() {
    if (mFile >= 0) {
        ::close(mFile);
    }
}

bool TFile::Reserve(uint64_t offset, uint64_t length) {
    // Both values must fit the signed off_t. Testing the offset first keeps INT64_MAX - offset
    // from wrapping.
    if (mFile < 0 || length == 0 || offset > INT64_MAX || length > INT64_MAX - offset) {
        return false;
    }
    const int result =
        ::posix_fallocate(mFile, static_cast<off_t>(offset), static_cast<off_t>(length));
    // posix_fallocate returns its error number and does not set errno.
    miError = result;
    return result == 0;
}

bool TFile::WriteAt(uint64_t offset, const void* data, uint64_t length) {
    const auto* bytes = static_cast<const char*>(data);
    // One pwrite may store only part of the run, so the loop goes on from where it stopped; an
    // interrupted call is repeated unchanged.
    while (length > 0) {
        if (mFile < 0 || offset > INT64_MAX) {
            return false;
        }
        const ssize_t done = ::pwrite(mFile, bytes, length, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            miError = done < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += done;
        offset += static_cast<uint64_t>(done);
        length -= static_cast<uint64_t>(done);
    }
    return true;
}

bool TFile::ReadAt(uint64_t offset, void* data, uint64_t length) {
    auto* bytes = static_cast<char*>(data);
    while (length > 0) {
        if (mFile < 0 || offset > INT64_MAX) {
            return false;
        }
        const ssize_t done = ::pread(mFile, bytes, length, static_cast<off_t>(offset));
        if (done < 0 && errno == EINTR) {
            continue;
        }
        if (done <= 0) {
            // A result of zero means the file ended early. It is reported as EIO, and the bytes
            // already read stay in the caller's buffer.
            miError = done < 0 ? errno : EIO;
            return false;
        }
        bytes += done;
        offset += static_cast<uint64_t>(done);
        length -= static_cast<uint64_t>(done);
    }
    return true;
}

bool TFile::Length(uint64_t& length) const {
    struct stat status {};
    if (mFile < 0 || ::fstat(mFile, &status) != 0) {
        return false;
    }
    length = static_cast<uint64_t>(status.st_size);
    return true;
}

bool Exists(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0;
}

bool IsWritableFolder(const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           ::access(name.c_str(), W_OK) == 0;
}

bool MakeFolder(const std::string& name) {
    // An existing folder makes mkdir fail, yet still counts as success if the process may write
    // into it.
    return ::mkdir(name.c_str(), 0777) == 0 || IsWritableFolder(name);
}

std::string ErrorText(int error) {
    return SystemErrorText(error);
}

}  // namespace OrvelSpoolFile
