// The two timing models of an acquisition and the timing clock they round to. Cycles
// are stretched and IOC-extended by whole keep-clean cycles counted arithmetically, so a row
// factor or keep-clean time of 0 (or a tiny one) never stalls a loop or divides by zero.
#include "settings/AcqTimingCalculator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "settings/AcqData.h"
#include "settings/PatternGeneratorTimings.h"
#include "settings/ReadoutSchemeSelector.h"
#include "settings/RegionReadout.h"

namespace {

// Timing clocks (Hz), first matching rule of ChooseTimingClock wins.
constexpr double kTenKilohertzClock = 10000.0;
constexpr double kSingleRowClock = 10000000.0;
constexpr double kMicrosecondClock = 1000000.0;
constexpr double kFrameTransferClock = 10000000.0;
constexpr double kSequencerClock = 100000.0;
constexpr double kDefaultClock = 1000.0;
// CalculateSequencer hands this clock straight to RoundUpToPeriods for fast kinetics, so those
// times come in 10 ns steps whatever clock ChooseTimingClock picked.
constexpr double kSequencerFastKineticsClock = 100000000.0;
// Above this clock a tick conversion allows 10 ns of slack instead of 1 us.
constexpr double kFineTickClock = 100000.0;

constexpr int32_t kTenKilohertzSystem = 2;
constexpr int32_t kCustomMultiTrackMode = -1;
constexpr int32_t kFullVerticalBinning = 0;
constexpr int32_t kImageReadMode = 4;
constexpr int32_t kExternalTrigger = 1;
constexpr int32_t kFastKineticsMode = 4;
constexpr int32_t kSequencerFastKineticsMode = 10;

// In full vertical binning with an internal trigger, this or the next constant becomes the
// requested exposure. The user's own value still counts there through mUserExposure.
constexpr float kInternalFVBRequestedExposure = 0.001f;
constexpr float kSequencerFVBRequestedExposure = 1e-5f;
constexpr float kShortestExposure = 0.001f;
constexpr float kShutterMargin = 0.001f;
// Serves twice in CalculateFastKinetics: as the lower bound of an externally triggered exposure,
// and as the margin added to the shift and settle times otherwise.
constexpr float kFKMinimumExposure = 5e-6f;
// GetKeepCleanCycleTime returns this when the program reports no positive time, so a sequencer
// head always has a keep-clean time above 0 to divide by.
constexpr float kSequencerKeepCleanWithoutProgram = 1.0f;  // seconds

// The one setting every calculator shares: written at initialisation, read by calculators built
// on any thread.
std::atomic<float> gIOCResetCompensationMs = 5.0f;

// Every other trigger value takes the external path in Calculate, yet only mode 1 equals
// kExternalTrigger and gets the extra rules tied to that constant.
bool IsInternalTrigger(int32_t triggerMode) {
    return triggerMode == 0 || triggerMode == 6;
}

bool IsFrameTransferMode(int32_t acquisitionMode) {
    return acquisitionMode == 6 || acquisitionMode == 7;
}

// NaN must be caught first, because std::clamp would let it through and converting it to an
// integer is undefined. The result is 64 bits wide so that callers can add and multiply ticks
// without overflow.
int64_t ClampToInt32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    return static_cast<int64_t>(std::clamp(value, kLowest, kHighest));
}

