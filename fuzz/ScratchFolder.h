// A folder of the fuzzing process's own under the temporary directory, for targets whose parser
// reads a file: made at the first use, removed with everything in it when the process ends.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace OrvelFuzz {

class ScratchFolder {
public:
    static const std::filesystem::path& Path() {
        static const ScratchFolder folder;
        return folder.mPath;
    }

    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

private:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orvel-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::filesystem::filesystem_error(
                "no scratch folder", std::error_code(errno, std::generic_category()));
        }
        mPath = pattern;
    }

    std::filesystem::path mPath;
};

// Replaces `path` with the bytes given.
inline void WriteFile(const std::filesystem::path& path, const uint8_t* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace OrvelFuzz
