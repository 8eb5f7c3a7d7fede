// The check the head controller runs before it accepts a random-track setting: the master file
// has the routines random tracks need, and the loop programs for the tracks fit the loop memory.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pattern/TrackTable.h"
#include "util/ResourceArchive.h"

class TAcqData;

// First and last row of a track, rows counted from 1.
struct TTrackRows {
    int32_t first = 0;
    int32_t last = 0;
};

class TRandomTrackCheck {
public:
    static constexpr int32_t kTracksFit = 0;
    static constexpr int32_t kMasterFileUnreadable = 2;
    static constexpr int32_t kLevel1TooLarge = 3;  // also: block or row-reading routine missing
    static constexpr int32_t kLevel2TooLarge = 4;
    static constexpr int32_t kLevel3TooLarge = 5;
    static constexpr int32_t kLevel4TooLarge = 6;
    // Words of each loop memory.
    static constexpr int32_t kLoopMemoryWords = 128;

    // Runs the whole check for `tracks` under the master file and sensor height of `settings`:
    // block `blockCode`'s sub-blocks, the track table of the tracks (sized by the sensor height,
    // or half of it without `fullHeight`), and the words each loop level needs. With
    // `frameTransfer` the "A" sub-blocks and the frame-transfer set count too. More tracks than
    // the table can hold are refused as too large for loop level 1.
    TRandomTrackCheck(const TAcqData& settings, OrvelPlatform::ModuleHandle module,
                      std::span<const TTrackRows> tracks, bool fullHeight,
                      std::string_view blockCode, bool frameTransfer);

    int32_t GetStatus() const { return mStatus; }
    const TTrackTable& GetTrackTable() const { return mTable; }
    int32_t GetZeroGapHeights() const { return mZeroGapHeights; }

private:
    int32_t LocateSubBlocks(const TAcqData& settings, OrvelPlatform::ModuleHandle module,
                            std::string_view blockCode);
    void RegisterTracks(int32_t sensorHeight);
    int32_t CheckProgramSize() const;

    std::vector<TTrackRows> mTracks;
    std::vector<int32_t> mGaps;
    std::vector<int32_t> mHeights;
    int32_t mStatus = 1;
    int32_t mZeroGapHeights = 0;
    int32_t mRowReadingPosition = 0;
    int32_t mPairRoutinePosition = 0;
    int32_t mTrackLoopPosition = 0;
    int32_t mFinalBlockEnd = 0;
    int32_t mRowReadingLines = 0;
    int32_t mRowDumpingLines = 0;
    int32_t mPairRoutineLines = 0;
    int32_t mTrackLoopLines = 0;
    TTrackTable mTable{0};
    bool mbFrameTransfer = false;
};
