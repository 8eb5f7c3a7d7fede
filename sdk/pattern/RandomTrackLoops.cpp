// Random-track loop words: collection of the row and track blocks and their emitters.
#include "pattern/RandomTrackLoops.h"

#include <array>
#include <string>

#include "pattern/LoopBlock.h"
#include "pattern/PatternFile.h"
#include "pattern/PatternLineReader.h"

namespace {

// The block-end bit of a level word's address.
constexpr int64_t kRoutineEnd = 0x80;

// The level is numbered from 1 where Prepare counts lines in the master file, but from 0 where
// BeginBlock matches the block being written.
struct TKindName {
    std::string_view name;
    int32_t level;
};

}  // namespace

// Keeps a reference to the table and views of the row arrays, so the caller's table and arrays
// must outlive this object. Prepare has to succeed before words are collected, because it finds
// the pair words and sets the sizes from which the table works out offsets. After that, BeginBlock
// opens a block and Collect takes its words one by one, writing the whole block when enough have
// arrived.
TRandomTrackLoops::TRandomTrackLoops(TTrackTable& table, std::span<const int32_t> readRows,
                                     std::span<const int32_t> dumpRows, int32_t trackCount,
                                     bool conventional)
    : mTable(table),
      mReadRows(readRows),
      mDumpRows(dumpRows),
      mTrackCount(trackCount),
      mbConventional(conventional) {}

// A track outside the array reads as 0 rows, so the emitters can run up to the track count even
// where the array is shorter.
int32_t TRandomTrackLoops::ReadRows(int32_t track) const {
    return track >= 0 && static_cast<size_t>(track) < mReadRows.size()
               ? mReadRows[static_cast<size_t>(track)]
               : 0;
}

int32_t TRandomTrackLoops::DumpRows(int32_t track) const {
    return track >= 0 && static_cast<size_t>(track) < mDumpRows.size()
               ? mDumpRows[static_cast<size_t>(track)]
               : 0;
}

// Looks only at the first block named `routine` and keeps the first word found for either name.
// Blocks and instructions are numbered from 1, the result from 0. A null level, a missing block or
// a missing word leaves -1, which Prepare refuses.
TRandomTrackLoops::TPairWords TRandomTrackLoops::FindPairWords(const TLoopBlock* level,
                                                               std::string_view routine,
                                                               std::string_view dumpRows,
                                                               std::string_view readRows) {
    TPairWords words;
    for (int32_t b = 1; level != nullptr && b <= level->GetBlockCount(); ++b) {
        const TBlock* const block = level->GetBlockPtr(b);
        if (block == nullptr || !PatternText::EqualsIgnoringCase(block->GetName(), routine)) {
            continue;
        }
        for (int32_t i = 1; i <= block->GetInstructionCount(); ++i) {
            const TLoopInst* const instruction = block->GetInstructionPtr(i);
            if (instruction == nullptr) {
                continue;
            }
            const std::string& name = instruction->GetPatternName();
            if (words.dump < 0 && PatternText::EqualsIgnoringCase(name, dumpRows)) {
                words.dump = i - 1;
            } else if (words.read < 0 && PatternText::EqualsIgnoringCase(name, readRows)) {
                words.read = i - 1;
            }
        }
        break;
    }
    return words;
}

