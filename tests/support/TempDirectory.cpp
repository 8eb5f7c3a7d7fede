// A fresh temporary directory per owner: mkdtemp makes the name unique across processes.
#include "support/TempDirectory.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

namespace OrvelTest {

TempDirectory::TempDirectory(std::string_view prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::filesystem::filesystem_error("cannot create a temporary directory", pattern,
                                                std::error_code(errno, std::generic_category()));
    }
    mPath = pattern;
}

TempDirectory::~TempDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
}

}  // namespace OrvelTest