// The difference of two clamped tick counts can still leave the 32-bit range, so it is clamped
// once more before narrowing.
int32_t ClampedCount(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// A time rounded up to whole clock periods, never below one period; a time within a tenth of a
// period above a whole period keeps that period.
float RoundUpToPeriods(float seconds, double clock) {
    // With a 1000 Hz clock, 2.05 ms becomes 1.95 periods and rounds up to 2 ms, while 2.2 ms
    // becomes 2.1 and rounds up to 3 ms. NaN fails the test below and yields one period.
    const double periods = (static_cast<double>(seconds) + (-0.1) / clock) * clock;
    if (periods > 1.0) {
        return static_cast<float>(std::ceil(periods) * (1.0 / clock));
    }
    return static_cast<float>(1.0 / clock);
}

// Clock ticks of a time, rounded up after a small slack (within the 32-bit range).
int64_t ClockTicks(float seconds, double clock) {
    // The slack has to stay well below one tick: 1 us is a tenth of a tick at 100 kHz but a whole
    // tick at 1 MHz, where 10 ns is only a hundredth. It keeps float noise just above a whole tick
    // from costing another one.
    const double slack = clock > kFineTickClock ? 1e-8 : 1e-6;
    return ClampToInt32(std::ceil((static_cast<double>(seconds) - slack) * clock));
}

// Up to whole microseconds, whatever the clock (fast-kinetics exposure).
float RoundUpToMicroseconds(float seconds) {
    // The 10 ns slack keeps a value such as 5 us at 5: it becomes 4.99 before the ceiling. Unlike
    // RoundUpToPeriods there is no lower bound, so 0 stays 0.
    return static_cast<float>(std::ceil((static_cast<double>(seconds) - 1e-8) * 1000000.0) * 1e-6);
}

int64_t NextEven(int64_t ticks) {
    return ticks % 2 == 0 ? ticks : ticks + 1;
}

double ChooseTimingClock(const TAcqData& acqData, bool cropFrameTransfer) {
    double clock = kDefaultClock;
    if (acqData.SystemOperation == kTenKilohertzSystem) {
        clock = kTenKilohertzClock;
    } else if (acqData.no_vertical_pixels == 1) {
        clock = kSingleRowClock;
    } else if (acqData.HeadNameContains("Ovida") || acqData.HeadNameContains("Ultra")) {
        clock = kMicrosecondClock;
    } else if (cropFrameTransfer || acqData.IsExpertFrameTransferImage()) {
        clock = kFrameTransferClock;
    } else if (acqData.bVexa != 0) {
        clock = kSequencerClock;
    }
    // This test stands outside the chain above and overrides its choice, even the 10 kHz clock.
    // The even-tick rules elsewhere look at mSystemOperation and not at the clock, so they still
    // apply in that case.
    if (acqData.MultiTrackMode == kCustomMultiTrackMode) {
        clock = kMicrosecondClock;
    }
    return clock;
}

// Rows multiplied by the row factor, kept within the 32-bit range (the readout description
// refuses anything above 65535 rows anyway).
int32_t ScaledRows(int32_t rows, int32_t factor) {
    // The product is formed in double, so it cannot overflow before the clamp: 65535 rows times
    // 40000 ends at 2147483647.
    return static_cast<int32_t>(ClampToInt32(static_cast<double>(rows) * factor));
}

// The settings' regions as the sensor sees them when every row is shifted `factor` times.
std::vector<TTrackArea> ScaledRegions(const TAcqData& acqData, int32_t factor) {
    // The record's region count is held between 0 and the number of entries that exist, so the
    // copy below cannot run past them.
    const size_t count = std::min<size_t>(static_cast<size_t>(std::max(acqData.no_subimages, 0)),
                                          acqData.sub_images.size());
    std::vector<TTrackArea> regions(acqData.sub_images.begin(),
                                    acqData.sub_images.begin() + static_cast<ptrdiff_t>(count));
    for (TTrackArea& region : regions) {
        region.top = ScaledRows(region.top, factor);
        // Rows count from 1 and both ends belong to the region, so the bottom edge scales
        // differently from the top. With factor 3, rows 4 to 6 become 10 to 18: nine rows, three
        // for each original one.
        region.bottom = static_cast<int32_t>(
            ClampToInt32((static_cast<double>(region.bottom) - 1) * factor + 1));
        region.vertical_bin = ScaledRows(region.vertical_bin, factor);
    }
    return regions;
}

// Reads the description word by word, never past the words the builder wrote.
class TDescriptionReader {
public:
    // Only a view is kept, so the words must outlive the reader.
    explicit TDescriptionReader(std::span<const uint32_t> words) : mWords(words) {}
    // At the end it returns false and leaves `word` as it was, so callers must test the result
    // before using the word.
    bool Next(uint32_t& word) {
        if (mPosition >= mWords.size()) {
            return false;
        }
        word = mWords[mPosition++];
        return true;
    }

private:
    std::span<const uint32_t> mWords;
    size_t mPosition = 0;
};

bool IsEndOfList(uint32_t word) {
    // The whole mask has to be set here, while IsEndOfRow accepts any bit of its own mask. A word
    // that shares only part of the end-of-list pattern does not end the walk.
    return (word & kRegionReadoutEndOfList) == kRegionReadoutEndOfList;
}

bool IsEndOfRow(uint32_t word) {
    return (word & kRegionReadoutEndOfRow) != 0;
}

uint32_t CountOf(uint32_t word) {
    // Drops the flag bits that share the word with the count.
    return word & kRegionReadoutMaxCount;
}

}  // namespace

TAcqTimingCalculator::TAcqTimingCalculator(const TAcqData& acqData,
                                           IPatternGeneratorTimings* patternGenerator)
    : mPatternGenerator(patternGenerator) {
    // The order matters. The clock choice needs mCropFrameTransfer, and the time computations need
    // the copied geometry, speeds and row factor. The pattern generator is kept as a plain pointer
    // that may be null and has to outlive the calculator.
    CopySettings(acqData);
    mTimingClock = ChooseTimingClock(acqData, mCropFrameTransfer);
    // The temporary description lives until this statement ends, which is long enough for the span
    // that walks it. The call also sets mFirstSkipTime and mFirstRowTime.
    mSequenceReadoutTime = ComputeSequenceReadoutTime(BuildReadoutDescription(acqData));
    mImageClearTime = ComputeImageClearTime();
    mRowDumpTime = ComputeRowDumpTime();
    SelectReadoutScheme();
    InvalidateCachedTime();
}

void TAcqTimingCalculator::SetIOCResetCompensationTime(float milliseconds) {
    // Takes effect for calculators that already exist too, since ExtendForIOCReset reads the value
    // on each call.
    gIOCResetCompensationMs = milliseconds;
}

