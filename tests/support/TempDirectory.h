// A fresh empty directory of one test below the system's temporary folder, removed with all it
// holds when the owner goes, so tests that run in parallel never share or leave behind files.
#pragma once

#include <filesystem>
#include <string_view>

namespace OrvelTest {

class TempDirectory {
public:
    // Creates "<temporary folder>/<prefix>XXXXXX" with a unique ending; throws
    // std::filesystem::filesystem_error when it cannot.
    explicit TempDirectory(std::string_view prefix = "orveltest_");
    // Removes the directory and everything in it; errors are ignored.
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    const std::filesystem::path& Path() const { return mPath; }
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return mPath / relative;
    }

private:
    std::filesystem::path mPath;
};

}  // namespace OrvelTest
