// Appending, reading and compacting a camera's kept-state journal.
#include "sim/head/KeptStateJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "sim/head/KeptStateFile.h"
#include "util/ByteOrder.h"
#include "util/SystemErrorText.h"

namespace OrvelSim {
namespace {

// Appends memory writes as checksummed records to a file that several processes may share, reads
// the good ones back, and empties the file once the whole state has been written elsewhere. Append
// and Compact both start in OpenLocked, which returns with an exclusive file lock held on
// mDescriptor, and both release it before they return. Scan is the one parser: Read uses it to
// collect records and CutTornTail to measure them, so both agree on where the good part ends.
// mKnownEnd carries the file's length from one append to the next, so an unchanged file is not
// scanned again.
constexpr size_t kHeaderBytes = 12;  // memory, address, count
constexpr size_t kChecksumBytes = 8;
constexpr mode_t kNewFileMode = 0644;

// The error number comes in as an argument, so errno is read before building the string can change
// it.
std::string Reason(const char* what, int error) {
    return std::string(what) + ": " + SystemErrorText(error);
}

}  // namespace

std::filesystem::path KeptStateJournal::PathOf(const std::filesystem::path& stateFile) {
    return stateFile.string() + ".journal";
}

// For a write of 3 bytes the header fills bytes 0 to 11, the data 12 to 14 and the checksum 15 to
// 22, 23 bytes in all. The fingerprint is not stored but seeds the hash, so Scan accepts the
// record only when given the same one.
std::vector<uint8_t> KeptStateJournal::Encode(const Write& write, uint64_t fingerprint) {
    const size_t body = kHeaderBytes + write.bytes.size();
    std::vector<uint8_t> out(body + kChecksumBytes);
    OrvelUtility::StoreLittleEndian32(out.data(), write.memory);
    OrvelUtility::StoreLittleEndian32(out.data() + 4, write.address);
    OrvelUtility::StoreLittleEndian32(out.data() + 8, static_cast<uint32_t>(write.bytes.size()));
    std::copy(write.bytes.begin(), write.bytes.end(), out.begin() + kHeaderBytes);
    const uint64_t checksum = KeptStateFile::Hash({out.data(), body}, fingerprint);
    OrvelUtility::StoreLittleEndian32(out.data() + body, static_cast<uint32_t>(checksum));
    OrvelUtility::StoreLittleEndian32(out.data() + body + 4, static_cast<uint32_t>(checksum >> 32));
    return out;
}

size_t KeptStateJournal::Scan(std::span<const uint8_t> bytes, uint64_t fingerprint,
                              std::vector<Write>* writes) {
    size_t at = 0;
    while (bytes.size() - at >= kHeaderBytes + kChecksumBytes) {
        const uint8_t* const record = bytes.data() + at;
        const uint32_t count = OrvelUtility::LoadLittleEndian32(record + 8);
        // Subtracting from what remains, rather than adding to count, keeps a garbage count from
        // overflowing; the loop condition keeps the subtraction from wrapping. With 30 bytes left,
        // a count of 10 fits and 11 ends the scan.
        if (count > bytes.size() - at - kHeaderBytes - kChecksumBytes) {
            break;
        }
        const size_t body = kHeaderBytes + count;
        const uint64_t checksum =
            OrvelUtility::LoadLittleEndian32(record + body) |
            (static_cast<uint64_t>(OrvelUtility::LoadLittleEndian32(record + body + 4)) << 32);
        if (checksum != KeptStateFile::Hash({record, body}, fingerprint)) {
            break;
        }
        if (writes != nullptr) {
            writes->push_back({OrvelUtility::LoadLittleEndian32(record),
                               OrvelUtility::LoadLittleEndian32(record + 4),
                               std::vector<uint8_t>(record + kHeaderBytes, record + body)});
        }
        at += body + kChecksumBytes;
    }
    return at;
}

std::vector<KeptStateJournal::Write> KeptStateJournal::Read(const std::filesystem::path& journal,
                                                            uint64_t fingerprint) {
    // A file that cannot be opened yields no bytes, and so no records. No lock is taken and a torn
    // tail stays in the file; cutting it is left to Append.
    std::ifstream in(journal, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::vector<Write> writes;
    Scan(bytes, fingerprint, &writes);
    return writes;
}

KeptStateJournal::KeptStateJournal(std::filesystem::path journal, uint64_t fingerprint)
    : mPath(std::move(journal)), mFingerprint(fingerprint) {}

KeptStateJournal::~KeptStateJournal() {
    Close();
}

// Opens the journal if it is not open and takes its lock. A journal another head compacted and
// deleted while this one held it open is opened again, so no record goes to a deleted file.
std::string KeptStateJournal::OpenLocked() {
    for (;;) {
        if (mDescriptor < 0) {
            std::error_code error;
            std::filesystem::create_directories(mPath.parent_path(), error);
            if (error) {
                return "cannot create its folder: " + std::string(SystemErrorText(error.value()));
            }
            // O_APPEND puts each write at the current end even after another process has grown or
            // emptied the file. O_RDWR is needed because CutTornTail reads through the same
            // descriptor. O_CLOEXEC keeps it out of programs this process starts, which would
            // otherwise share the lock.
            mDescriptor =
                ::open(mPath.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, kNewFileMode);
            if (mDescriptor < 0) {
                return Reason("cannot open its journal", errno);
            }
        }
        int locked = 0;
        do {
            locked = ::flock(mDescriptor, LOCK_EX);
        } while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            return Reason("cannot lock its journal", errno);
        }
        struct stat status {};
        if (::fstat(mDescriptor, &status) != 0) {
            const std::string failure = Reason("cannot look at its journal", errno);
            Unlock();
            return failure;
        }
        // No links means the file was unlinked before the lock was obtained. Closing it drops that
        // lock, and the next round opens the path again, creating a new file if need be.
        if (status.st_nlink > 0) {
            return {};
        }
        Close();
    }
}

void KeptStateJournal::Unlock() {
    ::flock(mDescriptor, LOCK_UN);
}

void KeptStateJournal::Close() {
    if (mDescriptor >= 0) {
        ::close(mDescriptor);
        mDescriptor = -1;
    }
    // The path may lead to another file at the next open, so its end counts as unknown and the
    // next append scans it.
    mKnownEnd = -1;
}

// A journal that ends elsewhere than this head last left it was appended to by another process,
// or holds the torn record of one killed while appending. Its good records are kept and anything
// after them cut off: a record appended behind torn bytes would never be read back.
off_t KeptStateJournal::CutTornTail(off_t end) {
    // This also passes through an empty file and the -1 of a failed seek.
    if (end == mKnownEnd || end <= 0) {
        return end;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(end));
    size_t read = 0;
    while (read < bytes.size()) {
        const ssize_t got = ::pread(mDescriptor, bytes.data() + read, bytes.size() - read,
                                    static_cast<off_t>(read));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return end;
        }
        read += static_cast<size_t>(got);
    }
    // With one good record of 23 bytes followed by 9 torn ones, an end of 32 is cut back to 23.
    const auto good = static_cast<off_t>(Scan(bytes, mFingerprint, nullptr));
    if (good < end && ::ftruncate(mDescriptor, good) == 0) {
        return good;
    }
    return end;
}

