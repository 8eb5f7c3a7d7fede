// Track set-up of a build (track lists, one-track simplification, multi-track dump rows, the
// random-track table) and the readout block counts of the pattern variables.
#include <algorithm>
#include <cmath>
#include <string>

#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "pattern/ReadoutFills.h"
#include "settings/AcqData.h"
#include "util/Log.h"

namespace {

// Read modes.
constexpr int32_t kFullVerticalBinning = 0;
// These values are compared with both settings.readout_mode and mBuild.readMode. The two can
// differ, because SetupTracks turns multi-track into random-track and SetupTrackTable turns a
// single track into an image or FVB read.
constexpr int32_t kMultiTrack = 1;
constexpr int32_t kRandomTrack = 2;
constexpr int32_t kSingleTrack = 3;
constexpr int32_t kImage = 4;
constexpr int32_t kTrackSeries = 6;

// Compared with the horizontal and the vertical pixel count alike, so only a 1024 by 1024 sensor
// matches.
constexpr int32_t kHalfWidthSensor = 1024;
constexpr int32_t kHalfWidthColumns = 512;

// A track of rows first to last (rows counted from 1; the area keeps the first in `bottom`).
TTrackArea TrackOf(int32_t first, int32_t last, int32_t left, int32_t right, int32_t height,
                   int32_t horizontalBinning) {
    // `top` holds the higher row number and `bottom` the lower one. The rows between two
    // neighbouring tracks are therefore next.bottom - previous.top - 1, and a track's height is
    // top - bottom + 1.
    TTrackArea track;
    track.left = left;
    track.top = last;
    track.right = right;
    track.bottom = first;
    track.vertical_bin = height;
    track.horizontal_bin = horizontalBinning;
    return track;
}

// Tests the acquisition mode, a different number range from the read modes above: the 6 here has
// nothing to do with kTrackSeries.
bool IsFrameTransfer(int32_t acquisitionMode) {
    return acquisitionMode == 6 || acquisitionMode == 7;
}

}  // namespace

// Builds mRandomTracks and may change mBuild.readMode, so it has to run before SetupTrackTable,
// which reads both. With mbTrackSetUp at 0 the earlier list and mode stay as they are.
void TPatternGenerator::SetupTracks(const TAcqData& settings) {
    if (settings.mbTrackSetUp == 0) {
        return;
    }
    mRandomTracks.clear();
    if (mBuild.readMode == kMultiTrack && settings.multitrack_tracks > 1) {
        const int64_t height = settings.track_height;
        const int64_t tracks = settings.multitrack_tracks;
        // The rows no track covers are shared out as one equal gap per track, and the remainder is
        // split around the whole set. With 256 rows and 5 tracks of 20, spare is 156, gap 31 and
        // rest 1, so first is 0 + 15 + 0 + 1 = 16 without an offset. The tracks are then 16-35,
        // 67-86 and so on up to 220-239.
        const int64_t spare = int64_t{settings.no_vertical_pixels} - height * tracks;
        const int64_t gap = spare / tracks;
        const int64_t rest = spare % tracks;
        const int64_t first = rest / 2 + gap / 2 + settings.track_offset + 1;
        // Older controllers keep the multi-track mode when the tracks leave no gap. mRandomTracks
        // then stays empty, and SetupTrackTable builds no table for it.
        if (mBuild.newerControllerFlag || gap > 0) {
            mBuild.readMode = kRandomTrack;
            for (int64_t i = 0; i < tracks; ++i) {
                const int64_t start = first + i * (height + gap);
                mRandomTracks.push_back(
                    TrackOf(static_cast<int32_t>(start), static_cast<int32_t>(start + height - 1),
                            settings.MultiTrackHStart, settings.MultiTrackHEnd,
                            static_cast<int32_t>(height), settings.MultiTrackHBin));
            }
        }
    } else if (mBuild.readMode == kRandomTrack) {
        // Only the tracks the settings hold: a count above them reads none that is not there.
        const auto count = static_cast<size_t>(std::max(settings.RandomTrack.noTracks, 0));
        const auto& tracks = settings.RandomTrack.Tracks;
        mRandomTracks.assign(tracks.begin(), tracks.begin() + static_cast<std::ptrdiff_t>(
                                                                  std::min(count, tracks.size())));
    }
    // One binning value stands for the whole set, taken from the first track; without random
    // tracks the earlier value remains.
    if (mBuild.readMode == kRandomTrack && !mRandomTracks.empty()) {
        mFirstTrackBinning = mRandomTracks.front().horizontal_bin;
    }
}

