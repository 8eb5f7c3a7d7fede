// Translation of the head's defect list into the current readout (mirror, window, binning) and
// its upload to the FPGA, with the per-camera cache of the last upload.
#include "head/DefectCorrection.h"

#include <algorithm>

#include "head/HeadController.h"
#include "settings/AcqData.h"
#include "util/ByteOrder.h"
#include "util/Log.h"

namespace {

// Compared with settings.readout_mode. The value 5 has no name here, so that mode reaches the
// default branch of GetBinning and is not tied to any read-mode test in IsWithinLimits.
enum TReadMode : int32_t {
    kFullVerticalBinning = 0,
    kMultiTrack = 1,
    kRandomTrack = 2,
    kSingleTrack = 3,
    kImage = 4,
    kTrackSeries = 6,
};

// Compared with settings.mode, a different field from the readout mode, so sharing the number 4
// with kImage causes no clash.
constexpr int32_t kFastKinetics = 4;

}  // namespace

// A settings list without defects can itself be all kEmpty, so this fill alone does not force the
// first upload. The cached window's binnings of 0 help there, as GetBinning never returns less
// than 1.
TDefectCorrection::TDefectCorrection() {
    mUploadedList.fill(kEmpty);
}

uint32_t TDefectCorrection::PrepareHeadAcquisition(const TAcqData& settings,
                                                   IHeadController& head) {
    // One binning over the limit turns the whole word into 0. The upload is then skipped and the
    // cache left alone, so enabling again with the same list, direction and window writes only the
    // enable register.
    const uint16_t enable = IsWithinLimits(settings) ? settings.mColumnCorrectionEnabled : 0;
    SetEnable(enable, head);
    if (enable == 0) {
        return IHeadController::kSuccess;
    }
    return WriteDefectCorrectionToFPGA(settings, head);
}

void TDefectCorrection::SetEnable(uint16_t enable, IHeadController& head) {
    mEnable = enable;
    head.I2CWrite(kControlDevice, kEnableRegister, static_cast<uint8_t>(enable & 0xFF));
}

// The first six tests apply only in their own read mode, but the fast kinetics and crop tests
// count in every read mode. A crop binning of 26 therefore disables correction even for an image
// binned by 1, while 25 still passes.
bool TDefectCorrection::IsWithinLimits(const TAcqData& settings) {
    const auto above = [](int32_t binning) { return binning > kMaxHorizontalBinning; };
    const int32_t readMode = settings.readout_mode;
    const bool tooWide =
        (readMode == kImage && above(settings.FullImageHBin)) ||
        (readMode == kSingleTrack && above(settings.SingleTrackHBin)) ||
        (readMode == kMultiTrack && above(settings.MultiTrackHBin)) ||
        (readMode == kRandomTrack && above(settings.CustomTrackHBin)) ||
        (readMode == kFullVerticalBinning && above(settings.mFVBHBin)) ||
        (readMode == kTrackSeries && above(settings.mReadMode6Tracks.mHorizontalBinning)) ||
        (settings.mode == kFastKinetics && above(settings.FKHBin)) ||
        (settings.crop.IsCropModeEnabled() && above(settings.crop.GetHorizontalBinning()));
    return !tooWide;
}

uint32_t TDefectCorrection::WriteDefectCorrectionToFPGA(const TAcqData& settings,
                                                        IHeadController& head) {
    uint32_t result = IHeadController::kSuccess;
    // Two copies are kept: `defects` stays as the settings hold it and serves the cache
    // comparison, while `work` may be mirrored and is what gets sent.
    DefectList defects{};
    std::copy(std::begin(settings.mColumnCorrection), std::end(settings.mColumnCorrection),
              defects.begin());
    TWindow window = ReadoutWindow(settings);
    DefectList work = defects;
    // Set before HasChanged, which reads the member rather than taking the direction as a
    // parameter. Any code other than 0 mirrors the columns.
    mCurrentDirection = settings.GetAmplifierType(settings.mAmplifier);
    if (mCurrentDirection != 0) {
        MirrorColumns(defects, DetectorWidth(settings), work, window);
    }
    if (HasChanged(defects, window)) {
        const auto block = BuildBlock(work, window);
        result = head.I2CBlockWrite(kControlDevice, block);
        if (result == IHeadController::kSuccess) {
            // The unmirrored list is stored because HasChanged receives the unmirrored one.
            // Storing `work` would make a mirrored readout look changed on each call.
            mUploadedList = defects;
            mUploadedDirection = mCurrentDirection;
            mUploadedWindow = window;
        }
    }
    if (OrvelLog::Record record{OrvelLog::Severity::debug, "WriteDefectCorrectionToFPGA",
                                __LINE__}) {
        record.Printf("Column Correction I2C Write ReturnCode[ %d ]\n", static_cast<int>(result));
    }
    return result;
}

