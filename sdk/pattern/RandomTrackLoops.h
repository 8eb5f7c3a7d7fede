// The loop words of a random-track readout: the words of a few named blocks are collected and
// written once per distinct row count or (read rows, dump rows) pair of the tracks, at the
// addresses where the track table places each routine.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "pattern/TrackTable.h"

class TLoopBlock;
class TPatternFile;

class TRandomTrackLoops {
public:
    // Repeat counts standing for a track's dump rows ("RTDUMP") and read rows ("RTREAD").
    static constexpr int64_t kDumpRowsCount = -99123;
    static constexpr int64_t kReadRowsCount = -67510;

    // Writes one loop word (address, flags, count - 1 in `c`).
    using TEmit = std::function<void(int32_t address, int32_t flags, int64_t c)>;

    // `readRows` and `dumpRows` hold one entry per track (the table's transitions).
    TRandomTrackLoops(TTrackTable& table, std::span<const int32_t> readRows,
                      std::span<const int32_t> dumpRows, int32_t trackCount, bool conventional);

    // Counts the instruction lines of the sub-blocks of block `blockName`, finds the dump and
    // read words of the pair routines in `pairLevel` (the built loop level that holds them) by
    // the blocks they run, and sets the pair sizes: 0, or the status of the first count that
    // failed, or kPairWordsNotFound.
    int32_t Prepare(TPatternFile& file, std::string_view blockName, bool frameTransfer,
                    const TLoopBlock* pairLevel);
    // The answer when a pair routine does not run the dump rows block first and the read rows
    // block one or two words later.
    static constexpr int32_t kPairWordsNotFound = 1;

    // The block the next words belong to.
    void BeginBlock(std::string_view name, int32_t level);
    // Offers the word (address, flags, repeat text, count - 1) of an instruction of a block of
    // `instructionCount` instructions; true when the block collects it (its words are written
    // by `emit` once the block's last is collected).
    bool Collect(int32_t address, int32_t flags, std::string_view repeatText, int64_t c,
                 int32_t instructionCount, const TEmit& emit);
    // Runs of equal (read rows, dump rows) pairs among the tracks but the last.
    int32_t CountRuns() const;

private:
    enum class TKind {
        none,
        dumpRows,
        readRows,
        dumpRowsA,
        readRowsA,
        part2,
        part2A,
        trackLoops,
        trackLoopsA,
        block2,
        block2A
    };
    struct TEntry {
        int32_t address;
        int32_t flags;
        int64_t c;
    };
    // Positions (from 0) of a pair routine's words that run the dump and the read rows blocks.
    // The words before the read word take the gap's rows out and are left out of a pair without
    // a gap.
    struct TPairWords {
        int32_t dump = -1;
        int32_t read = -1;
    };
    static TPairWords FindPairWords(const TLoopBlock* level, std::string_view routine,
                                    std::string_view dumpRows, std::string_view readRows);

    void Emit(int32_t instructionCount, const TEmit& emit);
    void EmitRows(TTrackTable::TLists& lists, bool dump, const TEmit& emit) const;
    void EmitPart2(bool second, const TEmit& emit);
    void EmitTrackLoops(bool second, const TEmit& emit);
    void EmitBlock2(bool second, int32_t instructionCount, const TEmit& emit);
    const TEntry* EntryAt(int32_t index) const;
    int32_t ReadRows(int32_t track) const;
    int32_t DumpRows(int32_t track) const;

    TTrackTable& mTable;
    std::span<const int32_t> mReadRows;
    std::span<const int32_t> mDumpRows;
    int32_t mTrackCount;
    bool mbConventional;
    int32_t mReadRowsLength = 0;
    int32_t mDumpRowsLength = 0;
    int32_t mPart2Length = 0;
    int32_t mTrackLoopLength = 0;
    int32_t mPart2Dropped = 0;  // 1 when RTPART2R's closing word is not written
    TPairWords mPairWords[2];   // of RTPART2R and of RTPART2RA
    TKind mKind = TKind::none;
    std::vector<TEntry> mEntries;
};
