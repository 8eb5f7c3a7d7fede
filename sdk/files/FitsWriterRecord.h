// The FITS writer's records: one per open FITS series, taken from a process-wide table of 256,
// with what becomes the file's header keywords, the image geometry, the open CFITSIO file and the
// record's own lock. Claiming, releasing and the field setters live here too.
#pragma once

#include <fitsio.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "files/DDGImageRecord.h"
#include "files/ImageArea.h"
#include "util/CriticalSection.h"

// Everything a record holds apart from its lock, claim flag and open file, at its start-up
// values: a claimed record starts from these, so no earlier series shows in a new header.
struct TFitsWriterSettings {
    static constexpr std::size_t kRandomTrackTexts = 10;
    static constexpr std::size_t kRandomTrackTextSize = 71;
    static constexpr std::size_t kHeadModelSize = 256;
    static constexpr std::size_t kUserTextSize = 273;
    static constexpr std::size_t kLongTextSize = 260;
    static constexpr int32_t kThresholds = 4;

    int32_t NumberAxes = 0;
    int32_t PixelDataType = 0;
    int32_t FramesWritten = 0;
    int32_t PixelsPerFrame = 0;
    float ExposureTime = 0.0f;
    float AccumulateCycleTime = 0.0f;
    float KineticCycleTime = 0.0f;
    float Temperature = 0.0f;
    float PixelReadoutTime = 0.0f;
    float VerticalShiftSpeed = 0.0f;
    float PreAmpGain = 0.0f;
    float GateWidth = 0.0f;  // picoseconds, as are the two below
    float GateDelay = 0.0f;
    float GateStep = 0.0f;
    float UnstabilisedTemperature = 0.0f;
    int32_t DataType = 0;
    int32_t AcquisitionMode = 0;
    int32_t ReadMode = 0;
    int32_t NumberAccumulations = 0;
    int32_t TriggerMode = 0;
    int32_t FastKineticsHeight = 0;
    int32_t SystemType = 0;
    int32_t HorizontalBinning = 1;
    int32_t VerticalBinning = 1;
    int32_t NumberTracks = 1;
    int32_t RowOffset = 0;
    int32_t CentreRow = 0;
    int32_t CalibrationType = 0;
    int32_t CalibrationUnits = 0;
    int32_t RandomTrackStart = 0;
    int32_t RandomTrackEnd = 0;
    int32_t WaveCalibration = 0;
    float RayleighWavelength = 0.0f;
    std::array<std::array<char, kRandomTrackTextSize>, kRandomTrackTexts> RandomTrackTexts{};
    int32_t NumberKinetics = 1;
    int32_t FastKineticsLength = 0;
    int32_t Gain = 0;
    int32_t TrueMultGain = 0;
    int32_t VerticalClockAmplitude = 0;
    int32_t OutputAmplifier = 0;
    int32_t SerialNumber = 0;
    int32_t BaselineClamp = 0;
    int32_t Prescans = 0;
    uint32_t FrameMilliseconds = 0;
    int32_t FlipX = 0;
    int32_t FlipY = 0;
    float Sensitivity = 0.0f;
    float DetectionWavelength = 0.0f;
    int32_t CountConvertMode = 0;
    int32_t CountConvert = 0;
    float Threshold = 0.0f;
    int32_t SpuriousNoiseFilterMode = 0;
    int32_t PhotonCountingEnabled = 0;
    std::array<float, kThresholds> PhotonCountingThresholds{};
    int32_t NumberPhotonCountingThresholds = 0;
    int32_t AveragingFilterMode = 0;
    int32_t AveragingFactor = 0;
    int32_t FrameCount = 0;
    int32_t ElectronicShutteringMode = 0;
    TDDGImageRecord DDGRecord;
    int32_t PortReadoutMode = 0;
    int32_t ExposureWindowHeight = 0;
    float LineScanSpeed = 0.0f;
    int32_t AlternatingReadoutDirection = 0;
    int32_t ScanSpeedControl = 0;
    int32_t ReadoutDirection = 0;
    int32_t FastKineticsStorageMode = 0;
    int32_t FastKineticsTimeScanMode = 0;
    std::array<long, 3> AxisLengths{};  // CFITSIO takes axes as long
    std::array<float, 4> CalibrationCoefficients{0.0f, 1.0f, 0.0f, 0.0f};
    std::array<int32_t, 4> SoftwareVersion{};
    TImageArea ImageArea{1, 256, 1024, 1};
    TImageArea SubImageArea{1, 256, 1024, 1};
    std::array<char, kHeadModelSize> HeadModel{};
    std::array<char, kUserTextSize> UserText{};
    std::array<char, kLongTextSize> PreAmpGainText{};
    std::array<char, 20> SpectrographSerial{};
    std::array<char, 32> SpectrographName{};
    std::array<char, 51> IrigData{};
    std::vector<std::string> IrigRecords;
    int32_t IrigDataAvailable = 0;
    int32_t PivEnabled = 0;
    int32_t ExtendedDynamicRange = 0;
    int32_t MillisecondCount = 0;
    int32_t DirectIrisPresent = 0;
    int32_t SideIrisPresent = 0;
    int32_t DirectIrisPosition = 0;
    int32_t SideIrisPosition = 0;
    int32_t CalvorActive = 0;
    int32_t SpectrographActive = 0;
    std::array<char, kLongTextSize> CameraSerialNumber{};
    int32_t StartTime = 0;  // seconds since 1970 (UTC)
    std::map<int32_t, TImageArea> Tracks;
};