// Lays the tracks out one after another from the offset. An offset of 10, a height of 5 and a gap
// of 3 give rows 11-15, then 19-23. Other read modes, or a track count of 0, leave the list empty.
void TPatternGenerator::SetupSITracks(const TAcqData& settings) {
    mSITracks.clear();
    if (mBuild.readMode != kTrackSeries) {
        return;
    }
    const TReadMode6Tracks& series = settings.mReadMode6Tracks;
    int32_t last = 0;
    for (int32_t i = 0; i < series.mTrackCount; ++i) {
        // The gap applies only between tracks; the first one starts directly after the offset.
        const int32_t first = i == 0 ? series.mOffset + 1 : last + series.mGap + 1;
        last = first + series.mTrackHeight - 1;
        mSITracks.push_back(TrackOf(first, last, series.mLeftColumn, series.mRightColumn,
                                    series.mVerticalBinning, series.mHorizontalBinning));
    }
}

void TPatternGenerator::SetupTrackTable(const TAcqData& settings) {
    const int32_t mode = settings.readout_mode;
    // The decision rests on the mode the settings ask for, since mBuild.readMode may already have
    // been rewritten by SetupTracks. One track needs no track pattern and is read as a plain
    // region.
    if (mode == kSingleTrack || (mode == kRandomTrack && settings.RandomTrack.noTracks <= 1) ||
        (mode == kMultiTrack && settings.multitrack_tracks <= 1)) {
        mBuild.readMode = mBuild.family.fvbOnlyFlag ? kFullVerticalBinning : kImage;
    }
    mMTDUMP = 0;
    // Still multi-track here means that SetupTracks did not convert the build to random tracks.
    // The value is the number of rows between the first two sub-images: if one ends at row 20 and
    // the next starts at 31, it is 10.
    if (mBuild.readMode == kMultiTrack && settings.multitrack_tracks > 1 &&
        settings.no_subimages != 1 && settings.sub_images.size() > 1) {
        mMTDUMP = settings.sub_images[1].bottom - settings.sub_images[0].top - 1;
    }
    if (mBuild.readMode != kRandomTrack || mRandomTracks.size() <= 1) {
        return;
    }
    const int32_t sensorHeight = settings.no_vertical_pixels;
    // Older controllers get entries for half the sensor rows: 1024 rows give 512 entries, against
    // 1024 on newer ones.
    const int32_t capacity = mBuild.newerControllerFlag ? sensorHeight : sensorHeight / 2;
    mTrackTable = std::make_unique<TTrackTable>(capacity);
    MakeTrackLists(capacity);
    // The transition lists hold `capacity` entries: tracks past them are not registered.
    const auto count = static_cast<int32_t>(
        std::min<size_t>(mRandomTracks.size(), static_cast<size_t>(std::max(capacity, 0))));
    if (static_cast<size_t>(count) < mRandomTracks.size()) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning, "SetupTrackTable", __LINE__}) {
            record << "Random tracks beyond " << count << " are not registered\n";
        }
    }
    const bool frameTransfer = IsFrameTransfer(mAcquisitionMode);
    const auto at = [this](int32_t i) { return mRandomTracks[static_cast<size_t>(i)]; };
    // Entry i is the gap between tracks i and i + 1, so `count` tracks give count - 1 gaps. The
    // bound i + 1 < count also keeps the loop from running when there are fewer than two tracks.
    for (int32_t i = 0; i + 1 < count; ++i) {
        const int32_t gap = at(i + 1).bottom - at(i).top - 1;
        mTrackRowsB[static_cast<size_t>(i)] = gap;
        mTrackTable->First().AddGap(gap);
        if (frameTransfer) {
            mTrackTable->FrameTransfer().AddGap(gap);
        }
    }
    // Heights start with the second track and are stored one place lower, so that index i holds
    // the gap after track i and the height of the track following it. Tracks 11-20, 31-35 and
    // 41-50 give gaps 10 and 5 and heights 5 and 10. The first track's height is not entered.
    for (int32_t i = 1; i < count; ++i) {
        const int32_t height = at(i).top - at(i).bottom + 1;
        mTrackRowsA[static_cast<size_t>(i - 1)] = height;
        mTrackTable->First().AddHeight(height);
        if (frameTransfer) {
            mTrackTable->FrameTransfer().AddHeight(height);
        }
    }
    // Runs after both loops above because each pair joins a height and a gap they stored; for the
    // example the pairs are (5, 10) and (10, 5).
    for (int32_t i = 0; i + 1 < count; ++i) {
        const auto index = static_cast<size_t>(i);
        mTrackTable->First().AddPair(mTrackRowsA[index], mTrackRowsB[index]);
        if (frameTransfer) {
            mTrackTable->FrameTransfer().AddPair(mTrackRowsA[index], mTrackRowsB[index]);
        }
    }
}

