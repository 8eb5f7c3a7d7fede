// The SDK log: process-wide logger "instance 0" with plog's severities and text layout
//   YYYY-MM-DD HH:MM:SS.mmm LEVEL [tid] [func@line] message
// over a file with a size limit and a file count. The only door to the log for the whole SDK.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>

namespace OrvelLog {

// Severities numbered as plog numbers them; a record is written when its severity is at most
// the logger's maximum severity.
enum class Severity : int32_t {
    none = 0,
    fatal = 1,
    error = 2,
    warning = 3,
    info = 4,
    debug = 5,
    verbose = 6,
};

namespace Detail {
// The maximum severity as a number while the logger is initialised, -1 otherwise.
extern std::atomic<int32_t> gThreshold;
}  // namespace Detail

// True when a record of `severity` would be written now: one relaxed atomic load, false before
// Initialise and after Shutdown.
inline bool Enabled(Severity severity) noexcept {
    return static_cast<int32_t>(severity) <= Detail::gThreshold.load(std::memory_order_relaxed);
}

// (Re)starts the logger writing to `file` (UTF-8 text, one record per line, flushed per record)
// with `maxSeverity`. An open log is closed first. The file is opened, appending, at the first
// record that passes the filter; when it cannot be opened the records are dropped until the next
// Initialise.
// maxFiles 0: the file never rolls and grows past maxFileSize. maxFiles n > 0: when a record
// would take the file past maxFileSize it rolls ("a.log" -> "a.1.log" -> ... ), keeping at most
// n files. Sizes below 1000 bytes count as 1000.
void Initialise(Severity maxSeverity, const std::filesystem::path& file, uint64_t maxFileSize,
                uint32_t maxFiles);

// Changes the maximum severity of the initialised logger; ignored while it is not initialised.
void SetMaxSeverity(Severity maxSeverity);

// The maximum severity of the initialised logger, Severity::none while it is not initialised.
Severity GetMaxSeverity();

// Closes the log file; later records are dropped until the next Initialise.
void Shutdown();

// The function name a record shows for a compiler's signature text: the qualified name without
// return type, parameter list and leading unnamed namespace
// ("unsigned int TFoo<T>::Bar(int) const" -> "TFoo<T>::Bar").
std::string_view ShortFunctionName(std::string_view signature);

// One log record. It takes the enabled test at construction, collects its text from operator<<
// and Printf, and writes one line when it goes out of scope. Function name and line come from
// the call site (std::source_location) or are given explicitly.
//
// Use it as the condition of an if, so that nothing of the message is evaluated or formatted
// when the severity is filtered out:
//
//     if (OrvelLog::Record record{OrvelLog::Severity::debug}) {
//         record << "Params: system[ " << system << " ]";
//     }
//     if (OrvelLog::Record record{OrvelLog::Severity::debug, "GetNumberPreAmpGains", 2902}) {
//         record.Printf("Params: _i_channel[ %d ]", channel);
//     }
//
// A temporary also works (OrvelLog::Record{Severity::info} << "ShutDown: "); its arguments are
// then evaluated, but not formatted, when the record is filtered out.
// Streamed texts: a null const char* is written as "(null)"; numbers as an ostream writes them
// (floating point as "%g"), except that signed and unsigned char are numbers too; char is a
// character, bool 1 or 0, enumerations their number. The text is written as given: callers
// remove line breaks they do not want in the log.
class Record {
public:
    explicit Record(Severity severity,
                    std::source_location where = std::source_location::current()) noexcept
        : mEnabled(Enabled(severity)),
          mSeverity(severity),
          mFunction(where.function_name()),
          mLine(where.line()),
          mFunctionIsSignature(true) {}

    // `function` must stay valid until the record is written (a literal, typically).
    Record(Severity severity, std::string_view function, uint32_t line) noexcept
        : mEnabled(Enabled(severity)), mSeverity(severity), mFunction(function), mLine(line) {}

    ~Record() {
        if (mEnabled) {
            Write();
        }
    }

    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

    // True when the record will be written.
    explicit operator bool() const noexcept { return mEnabled; }

    Record& operator<<(const char* text);
    Record& operator<<(std::string_view text);
    Record& operator<<(char character);
    Record& operator<<(const void* pointer);

    template <class Number>
    requires std::is_arithmetic_v<Number> Record& operator<<(Number number) {
        if (!mEnabled) {
            return *this;
        }
        if constexpr (std::is_same_v<Number, bool>) {
            AppendInteger(number ? 1 : 0);
        } else if constexpr (std::is_floating_point_v<Number>) {
            AppendFloating(static_cast<long double>(number));
        } else if constexpr (std::is_signed_v<Number>) {
            AppendInteger(static_cast<int64_t>(number));
        } else {
            AppendUnsigned(static_cast<uint64_t>(number));
        }
        return *this;
    }

    template <class Enumeration>
    requires std::is_enum_v<Enumeration> Record& operator<<(Enumeration value) {
        return *this << static_cast<std::underlying_type_t<Enumeration>>(value);
    }

    // Appends printf-formatted text; a null format is written as "(null)".
    Record& Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    Record& VPrintf(const char* format, va_list arguments) __attribute__((format(printf, 2, 0)));

private:
    void AppendInteger(int64_t number);
    void AppendUnsigned(uint64_t number);
    void AppendHexadecimal(uint64_t number);
    void AppendFloating(long double number);
    void Write() noexcept;

    const bool mEnabled;
    const Severity mSeverity;
    const std::string_view mFunction;
    const uint32_t mLine;
    const bool mFunctionIsSignature = false;
    std::string mMessage;
};

}  // namespace OrvelLog
