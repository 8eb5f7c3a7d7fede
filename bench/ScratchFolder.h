// A scratch folder for the file-writing benchmarks: under $ORVEL_BENCH_DIR or the system's
// temporary folder, emptied between runs and removed at the end, flushed to disk on request.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& prefix) {
        const char* base = std::getenv("ORVEL_BENCH_DIR");
        std::string pattern = ((base != nullptr ? std::filesystem::path(base)
                                                : std::filesystem::temp_directory_path()) /
                               (prefix + "_XXXXXX"))
                                  .string();
        mFolder = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(mFolder, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::string Path(const char* name) const { return (mFolder / name).string(); }
    // Removes what the last run wrote and flushes the removal.
    void Empty() const {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(mFolder)) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
        Sync();
    }
    // Flushes the file system that holds the folder.
    void Sync() const {
        const int folder = ::open(mFolder.c_str(), O_RDONLY | O_DIRECTORY);
        if (folder >= 0) {
            ::syncfs(folder);
            ::close(folder);
        }
    }

private:
    std::filesystem::path mFolder;
};