// Moves A into G for a 512-column region starting at column 1. Their sum stays the same, so only
// calculations that take the two separately, such as the register fill in ComputeCropFills, see a
// difference. It must therefore run before them.
void TPatternGenerator::AdjustHalfWidthImage(const TAcqData& settings) {
    if (!mBuild.cropFrameTransfer || mBuild.readMode != kImage ||
        settings.no_horizontal_pixels != kHalfWidthSensor ||
        settings.no_vertical_pixels != kHalfWidthSensor || mBuild.conventionalReadout != 0 ||
        settings.sub_images.empty()) {
        return;
    }
    const TTrackArea& region = settings.sub_images.front();
    if (region.left == 1 && region.right - region.left + 1 == kHalfWidthColumns) {
        // A has to be added before it is cleared, or its amount would be lost.
        mBuild.G += mBuild.A;
        mBuild.A = 0;
    }
}

// The clamp correction counts only when both clamp settings are on. Otherwise older controllers
// get 1 and newer ones 0, which decides the `base > 0` case in ComputeCropFills.
int32_t TPatternGenerator::GetBaseValue(const TAcqData& settings) const {
    if (settings.mbIsBaselineClamp != 0 && settings.mBaselineClamp != 0) {
        return settings.BaselineCorrection;
    }
    return mBuild.newerControllerFlag ? 0 : 1;
}

namespace {

// The first readout region's values as the counts use them.
struct TFirstRegion {
    // FirstRegionOf fills these by position, so their order must stay left, top, right, bottom,
    // vertical bin, horizontal bin. All being integers, a swap would still compile.
    int32_t X1 = 0, T1 = 0, X2 = 0, Y1 = 0, vb = 0, hb = 0;
    int32_t Width() const { return X2 - X1 + 1; }
    int32_t Height() const { return T1 - Y1 + 1; }
};

TFirstRegion FirstRegionOf(const TAcqData& settings) {
    if (settings.sub_images.empty()) {
        // All fields are then 0, which makes Width() and Height() return 1, not 0; divisions by vb
        // or hb still give 0 through Quotient.
        return {};
    }
    const TTrackArea& area = settings.sub_images.front();
    return {area.left, area.top, area.right, area.bottom, area.vertical_bin, area.horizontal_bin};
}

// Divisions of counts: a zero divisor gives 0.
int32_t Quotient(int64_t dividend, int64_t divisor) {
    return divisor != 0 ? static_cast<int32_t>(dividend / divisor) : 0;
}

}  // namespace