void TAcqTimingCalculator::CopySettings(const TAcqData& acqData) {
    mSequencerHead = acqData.bVexa != 0;
    mIntensified = acqData.Quell != 0;
    // Only the choice of the timing clock uses this flag. The readout scheme selector gets
    // mCropFrameTransferMode instead, which the record works out by itself.
    mCropFrameTransfer = acqData.crop.IsCropModeEnabled() && acqData.ChipType == 1;

    mColumns = acqData.no_horizontal_pixels;
    mRows = acqData.no_vertical_pixels;
    mTopDummyRows = acqData.top_dummy_pixels;
    mBottomDummyRows = acqData.bottom_dummy_pixels;
    mAcquisitionMode = acqData.mode;
    mReadMode = acqData.readout_mode;
    mTriggerMode = acqData.trigger_source;
    // Summed in 64 bits so that adding the register size cannot overflow before the clamp. Image
    // mode leaves the register pixels out.
    int64_t leadingPixels = acqData.mInitialLeftDummyPixels;
    if (mReadMode != kImageReadMode) {
        leadingPixels += acqData.EMCCDRegisterSize;
    }
    mLeadingPixels = static_cast<int32_t>(ClampToInt32(static_cast<double>(leadingPixels)));
    mTrailingPixels = acqData.right_dummy_pixels;
    // At least 1, because later code multiplies by the count minus one, and an unsigned 0 would
    // wrap to 4294967295.
    mNumberAccumulations = static_cast<uint32_t>(std::max(acqData.no_of_accumulations, 1));
    mFKRows = static_cast<uint32_t>(std::max(acqData.FKRows, 0));
    mUserExposure = acqData.exposure_time;
    mUserDelay = acqData.delay;
    mUserAccumulateCycle = acqData.accumulate_cycle_time;
    mUserKineticCycle = acqData.kinetic_cycle_time;
    mShutterClosingTime = acqData.shutter.closing_time;
    mShutterOpeningTime = acqData.shutter.opening_time;
    mRequestedExposure = acqData.exposure_time;
    // Here the readout, not the user's exposure, is meant to set the shortest cycle, so the
    // request drops to a small constant. CalculateInternalTrigger compares with mUserExposure for
    // this read mode.
    if (IsInternalTrigger(mTriggerMode) && mReadMode == kFullVerticalBinning) {
        mRequestedExposure =
            mSequencerHead ? kSequencerFVBRequestedExposure : kInternalFVBRequestedExposure;
    }
    mDummyPixelTime = acqData.dummy_h_shift_speed;
    mDummyRowTime = acqData.dummy_v_shift_speed;
    mDataPixelTime = acqData.data_h_shift_speed;
    mDataRowTime = acqData.data_v_shift_speed;
    mRowSettleTime = acqData.vertical_horizontal_time;
    mSystemOperation = acqData.SystemOperation;
    mFKExposure = acqData.FKExposureTime;
    mFKRowTime = acqData.FKVerticalShift;
    mNoRegisterClear = acqData.RegisterMode;
    mNoRowDump = acqData.DumpMode;
    // A factor below 1 would empty the row times and the rescaling of the regions.
    mRowFactor = std::max(acqData.FakeSlowVerticalSpeedFactor, 1);
    // The time of each pixel after the first in a run, for dummy and data pixels alike. Without
    // fast binning it equals the data pixel time.
    mBinnedPixelTime =
        acqData.mbFastBinning != 0 ? acqData.mBinHShiftSpeed : acqData.data_h_shift_speed;

    mSRDumpCapabilityFlag = acqData.mSRDumpCapability != 0;
    mSRDumpFlag = acqData.mSRDump != 0;
    mSRNSupport = acqData.GetSRNSupport();
    mSRNPermitted = acqData.mSRNPermitted;
    mCropFrameTransferMode = acqData.IsCropFrameTransferMode();
}

// The description is built for the sensor as the rows are really shifted: every row (and every
// region row) `mRowFactor` times.
std::vector<uint32_t> TAcqTimingCalculator::BuildReadoutDescription(const TAcqData& acqData) const {
    // Because the row factor is already in the description, ComputeSequenceReadoutTime must not
    // multiply by it again. The clear and dump times are computed from unscaled rows and therefore
    // apply the factor themselves. Columns and pixel counts are not scaled.
    const std::vector<TTrackArea> regions = ScaledRegions(acqData, mRowFactor);
    const TRegionReadoutGeometry geometry{
        .columns = mColumns,
        .rows = ScaledRows(mRows, mRowFactor),
        .topDummyRows = ScaledRows(mTopDummyRows, mRowFactor),
        .bottomDummyRows = ScaledRows(mBottomDummyRows, mRowFactor),
        .leadingPixels = mLeadingPixels,
        .trailingPixels = mTrailingPixels,
    };
    return RegionReadoutSequence(geometry, regions, mReadMode, mAcquisitionMode);
}

float TAcqTimingCalculator::RoundUpToClock(float seconds) const {
    return RoundUpToPeriods(seconds, mTimingClock);
}

// Can give 0 ticks for a time of 0, whereas RoundUpToClock gives at least one period. Use this for
// counting and the other for times to be reported.
int64_t TAcqTimingCalculator::TimeToTicks(float seconds) const {
    return ClockTicks(seconds, mTimingClock);
}

// The two flags decide which program time GetMinimumExposureTime asks for and how
// CalculateSequencer adds the user's exposure, so they have to be set before either runs.
void TAcqTimingCalculator::SelectReadoutScheme() {
    const TReadoutSchemeSelector selector(mSRDumpCapabilityFlag, mSRNSupport, mAcquisitionMode,
                                          mTriggerMode, mReadMode, mSRNPermitted, mSRDumpFlag,
                                          mCropFrameTransferMode);
    mExternalImageScheme = selector.UsesExternalImageScheme();
    mSRNScheme = selector.UsesSRNScheme();
}

