// The file behind the SDK log, over spdlog's file sinks: a plain appending file when no file
// count is set (it must never truncate), a size-rolling file otherwise.
#include "util/LogFile.h"

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <algorithm>
#include <utility>

namespace OrvelLog {

namespace {

// Local time with milliseconds, then the record's own text.
constexpr const char* kLinePattern = "%Y-%m-%d %H:%M:%S.%e %v";
constexpr const char* kLineEnd = "\n";

// spdlog's limit on the number of rolled files kept beside the live one.
constexpr uint32_t kMaxRolledFiles = 200000;

std::shared_ptr<spdlog::sinks::sink> MakeSink(const std::filesystem::path& path,
                                              uint64_t maxFileSize, uint32_t maxFiles) {
    if (maxFiles == 0) {
        return std::make_shared<spdlog::sinks::basic_file_sink_st>(path.string(),
                                                                   /*truncate=*/false);
    }
    // The live file is one of the maxFiles files; spdlog counts only the rolled ones.
    const uint32_t rolledFiles = std::min(maxFiles - 1, kMaxRolledFiles);
    return std::make_shared<spdlog::sinks::rotating_file_sink_st>(
        path.string(), static_cast<std::size_t>(maxFileSize), rolledFiles);
}

}  // namespace

LogFile::LogFile(std::filesystem::path path, uint64_t maxFileSize, uint32_t maxFiles)
    : mPath(std::move(path)),
      mMaxFileSize(std::max(maxFileSize, kMinimumFileSize)),
      mMaxFiles(maxFiles) {}

LogFile::~LogFile() {
    if (!mSink) {
        return;
    }
    try {
        mSink->flush();
    } catch (...) {
        // Nothing is left to report a failing log to.
    }
}

void LogFile::Open() noexcept {
    mOpenTried = true;
    try {
        auto sink = MakeSink(mPath, mMaxFileSize, mMaxFiles);
        sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            kLinePattern, spdlog::pattern_time_type::local, kLineEnd));
        mSink = std::move(sink);
    } catch (...) {
        // Unopenable file: the records are dropped, the SDK runs on.
    }
}

void LogFile::WriteRecord(std::string_view text) noexcept {
    if (!mOpenTried) {
        Open();
    }
    if (!mSink) {
        return;
    }
    try {
        const spdlog::details::log_msg record(spdlog::string_view_t{}, spdlog::level::info,
                                              spdlog::string_view_t(text.data(), text.size()));
        mSink->log(record);
        mSink->flush();
    } catch (...) {
        // A record that cannot be written (disk full, failed roll) is dropped.
    }
}

}  // namespace OrvelLog
