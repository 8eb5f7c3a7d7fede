// The file behind the SDK log: opened at the first record, each record stamped with local time,
// written as one line and flushed at once (the log must survive a crash), rolled by size when a
// file count is set. The one place in the SDK that uses spdlog.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace spdlog::sinks {
class sink;
}

namespace OrvelLog {

class LogFile {
public:
    // Sizes below kMinimumFileSize count as kMinimumFileSize. Opens nothing yet.
    LogFile(std::filesystem::path path, uint64_t maxFileSize, uint32_t maxFiles);
    ~LogFile();

    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Writes "YYYY-MM-DD HH:MM:SS.mmm " + text + line end and flushes. The first call opens the
    // file (appending); when that fails, this and every later record are dropped. A record that
    // cannot be written is dropped. Not thread-safe: the caller serialises the calls.
    void WriteRecord(std::string_view text) noexcept;

    static constexpr uint64_t kMinimumFileSize = 1000;

private:
    void Open() noexcept;

    const std::filesystem::path mPath;
    const uint64_t mMaxFileSize;
    const uint32_t mMaxFiles;
    bool mOpenTried = false;
    std::shared_ptr<spdlog::sinks::sink> mSink;
};

}  // namespace OrvelLog