bool TAcqTimingCalculator::SetNumberAccumulations(uint32_t count) {
    // A count of 0 is stored as 1 and still reported as success. The readout, clear and dump times
    // stay valid, as none of them depends on the count.
    mNumberAccumulations = std::max<uint32_t>(count, 1);
    InvalidateCachedTime();
    return true;
}

float TAcqTimingCalculator::DummyPixelsTime(int64_t pixels) const {
    // Only the first pixel runs at the dummy speed. With 2 us for it and 0.5 us for the others, 5
    // pixels take 4 us. A count of 0 still costs one pixel, so a caller that wants no time at all
    // must test for that itself.
    if (pixels > 1) {
        return mDummyPixelTime + static_cast<float>(pixels - 1) * mBinnedPixelTime;
    }
    return mDummyPixelTime;
}

float TAcqTimingCalculator::DataPixelsTime(int64_t pixels) const {
    // Also gives the time of one binned group: binning by 4 costs one data pixel and three binned
    // pixels.
    if (pixels > 1) {
        return mDataPixelTime + static_cast<float>(pixels - 1) * mBinnedPixelTime;
    }
    return mDataPixelTime;
}

float TAcqTimingCalculator::ComputeImageClearTime() const {
    // Counts the bottom dummy rows but not the top ones, and no pixel time. For 100 rows, 4 dummy
    // rows, 1 us per shift and factor 2 the result is 208 us.
    const auto rows = static_cast<uint32_t>(int64_t{mRows} + mBottomDummyRows);
    return static_cast<float>(rows) * mDummyRowTime * static_cast<float>(mRowFactor);
}

float TAcqTimingCalculator::ComputeRowDumpTime() const {
    if (mNoRowDump == 1) {
        return 0.0f;
    }
    // Each row costs a shift, a single dummy pixel and a settle time, unlike
    // ComputeImageClearTime, which counts the shift alone.
    return (mDummyRowTime + mDummyPixelTime + mRowSettleTime) *
           static_cast<float>(int64_t{mRows} + mBottomDummyRows) * static_cast<float>(mRowFactor);
}

float TAcqTimingCalculator::ComputeRowClearTime() const {
    if (mNoRegisterClear == 1) {
        return 0.0f;
    }
    // One sweep of the full register length, leading and trailing pixels included, followed by a
    // settle time. It does not depend on the number of rows.
    return DummyPixelsTime(int64_t{mColumns} + mLeadingPixels + mTrailingPixels) + mRowSettleTime;
}

// Walks the readout description block by block: the rows dumped before a block, then its
// repeated output rows with their segments and trailing pixels. The closing skip word is not
// timed. An empty (or refused) description takes no time.
float TAcqTimingCalculator::ComputeSequenceReadoutTime(std::span<const uint32_t> description) {
    TDescriptionReader reader(description);
    float total = 0.0f;
    std::optional<float> firstSkipTime;
    std::optional<float> firstRowTime;
    uint32_t skip = 0;
    // Each block starts with three words: rows to skip, repeats and rows per output row. Triples
    // describing the segments follow, and an end-of-row word closes the block.
    while (reader.Next(skip) && !IsEndOfList(skip)) {
        const uint32_t skippedRows = CountOf(skip);
        // Zero skipped rows need their own case, since DummyPixelsTime never returns 0 for an
        // empty run and the settle time would be added too. Otherwise the rows are shifted
        // together and flushed by one sweep without trailing pixels.
        const float skipTime =
            skippedRows == 0 ? 0.0f
                             : static_cast<float>(skippedRows) * mDummyRowTime + mRowSettleTime +
                                   DummyPixelsTime(int64_t{mColumns} + mLeadingPixels);
        uint32_t repeat = 0;
        uint32_t rowsPerOutputRow = 0;
        // A description that stops inside a block header ends the walk; the blocks before it keep
        // their time and this one adds none.
        if (!reader.Next(repeat) || !reader.Next(rowsPerOutputRow)) {
            break;
        }
        float rowTime = static_cast<float>(CountOf(rowsPerOutputRow)) * mDataRowTime;
        if (!firstSkipTime) {
            firstSkipTime = skipTime;
        }
        rowTime += mRowSettleTime;
        if (!firstRowTime) {
            // Taken before the segments are added, so it holds the skip, the row shifts and the
            // settle time of the first block but no pixel time. GetExposureTicksAdjusted relies on
            // this.
            firstRowTime = rowTime + skipTime;
        }
        uint32_t word = 0;
        while (reader.Next(word)) {
            if (IsEndOfRow(word)) {
                // The end-of-row word also carries the number of trailing pixels, so it has to be
                // timed before the loop ends.
                rowTime += DummyPixelsTime(CountOf(word));
                break;
            }
            uint32_t count = 0;
            uint32_t binning = 0;
            if (!reader.Next(count) || !reader.Next(binning)) {
                break;
            }
            // One run of pixels, then `count` groups of `binning` pixels. With a run of 1, 100
            // groups of 4, 1 us per data pixel and 0.25 us per binned pixel, the segment takes 1 +
            // 100 * 1.75 = 176 us.
            rowTime += DataPixelsTime(CountOf(word)) +
                       static_cast<float>(CountOf(count)) * DataPixelsTime(CountOf(binning));
        }
        // The skip happens once per block and the row repeats: a 20 us skip and 4 rows of 50 us
        // add 220 us.
        total += skipTime + static_cast<float>(CountOf(repeat)) * rowTime;
    }
    // Both are 0 for an empty description. The frame-transfer exposure and cycle times and the
    // exposure tick counts depend on them.
    mFirstSkipTime = firstSkipTime.value_or(0.0f);
    mFirstRowTime = firstRowTime.value_or(0.0f);
    return total;
}