void TPatternGenerator::ComputeRegisterBlocks(const TAcqData& settings) {
    mCounts.REGBLOCKSIZE = 0;
    mCounts.REGNUMBLOCK = 0;
    if (!mBuild.registerBlockFlag) {
        return;
    }
    const TFirstRegion region = FirstRegionOf(settings);
    const int32_t rows = Quotient(region.Height(), region.vb);
    int32_t size =
        Quotient(int64_t{mBuild.G} + region.X1 - 1 + mBuild.A + mBuild.H, region.Width());
    // Lowers the size until it divides the rows without remainder, which 1 does at the latest.
    // With 100 rows and a starting size of 8, the sizes 8, 7 and 6 leave a remainder and 5 does
    // not, giving 20 blocks of 5.
    while (size > 0 && rows % size > 0) {
        --size;
    }
    mCounts.REGBLOCKSIZE = size;
    if (rows > 0 && size > 0) {
        mCounts.REGNUMBLOCK = rows / size;
    }
}

void TPatternGenerator::ComputeCropFills(const TAcqData& settings) {
    // Set before the early return, so builds without crop frame transfer get a current crop mode
    // too; their other fill counts are left untouched.
    mCounts.cropMode = mBuild.readMode == kImage ? settings.mCropModeValue : 0;
    if (!mBuild.cropFrameTransfer) {
        return;
    }
    const TPatternBuildSettings& g = mBuild;
    const TFirstRegion region = FirstRegionOf(settings);
    const int32_t base = GetBaseValue(settings);
    const int32_t height = region.Height();
    mCounts.FILLS = mCounts.VCEX = mCounts.VCEXRD = 0;
    if (mCounts.cropMode == 0) {
        const ReadoutFills::TStorageFills fills =
            ReadoutFills::ComputeStorageFills(g.F, height, g.E);
        // Only a warning: the fills computed from such a height are still used.
        if (height < 1 || height > g.F) {
            if (OrvelLog::Record record{OrvelLog::Severity::warning, "ComputeCropFills",
                                        __LINE__}) {
                record << "Cropped height " << height << " outside the storage rows " << g.F
                       << "\n";
            }
        }
        mCounts.FILLS = fills.FILLS;
        mCounts.VCEX = fills.VCEX;
        mCounts.VCEXRD = fills.VCEXRD;
    }
    mCounts.FILLR = 0;
    const ReadoutFills::TRegisterFill fill =
        ReadoutFills::ComputeRegisterFill(g.G, g.A, g.B, region.Width(), g.H, region.X1);
    mCounts.VCRWR = fill.VCRWR;
    mCounts.VCREX = fill.VCREX;
    const int32_t dump = ReadoutFills::ComputeDumpFill(g.F, g.R, height, g.E);
    if (g.readMode == kFullVerticalBinning) {
        // The zeroing must come before the copies below, so that RDER and FILLR become 0 as well.
        if (g.family.isVexaUltra && base > 0) {
            mCounts.VCRWR = 0;
            mCounts.VCREX = 0;
        }
        mCounts.RDER = mCounts.VCRWR;
        mCounts.FILLS = dump;
        mCounts.FILLR = mCounts.VCRWR;
        mCounts.VCHZPAD = 0;
    } else {
        mCounts.RDER = 0;
        const int32_t rows = Quotient(height, region.vb);
        // When the region has fewer binned rows than VCRWR, the count is cut to those rows and
        // VCHZPAD makes up the difference. With A and B at 8, a width of 100, H at 4 and VCREX at
        // 0, three rows use 360. For G at 1000, X1 at 1 and hb at 1 the pad is 1000 + 0 - 360 + 4
        // = 644.
        if (rows < mCounts.VCRWR) {
            mCounts.VCRWR = rows;
            const int64_t used =
                (int64_t{g.A} + g.B + region.Width() + g.H + mCounts.VCREX) * mCounts.VCRWR;
            mCounts.VCHZPAD =
                static_cast<int32_t>(int64_t{g.G} + region.X1 - 1 - used + Quotient(4, region.hb));
        } else {
            mCounts.VCHZPAD = 0;
        }
    }
    // Taken last, because full vertical binning replaces FILLS with the dump fill.
    mCounts.RDES = mCounts.FILLS;
}

