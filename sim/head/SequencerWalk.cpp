// Walk of the loop and pattern words of a recorded sequencer image.
#include "sim/head/SequencerWalk.h"

#include <array>
#include <cstdint>

#include "head/SequencerMemoryLayout.h"

namespace OrvelSim {

namespace {

// Clock periods of a word by its timing code, less one.
constexpr std::array<uint64_t, 16> kTimingTable{0,   1,   2,   4,   8,    16,   32,   64,
                                                128, 256, 512, 768, 1024, 1280, 1536, 1792};
constexpr uint8_t kLastWordBit = 0x10;  // bit 44 in the word's first byte
// At level 0 the first byte and bit 0 of the second form a 9-bit pattern address, so the end flag
// sits in bit 1 of the second byte. At higher levels the low 7 bits of the first byte name a line
// of the level below, which leaves its bit 7 for the flag.
constexpr uint8_t kLevelZeroBlockEnd = 0x02;
constexpr uint8_t kLevelBlockEnd = 0x80;
constexpr uint32_t kMainWordBytes = ::SequencerMemory::kMainLineBytes;
constexpr int kTimingCodeShift = 40;
constexpr uint32_t kLoopWordBytes = ::SequencerMemory::kLoopLineBytes;

// Clock counts saturate rather than wrap: a walk of deep nests of full counts stays ordered.
uint64_t SaturatingMultiplyAdd(uint64_t sum, uint64_t value, uint64_t repeats) {
    // Either step can overflow, and both end at UINT64_MAX. Callers also use this for a plain
    // product (sum 0) and a plain sum (repeats 1).
    uint64_t product = 0;
    if (__builtin_mul_overflow(value, repeats, &product) ||
        __builtin_add_overflow(sum, product, &sum)) {
        return UINT64_MAX;
    }
    return sum;
}

// Appends `run` to `sequence`, merged into the last entry when it runs the same pattern; false
// when the sequence would pass `limit` entries.
bool Append(std::vector<SequencerWalk::PatternRun>& sequence, const SequencerWalk::PatternRun& run,
            std::size_t limit) {
    // Merging adds no entry, so it succeeds even when the sequence is at its limit: {5, 3}
    // followed by {5, 2} becomes {5, 5}.
    if (!sequence.empty() && sequence.back().address == run.address) {
        sequence.back().times = SaturatingMultiplyAdd(sequence.back().times, run.times, 1);
        return true;
    }
    if (sequence.size() >= limit) {
        return false;
    }
    sequence.push_back(run);
    return true;
}

}  // namespace

SequencerWalk::SequencerWalk(std::vector<uint8_t> image) : mImage(std::move(image)) {
    // From the last word back: a pattern is its first word and, unless that word ends it, the
    // pattern that starts on the next word; the last word of the memory runs off the area unless
    // it ends its pattern.
    Result next{0, true};
    for (int32_t word = kPatternWords - 1; word >= 0; --word) {
        const uint8_t first = ByteAt(static_cast<uint32_t>(word) * kMainWordBytes);
        // Working backwards gives every start address its total in one pass. If a word with timing
        // code 0 is followed by a last word with code 3, the second takes 4 + 1 = 5 periods and
        // the pattern that starts on the first takes 1 + 5 = 6.
        Result pattern{kTimingTable[first & 0x0F] + 1, false};
        if ((first & kLastWordBit) == 0) {
            pattern.clocks += next.clocks;
            pattern.offArea = next.offArea;
        }
        mPatternClocks[static_cast<std::size_t>(word)] = pattern;
        next = pattern;
    }
}

uint8_t SequencerWalk::ByteAt(uint32_t offset) const {
    // Bytes past the end of a short image read as zero. A zero word carries no end flag, so a
    // pattern or block that runs into such bytes goes on until it leaves its area and is reported
    // as off the area.
    return offset < mImage.size() ? mImage[offset] : 0;
}

uint64_t SequencerWalk::WordClocks(uint64_t word) {
    // Bits 40-43 of the assembled word are the low half of its first byte, the same code the
    // constructor reads. Code 9, for example, gives 256 + 1 = 257 periods.
    return kTimingTable[(word >> kTimingCodeShift) & 0x0F] + 1;
}

SequencerWalk::Result SequencerWalk::PatternClocks(int32_t address) const {
    if (address < 0 || address >= kPatternWords) {
        return Result{0, true};
    }
    return mPatternClocks[static_cast<std::size_t>(address)];
}

std::optional<std::vector<uint64_t>> SequencerWalk::PatternWords(int32_t address) const {
    std::vector<uint64_t> words;
    for (int32_t word = address;; ++word) {
        if (word < 0 || word >= kPatternWords) {
            return std::nullopt;
        }
        const auto offset = static_cast<uint32_t>(word) * kMainWordBytes;
        uint64_t value = 0;
        for (uint32_t byte = 0; byte < kMainWordBytes; ++byte) {
            // The first byte ends up most significant, which puts the last-word flag 0x10 of that
            // byte at bit 44 of the value.
            value = value << 8 | ByteAt(offset + byte);
        }
        words.push_back(value);
        if ((ByteAt(offset) & kLastWordBit) != 0) {
            return words;
        }
    }
}

SequencerWalk::Result SequencerWalk::BlockClocks(int32_t level, int32_t line) const {
    // The memo lives for one query; the recursion below shares it, so a block that several loop
    // words call is worked out once.
    BlockClockMemo memo;
    return BlockClocks(level, line, memo);
}

SequencerWalk::Result SequencerWalk::BlockClocks(int32_t level, int32_t line,
                                                 BlockClockMemo& memo) const {
    // Only lines inside the loop areas have a slot in the memo. Others get none and come back as
    // off the area with 0 clocks, because LoopWordAt finds no word there.
    const bool known = level >= 0 && level < kLevels && line >= 0 && line < kLoopLines;
    std::optional<Result>* const remembered =
        known ? &memo[static_cast<std::size_t>(level * kLoopLines + line)] : nullptr;
    if (remembered != nullptr && *remembered) {
        return **remembered;
    }
    Result result;
    for (int32_t current = line;; ++current) {
        const std::optional<LoopWord> word = LoopWordAt(level, current);
        if (!word) {
            result.offArea = true;
            break;
        }
        const auto [a, b, repeats] = *word;
        Result run;
        bool end = false;
        if (level == 0) {
            run = PatternClocks(a + 256 * (b & 1));
            end = (b & kLevelZeroBlockEnd) != 0;
        } else {
            // Each call goes one level down, so the recursion ends at level 0 whatever the image
            // holds. A line number beyond the loop area makes the inner block, and with it this
            // one, off the area.
            run = BlockClocks(level - 1, a & 0x7F, memo);
            end = (a & kLevelBlockEnd) != 0;
        }
        // A run of 6 clocks made 5 times adds 30.
        result.clocks = SaturatingMultiplyAdd(result.clocks, run.clocks, repeats);
        result.offArea = result.offArea || run.offArea;
        // The walk stops at the first run that leaves the area, so clocks is then only a partial
        // count and offArea has to be checked first.
        if (end || result.offArea) {
            break;
        }
    }
    if (remembered != nullptr) {
        *remembered = result;
    }
    return result;
}

std::optional<SequencerWalk::LoopWord> SequencerWalk::LoopWordAt(int32_t level,
                                                                 int32_t line) const {
    if (level < 0 || level >= kLevels || line < 0 || line >= kLoopLines) {
        return std::nullopt;
    }
    // Program 0 is the main program, so loop level 0 is in the area of program 1, level 1 in that
    // of program 2, and so on.
    const uint32_t offset =
        ::SequencerMemory::AreaOf(level + 1).offset + static_cast<uint32_t>(line) * kLoopWordBytes;
    // The repeat count is stored low byte first and less one: bytes 0x04 0x01 give 0x0104 + 1 =
    // 261. It therefore ranges from 1 to 65536, and every loop word runs at least once.
    return LoopWord{ByteAt(offset), ByteAt(offset + 1),
                    (uint64_t{ByteAt(offset + 3)} << 8 | ByteAt(offset + 2)) + 1};
}

std::map<int32_t, uint64_t> SequencerWalk::PatternRuns(int32_t level, int32_t line) const {
    std::map<int32_t, uint64_t> runs;
    // Totals gathered before a failure are dropped. A block that ends properly has at least one
    // pattern, so an empty map always means the block ran off the area.
    if (!AddPatternRuns(level, line, 1, runs)) {
        runs.clear();
    }
    return runs;
}

bool SequencerWalk::AddPatternRuns(int32_t level, int32_t line, uint64_t times,
                                   std::map<int32_t, uint64_t>& runs) const {
    for (int32_t current = line;; ++current) {
        const std::optional<LoopWord> word = LoopWordAt(level, current);
        if (!word) {
            return false;
        }
        const auto [a, b, repeats] = *word;
        // The repeats are multiplied on the way down instead of walking each repeat: a pattern run
        // 5 times in a block that runs 3 times is reached once and counted 15 times.
        const uint64_t total = SaturatingMultiplyAdd(0, times, repeats);
        bool end = false;
        if (level == 0) {
            const int32_t address = a + 256 * (b & 1);
            if (PatternClocks(address).offArea) {
                return false;
            }
            runs[address] = SaturatingMultiplyAdd(runs[address], total, 1);
            end = (b & kLevelZeroBlockEnd) != 0;
        } else {
            if (!AddPatternRuns(level - 1, a & 0x7F, total, runs)) {
                return false;
            }
            end = (a & kLevelBlockEnd) != 0;
        }
        if (end) {
            return true;
        }
    }
}

std::vector<SequencerWalk::PatternRun> SequencerWalk::PatternSequence(int32_t level, int32_t line,
                                                                      std::size_t limit) const {
    std::vector<PatternRun> sequence;
    // An empty sequence means either that the block ran off the area or that it needs more than
    // `limit` entries; the two are not told apart.
    if (!AddSequence(level, line, limit, sequence)) {
        sequence.clear();
    }
    return sequence;
}

// A repeated block is walked once and its sequence appended as often as it runs; a block of one
// pattern only multiplies that pattern's count.
bool SequencerWalk::AddSequence(int32_t level, int32_t line, std::size_t limit,
                                std::vector<PatternRun>& sequence) const {
    for (int32_t current = line;; ++current) {
        const std::optional<LoopWord> word = LoopWordAt(level, current);
        if (!word) {
            return false;
        }
        const auto [a, b, repeats] = *word;
        bool end = false;
        if (level == 0) {
            const int32_t address = a + 256 * (b & 1);
            if (PatternClocks(address).offArea || !Append(sequence, {address, repeats}, limit)) {
                return false;
            }
            end = (b & kLevelZeroBlockEnd) != 0;
        } else {
            std::vector<PatternRun> block;
            if (!AddSequence(level - 1, a & 0x7F, limit, block)) {
                return false;
            }
            // A block {7, 4} run 1000 times becomes the single entry {7, 4000}.
            if (block.size() == 1) {
                block.front().times = SaturatingMultiplyAdd(0, block.front().times, repeats);
                if (!Append(sequence, block.front(), limit)) {
                    return false;
                }
            } else {
                // Neighbouring entries of a block differ, so only the seam between two repeats can
                // merge: A1 B2 A3 run twice gives A1 B2 A4 B2 A3. Each repeat thus adds at least
                // one entry, and the limit ends this loop early even for a large count.
                for (uint64_t run = 0; run < repeats; ++run) {
                    for (const PatternRun& entry : block) {
                        if (!Append(sequence, entry, limit)) {
                            return false;
                        }
                    }
                }
            }
            end = (a & kLevelBlockEnd) != 0;
        }
        if (end) {
            return true;
        }
    }
}

SequencerWalk::VisitEnd SequencerWalk::Visit(int32_t level, int32_t line,
                                             const std::function<bool(const PatternRun&)>& visit,
                                             const RepeatVisit& repeat) const {
    return VisitBlock(level, line, visit, repeat);
}

SequencerWalk::VisitEnd SequencerWalk::VisitBlock(
    int32_t level, int32_t line, const std::function<bool(const PatternRun&)>& visit,
    const RepeatVisit& repeat) const {
    for (int32_t current = line;; ++current) {
        const std::optional<LoopWord> word = LoopWordAt(level, current);
        if (!word) {
            // Patterns before this point have already been handed to `visit`; unlike
            // PatternSequence, a visit that ends off the area does not take back what it reported.
            return VisitEnd::offArea;
        }
        const auto [a, b, repeats] = *word;
        bool end = false;
        if (level == 0) {
            const int32_t address = a + 256 * (b & 1);
            if (PatternClocks(address).offArea) {
                return VisitEnd::offArea;
            }
            // The repeats of one pattern are handed over in a single call, so `visit` sees a count
            // and is not called once per repeat.
            if (!visit({address, repeats})) {
                return VisitEnd::stopped;
            }
            end = (b & kLevelZeroBlockEnd) != 0;
        } else {
            const int32_t block = a & 0x7F;
            for (uint64_t run = 0; run < repeats; ++run) {
                const VisitEnd inner = VisitBlock(level - 1, block, visit, repeat);
                // A stop or a run off the area passes up through every level at once, without
                // finishing the outer repeats.
                if (inner != VisitEnd::completed) {
                    return inner;
                }
                // The block is always walked once before `repeat` is asked, with the pattern
                // totals of one run and the number of runs left: 100 repeats give one walk, then
                // an offer of 99. True skips those; false walks them one by one without asking
                // again at this word. The totals are computed only when a callback is set and
                // there is something left to skip.
                if (run == 0 && repeats > 1 && repeat &&
                    repeat(PatternRuns(level - 1, block), repeats - 1)) {
                    break;
                }
            }
            end = (a & kLevelBlockEnd) != 0;
        }
        if (end) {
            return VisitEnd::completed;
        }
    }
}

std::optional<int32_t> SequencerWalk::TopLevel() const {
    // Sharing one memo across the levels keeps blocks worked out for a higher level from being
    // walked again when the search moves down.
    BlockClockMemo memo;
    for (int32_t level = kLevels - 1; level >= 0; --level) {
        if (!BlockClocks(level, 0, memo).offArea) {
            return level;
        }
    }
    return std::nullopt;
}

}  // namespace OrvelSim