float TAcqTimingCalculator::GetKeepCleanCycleTime() {
    if (mSequencerHead) {
        const float time = ProgramKeepCleanTime();
        return time > 0.0f ? time : kSequencerKeepCleanWithoutProgram;
    }
    const float clearTime = ComputeImageClearTime() + ComputeRowClearTime();
    if (mSystemOperation == kTenKilohertzSystem) {
        // This system works in even tick counts. At 10 kHz a clear time of 0.25 ms is 3 ticks,
        // which become 4, or 0.4 ms.
        const int64_t ticks = NextEven(TimeToTicks(clearTime));
        return static_cast<float>(static_cast<double>(ticks) / mTimingClock);
    }
    return clearTime;
}

float TAcqTimingCalculator::ComputeMinimumExposureTime() {
    if (mSequencerHead) {
        return ProgramExposureTime();
    }
    float minimum = 0.0f;
    if (IsFrameTransferMode(mAcquisitionMode)) {
        // GetCycleTime adds the first skip back, so a cycle at this exposure is no shorter than
        // the readout.
        minimum = mSequenceReadoutTime - mFirstSkipTime;
    } else if (mReadMode == kFullVerticalBinning && !IsInternalTrigger(mTriggerMode)) {
        minimum = ComputeRowClearTime();
    } else {
        // The larger of two needs wins: the register clear not yet covered by the closing shutter,
        // or the opening time plus 1 ms. With a clear of 30 ms, closing 10 ms and opening 5 ms the
        // result is 20 ms. Internally triggered full vertical binning ends up here as well.
        const float clearBeforeClosing = ComputeRowClearTime() - mShutterClosingTime;
        const float openedShutter = mShutterOpeningTime + kShutterMargin;
        minimum = clearBeforeClosing >= openedShutter ? clearBeforeClosing : openedShutter;
    }
    return std::max(minimum, kShortestExposure);
}

float TAcqTimingCalculator::GetMinimumExposureTime() {
    // The cached value holds until InvalidateCachedTime is called, so a setter that changes an
    // input of the minimum has to call it. ComputeMinimumExposureTime has different rules and is
    // not cached.
    if (!mCacheStale) {
        return mCachedMinimumExposure;
    }
    float minimum = 0.0f;
    if (mSequencerHead) {
        // Under either special scheme the program is asked for a minimum based on the user's
        // exposure; otherwise its effective exposure is the minimum.
        minimum = !mExternalImageScheme && !mSRNScheme ? ProgramExposureTime()
                                                       : ProgramMinimumExposureTime();
    } else if (mSystemOperation == kTenKilohertzSystem) {
        // A readout of 1.25 ms at 10 kHz gives 13 ticks, made even as 14. An internal trigger
        // therefore needs 1.4 ms, and any other trigger twice that, 2.8 ms.
        const int64_t ticks = NextEven(TimeToTicks(mSequenceReadoutTime));
        const int64_t periods = IsInternalTrigger(mTriggerMode) ? ticks : 2 * ticks;
        minimum = static_cast<float>(static_cast<double>(periods) / mTimingClock);
    } else if (IsFrameTransferMode(mAcquisitionMode)) {
        minimum = mSequenceReadoutTime - mFirstSkipTime;
    } else if (mReadMode == kFullVerticalBinning) {
        minimum = IsInternalTrigger(mTriggerMode) ? mSequenceReadoutTime : ComputeRowClearTime();
    } else {
        minimum = ComputeMinimumExposureTime();
    }
    mCachedMinimumExposure = minimum;
    mCacheStale = false;
    return minimum;
}

float TAcqTimingCalculator::RecomputeCachedTime() {
    // Needed when the pattern generator's program has changed, because the cached minimum would
    // otherwise hide the new times.
    InvalidateCachedTime();
    return GetMinimumExposureTime();
}

// The shortest accumulate cycle.
float TAcqTimingCalculator::GetCycleTime() {
    if (mSequencerHead) {
        return ProgramCycleTime();
    }
    const float minimumExposure = ComputeMinimumExposureTime();
    const float exposure = std::max(minimumExposure, mRequestedExposure);
    if (IsFrameTransferMode(mAcquisitionMode)) {
        // With an external trigger the requested exposure does not lengthen the shortest
        // frame-transfer cycle; only the minimum counts.
        const float frameExposure = mTriggerMode == kExternalTrigger ? minimumExposure : exposure;
        return RoundUpToClock(frameExposure + mFirstSkipTime);
    }
    if (IsInternalTrigger(mTriggerMode)) {
        if (mReadMode == kFullVerticalBinning) {
            // Nothing is added for the readout, because the minimum exposure of this mode already
            // covers it.
            return std::max(GetMinimumExposureTime(), mUserExposure);
        }
        // Only the exposure is rounded here; the callers round the finished sum. Internal triggers
        // add the image clear time, while the external cases below add the row dump time.
        return RoundUpToClock(exposure) + mShutterClosingTime + mSequenceReadoutTime +
               mImageClearTime;
    }
    if (mReadMode == kFullVerticalBinning) {
        if (mSystemOperation == kTenKilohertzSystem) {
            return std::max(GetMinimumExposureTime(), mUserExposure);
        }
        return RoundUpToClock(exposure) + mSequenceReadoutTime + mRowDumpTime;
    }
    return RoundUpToClock(exposure) + mShutterClosingTime + mSequenceReadoutTime + mRowDumpTime;
}