void TPatternGenerator::ComputeShortExposureCounts(const TAcqData& settings) {
    // Cleared ahead of the family check, so heads without isOvida hand zeros to
    // ResolvePatternVariables.
    mCounts.FIRELOW = mCounts.DELAYHRPDM = mCounts.PHASEXPDM = mCounts.XIRCURL1 = 0;
    const TPatternBuildSettings& g = mBuild;
    if (!g.family.isOvida) {
        return;
    }
    // The settings' read mode, not the one the build reads out (tracks without any read as an
    // image, FVB-only heads read FVB).
    if (g.highResolutionValue == 1 && settings.readout_mode != kImage) {
        mCounts.XIRCURL1 = 10;
    }
    if (g.currentPatternList == 1) {
        mCounts.DELAYHRPDM = 65000;
        mCounts.PHASEXPDM = 40000;
    }
    mCounts.ShortExp = 0;
    if (g.readMode != kImage && g.readMode != kRandomTrack) {
        return;
    }
    const float exposure = settings.exposure_time;
    if (!IsFrameTransfer(mAcquisitionMode)) {
        // Rounds the exposure to the nearest multiple of 0.00001; `rest` is what lies beyond it,
        // negative when the rounding went up. An exposure of 0.000013 gives a grid value of
        // 0.00001 and a rest of 0.000003.
        const double grid = std::trunc(static_cast<double>(exposure) * 100000.0 + 0.5) * 1e-5;
        const double rest = static_cast<double>(exposure) - grid;
        if ((exposure == 0.0f || rest > 0.0) &&
            (g.highResolutionValue == 0 || (g.highResolutionValue == 1 && exposure > 0.001f))) {
            const float unit = UnitPatternTime("HS-SEXP");
            if (unit > 0.0f) {
                // Rounds to the nearest whole number of unit patterns: a rest of 0.000003 with a
                // unit of 0.000001 gives 3.
                mCounts.ShortExp = static_cast<int32_t>(std::floor(rest / unit + 0.5));
            }
        }
        // Also reached when the rest rounds to 0 units or no unit time is known, so this branch
        // does not leave the count at 0.
        if (mCounts.ShortExp == 0) {
            mCounts.ShortExp = exposure == 0.0f ? 1 : 10;
        }
    }
    if ((g.triggerMode == 0 || g.triggerMode == 6) && IsFrameTransfer(mAcquisitionMode)) {
        const TFirstRegion region = FirstRegionOf(settings);
        float hv = 0.0f;
        float vh = 0.0f;
        GetPatternTime("HV", hv);
        GetPatternTime("VH", vh);
        float exposureSum = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
        // Only `kinetic` is used below; the other three are there to satisfy the call.
        GetLoopBlockTimes(exposureSum, accumulate, kinetic, readout, 0, "BLOCK9");
        const float pixel = settings.data_h_shift_speed;
        const float shift = settings.data_v_shift_speed;
        const float row = pixel * static_cast<float>(g.A + g.B + g.C + g.H) +
                          (hv + shift * static_cast<float>(region.vb)) + vh + kinetic;
        const auto rows =
            static_cast<int32_t>(region.vb != 0 ? static_cast<uint32_t>(region.Height()) /
                                                      static_cast<uint32_t>(region.vb)
                                                : 0u);
        const float total = row * static_cast<float>(rows);
        const float fill = hv + shift * static_cast<float>(g.R - region.T1) + vh;
        // An exposure no longer than the fill time is kept whole, so `rest` does not turn negative
        // through the subtraction.
        float rest = exposure > fill ? exposure - fill : exposure;
        // Counts the rows needed to bring `rest` within half a row of the total readout time, but
        // never more than there are. With a row time of 1, 10 rows and a rest of 3, FIRELOW ends
        // at 7.
        while (total > 0.5f * row + rest && mCounts.FIRELOW < rows) {
            rest += row;
            ++mCounts.FIRELOW;
        }
        mCounts.ShortExp = 1;
    }
}

bool TPatternGenerator::IsBVModelHead() const {
    if (!mBuild.family.isBrenta || !mBuild.optionFlag) {
        return false;
    }
    // Upper-casing first makes the match independent of letter case, and the model text may stand
    // anywhere in the head name.
    const std::string model = PatternText::UpperCased(mBuild.headModel);
    return model.find("QU761_BV") != std::string::npos ||
           model.find("QU762_BV") != std::string::npos;
}