int32_t TRandomTrackLoops::Prepare(TPatternFile& file, std::string_view blockName,
                                   bool frameTransfer, const TLoopBlock* pairLevel) {
    const std::array<std::pair<TKindName, int32_t*>, 4> counts{{
        {{"READROWS", 1}, &mReadRowsLength},
        {{"DUMPROWS", 1}, &mDumpRowsLength},
        {{"RTPART2R", 2}, &mPart2Length},
        {{"RNDTRKS", 3}, &mTrackLoopLength},
    }};
    int32_t status = 0;
    for (const auto& [sub, length] : counts) {
        // The line count goes straight into the member for that routine. The first failure stops
        // the loop, so the lengths after it keep their old values.
        status = file.CountSubBlockLines(blockName, sub.level, sub.name, *length);
        if (status != 0) {
            break;
        }
    }
    if (status != 0) {
        return status;
    }
    // The table knows pairs without a gap one or two words shorter: the words ahead of the read
    // word can be the dump word and one more.
    mPairWords[0] = FindPairWords(pairLevel, "RTPART2R", "DUMPROWS", "READROWS");
    mPairWords[1] = frameTransfer ? FindPairWords(pairLevel, "RTPART2RA", "DUMPROWSA", "READROWSA")
                                  : mPairWords[0];
    for (const TPairWords& words : mPairWords) {
        // Both routines must have the read word at the same place because the table gets a single
        // set of sizes for them. Dump at 0 with read at 1 or 2 passes. Without frame transfer the
        // second entry is a copy of the first and passes with it.
        if (words.dump != 0 || words.read < 1 || words.read > 2 ||
            words.read != mPairWords[0].read) {
            return kPairWordsNotFound;
        }
    }
    // A conventional readout leaves out the closing word of a routine longer than two words. The
    // length must shrink before the sizes go to the table, or the offsets of later routines would
    // be one word too far for each routine. Collect applies the same condition to the words
    // themselves.
    if (mPart2Length > 2 && mbConventional) {
        --mPart2Length;
        mPart2Dropped = 1;
    }
    // With the read word at position 2, words 0 and 1 both stand ahead of it, so a pair without a
    // gap is two words shorter instead of one.
    const bool single = mPairWords[0].read == 2;
    mTable.First().SetPairSizes(mPart2Length, mTrackLoopLength, single);
    if (frameTransfer) {
        mTable.FrameTransfer().SetPairSizes(mPart2Length, mTrackLoopLength, single);
    }
    return 0;
}

void TRandomTrackLoops::BeginBlock(std::string_view name, int32_t level) {
    static constexpr std::array<std::pair<TKindName, TKind>, 10> kKinds{{
        {{"DUMPROWS", 0}, TKind::dumpRows},
        {{"READROWS", 0}, TKind::readRows},
        {{"DUMPROWSA", 0}, TKind::dumpRowsA},
        {{"READROWSA", 0}, TKind::readRowsA},
        {{"RTPART2R", 1}, TKind::part2},
        {{"RTPART2RA", 1}, TKind::part2A},
        {{"RNDTRKS", 2}, TKind::trackLoops},
        {{"RNDTRKSA", 2}, TKind::trackLoopsA},
        {{"BLOCK2", 3}, TKind::block2},
        {{"BLOCK2A", 3}, TKind::block2A},
    }};
    // Forgets the words of the block before, also when that block was never completed. A name that
    // is unknown, or known but on another level, leaves the kind at none, and Collect then hands
    // its words back to the caller.
    mKind = TKind::none;
    mEntries.clear();
    for (const auto& [kindName, kind] : kKinds) {
        if (kindName.level == level && PatternText::EqualsIgnoringCase(kindName.name, name)) {
            mKind = kind;
        }
    }
}

bool TRandomTrackLoops::Collect(int32_t address, int32_t flags, std::string_view repeatText,
                                int64_t c, int32_t instructionCount, const TEmit& emit) {
    if (mKind == TKind::none) {
        return false;
    }
    const bool rows = mKind == TKind::dumpRows || mKind == TKind::readRows ||
                      mKind == TKind::dumpRowsA || mKind == TKind::readRowsA;
    // The row count is not known yet, as one word serves several tracks. The marker value holds
    // its place until EmitRows puts in the rows of the track at hand.
    if (rows && repeatText == "RTDUMP") {
        c = kDumpRowsCount;
    } else if (rows && repeatText == "RTREAD") {
        c = kReadRowsCount;
    }
    mEntries.push_back({address, flags, c});
    int32_t wanted = instructionCount;
    // Of 4 instructions the third already triggers the writing. The fourth is still accepted,
    // which keeps the caller from writing it itself, but the size is then past the wanted count
    // and nothing more is emitted.
    if ((mKind == TKind::part2 || mKind == TKind::part2A) && instructionCount > 2 &&
        mbConventional) {
        wanted = instructionCount - 1;
    }
    if (static_cast<int32_t>(mEntries.size()) == wanted) {
        Emit(instructionCount, emit);
    }
    return true;
}

