// Frames into an open FITS series file and its completion: the header rewritten, the optional
// IRIG table, the frame axis and NUMKIN set to the frames the file holds, the close.
#include <fitsio.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "files/CfitsioLibrary.h"
#include "files/FitsKeyWriter.h"
#include "files/FitsWriter.h"
#include "util/SafeString.h"

namespace {

// The record keeps CFITSIO's long codes for 32-bit pixels (40, 41); on LP64 those name 64-bit
// longs, so the buffers of 32-bit values go as int/unsigned int.
int BufferTypeOf(int32_t pixelDataType) {
    switch (pixelDataType) {
        case TULONG:
            return TUINT;
        case TLONG:
            return TINT;
        default:
            return pixelDataType;
    }
}

// Bytes of one pixel of the record's type; 0 for a code the writer does not know.
uint64_t BytesPerPixel(int32_t pixelDataType) {
    switch (pixelDataType) {
        case TUSHORT:
        case TSHORT:
            return 2;
        case TULONG:
        case TLONG:
        case TFLOAT:
            return 4;
        default:
            return 0;
    }
}

// Writes `count` zero values from element `first` on, in chunks.
void WriteZeros(TFitsWriterRecord& r, LONGLONG first, uint64_t count, int& status) {
    static const std::array<uint32_t, 4096> kZeros{};  // zero bits are 0 in every pixel type
    while (count > 0 && status == 0) {
        const uint64_t chunk = std::min<uint64_t>(count, kZeros.size());
        Cfitsio()->WriteImage(r.File, BufferTypeOf(r.PixelDataType), first,
                              static_cast<LONGLONG>(chunk), const_cast<uint32_t*>(kZeros.data()),
                              &status);
        first += static_cast<LONGLONG>(chunk);
        count -= chunk;
    }
}

// Writes `frames` frames from `pixels` starting at frame `firstFrame`, never reading more than
// `pixelCount` values: what the buffer lacks is written as 0. The status of the first failure,
// logged.
int WriteFrames(TFitsWriterRecord& r, const void* pixels, uint64_t pixelCount, int64_t firstFrame,
                int64_t frames) {
    const uint64_t bytes = BytesPerPixel(r.PixelDataType);
    if (bytes == 0) {
        FitsReportStatus(BAD_DATATYPE);
        return BAD_DATATYPE;
    }
    const auto perFrame = static_cast<uint64_t>(std::max(r.PixelsPerFrame, 0));
    const auto* source = static_cast<const unsigned char*>(pixels);
    int status = 0;
    for (int64_t k = 0; k < frames && status == 0 && perFrame != 0; ++k) {
        const uint64_t offset = perFrame * static_cast<uint64_t>(k);
        const uint64_t count = offset < pixelCount ? std::min(perFrame, pixelCount - offset) : 0;
        const auto first =
            static_cast<LONGLONG>(perFrame * static_cast<uint64_t>(firstFrame + k) + 1);
        if (count > 0) {
            Cfitsio()->WriteImage(r.File, BufferTypeOf(r.PixelDataType), first,
                                  static_cast<LONGLONG>(count),
                                  const_cast<unsigned char*>(source + offset * bytes), &status);
        }
        WriteZeros(r, first + static_cast<LONGLONG>(count), perFrame - count, status);
    }
    FitsReportStatus(status);
    return status;
}

}  // namespace

int32_t FitsWriteFrame(TFitsWriterRecord* record, const void* pixels, uint64_t pixelCount,
                       int32_t frameIndex) {
    return FitsWriteImageFrame(record, pixels, pixelCount, frameIndex);
}

int32_t FitsWriteImageFrame(TFitsWriterRecord* record, const void* pixels, uint64_t pixelCount,
                            int32_t frameIndex) {
    const OrvelUtility::TAutoOrvelCriticalSection hold(&record->Lock);
    if (record->File == nullptr) {
        return 0;
    }
    if (frameIndex < 0 || pixels == nullptr) {
        FitsReportStatus(BAD_ELEM_NUM);
        return BAD_ELEM_NUM;
    }
    record->FramesWritten = frameIndex + 1;
    return WriteFrames(*record, pixels, pixelCount, frameIndex, 1);
}

