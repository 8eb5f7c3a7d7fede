// A saved image area of a camera's settings record.
#include "head/ReadoutAreaRecord.h"

#include "settings/AcqData.h"

// Moves six image-area values between the live settings record and a private snapshot, with one
// flag saying whether the snapshot counts. Set fills it from its arguments, Keep fills it from the
// settings only while the flag is clear, and Apply writes it back only once the flag is set. The
// constructor's copy leaves the flag clear, so the getters can report it but Apply does not write
// it.
TReadoutAreaRecord::TReadoutAreaRecord(TAcqData& settings)
    : mSettings(settings),
      mFirstColumn(settings.FullImageHStart),
      mLastColumn(settings.FullImageHEnd),
      mHorizontalBinning(settings.FullImageHBin),
      mFirstRow(settings.FullImageVStart),
      mLastRow(settings.FullImageVEnd),
      mVerticalBinning(settings.FullImageVBin) {}

void TReadoutAreaRecord::Set(int32_t horizontalBinning, int32_t verticalBinning,
                             int32_t firstColumn, int32_t lastColumn, int32_t firstRow,
                             int32_t lastRow) {
    mHorizontalBinning = horizontalBinning;
    mVerticalBinning = verticalBinning;
    mFirstColumn = firstColumn;
    mLastColumn = lastColumn;
    mFirstRow = firstRow;
    mLastRow = lastRow;
    // Must come before Apply, which returns at once while the flag is clear.
    mbStored = true;
    Apply();
}

void TReadoutAreaRecord::Apply() const {
    if (!mbStored) {
        return;
    }
    mSettings.FullImageHStart = mFirstColumn;
    mSettings.FullImageHEnd = mLastColumn;
    mSettings.FullImageHBin = mHorizontalBinning;
    mSettings.FullImageVStart = mFirstRow;
    mSettings.FullImageVEnd = mLastRow;
    mSettings.FullImageVBin = mVerticalBinning;
}

void TReadoutAreaRecord::Keep() {
    // The first stored area wins here; only Set can replace it afterwards.
    if (mbStored) {
        return;
    }
    mFirstColumn = mSettings.FullImageHStart;
    mLastColumn = mSettings.FullImageHEnd;
    mHorizontalBinning = mSettings.FullImageHBin;
    mFirstRow = mSettings.FullImageVStart;
    mLastRow = mSettings.FullImageVEnd;
    mVerticalBinning = mSettings.FullImageVBin;
    mbStored = true;
}