void TRandomTrackLoops::Emit(int32_t instructionCount, const TEmit& emit) {
    switch (mKind) {
        case TKind::dumpRows:
            // The collected length replaces the one counted in Prepare. EmitPart2 uses it to place
            // its calls, so the row blocks have to be complete before the pair routines.
            mDumpRowsLength = static_cast<int32_t>(mEntries.size());
            EmitRows(mTable.First(), true, emit);
            break;
        case TKind::dumpRowsA:
            mDumpRowsLength = static_cast<int32_t>(mEntries.size());
            EmitRows(mTable.FrameTransfer(), true, emit);
            break;
        case TKind::readRows:
            mReadRowsLength = static_cast<int32_t>(mEntries.size());
            EmitRows(mTable.First(), false, emit);
            break;
        case TKind::readRowsA:
            mReadRowsLength = static_cast<int32_t>(mEntries.size());
            EmitRows(mTable.FrameTransfer(), false, emit);
            break;
        case TKind::part2:
            EmitPart2(false, emit);
            break;
        case TKind::part2A:
            EmitPart2(true, emit);
            break;
        case TKind::trackLoops:
            EmitTrackLoops(false, emit);
            break;
        case TKind::trackLoopsA:
            EmitTrackLoops(true, emit);
            break;
        case TKind::block2:
            EmitBlock2(false, instructionCount, emit);
            break;
        case TKind::block2A:
            EmitBlock2(true, instructionCount, emit);
            break;
        case TKind::none:
            break;
    }
}

const TRandomTrackLoops::TEntry* TRandomTrackLoops::EntryAt(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < mEntries.size()
               ? &mEntries[static_cast<size_t>(index)]
               : nullptr;
}

void TRandomTrackLoops::EmitRows(TTrackTable::TLists& lists, bool dump, const TEmit& emit) const {
    // Claims made by an earlier pass would suppress the routines here, so they are cleared first.
    dump ? lists.ResetGaps() : lists.ResetHeights();
    const int64_t special = dump ? kDumpRowsCount : kReadRowsCount;
    for (int32_t track = 0; track < mTrackCount; ++track) {
        const int32_t rows = dump ? DumpRows(track) : ReadRows(track);
        // No dump routine exists for a track without a gap; EmitPart2 leaves the call out to
        // match.
        if (dump && rows <= 0) {
            continue;
        }
        const int32_t claim = dump ? lists.ClaimGap(rows) : lists.ClaimHeight(rows);
        if (claim != TTrackTable::kClaimed) {
            continue;
        }
        for (const TEntry& entry : mEntries) {
            // The word holds the count less one: 5 rows are written as 4. Words without the marker
            // keep their own count.
            emit(entry.address, entry.flags, entry.c == special ? int64_t{rows} - 1 : entry.c);
        }
    }
}

void TRandomTrackLoops::EmitPart2(bool second, const TEmit& emit) {
    TTrackTable::TLists& lists = second ? mTable.FrameTransfer() : mTable.First();
    const TPairWords& words = mPairWords[second ? 1 : 0];
    const int64_t a = lists.GetHeightCount();
    const int64_t b = lists.GetGapCount();
    // The second set lies behind the first, so the first set's extra copies push it back. The
    // counts come from the second set's own lists. With 2 heights of 3 words and 3 gaps of 2 words
    // the shift is 3 * 1 + 2 * 2 = 7.
    const int64_t extra =
        second ? int64_t{mReadRowsLength} * (a - 1) + int64_t{mDumpRowsLength} * (b - 1) : 0;
    const auto count = static_cast<int32_t>(mEntries.size());
    lists.ResetPairs();
    for (int32_t track = 0; track + 1 < mTrackCount; ++track) {
        const int32_t rows = ReadRows(track);
        const int32_t gap = DumpRows(track);
        if (lists.ClaimPair(rows, gap) != TTrackTable::kClaimed) {
            continue;
        }
        // Without a gap the words ahead of the read word are skipped, which gives the shorter
        // routine the table was told of.
        for (int32_t i = gap > 0 ? 0 : words.read; i < count; ++i) {
            const TEntry& entry = mEntries[static_cast<size_t>(i)];
            int64_t address = entry.address;
            if (i == words.dump) {
                // The dump routines follow all the reading routines, and the collected address
                // already allows for one of these, hence a - 1. With 2 heights, 3-word reading
                // routines, 2-word dump routines and gap index 1, the first set's address grows by
                // 3 + 2 = 5.
                address += extra + int64_t{mReadRowsLength} * (a - 1) +
                           int64_t{lists.IndexOfGap(gap)} * mDumpRowsLength;
            } else if (i == words.read) {
                address += extra + int64_t{lists.IndexOfHeight(rows)} * mReadRowsLength;
            }
            // The last word written ends the routine, also where the closing word is not
            // written: the level above calls each routine on its own and must get back.
            if (i == count - 1) {
                address |= kRoutineEnd;
            }
            emit(static_cast<int32_t>(address), entry.flags, entry.c);
        }
    }
}

