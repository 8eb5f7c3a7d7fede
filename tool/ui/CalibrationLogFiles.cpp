// Naming, numbering and writing of the calibration log and result files.
#include "ui/CalibrationLogFiles.h"

#include <cstdio>

#include "ui/RunClock.h"

TCalibrationLogFiles::TCalibrationLogFiles(IRunClock& clock) : mClock(clock) {}

std::string TCalibrationLogFiles::LogFileName(std::optional<int32_t> serialNumber,
                                              int32_t logNumber) {
    char name[kNameBufferSize]{};
    if (serialNumber) {
        std::snprintf(name, sizeof name, "X-%d-EMCalibration%d.log", *serialNumber, logNumber);
    } else {
        std::snprintf(name, sizeof name, "UnknownCam-EMCalibration%d.log", logNumber);
    }
    return name;
}

std::string TCalibrationLogFiles::ResultFileName(int32_t serialNumber, int32_t logNumber) {
    char name[kNameBufferSize]{};
    std::snprintf(name, sizeof name, "X-%d-EMCalibration%d.emc", serialNumber, logNumber);
    return name;
}

void TCalibrationLogFiles::Open(std::optional<int32_t> serialNumber) {
    Close();
    miLogNumber =
        static_cast<int32_t>(static_cast<uint32_t>(mClock.Now().mMicroseconds / 1000000u));
    mWriter = std::make_unique<TZlibFileWriter>(LogFileName(serialNumber, miLogNumber));
    Write(kBrixelVersionLine);
}

void TCalibrationLogFiles::Close() {
    std::unique_ptr<TZlibFileWriter> writer = std::move(mWriter);
    if (writer) {
        writer->Finish();
    }
}

void TCalibrationLogFiles::Write(std::string_view text) {
    mWriter->Write(text);
    mWriter->Write("\n");
    // Each line reaches the file as it is written, so a run that ends by a signal or a crash
    // leaves its log readable up to the line before.
    mWriter->Flush();
}

void TCalibrationLogFiles::WriteResult(int32_t serialNumber, std::string_view report) const {
    const std::string name = ResultFileName(serialNumber, miLogNumber);
    if (!CreateEmptyFile(name)) {
        return;
    }
    TZlibFileWriter writer(name);
    writer.Write(report);
    writer.Finish();
}
