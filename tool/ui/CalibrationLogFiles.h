// TCalibrationLogFiles: the run's compressed log file and its result file. A log is numbered by
// the whole seconds of the run clock and opened under "X-<serial>-EMCalibration<n>.log" (or
// "UnknownCam-…" without a camera); the result file reuses the number of the latest log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/ZlibFileStream.h"

class IRunClock;

class TCalibrationLogFiles {
public:
    static constexpr std::size_t kNameBufferSize = 260;

    explicit TCalibrationLogFiles(IRunClock& clock);

    // Completes any open log, takes a new number and opens a new log with its version line.
    // Throws TToolError when the file cannot be created; the log is closed then.
    void Open(std::optional<int32_t> serialNumber);
    // Completes and closes the open log, if any. Throws TToolError when it cannot be completed.
    void Close();
    bool IsOpen() const { return mWriter != nullptr; }
    // Writes the text and one line feed into the open log and flushes both into the file.
    void Write(std::string_view text);
    // Writes `report` as the result file of the camera under the latest number. Nothing when the
    // file cannot be created; TToolError when writing it fails.
    void WriteResult(int32_t serialNumber, std::string_view report) const;

    int32_t LogNumber() const { return miLogNumber; }

    static std::string LogFileName(std::optional<int32_t> serialNumber, int32_t logNumber);
    static std::string ResultFileName(int32_t serialNumber, int32_t logNumber);

private:
    IRunClock& mClock;
    std::unique_ptr<TZlibFileWriter> mWriter;
    int32_t miLogNumber = 0;
};

// The first line of every log.
inline constexpr std::string_view kBrixelVersionLine = "Brixel Version 4.2";
