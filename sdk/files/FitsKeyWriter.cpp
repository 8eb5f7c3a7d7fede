// Keyword writes of one header pass over CFITSIO's update calls.
#include "files/FitsKeyWriter.h"

#include <fitsio.h>

#include "files/CfitsioLibrary.h"
#include "files/FitsWriterRecord.h"

// Funnels the typed keyword setters through one update call, while whole cards take their own
// path; both share mStatus. Once it is non-zero, both paths return before reaching the library or
// the log, so a caller can issue its whole list and look at Status() at the end.
void TFitsKeyWriter::Update(int dataType, const char* key, void* value, const char* comment) {
    if (mStatus != 0) {
        return;
    }
    Cfitsio()->UpdateKey(mFile, dataType, key, value, comment, &mStatus);
    FitsReportStatus(mStatus);
}

void TFitsKeyWriter::Text(const char* key, const char* value, const char* comment) {
    // The cast only fits the untyped value parameter; CFITSIO reads the string and does not change
    // it. A null value is written as an empty string.
    Update(TSTRING, key, const_cast<char*>(value != nullptr ? value : ""), comment);
}

void TFitsKeyWriter::Integer(const char* key, int32_t value, const char* comment) {
    int typed = value;
    Update(TINT, key, &typed, comment);
}

void TFitsKeyWriter::Unsigned(const char* key, uint32_t value, const char* comment) {
    unsigned int typed = value;
    Update(TUINT, key, &typed, comment);
}

void TFitsKeyWriter::Long(const char* key, long value, const char* comment) {
    Update(TLONG, key, &value, comment);
}

void TFitsKeyWriter::Float(const char* key, float value, const char* comment) {
    Update(TFLOAT, key, &value, comment);
}

void TFitsKeyWriter::Double(const char* key, double value, const char* comment) {
    Update(TDOUBLE, key, &value, comment);
}

void TFitsKeyWriter::Logical(const char* key, int32_t value, const char* comment) {
    // TLOGICAL is read through an int, so any non-zero value, such as -1 or 2, is first reduced to
    // 1.
    int typed = value != 0 ? 1 : 0;
    Update(TLOGICAL, key, &typed, comment);
}

void TFitsKeyWriter::Card(const char* key, const char* card) {
    if (mStatus != 0) {
        return;
    }
    Cfitsio()->UpdateCard(mFile, key, card, &mStatus);
    FitsReportStatus(mStatus);
}
