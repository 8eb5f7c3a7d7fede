// Whole-file replacement through a locked fresh file and a rename, and the removal of fresh files
// whose writers are gone.
#include "util/WholeFileReplace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

namespace OrvelUtility {
namespace {

constexpr mode_t kNewFileMode = 0644;
// A fresh file's name is the file's, this mark and six letters or digits (mkstemp's): the mark
// keeps the clean-up off the user's own files beside it ("<file>.backup", "<file>.orig").
constexpr std::string_view kFreshMark = ".fresh-";
constexpr std::string_view kMkstempPattern = "XXXXXX";
// A writer tries again when a clean-up takes its fresh file before the writer locks it.
constexpr int kReplaceAttempts = 3;

std::error_code LastError() {
    return {errno, std::generic_category()};
}

// No error when all of `bytes` went out.
std::error_code WriteAll(int descriptor, std::span<const std::byte> bytes) {
    while (!bytes.empty()) {
        const ssize_t result = ::write(descriptor, bytes.data(), bytes.size());
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result < 0) {
            return LastError();
        }
        if (result == 0) {
            return std::make_error_code(std::errc::io_error);
        }
        bytes = bytes.subspan(static_cast<std::size_t>(result));
    }
    return {};
}

// The permissions of `file`, or those of a new file when there is none.
mode_t ModeToKeep(const std::filesystem::path& file) {
    struct stat existing {};
    return ::stat(file.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : kNewFileMode;
}

// One attempt. The fresh file stays locked through a second descriptor of it, so its writer can
// close the first before the rename and see that close's own error.
std::error_code ReplaceThroughFreshFile(const std::filesystem::path& file,
                                        std::span<const std::byte> bytes, mode_t mode) {
    std::string fresh = file.string();
    fresh.append(kFreshMark).append(kMkstempPattern);
    const int descriptor = ::mkostemp(fresh.data(), O_CLOEXEC);
    if (descriptor < 0) {
        return LastError();
    }
    const int holder = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    std::error_code error;
    if (holder < 0 || ::flock(holder, LOCK_EX | LOCK_NB) != 0) {
        error = LastError();
    }
    if (!error && ::fchmod(descriptor, mode) != 0) {
        error = LastError();
    }
    if (!error) {
        error = WriteAll(descriptor, bytes);
    }
    if (::close(descriptor) != 0 && !error) {
        error = LastError();
    }
    if (!error && ::rename(fresh.c_str(), file.c_str()) != 0) {
        error = LastError();
    }
    if (error) {
        ::unlink(fresh.c_str());
    }
    if (holder >= 0) {
        ::close(holder);
    }
    return error;
}

// `name` is `prefix` and six of the letters and digits mkstemp draws.
bool IsFreshFileName(std::string_view name, std::string_view prefix) {
    if (name.size() != prefix.size() + kMkstempPattern.size() || !name.starts_with(prefix)) {
        return false;
    }
    const std::string_view drawn = name.substr(prefix.size());
    return std::all_of(drawn.begin(), drawn.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
}

// A clean-up took the fresh file between its creation and its lock: it holds the lock still, or
// it has removed the file.
bool TakenByACleanUp(const std::error_code& error) {
    return error == std::errc::operation_would_block ||
           error == std::errc::no_such_file_or_directory;
}

}  // namespace

std::error_code ReplaceWholeFile(const std::filesystem::path& file,
                                 std::span<const std::byte> bytes) {
    const mode_t mode = ModeToKeep(file);
    std::error_code error;
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        error = ReplaceThroughFreshFile(file, bytes, mode);
        if (!TakenByACleanUp(error)) {
            break;
        }
    }
    return error;
}

// A fresh file whose lock can be taken has no writer: its writer was killed before it renamed
// it. The name is checked to still be the locked file before it goes.
void RemoveStaleFreshFiles(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string().append(kFreshMark);
    std::error_code error;
    std::filesystem::directory_iterator entries(file.parent_path(), error);
    if (error) {
        return;
    }
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (!IsFreshFileName(name, prefix)) {
            continue;
        }
        const int descriptor =
            ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            continue;
        }
        struct stat held {};
        struct stat named {};
        if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0 && ::fstat(descriptor, &held) == 0 &&
            ::lstat(entry.path().c_str(), &named) == 0 && S_ISREG(held.st_mode) &&
            held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
            ::unlink(entry.path().c_str());
        }
        ::close(descriptor);
    }
}

}  // namespace OrvelUtility