struct TFitsWriterRecord : TFitsWriterSettings {
    TFitsWriterRecord() = default;
    TFitsWriterRecord(const TFitsWriterRecord&) = delete;
    TFitsWriterRecord& operator=(const TFitsWriterRecord&) = delete;

    bool InUse = false;
    // Held by file creation, frame writing and close (and so by every header pass).
    OrvelUtility::TOrvelCriticalSection Lock;
    fitsfile* File = nullptr;
};

// An extra header keyword meant for every file; nothing in the SDK adds one yet.
struct TFitsExtraKeyword {
    std::array<char, 256> Key{};
    uint32_t ULongValue = 0;
    int32_t LongValue = 0;
    float FloatValue = 0.0f;
    std::array<char, 256> StringValue{};
    int32_t LogicalValue = 0;
    std::array<char, 256> Comment{};
    int32_t ValueType = 0;  // a CFITSIO datatype code
};

constexpr std::size_t kFitsWriterRecordCount = 256;
extern std::array<TFitsWriterRecord, kFitsWriterRecordCount> FitsWriterRecords;
extern std::vector<TFitsExtraKeyword> ExtraKeywords;
extern int32_t ExtraKeywordsEnabled;

// Claims the free record of lowest index, reset to its start-up values; null when all are in use.
// Safe to call from several threads.
TFitsWriterRecord* FitsAllocateRecord();
// Empties the IRIG texts and frees the record for the next claim; null is ignored. Always 0.
int32_t FitsReleaseRecord(TFitsWriterRecord* record);

// Logs a failing CFITSIO status with CFITSIO's text; 0 is no failure and logs nothing.
void FitsReportStatus(int32_t status);

// Pixel-data bytes one file may hold: just under 2 GiB, less a header card per extra keyword.
int32_t FitsGetFileByteBudget();
int32_t FitsGetExtraKeywordCount();
int32_t FitsGetExtraKeywordsEnabled();

void FitsGetAcquisitionMode(const TFitsWriterRecord* record, int32_t& mode);
void FitsSetImageAreas(TFitsWriterRecord* record, const TImageArea& imageArea,
                       const TImageArea& subImageArea);
// A track number already held keeps its first area.
void FitsAddTrack(TFitsWriterRecord* record, int32_t track, const TImageArea& area);
// An index outside 0 to 3 is ignored.
void FitsSetPhotonCountingThreshold(TFitsWriterRecord* record, int32_t index, float value);
void FitsSetCalibrationCoefficients(TFitsWriterRecord* record, const float* coefficients);
void FitsSetSoftwareVersion(TFitsWriterRecord* record, const int32_t* version);
// Texts are cut to their field (255 and 272 characters) and always terminated; null is empty.
void FitsSetHeadModel(TFitsWriterRecord* record, const char* text);
void FitsSetUserText(TFitsWriterRecord* record, const char* text);

