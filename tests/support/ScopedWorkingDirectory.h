// Makes a directory the process's working directory for a scope and goes back to the earlier one
// afterwards; FreshWorkingDirectory does the same in a new empty temporary directory.
#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

#include "support/TempDirectory.h"

namespace OrvelTest {

class ScopedWorkingDirectory {
public:
    // Throws std::filesystem::filesystem_error when the directory cannot be entered.
    explicit ScopedWorkingDirectory(const std::filesystem::path& directory)
        : mPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    ~ScopedWorkingDirectory() {
        std::error_code ignored;
        std::filesystem::current_path(mPrevious, ignored);
    }
    ScopedWorkingDirectory(const ScopedWorkingDirectory&) = delete;
    ScopedWorkingDirectory& operator=(const ScopedWorkingDirectory&) = delete;

private:
    std::filesystem::path mPrevious;
};

// A new empty directory that is the working directory for the life of the object; at its end the
// process goes back to the earlier directory, then the new one is removed.
class FreshWorkingDirectory {
public:
    explicit FreshWorkingDirectory(std::string_view prefix = "orveltest_")
        : mDirectory(prefix), mEntered(mDirectory.Path()) {}

    const std::filesystem::path& Path() const { return mDirectory.Path(); }

private:
    TempDirectory mDirectory;
    ScopedWorkingDirectory mEntered;
};

}  // namespace OrvelTest