// Lengthens an intensified camera's cycle by whole keep-clean cycles until the IOC reset
// compensation time has passed. Without keep-clean time the compensation time itself is added.
float TAcqTimingCalculator::ExtendForIOCReset(float cycle) {
    if (!mIntensified) {
        return cycle;
    }
    const float limit = cycle + gIOCResetCompensationMs / 1000.0f;
    // Written as a negation so that NaN, and a compensation of 0 or one too small to change the
    // float, leave the cycle as it is.
    if (!(cycle < limit)) {
        return cycle;
    }
    const float keepClean = GetKeepCleanCycleTime();
    if (!(keepClean > 0.0f)) {
        return limit;
    }
    // With a cycle of 20 ms, 5 ms of compensation and a keep-clean time of 2 ms, three keep-clean
    // cycles are needed, giving 26 ms.
    const double cycles = std::ceil((static_cast<double>(limit) - cycle) / keepClean);
    return static_cast<float>(cycle + cycles * keepClean);
}

// Meets a longer user cycle with the fewest whole keep-clean cycles (counted in ticks) that
// reach it; without keep-clean time the user cycle is met exactly.
float TAcqTimingCalculator::StretchToUserTime(float cycle, float userTime) {
    int64_t ticks = TimeToTicks(cycle);
    const int64_t userTicks = TimeToTicks(userTime);
    if (ticks >= userTicks) {
        return RoundUpToClock(cycle);
    }
    if (mReadMode == kFullVerticalBinning) {
        // Full vertical binning puts one minimum exposure ahead of the keep-clean cycles. That
        // alone may reach the user time, hence the second comparison below. CountKeepCleanCycles
        // takes the same exposure off again, so the two must change together.
        ticks += TimeToTicks(GetMinimumExposureTime());
    }
    if (!IsFrameTransferMode(mAcquisitionMode) && ticks < userTicks) {
        const int64_t keepCleanTicks = TimeToTicks(GetKeepCleanCycleTime());
        if (keepCleanTicks <= 0) {
            ticks = userTicks;
        } else {
            // Integer division rounded up. At 1000 Hz, 20 ticks stretched to 30 with 3 keep-clean
            // ticks need (10 + 2) / 3 = 4 cycles, so the result is 32 ms and may pass the user
            // time.
            const int64_t cycles = (userTicks - ticks + keepCleanTicks - 1) / keepCleanTicks;
            ticks += cycles * keepCleanTicks;
        }
    }
    const auto period = static_cast<float>(1.0 / mTimingClock);
    // The product can land slightly above a whole period in float; the tenth of a period that
    // RoundUpToClock tolerates keeps it from gaining another one.
    return RoundUpToClock(static_cast<float>(ticks) * period);
}

void TAcqTimingCalculator::Calculate(TAcqTimings& timings) {
    // Each branch fills only some of the fields, so the reset keeps values of an earlier call from
    // surviving in the rest.
    timings = TAcqTimings{};
    // Tested before fast kinetics because a sequencer head handles those modes itself, from the
    // program's times.
    if (mSequencerHead) {
        CalculateSequencer(timings);
    } else if (mAcquisitionMode == kFastKineticsMode) {
        CalculateFastKinetics(timings);
    } else if (IsInternalTrigger(mTriggerMode)) {
        CalculateInternalTrigger(timings);
    } else {
        CalculateExternalTrigger(timings);
    }
}