// The plain setters: each stores its value unchanged.
inline void FitsSetStartTime(TFitsWriterRecord* r, int32_t v) {
    r->StartTime = v;
}
inline void FitsSetExposureTime(TFitsWriterRecord* r, float v) {
    r->ExposureTime = v;
}
inline void FitsSetAccumulateCycleTime(TFitsWriterRecord* r, float v) {
    r->AccumulateCycleTime = v;
}
inline void FitsSetKineticCycleTime(TFitsWriterRecord* r, float v) {
    r->KineticCycleTime = v;
}
inline void FitsSetTemperature(TFitsWriterRecord* r, float v) {
    r->Temperature = v;
}
inline void FitsSetPixelReadoutTime(TFitsWriterRecord* r, float v) {
    r->PixelReadoutTime = v;
}
inline void FitsSetVerticalShiftSpeed(TFitsWriterRecord* r, float v) {
    r->VerticalShiftSpeed = v;
}
inline void FitsSetPreAmpGain(TFitsWriterRecord* r, float v) {
    r->PreAmpGain = v;
}
inline void FitsSetUnstabilisedTemperature(TFitsWriterRecord* r, float v) {
    r->UnstabilisedTemperature = v;
}
inline void FitsSetDataType(TFitsWriterRecord* r, int32_t v) {
    r->DataType = v;
}
inline void FitsSetAcquisitionMode(TFitsWriterRecord* r, int32_t v) {
    r->AcquisitionMode = v;
}
inline void FitsSetReadMode(TFitsWriterRecord* r, int32_t v) {
    r->ReadMode = v;
}
inline void FitsSetNumberAccumulations(TFitsWriterRecord* r, int32_t v) {
    r->NumberAccumulations = v;
}
inline void FitsSetTriggerMode(TFitsWriterRecord* r, int32_t v) {
    r->TriggerMode = v;
}
inline void FitsSetFastKineticsHeight(TFitsWriterRecord* r, int32_t v) {
    r->FastKineticsHeight = v;
}
inline void FitsSetSystemType(TFitsWriterRecord* r, int32_t v) {
    r->SystemType = v;
}
inline void FitsSetHorizontalBinning(TFitsWriterRecord* r, int32_t v) {
    r->HorizontalBinning = v;
}
inline void FitsSetVerticalBinning(TFitsWriterRecord* r, int32_t v) {
    r->VerticalBinning = v;
}
inline void FitsSetNumberTracks(TFitsWriterRecord* r, int32_t v) {
    r->NumberTracks = v;
}
inline void FitsSetCalibrationType(TFitsWriterRecord* r, int32_t v) {
    r->CalibrationType = v;
}
inline void FitsSetCalibrationUnits(TFitsWriterRecord* r, int32_t v) {
    r->CalibrationUnits = v;
}
inline void FitsSetNumberKinetics(TFitsWriterRecord* r, int32_t v) {
    r->NumberKinetics = v;
}
inline void FitsSetFastKineticsLength(TFitsWriterRecord* r, int32_t v) {
    r->FastKineticsLength = v;
}
inline void FitsSetGain(TFitsWriterRecord* r, int32_t v) {
    r->Gain = v;
}
inline void FitsSetTrueMultGain(TFitsWriterRecord* r, int32_t v) {
    r->TrueMultGain = v;
}
inline void FitsSetVerticalClockAmplitude(TFitsWriterRecord* r, int32_t v) {
    r->VerticalClockAmplitude = v;
}
inline void FitsSetOutputAmplifier(TFitsWriterRecord* r, int32_t v) {
    r->OutputAmplifier = v;
}
inline void FitsSetSerialNumber(TFitsWriterRecord* r, int32_t v) {
    r->SerialNumber = v;
}
inline void FitsSetBaselineClamp(TFitsWriterRecord* r, int32_t v) {
    r->BaselineClamp = v;
}
inline void FitsSetPrescans(TFitsWriterRecord* r, int32_t v) {
    r->Prescans = v;
}
inline void FitsSetFlipX(TFitsWriterRecord* r, int32_t v) {
    r->FlipX = v;
}
inline void FitsSetFlipY(TFitsWriterRecord* r, int32_t v) {
    r->FlipY = v;
}
inline void FitsSetSensitivity(TFitsWriterRecord* r, float v) {
    r->Sensitivity = v;
}
inline void FitsSetDetectionWavelength(TFitsWriterRecord* r, float v) {
    r->DetectionWavelength = v;
}
inline void FitsSetCountConvertMode(TFitsWriterRecord* r, int32_t v) {
    r->CountConvertMode = v;
}
inline void FitsSetCountConvert(TFitsWriterRecord* r, int32_t v) {
    r->CountConvert = v;
}
inline void FitsSetThreshold(TFitsWriterRecord* r, float v) {
    r->Threshold = v;
}
inline void FitsSetSpuriousNoiseFilterMode(TFitsWriterRecord* r, int32_t v) {
    r->SpuriousNoiseFilterMode = v;
}
inline void FitsSetPhotonCountingEnabled(TFitsWriterRecord* r, int32_t v) {
    r->PhotonCountingEnabled = v;
}
inline void FitsSetNumberPhotonCountingThresholds(TFitsWriterRecord* r, int32_t v) {
    r->NumberPhotonCountingThresholds = v;
}
inline void FitsSetAveragingFilterMode(TFitsWriterRecord* r, int32_t v) {
    r->AveragingFilterMode = v;
}
inline void FitsSetAveragingFactor(TFitsWriterRecord* r, int32_t v) {
    r->AveragingFactor = v;
}
inline void FitsSetFrameCount(TFitsWriterRecord* r, int32_t v) {
    r->FrameCount = v;
}
inline void FitsSetElectronicShutteringMode(TFitsWriterRecord* r, int32_t v) {
    r->ElectronicShutteringMode = v;
}
inline void FitsSetPortReadoutMode(TFitsWriterRecord* r, int32_t v) {
    r->PortReadoutMode = v;
}
inline void FitsSetReadoutDirection(TFitsWriterRecord* r, int32_t v) {
    r->ReadoutDirection = v;
}