// The binning a defect's coordinates are divided by; a binning below 1 (which the settings
// should never hold) counts as 1 rather than dividing by zero.
TDefectCorrection::TBinning TDefectCorrection::GetBinning(const TAcqData& settings) {
    TBinning binning;
    switch (settings.readout_mode) {
        case kImage:
            binning = {settings.FullImageHBin, settings.FullImageVBin};
            break;
        case kSingleTrack:
            // A vertical binning of 1 leaves defect rows undivided, counted from the window's
            // first row.
            binning = {settings.SingleTrackHBin, 1};
            break;
        case kMultiTrack:
            binning = {settings.MultiTrackHBin, 1};
            break;
        case kRandomTrack:
            binning = {settings.CustomTrackHBin, 1};
            break;
        case kFullVerticalBinning:
            binning = {settings.mFVBHBin, 1};
            break;
        case kTrackSeries:
            binning = {settings.mReadMode6Tracks.mHorizontalBinning,
                       settings.mReadMode6Tracks.mVerticalBinning};
            break;
        default:
            // Reached only for read modes without a case above. Fast kinetics takes precedence
            // over crop mode, and with neither the binning stays 1 by 1.
            if (settings.mode == kFastKinetics) {
                binning = {settings.FKHBin, settings.FKVBin};
            } else if (settings.crop.IsCropModeEnabled()) {
                binning = {settings.crop.GetHorizontalBinning(),
                           settings.crop.GetVerticalBinning()};
            }
            break;
    }
    binning.horizontal = std::max(binning.horizontal, 1);
    binning.vertical = std::max(binning.vertical, 1);
    return binning;
}

// The full detector width kept in the crop record; before the acquisition set-up has filled it
// in, the settings' detector width (mirroring about width 0 would wrap every column).
int32_t TDefectCorrection::DetectorWidth(const TAcqData& settings) {
    const int32_t width = settings.crop.GetOriginalCCDXSize();
    return width > 0 ? width : settings.no_horizontal_pixels;
}

TDefectCorrection::TWindow TDefectCorrection::ReadoutWindow(const TAcqData& settings) {
    const TBinning binning = GetBinning(settings);
    // The settings count from 1 with inclusive ends, so 1 to 1024 becomes 0 to 1023. The fields
    // must be at least 1, since 0 would wrap to 65535.
    const auto zeroBased = [](int32_t oneBased) { return static_cast<uint16_t>(oneBased - 1); };
    return {zeroBased(settings.FullImageHStart),       zeroBased(settings.FullImageVStart),
            zeroBased(settings.FullImageHEnd),         zeroBased(settings.FullImageVEnd),
            static_cast<uint16_t>(binning.horizontal), static_cast<uint16_t>(binning.vertical)};
}

// Reflects columns about the detector's centre. With a width of 1024, column 10 becomes 1013 and a
// window of 0 to 511 becomes 512 to 1023. `work` must arrive as a copy of `defects`, because rows
// and skipped columns are not written here.
void TDefectCorrection::MirrorColumns(const DefectList& defects, int32_t width, DefectList& work,
                                      TWindow& window) {
    for (size_t column = 0; column < kDefectWords; column += 2) {
        // A column at or beyond the width has no mirror image and keeps its value; this also
        // preserves the kEmpty marker for widths up to 65535.
        if (defects[column] < width) {
            work[column] = static_cast<uint16_t>(width - 1 - defects[column]);
        }
    }
    // Saved first because the next line overwrites it. The two ends swap roles, which keeps the
    // first column at or below the last.
    const uint16_t firstColumn = window.firstColumn;
    window.firstColumn = static_cast<uint16_t>(width - 1 - window.lastColumn);
    window.lastColumn = static_cast<uint16_t>(width - 1 - firstColumn);
}

// The direction needs its own test: a window over the full width mirrors onto itself, so changing
// the amplifier can leave both list and window equal although the columns to send differ.
bool TDefectCorrection::HasChanged(const DefectList& defects, const TWindow& window) const {
    return defects != mUploadedList || mUploadedDirection != mCurrentDirection ||
           window != mUploadedWindow;
}

// A defect outside the window goes out as an empty pair; one above the window's first row
// lands on the first readout row.
void TDefectCorrection::MapToReadout(const TWindow& window, uint16_t& column, uint16_t& row) {
    if (column < window.firstColumn || column > window.lastColumn || row > window.lastRow) {
        column = kEmpty;
        row = kEmpty;
        return;
    }
    // Without this the subtraction below would go negative for a defect above the window and wrap
    // to a large row. With a first row of 10, a defect at row 3 gives row 0.
    row = std::max(row, window.firstRow);
    // Column 13 in a window starting at 4 with binning 4 gives (13 - 4) / 4 = 2, the binned column
    // that contains it.
    column = static_cast<uint16_t>((column - window.firstColumn) / window.horizontalBinning);
    row = static_cast<uint16_t>((row - window.firstRow) / window.verticalBinning);
}

std::array<uint8_t, TDefectCorrection::kDefectBlockBytes> TDefectCorrection::BuildBlock(
    const DefectList& work, const TWindow& window) {
    // Byte 0 is the register number and the pairs follow without gaps. For `pair` 2 the column
    // fills bytes 5 and 6 and the row bytes 7 and 8; the last pair ends at byte 32, which fills
    // the block exactly.
    std::array<uint8_t, kDefectBlockBytes> block{kDefectRegister};
    for (size_t pair = 0; pair < kDefectWords; pair += 2) {
        uint16_t column = work[pair];
        uint16_t row = work[pair + 1];
        MapToReadout(window, column, row);
        OrvelUtility::StoreLittleEndian16(&block[1 + 2 * pair], column);
        OrvelUtility::StoreLittleEndian16(&block[3 + 2 * pair], row);
    }
    return block;
}