void TAcqTimingCalculator::CalculateSequencer(TAcqTimings& timings) {
    float exposureSum = 0.0f;
    float accumulateSum = 0.0f;
    float kineticSum = 0.0f;
    float readoutSum = 0.0f;
    constexpr int32_t kLevel = IPatternGeneratorTimings::kWholeProgramLevel;

    if (mAcquisitionMode == kFastKineticsMode || mAcquisitionMode == kSequencerFastKineticsMode) {
        // Without a generator the sums stay 0, and the rounding below turns each into one clock
        // period.
        if (mPatternGenerator != nullptr) {
            mPatternGenerator->GetLoopBlockTimes(exposureSum, accumulateSum, kineticSum, readoutSum,
                                                 kLevel, "");
        }
        timings.FastKineticsExposure = RoundUpToPeriods(exposureSum, kSequencerFastKineticsClock);
        timings.AccumulateCycle = RoundUpToPeriods(accumulateSum, kSequencerFastKineticsClock);
        timings.KineticCycle = RoundUpToPeriods(kineticSum, kSequencerFastKineticsClock);
        return;
    }

    SelectReadoutScheme();
    float waitSum = 0.0f;
    float trackShift = 0.0f;
    if (mPatternGenerator != nullptr) {
        mPatternGenerator->GetLoopBlockTimes(exposureSum, accumulateSum, kineticSum, readoutSum,
                                             kLevel, "");
        mPatternGenerator->GetDelayTime(waitSum, kLevel, "");
        mPatternGenerator->AddRandomTrackTime(trackShift);
    }
    accumulateSum += trackShift;
    kineticSum += trackShift;
    // The random track shift lengthens both cycles in any case, but the exposure only when frame
    // transfer runs without the external trigger.
    if (IsFrameTransferMode(mAcquisitionMode) && mTriggerMode != kExternalTrigger) {
        exposureSum += trackShift;
    }

    if (mExternalImageScheme || mSRNScheme) {
        const float minimum = ProgramMinimumExposureTime();
        // The user's exposure comes on top of the program's own, less the curl fix time, and never
        // falls below the minimum. With 2 ms from the program, 10 ms from the user and a 1 ms fix,
        // it is 11 ms.
        exposureSum = (exposureSum + mUserExposure) - CurlFixTime();
        if (exposureSum < minimum) {
            exposureSum = minimum;
        }
        const float exposure = minimum > mUserExposure ? minimum : mUserExposure;
        const bool externalFrameTransfer =
            mTriggerMode == kExternalTrigger && IsFrameTransferMode(mAcquisitionMode);
        // The cycles grow by the larger of the user's exposure and the minimum, not by the sum
        // computed above. The SRN scheme leaves them alone under externally triggered frame
        // transfer, unless the external image scheme is active too.
        if ((mSRNScheme && !externalFrameTransfer) || mExternalImageScheme) {
            accumulateSum += exposure;
            kineticSum += exposure;
        }
    }

    if (mSRNScheme) {
        // Under the SRN scheme the exposure is passed on unrounded and WaitTime keeps its default.
        // RoundedExposure holds the rounded value in both cases.
        timings.Exposure = exposureSum;
    } else {
        timings.Exposure = RoundUpToClock(exposureSum);
        timings.WaitTime = RoundUpToClock(waitSum);
    }
    timings.RoundedExposure = RoundUpToClock(exposureSum);
    timings.Delay = RoundUpToClock(accumulateSum);
    timings.AccumulateCycle = timings.Delay;

    // With 4 accumulations of 5 ms the cycle is 20 ms. A user cycle of 30 ms replaces it only
    // under the external trigger; in other trigger modes it has no effect here.
    float kinetic = static_cast<float>(mNumberAccumulations) * kineticSum;
    if (mTriggerMode == kExternalTrigger && mUserKineticCycle > kinetic) {
        kinetic = mUserKineticCycle;
    }
    timings.KineticCycle = RoundUpToClock(kinetic);
}

void TAcqTimingCalculator::CalculateFastKinetics(TAcqTimings& timings) const {
    if (mTriggerMode == kExternalTrigger) {
        timings.FastKineticsExposure =
            RoundUpToMicroseconds(std::max(mFKExposure, kFKMinimumExposure));
        return;
    }
    const float shiftTime = static_cast<float>(mFKRows) * mFKRowTime;
    // A requested exposure has to outlast the row shifts, the settle time and 5 us. With 100 us of
    // shifting and 10 us to settle, a request of 105 us becomes 115 us and one of 200 us stays.
    const float settledShiftTime = shiftTime + mRowSettleTime + kFKMinimumExposure;
    float exposure = mFKExposure;
    if (shiftTime >= mFKExposure) {
        exposure = shiftTime;
    } else if (settledShiftTime > mFKExposure) {
        exposure = settledShiftTime;
    }
    timings.FastKineticsExposure = RoundUpToMicroseconds(exposure);
}

void TAcqTimingCalculator::CalculateInternalTrigger(TAcqTimings& timings) {
    const float minimumExposure = GetMinimumExposureTime();
    const float cycle = GetCycleTime();
    if (mReadMode == kFullVerticalBinning) {
        // Compares with mUserExposure because CopySettings replaced mRequestedExposure by a small
        // constant for this case.
        timings.Exposure = RoundUpToClock(std::max(minimumExposure, mUserExposure));
        timings.RoundedExposure = 0.0f;
    } else {
        timings.Exposure = RoundUpToClock(std::max(minimumExposure, mRequestedExposure));
        timings.RoundedExposure = timings.Exposure;
    }

    const float delayCycle = ExtendForIOCReset(cycle);
    // A cycle of 0 leaves the delay and both cycle times at their defaults; stretching it would
    // report at least one clock period.
    if (delayCycle == 0.0f) {
        return;
    }
    timings.Delay = StretchToUserTime(delayCycle, mUserDelay);
    timings.AccumulateCycle = StretchToUserTime(ExtendForIOCReset(cycle), mUserAccumulateCycle);
    // The last accumulation counts with its unstretched cycle, so idle time gathers at the end.
    // With 3 accumulations, a 30 ms accumulate cycle and a 20 ms shortest cycle, the sum is 80 ms
    // before the user's kinetic cycle is applied.
    const float kinetic = timings.AccumulateCycle * static_cast<float>(mNumberAccumulations - 1) +
                          ExtendForIOCReset(cycle);
    timings.KineticCycle = StretchToUserTime(kinetic, mUserKineticCycle);
}