int32_t FitsWriteSeries(TFitsWriterRecord* record, const void* pixels, uint64_t pixelCount) {
    return FitsWriteImageSeries(record, pixels, pixelCount);
}

int32_t FitsWriteImageSeries(TFitsWriterRecord* record, const void* pixels, uint64_t pixelCount) {
    const OrvelUtility::TAutoOrvelCriticalSection hold(&record->Lock);
    if (record->File == nullptr) {
        return 0;
    }
    if (pixels == nullptr) {
        FitsReportStatus(BAD_ELEM_NUM);
        return BAD_ELEM_NUM;
    }
    const int32_t frames = std::max(record->FastKineticsLength, 0);
    record->FramesWritten = frames;
    return WriteFrames(*record, pixels, pixelCount, 0, frames);
}

int32_t FitsClose(TFitsWriterRecord* record) {
    return FitsCloseFile(record);
}

int32_t FitsCloseFile(TFitsWriterRecord* record) {
    const OrvelUtility::TAutoOrvelCriticalSection hold(&record->Lock);
    TFitsWriterRecord& r = *record;
    if (r.File == nullptr) {
        return 0;
    }
    const int32_t headerStatus = FitsWriteHeaderKeywords(record, r.File);
    const int32_t tableStatus = FitsWriteIrigTable(record);
    std::array<char, 16> axisKey{};
    SafeSprintf(axisKey.data(), axisKey.size(), "NAXIS%d", r.NumberAxes);
    TFitsKeyWriter keys(r.File);
    keys.Long(axisKey.data(), r.FramesWritten, nullptr);
    keys.Long("NUMKIN", r.FramesWritten, "Series length");
    int closeStatus = 0;
    Cfitsio()->CloseFile(r.File, &closeStatus);
    FitsReportStatus(closeStatus);
    r.File = nullptr;
    r.Tracks.clear();
    for (const int32_t status : {headerStatus, tableStatus, keys.Status(), closeStatus}) {
        if (status != 0) {
            return status;
        }
    }
    return 0;
}

// One text column "IRIG" of 51 characters, a row per frame the file was meant to hold; rows the
// list has no text for stay blank, texts are cut to 50 characters. The primary header is made
// current again, so the close's axis and NUMKIN updates land there.
int32_t FitsWriteIrigTable(TFitsWriterRecord* record) {
    TFitsWriterRecord& r = *record;
    if ((r.IrigDataAvailable & 1) == 0) {
        return 0;
    }
    int status = 0;
    char name[] = "IRIG";
    char format[] = "A51";
    char unit[] = "";
    char* names[] = {name};
    char* formats[] = {format};
    char* units[] = {unit};
    const LONGLONG rows = std::max(r.NumberKinetics, 0);
    Cfitsio()->CreateTable(r.File, ASCII_TBL, rows, 1, names, formats, units, "IRIG DATA", &status);
    for (LONGLONG row = 1; status == 0 && row <= rows; ++row) {
        const auto index = static_cast<std::size_t>(row - 1);
        if (index >= r.IrigRecords.size()) {
            break;
        }
        std::array<char, 51> text{};
        SafeStrCpy(text.data(), text.size(), r.IrigRecords[index].c_str());
        char* cell = text.data();
        Cfitsio()->WriteColumn(r.File, TSTRING, 1, row, 1, 1, &cell, &status);
    }
    int hduType = 0;
    Cfitsio()->MoveToHdu(r.File, 1, &hduType, &status);
    FitsReportStatus(status);
    return status;
}

void FitsClearIrigRecords(TFitsWriterRecord* record) {
    record->IrigRecords.clear();
}
