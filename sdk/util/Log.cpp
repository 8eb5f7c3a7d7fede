// The SDK log's process-wide state (the severity threshold and the open log file) and the
// composition of a record's line: level, thread id, function@line, message.
#include "util/Log.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <mutex>

#include "util/LogFile.h"

namespace OrvelLog {

namespace Detail {
constinit std::atomic<int32_t> gThreshold{-1};
}  // namespace Detail

namespace {

constexpr int32_t kClosedThreshold = -1;

constexpr std::array<std::string_view, 7> kSeverityTexts = {"NONE", "FATAL", "ERROR", "WARN",
                                                            "INFO", "DEBUG", "VERB"};
// Level texts are left-aligned in a field of this width.
constexpr std::size_t kSeverityWidth = 5;

constexpr std::string_view kNullText = "(null)";

// How the compiler names an unnamed namespace in a function signature.
constexpr std::string_view kUnnamedNamespace = "{anonymous}::";

std::string_view SeverityText(Severity severity) {
    const auto index = static_cast<std::size_t>(severity);
    return index < kSeverityTexts.size() ? kSeverityTexts[index] : kSeverityTexts[0];
}

Severity ClampedSeverity(Severity severity) {
    return std::clamp(severity, Severity::none, Severity::verbose);
}

pid_t ThisThreadId() {
    thread_local const pid_t id = ::gettid();
    return id;
}

// The one logger of the process. Constant-initialised, so it is usable before any dynamic
// initialisation and outlives every object created later; its destruction at exit closes the
// file and later records are dropped.
class Logger {
public:
    constexpr Logger() = default;
    ~Logger() { Close(); }

    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    void Open(Severity maxSeverity, const std::filesystem::path& file, uint64_t maxFileSize,
              uint32_t maxFiles) {
        std::lock_guard lock(mMutex);
        mFile.reset();
        mFile = std::make_unique<LogFile>(file, maxFileSize, maxFiles);
        SetThresholdLocked(maxSeverity);
    }

    void SetMaxSeverity(Severity maxSeverity) {
        std::lock_guard lock(mMutex);
        if (mFile) {
            SetThresholdLocked(maxSeverity);
        }
    }

    Severity GetMaxSeverity() {
        std::lock_guard lock(mMutex);
        return mFile ? mMaxSeverity : Severity::none;
    }

    void Close() {
        std::lock_guard lock(mMutex);
        Detail::gThreshold.store(kClosedThreshold, std::memory_order_relaxed);
        mFile.reset();
    }

    void Write(std::string_view line) {
        std::lock_guard lock(mMutex);
        if (mFile) {
            mFile->WriteRecord(line);
        }
    }

private:
    void SetThresholdLocked(Severity maxSeverity) {
        mMaxSeverity = ClampedSeverity(maxSeverity);
        Detail::gThreshold.store(static_cast<int32_t>(mMaxSeverity), std::memory_order_relaxed);
    }

    std::mutex mMutex;
    std::unique_ptr<LogFile> mFile;
    Severity mMaxSeverity = Severity::none;
};

constinit Logger gLogger;

template <class Number>
void AppendDecimal(std::string& text, Number number) {
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number);
    text.append(digits.data(), result.ptr);
}

}  // namespace

void Initialise(Severity maxSeverity, const std::filesystem::path& file, uint64_t maxFileSize,
                uint32_t maxFiles) {
    gLogger.Open(maxSeverity, file, maxFileSize, maxFiles);
}

void SetMaxSeverity(Severity maxSeverity) {
    gLogger.SetMaxSeverity(maxSeverity);
}

Severity GetMaxSeverity() {
    return gLogger.GetMaxSeverity();
}

void Shutdown() {
    gLogger.Close();
}

std::string_view ShortFunctionName(std::string_view signature) {
    const std::size_t parameters = signature.find('(');
    if (parameters == std::string_view::npos) {
        return signature;
    }
    // The name starts after the last space before the parameters that is not inside a template
    // argument list; a '<' without its '>' (operator<) opens nothing.
    std::size_t begin = 0;
    int templateDepth = 0;
    for (std::size_t i = parameters; i-- > 0;) {
        const char character = signature[i];
        if (character == '>') {
            ++templateDepth;
        } else if (character == '<' && templateDepth > 0) {
            --templateDepth;
        } else if (character == ' ' && templateDepth == 0) {
            begin = i + 1;
            break;
        }
    }
    std::string_view name = signature.substr(begin, parameters - begin);
    // Helpers in unnamed namespaces are logged under their own name.
    while (name.starts_with(kUnnamedNamespace)) {
        name.remove_prefix(kUnnamedNamespace.size());
    }
    return name;
}

Record& Record::operator<<(const char* text) {
    if (mEnabled) {
        mMessage.append(text ? std::string_view(text) : kNullText);
    }
    return *this;
}

Record& Record::operator<<(std::string_view text) {
    if (mEnabled) {
        mMessage.append(text);
    }
    return *this;
}

Record& Record::operator<<(char character) {
    if (mEnabled) {
        mMessage.push_back(character);
    }
    return *this;
}

Record& Record::operator<<(const void* pointer) {
    if (!mEnabled) {
        return *this;
    }
    if (!pointer) {
        mMessage.push_back('0');
        return *this;
    }
    mMessage.append("0x");
    AppendHexadecimal(reinterpret_cast<uintptr_t>(pointer));
    return *this;
}

Record& Record::Printf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    VPrintf(format, arguments);
    va_end(arguments);
    return *this;
}

Record& Record::VPrintf(const char* format, va_list arguments) {
    if (!mEnabled) {
        return *this;
    }
    if (!format) {
        mMessage.append(kNullText);
        return *this;
    }
    va_list measuring;
    va_copy(measuring, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (length <= 0) {
        return *this;
    }
    const std::size_t start = mMessage.size();
    // vsnprintf writes a terminating NUL, so room for it is made and then cut off again.
    mMessage.resize(start + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(mMessage.data() + start, static_cast<std::size_t>(length) + 1, format,
                   arguments);
    mMessage.resize(start + static_cast<std::size_t>(length));
    return *this;
}

void Record::AppendInteger(int64_t number) {
    AppendDecimal(mMessage, number);
}

void Record::AppendUnsigned(uint64_t number) {
    AppendDecimal(mMessage, number);
}

void Record::AppendHexadecimal(uint64_t number) {
    std::array<char, 16> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), number, 16);
    mMessage.append(digits.data(), result.ptr);
}

void Record::AppendFloating(long double number) {
    // As an ostream with default settings writes it: six significant digits, "%g".
    std::array<char, 64> text{};
    const int length = std::snprintf(text.data(), text.size(), "%Lg", number);
    if (length > 0) {
        mMessage.append(text.data(), std::min(static_cast<std::size_t>(length), text.size() - 1));
    }
}

void Record::Write() noexcept {
    try {
        const std::string_view function =
            mFunctionIsSignature ? ShortFunctionName(mFunction) : mFunction;
        const std::string_view level = SeverityText(mSeverity);
        std::string line;
        line.reserve(kSeverityWidth + function.size() + mMessage.size() + 32);
        line.append(level);
        line.append(kSeverityWidth - std::min(level.size(), kSeverityWidth), ' ');
        line.append(" [");
        AppendDecimal(line, ThisThreadId());
        line.append("] [");
        line.append(function);
        line.push_back('@');
        AppendDecimal(line, mLine);
        line.append("] ");
        line.append(mMessage);
        gLogger.Write(line);
    } catch (...) {
        // Out of memory while composing: the record is lost, the caller carries on.
    }
}

}  // namespace OrvelLog
