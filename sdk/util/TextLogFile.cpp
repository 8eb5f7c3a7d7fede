// The diagnostic logs' shared file handling: size check and trim at open, banner, time stamp,
// number formats, byte lists, and the line frame that keeps each line whole under the lock.
#include "util/TextLogFile.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>

#include "util/ProfileReader.h"
#include "util/SafeString.h"
#include "util/SystemTime.h"

namespace {

constexpr const char* kSection = "System";
constexpr std::size_t kFileNameLimit = 256;
// One more than the log's name limit, for the "~" put in front.
constexpr std::size_t kCopyNameLimit = 257;
constexpr std::size_t kStampLimit = 100;
constexpr std::size_t kCopyPieceSize = 1024;
constexpr uint32_t kBytesPerWrappedLine = 10;

constexpr const char* kBannerStart = "=================== New Log ";
constexpr const char* kBannerEnd = " ===================";

// The size of a plain file, 0 when it is missing or not a plain file.
uint64_t SizeOfFile(const char* name) {
    // The overloads taking an error_code report failure through it instead of throwing, so an
    // unreadable file counts as empty and is not trimmed.
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error)) {
        return 0;
    }
    const uintmax_t size = std::filesystem::file_size(name, error);
    return error ? 0 : size;
}

// strtol returns a long, which can be wider than 32 bits; a plain cast would wrap, while this
// holds the value at the nearest limit.
int32_t HeldToInt32(long value) {
    return static_cast<int32_t>(std::clamp<long>(value, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));
}

// Copies the last `keep` bytes of `source` (of `size` bytes) into `target`; true when every
// byte arrived.
bool CopyTail(std::ifstream& source, uint64_t size, uint64_t keep, std::ofstream& target) {
    // `keep` must not exceed `size`. For 5000 bytes with 3000 to keep, copying starts at offset
    // 2000 and goes in pieces of 1024, 1024 and 952.
    source.seekg(static_cast<std::streamoff>(size - keep), std::ios::beg);
    std::array<char, kCopyPieceSize> piece{};
    uint64_t left = keep;
    while (left > 0 && source && target) {
        const auto wanted = static_cast<std::streamsize>(std::min<uint64_t>(left, piece.size()));
        source.read(piece.data(), wanted);
        const std::streamsize got = source.gcount();
        // The source ended early; `left` stays above 0 and the copy is reported as incomplete.
        if (got <= 0) {
            break;
        }
        target.write(piece.data(), got);
        left -= static_cast<uint64_t>(got);
    }
    return left == 0 && static_cast<bool>(target);
}

}  // namespace

TTextLogFile::TTextLogFile() = default;

TTextLogFile::~TTextLogFile() {
    // The guard is destroyed at the end of this body, before the members, so mLock still exists
    // when it is released.
    OrvelUtility::TAutoOrvelCriticalSection guard(&mLock);
    Close();
}

void TTextLogFile::ReadSwitches(const char* iniPath, const SwitchKeys& keys) {
    using OrvelPlatform::ProfileReader::ReadInt;
    mbEnabled = ReadInt(kSection, keys.enabled, 0, iniPath) != 0;
    mbHex = ReadInt(kSection, keys.hex, keys.hexDefault, iniPath) != 0;
    mbEditable = ReadInt(kSection, keys.editable, 0, iniPath) != 0;
}

// Splits the value at commas and skips empty pieces: "1,,2," gives 1 and 2. A piece that does not
// start with a number counts as 0, and a missing key gives an empty list.
std::vector<int32_t> TTextLogFile::ReadNumberList(const char* iniPath, const char* key,
                                                  std::size_t maxLength, int base) {
    std::string text(maxLength + 1, '\0');
    const std::size_t length = OrvelPlatform::ProfileReader::ReadString(
        kSection, key, "", text.data(), text.size(), iniPath);
    text.resize(length);

    std::vector<int32_t> numbers;
    std::size_t start = 0;
    while (start <= text.size()) {
        // A last piece without a comma ends at the text's end; `start` then moves one past the
        // size, which ends the loop.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) {
            const std::string piece = text.substr(start, comma - start);
            numbers.push_back(HeldToInt32(std::strtol(piece.c_str(), nullptr, base)));
        }
        start = comma + 1;
    }
    return numbers;
}

void TTextLogFile::SetFileName(const char* pattern, int cameraIndex) {
    // The pattern is a format string that receives the camera index as its one argument.
    SafeSprintf(mFileName, kFileNameLimit, pattern, cameraIndex);
}

// Trimming has to come before the stream is opened: it puts another file under the name, and a
// stream opened earlier would go on writing to the replaced one.
void TTextLogFile::Open() {
    if (SizeOfFile(mFileName) > kTrimThreshold) {
        TrimFile();
    }
    mStream = OpenForAppending();
    if (!mStream->good()) {
        // Leaves no stream behind, so the next Line tries to open the file again.
        Close();
        return;
    }
    *mStream << '\n' << kBannerStart;
    WriteTimeStamp(*mStream);
    *mStream << kBannerEnd << std::endl;
    EndWrite();
}