std::string KeptStateJournal::Append(const Write& write, uint64_t& size) {
    if (std::string failure = OpenLocked(); !failure.empty()) {
        return failure;
    }
    // The end is taken under the lock, since another process may have appended meanwhile. It is
    // also the length to return to if the write below fails.
    const off_t before = CutTornTail(::lseek(mDescriptor, 0, SEEK_END));
    const std::vector<uint8_t> record = Encode(write, mFingerprint);
    ssize_t written = 0;
    // Only an interruption before the first byte is retried. A short write is not continued: it
    // counts as a failure and is cut off again.
    do {
        written = ::write(mDescriptor, record.data(), record.size());
    } while (written < 0 && errno == EINTR);
    std::string failure;
    if (written != static_cast<ssize_t>(record.size())) {
        failure = written < 0 ? Reason("cannot append to its journal", errno)
                              : std::string("cannot append to its journal: the disk is full");
        // A part of a record would hide every record after it.
        if (before >= 0 && ::ftruncate(mDescriptor, before) != 0) {
            failure += " (and its last record is torn)";
        }
    }
    // Measured again rather than computed, so it is right both after a full record and after a
    // cut.
    const off_t after = ::lseek(mDescriptor, 0, SEEK_END);
    size = after > 0 ? static_cast<uint64_t>(after) : 0;
    mKnownEnd = after;
    Unlock();
    return failure;
}

std::string KeptStateJournal::Compact(const std::function<std::string()>& replaceState,
                                      bool remove) {
    if (std::string failure = OpenLocked(); !failure.empty()) {
        return failure;
    }
    // The state is replaced first, so a failure here leaves the journal's records in place. The
    // callback must not append to this same journal, because Append would release the lock still
    // needed below.
    std::string failure = replaceState();
    if (failure.empty()) {
        if (remove) {
            // Unlinking under the lock lets a process waiting for it find the link count at zero
            // in OpenLocked and open the path anew. A file that is already gone counts as removed.
            if (::unlink(mPath.c_str()) != 0 && errno != ENOENT) {
                failure = Reason("cannot remove its journal", errno);
            }
        } else if (::ftruncate(mDescriptor, 0) != 0) {
            failure = Reason("cannot empty its journal", errno);
        } else {
            mKnownEnd = 0;
        }
    }
    Unlock();
    if (remove) {
        Close();
    }
    return failure;
}

}  // namespace OrvelSim
