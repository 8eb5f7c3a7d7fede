// Creation of a FITS series file: the old file of the name removed, the file and its primary
// image (frame axes from the record's read mode, then a frame axis) created, the header written;
// and the process-wide extra keywords with their text helpers.
#include <fitsio.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <limits>

#include "files/CfitsioLibrary.h"
#include "files/FitsKeyWriter.h"
#include "files/FitsWriter.h"

namespace {

// Turns the record's geometry into FITS axes and starts a fresh file with them. FitsCreateFile has
// ComputeFrameAxes fill the axis fields, appends the frame axis, and only then removes the old
// file, so a refused geometry leaves that file in place. The record's File pointer is the state
// shared with the frame writers and FitsCloseFile: non-null means a series is open.
// FitsWriteExtraKeywords is called from the header writer and tidies its entries in place with the
// text helpers.
constexpr int kRemoveRetries = 4;

// CFITSIO has separate codes for values in memory and for the stored image. A code outside the
// list gets a 32-bit image here, but WriteFrames later refuses it with BAD_DATATYPE.
int ImageTypeOf(int32_t pixelDataType) {
    switch (pixelDataType) {
        case TUSHORT:
            return USHORT_IMG;
        case TULONG:
            return ULONG_IMG;
        case TSHORT:
            return SHORT_IMG;
        case TLONG:
            return LONG_IMG;
        case TFLOAT:
            return FLOAT_IMG;
        default:
            return LONG_IMG;
    }
}

// Both edges belong to the area, so left 1 and right 1024 give 1024. Widening first keeps the
// subtraction from overflowing; reversed edges give 0 or less, which ComputeFrameAxes refuses.
int64_t Width(const TImageArea& area) {
    return int64_t{area.right} - area.left + 1;
}

int64_t Height(const TImageArea& area) {
    return int64_t{area.top} - area.bottom + 1;
}

// The spatial axes of one frame; false when a binning below 1 or an empty axis leaves no frame.
bool ComputeFrameAxes(TFitsWriterRecord& r) {
    const int64_t hbin = r.HorizontalBinning;
    const int64_t vbin = r.VerticalBinning;
    std::array<int64_t, 2> axes{};
    int32_t count = 2;
    switch (r.ReadMode) {
        case 4:
            if (hbin < 1 || vbin < 1) {
                return false;
            }
            // Integer division drops a partial bin: 1024 columns at binning 3 give 341 pixels.
            axes = {Width(r.SubImageArea) / hbin, Height(r.SubImageArea) / vbin};
            break;
        case 0:
        case 3:
            if (hbin < 1) {
                return false;
            }
            axes = {Width(r.ImageArea) / hbin, 1};
            // One line per frame: the 1 in the second slot only serves the pixel product, and
            // FitsCreateFile overwrites it with the frame axis.
            count = 1;
            break;
        case 1:
        case 2:
            if (hbin < 1) {
                return false;
            }
            axes = {Width(r.SubImageArea) / hbin, r.NumberTracks};
            break;
        default:
            axes = {Width(r.ImageArea), r.NumberTracks};
            break;
    }
    // The count must fit the 32-bit PixelsPerFrame: 65536 by 65536 is 4294967296 and is refused.
    const int64_t pixels = axes[0] * axes[1];
    if (axes[0] < 1 || axes[1] < 1 || pixels > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    r.AxisLengths = {static_cast<long>(axes[0]), static_cast<long>(axes[1]), 0};
    r.NumberAxes = count;
    r.PixelsPerFrame = static_cast<int32_t>(pixels);
    return true;
}

int32_t FrameAxisLength(const TFitsWriterRecord& r) {
    switch (r.AcquisitionMode) {
        case 3:
        case 5:
        case 6:
        case 7:
            return r.NumberKinetics;
        case 4:
            return r.FastKineticsLength;
        default:
            return 1;
    }
}

// CFITSIO does not create a file over an existing one, so the old one must go first. Up to five
// attempts are made without a pause; errors are ignored here, and a file that stays makes
// CreateDiskFile fail.
void RemoveOldFile(const char* fileName) {
    std::error_code ignored;
    std::filesystem::remove(fileName, ignored);
    for (int retry = 0; retry < kRemoveRetries && std::filesystem::exists(fileName, ignored);
         ++retry) {
        std::filesystem::remove(fileName, ignored);
    }
}

}  // namespace

int32_t FitsOpen(TFitsWriterRecord* record, const char* fileName, int32_t pixelDataType) {
    return FitsCreateFile(record, fileName, pixelDataType);
}

int32_t FitsCreateFile(TFitsWriterRecord* record, const char* fileName, int32_t pixelDataType) {
    if (record == nullptr || fileName == nullptr || fileName[0] == '\0') {
        FitsReportStatus(FILE_NOT_CREATED);
        return FILE_NOT_CREATED;
    }
    const OrvelUtility::TAutoOrvelCriticalSection hold(&record->Lock);
    TFitsWriterRecord& r = *record;
    // Checked before a field changes, so the open series keeps the axes and frame size its writes
    // rely on.
    if (r.File != nullptr) {
        return FILE_NOT_CREATED;  // the open file must be closed first
    }
    r.PixelDataType = pixelDataType;
    if (!ComputeFrameAxes(r)) {
        FitsReportStatus(BAD_NAXES);
        return BAD_NAXES;
    }
    // A file closed before a frame is written thus declares one frame.
    r.FramesWritten = 1;
    // A frame axis of less than one frame cannot be declared; the close sets the real count.
    r.AxisLengths[static_cast<std::size_t>(r.NumberAxes)] = std::max(FrameAxisLength(r), 1);
    // Read mode 0 with 1024 unbinned columns and 100 kinetic frames ends with lengths 1024 and 100
    // and a count of 2. FitsCloseFile builds the NAXISn name of the frame axis from this count.
    ++r.NumberAxes;
    const TCfitsioCalls* const fits = Cfitsio();
    if (fits == nullptr) {
        FitsReportStatus(FILE_NOT_CREATED);
        return FILE_NOT_CREATED;
    }
    RemoveOldFile(fileName);
    int status = 0;
    // A disk file: the name is used as it stands, never read as CFITSIO's extended syntax.
    if (fits->CreateDiskFile(&r.File, fileName, &status) != 0) {
        FitsReportStatus(status);
        r.File = nullptr;
        return status;
    }
    if (fits->CreateImage(r.File, ImageTypeOf(pixelDataType), r.NumberAxes, r.AxisLengths.data(),
                          &status) != 0) {
        FitsReportStatus(status);
    }
    FitsWriteHeaderKeywords(record, r.File);
    return 0;
}

void FitsWriteExtraKeywords(fitsfile* file) {
    for (TFitsExtraKeyword& entry : ExtraKeywords) {
        TrimBlanks(entry.Key.data());
        // A new writer per entry gives each its own status, so one refused keyword does not block
        // the next.
        TFitsKeyWriter keys(file);
        const char* const key = entry.Key.data();
        const char* const comment = entry.Comment.data();
        switch (entry.ValueType) {
            case TLOGICAL:
                keys.Logical(key, entry.LogicalValue, comment);
                break;
            case TULONG:
            case TUINT:
                keys.Unsigned(key, entry.ULongValue, comment);
                break;
            case TLONG:
            case TINT:
                keys.Integer(key, entry.LongValue, comment);
                break;
            case TFLOAT:
                keys.Float(key, entry.FloatValue, comment);
                break;
            default:
                if (std::strcmp(key, "COMMENT") == 0) {
                    int status = 0;
                    Cfitsio()->WriteComment(file, entry.StringValue.data(), &status);
                } else {
                    // CFITSIO puts its own quotes round a string value, so a pair supplied with
                    // the text would become part of it.
                    StripQuotes(entry.StringValue.data());
                    keys.Text(key, entry.StringValue.data(), comment);
                }
                break;
        }
    }
}

void TrimLeadingBlanks(char* text) {
    std::size_t blanks = 0;
    while (text[blanks] != '\0' && std::isspace(static_cast<unsigned char>(text[blanks]))) {
        ++blanks;
    }
    // The ranges overlap, hence memmove; the extra byte carries the terminator along. A text of
    // blanks alone becomes empty.
    std::memmove(text, text + blanks, std::strlen(text + blanks) + 1);
}

void TrimTrailingBlanks(char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) {
        --length;
    }
    text[length] = '\0';
}

void TrimBlanks(char* text) {
    TrimLeadingBlanks(text);
    TrimTrailingBlanks(text);
}

bool StripQuotes(char* text) {
    const std::size_t length = std::strlen(text);
    // The length test keeps a lone quote from matching as both the opening and the closing one. A
    // quoted abc has length 5: three characters move down and the terminator lands at index 3.
    if (length < 2 || text[0] != '\'' || text[length - 1] != '\'') {
        return false;
    }
    std::memmove(text, text + 1, length - 2);
    text[length - 2] = '\0';
    return true;
}