// Writes the log's last kTrimmedSize bytes to a copy named "~" plus the log's name, then renames
// the copy over the log. Any failure on the way keeps the log at its full length.
void TTextLogFile::TrimFile() {
    char copyName[kCopyNameLimit] = {};
    if (SafeSprintf(copyName, sizeof(copyName), "~%s", mFileName) <= 0) {
        return;
    }
    bool complete = false;
    bool copyCreated = false;
    {
        // The enclosing block closes both streams before the copy is renamed or removed.
        std::ifstream source(mFileName, std::ios::in | std::ios::binary);
        if (!source) {
            return;
        }
        std::ofstream target(copyName, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!target) {
            return;
        }
        copyCreated = true;
        source.seekg(0, std::ios::end);
        const std::streamoff end = source.tellg();
        if (end >= 0) {
            const auto size = static_cast<uint64_t>(end);
            // The size is measured again on the open file, and the smaller of the two values keeps
            // the start offset from going below zero.
            complete = CopyTail(source, size, std::min(size, kTrimmedSize), target);
        }
        // Closing flushes what is still buffered, so a full disk may show only now; the result is
        // therefore tested after the close.
        target.close();
        complete = complete && !target.fail();
    }
    if (!complete) {
        // A short copy must never take the log's place: keep the whole log.
        if (copyCreated) {
            std::error_code ignored;
            std::filesystem::remove(copyName, ignored);
        }
        return;
    }
    ReplaceFile(copyName, mFileName);
}

bool TTextLogFile::ReplaceFile(const char* copyName, const char* logName) {
    // A rename over the log replaces it in one step, so the log is never lost in between.
    std::error_code error;
    std::filesystem::rename(copyName, logName, error);
    if (!error) {
        return true;
    }
    // The log itself was not touched, so only the copy has to go.
    std::error_code ignored;
    std::filesystem::remove(copyName, ignored);
    return false;
}

// Drops a stream that has failed and opens a new one, once per call. The reference is valid even
// if that open fails: output to a failed stream is discarded, and the next call tries again. The
// reference lasts only until Close.
std::ostream& TTextLogFile::EnsureOpen() {
    if (mStream && !mStream->good()) {
        Close();
    }
    if (!mStream) {
        mStream = OpenForAppending();
    }
    return *mStream;
}

void TTextLogFile::WriteTimeStamp(std::ostream& stream) const {
    TSystemTime now;
    GetCurrentSystemTime(&now);
    // The stamp is formatted apart from the stream, because the stream may be set to hexadecimal,
    // which would print the year 2024 as 7E8.
    char stamp[kStampLimit] = {};
    SafeSprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u.%03u", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    stream << stamp;
}

// Null bytes or a count of 0 print "[]". With `wrap`, a line break and a tab follow the comma
// before every tenth further byte, so the eleventh byte (i = 10) starts the second row.
void TTextLogFile::WriteBytes(std::ostream& stream, uint32_t count, const uint8_t* bytes,
                              bool wrap) const {
    if (!stream.good()) {
        return;
    }
    if (bytes == nullptr) {
        count = 0;
    }
    stream << '[';
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0) {
            stream << ',';
            if (wrap && i % kBytesPerWrappedLine == 0) {
                stream << "\n\t";
            }
            stream << ' ';
        }
        WriteNumber(stream, bytes[i], 2);
    }
    stream << ']';
}

// In editable mode the file is closed after each write, and the next Line opens it by name again,
// picking up a file that was edited or replaced meanwhile. Otherwise the stream stays open and is
// only flushed.
void TTextLogFile::EndWrite() {
    if (mbEditable && mStream) {
        Close();
        return;
    }
    if (mStream) {
        mStream->flush();
    }
}

void TTextLogFile::Close() {
    mStream.reset();
}

void TTextLogFile::ApplyNumberFormat(std::ostream& stream) const {
    // These settings stay with the stream, so setting them once at opening is enough, and each
    // newly opened stream needs them again.
    if (mbHex) {
        stream << std::hex << std::uppercase << std::setfill('0');
    }
}

std::unique_ptr<std::ostream> TTextLogFile::OpenForAppending() const {
    // Append mode puts every write at the file's current end and creates a missing file.
    auto stream = std::make_unique<std::ofstream>(mFileName, std::ios::out | std::ios::app);
    ApplyNumberFormat(*stream);
    return stream;
}

// The lock is held for the whole life of the Line, so what the caller streams between the time
// stamp and the line end is not mixed with another thread's line.
TTextLogFile::Line::Line(TTextLogFile& log)
    : mGuard(&log.mLock), mLog(log), mStream(log.EnsureOpen()) {
    mLog.WriteTimeStamp(mStream);
}

TTextLogFile::Line::~Line() {
    // The line end must be written before EndWrite, which may destroy the stream mStream refers
    // to. The guard is a member, so it is released only after this body.
    mStream << std::endl;
    mLog.EndWrite();
}
