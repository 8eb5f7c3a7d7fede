// The random-track check: sub-block positions in the master file and loop-memory sizes.
#include "pattern/RandomTrackCheck.h"

#include <algorithm>
#include <limits>
#include <set>
#include <string>

#include "pattern/PatternFile.h"
#include "settings/AcqData.h"

namespace {

// Decides at construction whether a set of tracks can be read out and keeps the answer for the
// getters. The master file is searched first for sub-block positions and line counts. The tracks
// then become gaps and heights per transition, the table takes these in and supplies counts, and
// the counts times the line counts are held against the loop memory. The order matters, since each
// step uses what the one before it stored. A refusal before the tracks are taken over leaves the
// table at capacity 0.
struct TSubBlockNames {
    const char* position;
    const char* lines;
};

// Index 0 is the plain set, index 1 the frame-transfer one. With frame transfer the position is
// that of the "A" sub-block, while the lines are still counted in the plain one.
constexpr TSubBlockNames kRowReading[2] = {{"READROWS", "READROWS"}, {"READROWSA", "READROWS"}};
constexpr const char* kRowDumping = "DUMPROWS";
constexpr TSubBlockNames kPairRoutine[2] = {{"RTPART2R", "RTPART2R"}, {"RTPART2RA", "RTPART2R"}};
constexpr TSubBlockNames kTrackLoop[2] = {{"RNDTRKS", "RNDTRKS"}, {"RNDTRKSA", "RNDTRKS"}};
constexpr const char* kFinalBlock[2] = {"BLOCK2", "BLOCK2A"};

// Rows reach the check as the caller gave them, so the difference of two rows may not fit an
// int: it is worked out wide and held at the int's limits, a size no loop memory fits anyway.
int32_t RowSpan(int32_t from, int32_t to, int32_t extra) {
    const int64_t span = int64_t{to} - from + extra;
    return static_cast<int32_t>(std::clamp<int64_t>(span, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

TRandomTrackCheck::TRandomTrackCheck(const TAcqData& settings, OrvelPlatform::ModuleHandle module,
                                     std::span<const TTrackRows> tracks, bool fullHeight,
                                     std::string_view blockCode, bool frameTransfer)
    : mbFrameTransfer(frameTransfer) {
    mStatus = LocateSubBlocks(settings, module, blockCode);
    if (mStatus != kTracksFit) {
        return;
    }
    const int32_t sensorHeight = settings.no_vertical_pixels;
    const int32_t capacity = fullHeight ? sensorHeight : sensorHeight / 2;
    // The transition arrays have one entry per track and capacity entries.
    if (static_cast<int64_t>(tracks.size()) > capacity) {
        mStatus = kLevel1TooLarge;
        return;
    }
    mTracks.assign(tracks.begin(), tracks.end());
    const size_t count = mTracks.size();
    mGaps.assign(count, 0);
    mHeights.assign(count, 0);
    for (size_t i = 0; i + 1 < count; ++i) {
        // A transition is the gap after track i and the height of track i + 1, so the first
        // track's own height is not stored and the last entry stays 0, 0. Tracks 10 to 20 and 31
        // to 35 give gap 31 - 20 - 1 = 10 and height 35 - 31 + 1 = 5.
        mGaps[i] = RowSpan(mTracks[i].last, mTracks[i + 1].first, -1);
        mHeights[i] = RowSpan(mTracks[i + 1].first, mTracks[i + 1].last, 1);
    }
    mTable.SetCapacity(capacity);
    RegisterTracks(sensorHeight);
    mStatus = CheckProgramSize();
}

int32_t TRandomTrackCheck::LocateSubBlocks(const TAcqData& settings,
                                           OrvelPlatform::ModuleHandle module,
                                           std::string_view blockCode) {
    TPatternFile file(settings.mMasterPatternFile.c_str(), settings.mIniFileName, module, true);
    if (file.GetError() != kPatternFileOK) {
        return kMasterFileUnreadable;
    }
    const size_t set = mbFrameTransfer ? 1 : 0;
    // The levels are searched in ascending order and the first sub-block not found decides the
    // status, so a missing routine is reported with the same code as a program too large for that
    // level.
    if (file.FindSubBlock(blockCode, 1, kRowReading[set].position, mRowReadingPosition) != 0) {
        return kLevel1TooLarge;
    }
    file.CountSubBlockLines(blockCode, 1, kRowReading[set].lines, mRowReadingLines);
    file.CountSubBlockLines(blockCode, 1, kRowDumping, mRowDumpingLines);
    if (file.FindSubBlock(blockCode, 2, kPairRoutine[set].position, mPairRoutinePosition) != 0) {
        return kLevel2TooLarge;
    }
    file.CountSubBlockLines(blockCode, 2, kPairRoutine[set].lines, mPairRoutineLines);
    if (file.FindSubBlock(blockCode, 3, kTrackLoop[set].position, mTrackLoopPosition) != 0) {
        return kLevel3TooLarge;
    }
    file.CountSubBlockLines(blockCode, 3, kTrackLoop[set].lines, mTrackLoopLines);
    int32_t finalPosition = 0;
    int32_t finalLines = 0;
    if (file.FindSubBlock(blockCode, 4, kFinalBlock[set], finalPosition) != 0) {
        return kLevel4TooLarge;
    }
    file.CountSubBlockLines(blockCode, 4, kFinalBlock[set], finalLines);
    // Position 10 with 3 lines gives 12; CheckProgramSize adds the words for the runs to this.
    mFinalBlockEnd = finalPosition + finalLines - 1;
    return kTracksFit;
}

void TRandomTrackCheck::RegisterTracks(int32_t sensorHeight) {
    // The size is unsigned, so without the test for empty an empty list would wrap to a huge
    // count.
    const size_t transitions = mTracks.empty() ? 0 : mTracks.size() - 1;
    for (size_t i = 0; i < transitions; ++i) {
        mTable.First().AddGap(mGaps[i]);
        if (mbFrameTransfer) {
            mTable.FrameTransfer().AddGap(mGaps[i]);
        }
    }
    std::set<int32_t> zeroGapHeights;
    for (size_t i = 0; i < transitions; ++i) {
        mTable.First().AddHeight(mHeights[i]);
        mTable.First().AddPair(mHeights[i], mGaps[i]);
        if (mbFrameTransfer) {
            mTable.FrameTransfer().AddHeight(mHeights[i]);
            mTable.FrameTransfer().AddPair(mHeights[i], mGaps[i]);
        }
        // Heights are collected in a set, so several transitions of one height without a gap count
        // once: heights 5, 5 and 8 give 2, doubled to 4 with frame transfer because both sets hold
        // them.
        if (mGaps[i] == 0 && mHeights[i] >= 1 && mHeights[i] <= sensorHeight) {
            zeroGapHeights.insert(mHeights[i]);
        }
    }
    mZeroGapHeights = static_cast<int32_t>(zeroGapHeights.size()) * (mbFrameTransfer ? 2 : 1);
}

int32_t TRandomTrackCheck::CheckProgramSize() const {
    const TTrackTable::TLists& first = mTable.First();
    const TTrackTable::TLists& ft = mTable.FrameTransfer();
    const int64_t heights = first.GetHeightCount() + ft.GetHeightCount();
    const int64_t gaps = first.GetGapCount() + ft.GetGapCount();
    const int64_t pairs = first.GetPairCount() + ft.GetPairCount();
    // The counts are 64 bits wide, so the products cannot overflow an int. A sum of exactly 128
    // still fits.
    if (heights * mRowReadingLines + gaps * mRowDumpingLines + mRowReadingPosition >
        kLoopMemoryWords) {
        return kLevel1TooLarge;
    }
    // A pair without a gap needs a shorter routine, hence one word off per height counted above: 3
    // pairs of 4 lines at position 20 with one such height need 12 + 20 - 1 = 31 words.
    if (pairs * mPairRoutineLines + mPairRoutinePosition - mZeroGapHeights > kLoopMemoryWords) {
        return kLevel2TooLarge;
    }
    int32_t status = kTracksFit;
    if (pairs * mTrackLoopLines + mTrackLoopPosition > kLoopMemoryWords) {
        // Unlike levels 1 and 2 this does not return at once: when level 4 is too large as well,
        // its status replaces this one.
        status = kLevel3TooLarge;
    }
    const auto count = static_cast<int32_t>(mTracks.size());
    int64_t runs = 0;
    for (int32_t position = 0; position < count - 1; ++position) {
        TTrackTable::CountRepeats(mHeights, mGaps, position, count);
        runs += mbFrameTransfer ? 2 : 1;
    }
    if (mFinalBlockEnd + runs > kLoopMemoryWords) {
        status = kLevel4TooLarge;
    }
    return status;
}
