// The FITS writer's record table, its claim and release, and the setters that need more than a
// store.
#include "files/FitsWriterRecord.h"

#include <fitsio.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "files/CfitsioLibrary.h"
#include "files/FitsWriter.h"
#include "util/Log.h"
#include "util/SafeString.h"

// Hands out FITS writer records from a fixed table, so the number of series written at once is
// bounded by its size. Claiming and releasing flip a flag under one lock; between the two the
// holder fills the record through setters, and those here take no lock. The extra keywords are
// shared by the whole process, and their number reduces the bytes a file may use for frames.
std::array<TFitsWriterRecord, kFitsWriterRecordCount> FitsWriterRecords;
std::vector<TFitsExtraKeyword> ExtraKeywords;
int32_t ExtraKeywordsEnabled = 0;

namespace {

// Spooler controls of different cameras may be set up from different threads.
std::mutex gAllocationLock;

constexpr int32_t kByteBudget = 2147472793;
constexpr int32_t kCardBytes = 81;

// Copies at most size - 1 characters of `text` (null: none) and terminates.
template <std::size_t N>
void CopyCut(std::array<char, N>& field, const char* text) {
    // Clearing the whole field first leaves nothing of a longer earlier text behind the new
    // terminator.
    field.fill('\0');
    SafeStrCpy(field.data(), N, text);
}

}  // namespace

TFitsWriterRecord* FitsAllocateRecord() {
    const std::lock_guard<std::mutex> lock(gAllocationLock);
    for (TFitsWriterRecord& record : FitsWriterRecords) {
        if (!record.InUse) {
            record.InUse = true;
            // Only the settings base is assigned, so a new holder starts from defaults while the
            // members that the record adds itself keep their values.
            static_cast<TFitsWriterSettings&>(record) = TFitsWriterSettings{};
            return &record;
        }
    }
    return nullptr;
}

int32_t FitsReleaseRecord(TFitsWriterRecord* record) {
    if (record == nullptr) {
        return 0;
    }
    // The IRIG data goes before the flag is dropped; afterwards another thread may already be
    // filling the record.
    FitsClearIrigRecords(record);
    const std::lock_guard<std::mutex> lock(gAllocationLock);
    record->InUse = false;
    return 0;
}

void FitsReportStatus(int32_t status) {
    if (status == 0) {
        return;
    }
    // This text stands when Cfitsio() returns null, so a failure to load the library is still
    // logged along with its status.
    char text[FLEN_STATUS] = "(CFITSIO not loaded)";
    if (const TCfitsioCalls* const fits = Cfitsio()) {
        fits->GetErrorStatus(status, text);
    }
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << "FITS writer: CFITSIO status " << status << ": " << text;
    }
}

int32_t FitsGetFileByteBudget() {
    // Each extra keyword reserves 81 bytes: ten of them leave 2147472793 - 810 = 2147471983.
    return kByteBudget - kCardBytes * FitsGetExtraKeywordCount();
}

int32_t FitsGetExtraKeywordCount() {
    return static_cast<int32_t>(ExtraKeywords.size());
}

int32_t FitsGetExtraKeywordsEnabled() {
    return ExtraKeywordsEnabled;
}

void FitsGetAcquisitionMode(const TFitsWriterRecord* record, int32_t& mode) {
    mode = record->AcquisitionMode;
}

void FitsSetImageAreas(TFitsWriterRecord* record, const TImageArea& imageArea,
                       const TImageArea& subImageArea) {
    record->ImageArea = imageArea;
    record->SubImageArea = subImageArea;
}

void FitsAddTrack(TFitsWriterRecord* record, int32_t track, const TImageArea& area) {
    record->Tracks.emplace(track, area);
}

void FitsSetPhotonCountingThreshold(TFitsWriterRecord* record, int32_t index, float value) {
    // An index outside the array is ignored without a message.
    if (index < 0 || index >= TFitsWriterSettings::kThresholds) {
        return;
    }
    record->PhotonCountingThresholds[static_cast<std::size_t>(index)] = value;
}

void FitsSetCalibrationCoefficients(TFitsWriterRecord* record, const float* coefficients) {
    // No length is passed, so `coefficients` must hold at least as many values as the record's
    // array.
    std::copy_n(coefficients, record->CalibrationCoefficients.size(),
                record->CalibrationCoefficients.begin());
}

void FitsSetSoftwareVersion(TFitsWriterRecord* record, const int32_t* version) {
    // As with the coefficients, the record's array decides how many values are read from
    // `version`.
    std::copy_n(version, record->SoftwareVersion.size(), record->SoftwareVersion.begin());
}

void FitsSetHeadModel(TFitsWriterRecord* record, const char* text) {
    CopyCut(record->HeadModel, text);
}

void FitsSetUserText(TFitsWriterRecord* record, const char* text) {
    CopyCut(record->UserText, text);
}
