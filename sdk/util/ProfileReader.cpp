// Private-profile reads over SimpleIni (the SDK's one INI parser): load the file, look the value
// up without regard to case, and apply the Windows rules for quotes, numbers and buffer sizes.
// A head INI load asks for hundreds of keys of one file, so each file is parsed once per change.
#include "util/ProfileReader.h"
#include "util/RecentlyUsedList.h"
#include "util/UntilProcessEnd.h"

#include <sys/stat.h>

// Narrow texts only (no wide-character converter); the packaged header keeps the template
// definitions behind SI_IMPLEMENTATION, so this file instantiates what it uses.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace OrvelPlatform::ProfileReader {
namespace {

// A value wrapped in a pair of matching quotes (" or ') loses them, keeping inner blanks.
std::string_view WithoutSurroundingQuotes(std::string_view value) {
    if (value.size() < 2) {
        return value;
    }
    const char first = value.front();
    if ((first != '"' && first != '\'') || value.back() != first) {
        return value;
    }
    return value.substr(1, value.size() - 2);
}

// What identifies one state of a file on disk: a rewrite changes the size or a time stamp, a
// replacement the inode.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
        return a.device == b.device && a.inode == b.inode && a.size == b.size &&
               a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
               a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
    }
};

// Only a plain file is read: a directory or a pipe named by mistake counts as missing.
std::optional<FileIdentity> IdentifyPlainFile(const char* path) {
    struct stat status {};
    if (::stat(path, &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim,
                        status.st_ctim};
}

timespec Now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

constexpr std::int64_t kTimeStampMarginNs = kTimeStampMargin.count();

std::int64_t Nanoseconds(const timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

using Document = CSimpleIniA;

// The parsed files, most recently used first, a few at a time (the SDK reads a handful).
class ParsedFileCache {
public:
    std::shared_ptr<const Document> Get(const std::string& path, const FileIdentity& identity) {
        const auto samePath = [&path](const Entry& entry) { return entry.path == path; };
        {
            const std::lock_guard lock(mMutex);
            if (const Entry* const kept = mEntries.Find(samePath)) {
                if (kept->identity == identity && kept->trusted) {
                    return kept->document;
                }
                mEntries.RemoveIf(samePath);
            }
        }
        const timespec parsedAt = Now();
        auto document = std::make_shared<Document>(/*a_bIsUtf8=*/false, /*a_bMultiKey=*/true,
                                                   /*a_bMultiLine=*/false);
        // Several values per key kept, so that a repeated key answers with its first value.
        if (document->LoadFile(path.c_str()) < 0) {
            return nullptr;
        }
        const bool trusted =
            Nanoseconds(parsedAt) - Nanoseconds(identity.changed) > kTimeStampMarginNs &&
            Nanoseconds(parsedAt) - Nanoseconds(identity.modified) > kTimeStampMarginNs;
        const std::lock_guard lock(mMutex);
        mEntries.RemoveIf(samePath);
        mEntries.Add(Entry{path, identity, trusted, document});
        return document;
    }

private:
    struct Entry {
        std::string path;
        FileIdentity identity;
        bool trusted;
        std::shared_ptr<const Document> document;
    };
    static constexpr std::size_t kCapacity = 16;

    std::mutex mMutex;
    OrvelUtility::RecentlyUsedList<Entry, kCapacity> mEntries;
};

ParsedFileCache& Cache() {
    static OrvelUtility::TUntilProcessEnd<ParsedFileCache> cache;
    return cache.Get();
}

// The file's parse as it is now; null when it is missing or cannot be read.
std::shared_ptr<const Document> DocumentOf(const char* path) {
    if (path == nullptr) {
        return nullptr;
    }
    const std::optional<FileIdentity> identity = IdentifyPlainFile(path);
    if (!identity) {
        return nullptr;
    }
    return Cache().Get(path, *identity);
}

std::optional<std::string> ValueIn(const Document* document, const char* section, const char* key) {
    if (document == nullptr || section == nullptr || key == nullptr) {
        return std::nullopt;
    }
    const char* const value = document->GetValue(section, key, nullptr);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(WithoutSurroundingQuotes(value));
}

std::optional<std::string> LookUpValue(const char* section, const char* key, const char* path) {
    if (section == nullptr || key == nullptr) {
        return std::nullopt;
    }
    return ValueIn(DocumentOf(path).get(), section, key);
}

std::size_t CopyCut(std::string_view text, char* buffer, std::size_t bufferSize) {
    if (buffer == nullptr || bufferSize == 0) {
        return 0;
    }
    const std::size_t length = std::min(text.size(), bufferSize - 1);
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
    return length;
}

std::int32_t LeadingDecimalNumber(std::string_view text) {
    std::size_t position = 0;
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        position = 1;
    }
    std::uint32_t magnitude = 0;  // wraps modulo 2^32 like the Windows conversion
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        magnitude = magnitude * 10u + static_cast<std::uint32_t>(text[position] - '0');
    }
    const std::uint32_t bits = negative ? 0u - magnitude : magnitude;
    return static_cast<std::int32_t>(bits);
}

// The number of a value as ReadInt gives it.
std::int32_t NumberOr(const std::optional<std::string>& value, std::int32_t defaultValue) {
    if (!value || value->empty()) {
        return defaultValue;
    }
    return LeadingDecimalNumber(*value);
}

}  // namespace

std::int32_t ReadInt(const char* section, const char* key, std::int32_t defaultValue,
                     const char* path) {
    return NumberOr(LookUpValue(section, key, path), defaultValue);
}

void ReadInts(const char* section, std::span<const char* const> keys, std::int32_t defaultValue,
              const char* path, std::span<std::int32_t> values) {
    const std::shared_ptr<const Document> document =
        section != nullptr ? DocumentOf(path) : nullptr;
    for (std::size_t index = 0; index < values.size(); ++index) {
        const char* const key = index < keys.size() ? keys[index] : nullptr;
        values[index] = NumberOr(ValueIn(document.get(), section, key), defaultValue);
    }
}

std::size_t ReadString(const char* section, const char* key, const char* defaultValue, char* buffer,
                       std::size_t bufferSize, const char* path) {
    const std::optional<std::string> value = LookUpValue(section, key, path);
    if (value) {
        return CopyCut(*value, buffer, bufferSize);
    }
    return CopyCut(defaultValue != nullptr ? defaultValue : "", buffer, bufferSize);
}

}  // namespace OrvelPlatform::ProfileReader
