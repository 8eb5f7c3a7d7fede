// The common base of the per-camera diagnostic text logs (I2C traffic, frame metadata, USB vendor
// requests): the log file in the working directory with its size check and trim, the banner, the
// time stamp of every line, the hex and plain number formats, the byte-list writer and the lock.
#pragma once

#include <concepts>
#include <cstdint>
#include <iomanip>
#include <memory>
#include <ostream>
#include <vector>

#include "util/CriticalSection.h"

class TTextLogFile {
public:
    // The SDK's success code; the logs answer every call with it, whatever happened, so the
    // owner's work never depends on its log.
    static constexpr int kDone = 20002;

    // A log file larger than this is trimmed when a log object opens it (only then: while the
    // object lives the file grows without limit)...
    static constexpr uint64_t kTrimThreshold = 41943040;
    // ...down to its last this many bytes.
    static constexpr uint64_t kTrimmedSize = 10485760;

    // The three switches every log reads from the section "System" of its INI file.
    struct SwitchKeys {
        const char* enabled;
        const char* hex;
        int32_t hexDefault;
        const char* editable;
    };

    TTextLogFile(const TTextLogFile&) = delete;
    TTextLogFile& operator=(const TTextLogFile&) = delete;

    bool IsEnabled() const { return mbEnabled; }
    // The file name relative to the working directory; empty until the derived log sets it.
    const char* FileName() const { return mFileName; }

protected:
    // Disabled, no file name, hex on, not editable.
    TTextLogFile();
    // Closes the file under the lock.
    ~TTextLogFile();

    // Sets enabled, hex and editable from the keys of section "System" of `iniPath` (a key is on
    // when its number is not 0; missing keys take 0, or hexDefault for the hex key). The keys are
    // read once: a later edit of the file counts from the next log object on.
    void ReadSwitches(const char* iniPath, const SwitchKeys& keys);

    // Reads the text of `key` in section "System" (at most maxLength characters) as a list cut at
    // commas, empty pieces skipped, each piece converted in `base` (10 or 16) the way strtol
    // reads it: leading blanks, a sign, for base 16 an optional 0x, the digits up to the first
    // other character; a piece without digits gives 0, values beyond 32 bits are held at the limit.
    static std::vector<int32_t> ReadNumberList(const char* iniPath, const char* key,
                                               std::size_t maxLength, int base);

    // Formats the file name from a pattern with one %d (the camera index).
    void SetFileName(const char* pattern, int cameraIndex);

    // When the log is opened: trims a file longer than kTrimThreshold, then appends an empty
    // line and the banner "=================== New Log <stamp> ===================". A file
    // that cannot be opened leaves the log without a stream; every line then tries again.
    void Open();

    // Cuts the file to its last kTrimmedSize bytes through a copy "~<name>" that replaces the
    // log. When the copy cannot be made whole, the log is left as it was and the copy removed.
    void TrimFile();

    // Puts the file `copyName` in the place of `logName` in one step; false (and the copy
    // removed, the log untouched) when that fails.
    static bool ReplaceFile(const char* copyName, const char* logName);

    // Before a line: drops a stream in an error state and opens the file (appending, created
    // when missing) when no stream is held. Returns the stream, which may have failed to open.
    std::ostream& EnsureOpen();

    // The stamp that begins every line: "YYYY-MM-DD HH:MM:SS.mmm", date and time of one reading
    // of the SDK's wall clock, both in UTC.
    void WriteTimeStamp(std::ostream& stream) const;

    // "[b0, b1, ...]" with each byte as 0xHH (hex on) or plain decimal; with `wrap`, a newline and
    // a tab before every tenth byte. Nothing when the stream is in an error state; a null
    // pointer counts as no bytes.
    void WriteBytes(std::ostream& stream, uint32_t count, const uint8_t* bytes, bool wrap) const;

    // After a line: closes the file in editable mode, else flushes it.
    void EndWrite();

    // Closes and drops the stream, if any.
    void Close();

    // "0x" and the number in base 16 with at least `hexWidth` digits (hex on), or the number in
    // plain decimal (hex off).
    template <std::integral Number>
    void WriteNumber(std::ostream& stream, Number number, int hexWidth) const {
        if (mbHex) {
            stream << "0x" << std::setw(hexWidth);
        }
        stream << +number;
    }

    // The number in decimal in either mode; with hex on zero-filled to `hexWidth` digits (0: no
    // width), the stream going back to base 16 after it.
    template <std::integral Number>
    void WriteDecimal(std::ostream& stream, Number number, int hexWidth) const {
        if (!mbHex) {
            stream << +number;
            return;
        }
        stream << std::dec;
        if (hexWidth > 0) {
            stream << std::setw(hexWidth);
        }
        stream << +number << std::hex;
    }

    bool Hex() const { return mbHex; }

    // One line of the log, held whole against other threads: takes the lock, makes sure the file
    // is open and writes the time stamp; at its end writes the newline and closes or flushes the
    // file. The line's own text follows the stamp directly.
    class Line {
    public:
        explicit Line(TTextLogFile& log);
        ~Line();
        Line(const Line&) = delete;
        Line& operator=(const Line&) = delete;

        std::ostream& Stream() { return mStream; }

    private:
        OrvelUtility::TAutoOrvelCriticalSection mGuard;
        TTextLogFile& mLog;
        std::ostream& mStream;
    };

private:
    void ApplyNumberFormat(std::ostream& stream) const;
    std::unique_ptr<std::ostream> OpenForAppending() const;

    bool mbEnabled = false;
    char mFileName[257] = {};
    std::unique_ptr<std::ostream> mStream;
    bool mbHex = true;
    bool mbEditable = false;
    OrvelUtility::TOrvelCriticalSection mLock;
};