void TAcqTimingCalculator::CalculateExternalTrigger(TAcqTimings& timings) {
    const float minimumExposure = GetMinimumExposureTime();
    const float cycle = GetCycleTime();
    // Externally triggered frame transfer takes the uncached minimum, which has a floor of 1 ms
    // and no even-tick rule.
    const float exposure = mTriggerMode == kExternalTrigger && IsFrameTransferMode(mAcquisitionMode)
                               ? ComputeMinimumExposureTime()
                               : minimumExposure;
    timings.Exposure = RoundUpToClock(std::max(exposure, mRequestedExposure));
    timings.RoundedExposure = timings.Exposure;
    // No keep-clean stretching here: the longer of the shortest cycle and the user's time is
    // simply rounded up to the clock.
    timings.Delay = RoundUpToClock(cycle >= mUserDelay ? cycle : mUserDelay);
    timings.AccumulateCycle =
        RoundUpToClock(cycle >= mUserAccumulateCycle ? cycle : mUserAccumulateCycle);
    // All accumulations count with the full accumulate cycle, unlike the internal trigger, where
    // the last one is shorter.
    const float accumulations = timings.AccumulateCycle * static_cast<float>(mNumberAccumulations);
    timings.KineticCycle =
        RoundUpToClock(mUserKineticCycle > accumulations ? mUserKineticCycle : accumulations);
}

// Keep-clean cycles in the idle part of `period` beyond the shortest cycle.
int32_t TAcqTimingCalculator::CountKeepCleanCycles(float period) {
    const float keepClean = GetKeepCleanCycleTime();
    // Guards the divisions below; without keep-clean time there are no cycles to count.
    if (!(keepClean > 0.0f)) {
        return 0;
    }
    const float idle = period - GetCycleTime();
    double cycles = 0.0;
    if (mReadMode == kFullVerticalBinning && idle >= keepClean) {
        // Takes off the minimum exposure that StretchToUserTime put ahead of the keep-clean
        // cycles. With 10 ms idle, a 4 ms minimum and 3 ms per cycle the count is 3. Outside this
        // mode and frame transfer, the branch below gives 10 / 3 + 1, cut to 4.
        cycles = (idle - GetMinimumExposureTime()) / keepClean + 1.0f;
    } else {
        cycles = idle / keepClean;
        if (mReadMode != kFullVerticalBinning && !IsFrameTransferMode(mAcquisitionMode)) {
            cycles += 1.0;
        }
    }
    return ClampedCount(ClampToInt32(std::trunc(cycles)));
}

int32_t TAcqTimingCalculator::GetDelayCycles() {
    if (mSequencerHead) {
        return 1;
    }
    // The times are worked out afresh on each call into a local record, so the result follows the
    // current number of accumulations.
    TAcqTimings timings;
    Calculate(timings);
    return CountKeepCleanCycles(timings.Delay);
}

int32_t TAcqTimingCalculator::GetAccumulateCycles() {
    if (mSequencerHead) {
        return 1;
    }
    TAcqTimings timings;
    Calculate(timings);
    return CountKeepCleanCycles(timings.AccumulateCycle);
}

int32_t TAcqTimingCalculator::GetKineticCycles() {
    if (mSequencerHead) {
        return 1;
    }
    TAcqTimings timings;
    Calculate(timings);
    // The time left for the last accumulation. With a 100 ms kinetic cycle and 3 accumulations of
    // 30 ms, 40 ms remain, and the keep-clean cycles are counted in those.
    const float lastGap = timings.KineticCycle -
                          timings.AccumulateCycle * static_cast<float>(mNumberAccumulations - 1);
    return CountKeepCleanCycles(lastGap);
}

int32_t TAcqTimingCalculator::GetExposureTicks() {
    TAcqTimings timings;
    Calculate(timings);
    // Both times are rounded up to ticks before the subtraction. At 1000 Hz, an exposure of 20 ms,
    // a readout of 12.4 ms and a first skip of 2 ms give 20 - 11 = 9 ticks.
    return ClampedCount(TimeToTicks(timings.Exposure) -
                        TimeToTicks(mSequenceReadoutTime - mFirstSkipTime));
}

int32_t TAcqTimingCalculator::GetExposureTicksAdjusted() {
    TAcqTimings timings;
    Calculate(timings);
    // Here the subtraction is done in seconds and rounded once. The two stored times differ by the
    // first block's row shifts and settle time, so that is what comes off the exposure.
    return ClampedCount(TimeToTicks(timings.Exposure - mFirstRowTime + mFirstSkipTime));
}

float TAcqTimingCalculator::ProgramExposureTime() {
    return mPatternGenerator != nullptr ? mPatternGenerator->GetEffectiveExposureTime(0.0f) : 0.0f;
}

float TAcqTimingCalculator::ProgramMinimumExposureTime() {
    if (mPatternGenerator == nullptr) {
        return 0.0f;
    }
    // The argument carries the user's exposure in and the program's minimum out.
    float minimum = mUserExposure;
    mPatternGenerator->GetMinimumExposureTime(minimum);
    return minimum;
}

float TAcqTimingCalculator::ProgramKeepCleanTime() {
    if (mPatternGenerator == nullptr) {
        // This 0 makes GetKeepCleanCycleTime fall back to its fixed value of one second.
        return 0.0f;
    }
    return mPatternGenerator->GetKeepCleanTime(IPatternGeneratorTimings::kWholeProgramLevel, "");
}

float TAcqTimingCalculator::ProgramCycleTime() {
    if (mPatternGenerator == nullptr) {
        return 0.0f;
    }
    return mPatternGenerator->GetCycleTime(mUserExposure, 0.0f);
}

float TAcqTimingCalculator::CurlFixTime() {
    // With no generator the correction is 0, which leaves the exposure sum in CalculateSequencer
    // unchanged.
    return mPatternGenerator != nullptr ? mPatternGenerator->GetCurlFixTime() : 0.0f;
}