void TRandomTrackLoops::EmitTrackLoops(bool second, const TEmit& emit) {
    TTrackTable::TLists& lists = second ? mTable.FrameTransfer() : mTable.First();
    const TEntry* const first = EntryAt(0);
    const TEntry* const next = EntryAt(1);
    // RTPART2RA follows the first set's routines, which its line count does not tell: they are
    // one per pair, the first a word shorter when RTPART2R's closing word is not written and
    // shorter still without dump rows. Both words of RNDTRKSA call into it.
    int64_t secondShift = 0;
    if (second) {
        // A dropped closing word and a first track without a gap, with the read word at 2, give 1
        // + 2 = 3 words to take off.
        secondShift = mPart2Dropped + (DumpRows(0) == 0 ? mPairWords[0].read : 0);
    }
    lists.ResetPairs();
    for (int32_t track = 0; track + 1 < mTrackCount; ++track) {
        const int32_t rows = ReadRows(track);
        const int32_t gap = DumpRows(track);
        if (lists.ClaimPair(rows, gap) != TTrackTable::kClaimed) {
            continue;
        }
        if (first != nullptr) {
            const int64_t address =
                first->address + (second ? mTable.GetFTPairOffset(rows, gap, true)
                                         : mTable.GetPairOffset(rows, gap, true));
            emit(static_cast<int32_t>(address - secondShift), first->flags, first->c);
        }
        if (next != nullptr) {
            // In the first set this word is repeated unchanged for each distinct pair; in the
            // second it moves by the sizes the first set's pairs add.
            const int64_t address =
                next->address + (second ? mTable.First().SumSizesFromSecond(true) : 0);
            emit(static_cast<int32_t>(address - secondShift), next->flags, next->c);
        }
    }
}

void TRandomTrackLoops::EmitBlock2(bool second, int32_t instructionCount, const TEmit& emit) {
    const TEntry* const first = EntryAt(0);
    const TEntry* const loop = EntryAt(1);
    // The first word starts the frame (its exposure) and is written as it stands.
    if (first != nullptr) {
        emit(first->address, first->flags, first->c);
    }
    for (int32_t track = 0; loop != nullptr && track < mTrackCount - 1; ++track) {
        // The offset belongs to the pair at which the run starts, so it is looked up before the
        // repeats are counted.
        const int32_t rows = ReadRows(track);
        const int32_t gap = DumpRows(track);
        const int64_t offset = second ? mTable.GetFTPairOffset(rows, gap, false)
                                      : mTable.GetPairOffset(rows, gap, false);
        const int32_t runs =
            TTrackTable::CountRepeats(mReadRows, mDumpRows, track, mTrackCount - 1);
        int64_t address = loop->address + offset;
        // In a block of two words the loop word is also the last and its address carries the
        // block-end bit. Only the word for the final run may keep it, or the block would end after
        // the first run: 0x85 becomes 0x05 for the earlier ones. The subtraction relies on the bit
        // being set in the collected word. The test uses `track` as it stands after CountRepeats.
        if (instructionCount == 2 && track < mTrackCount - 2) {
            address -= 0x80;
        }
        emit(static_cast<int32_t>(address), loop->flags, runs);
    }
    // Words after the loop word are written once, unchanged, behind all the runs.
    for (int32_t i = 2; i < instructionCount; ++i) {
        if (const TEntry* const entry = EntryAt(i)) {
            emit(entry->address, entry->flags, entry->c);
        }
    }
}

// Steps through the tracks with the same limit as EmitBlock2, so the result is the number of loop
// words that method writes when its block has one. Fewer than two tracks give 0.
int32_t TRandomTrackLoops::CountRuns() const {
    int32_t runs = 0;
    for (int32_t track = 0; track < mTrackCount - 1; ++track) {
        TTrackTable::CountRepeats(mReadRows, mDumpRows, track, mTrackCount - 1);
        ++runs;
    }
    return runs;
}
