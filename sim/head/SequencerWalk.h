// A timing walk over a loaded sequencer image: how many clock periods a loop block runs, summed
// from the loop words and the pattern words the head would execute. Lets tests hold a built
// program against the host's own timing figures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace OrvelSim {

class SequencerWalk {
public:
    struct Result {
        uint64_t clocks = 0;   // clock periods of one run of the block
        bool offArea = false;  // a word or pattern ran past its program's area
    };

    // Keeps a copy of the 5632-byte image (shorter images read as zeros past their end).
    explicit SequencerWalk(std::vector<uint8_t> image);

    // One run of the block that starts at `line` of loop level `level` (0 to 4): level-0 words
    // run the pattern at A + 256 (B & 1) up to its word with bit 44, C + 1 times, until the word
    // with block end 0x02; level-m words run the block at line A & 0x7F of level m - 1 C + 1
    // times, until the word with A bit 0x80. A word lasts T[k] + 1 clocks, k its bits 40-43.
    Result BlockClocks(int32_t level, int32_t line) const;

    // How often each pattern (by its start address) runs in one run of the same block; empty
    // when the walk runs off an area. Tells which routines a program runs, not only how long.
    std::map<int32_t, uint64_t> PatternRuns(int32_t level, int32_t line) const;

    // One entry of a walked sequence: the pattern at `address` run `times` times in a row.
    struct PatternRun {
        int32_t address = 0;
        uint64_t times = 0;
        bool operator==(const PatternRun&) const = default;
    };
    // Entries a walked sequence may hold before the walk gives up on it.
    static constexpr std::size_t kSequenceLimit = 1u << 20;

    // The patterns one run of the same block executes, in the order the head runs them, runs of
    // one pattern that follow each other merged into one entry; empty when the walk runs off an
    // area or the sequence grows past `limit` entries. Tells the order PatternRuns loses: which
    // shifts come before which reads.
    std::vector<PatternRun> PatternSequence(int32_t level, int32_t line,
                                            std::size_t limit = kSequenceLimit) const;

    // How a visiting walk ended.
    enum class VisitEnd { completed, stopped, offArea };
    // Told, after the first run of a block a loop word repeats, how often each pattern (by its
    // start address) runs in one run of that block and how many runs of it follow; answers true
    // when it takes those runs as made, so that the walk goes on past them.
    using RepeatVisit =
        std::function<bool(const std::map<int32_t, uint64_t>& runsPerPass, uint64_t passes)>;

    // Runs the block as the head does, handing `visit` each loop word's pattern run in order (a
    // repeated block is walked again for each repeat, so runs are not merged, unless `repeat`
    // takes the repeats after the first); stops as soon as `visit` returns false. Lets a reader
    // follow a long program only as far as it needs, and pass over long waits at once.
    VisitEnd Visit(int32_t level, int32_t line, const std::function<bool(const PatternRun&)>& visit,
                   const RepeatVisit& repeat = {}) const;

    // The highest loop level whose block at line 0 runs without leaving its area: where a loaded
    // program starts. None when no level does (nothing loaded).
    std::optional<int32_t> TopLevel() const;

    // The 48-bit words of the pattern at `address`, up to its word with bit 44; none when it runs
    // past the pattern memory.
    std::optional<std::vector<uint64_t>> PatternWords(int32_t address) const;
    // Clock periods one pattern word lasts: T[k] + 1, k its bits 40-43.
    static uint64_t WordClocks(uint64_t word);

private:
    static constexpr int32_t kLoopLines = 128;
    static constexpr int32_t kPatternWords = 512;
    static constexpr int32_t kLevels = 5;

    Result PatternClocks(int32_t address) const;
    // One run of each block, by level and line, as far as walked: a block that many words run
    // is counted once and multiplied, so a walk costs at most one count per loop word.
    using BlockClockMemo = std::array<std::optional<Result>, kLevels * kLoopLines>;
    Result BlockClocks(int32_t level, int32_t line, BlockClockMemo& memo) const;
    // One loop word of a level: the two address/flag bytes and how often it runs.
    struct LoopWord {
        uint8_t a = 0;
        uint8_t b = 0;
        uint64_t repeats = 1;
    };
    // The word at `line` of `level`; none outside the levels or the loop lines.
    std::optional<LoopWord> LoopWordAt(int32_t level, int32_t line) const;
    bool AddPatternRuns(int32_t level, int32_t line, uint64_t times,
                        std::map<int32_t, uint64_t>& runs) const;
    bool AddSequence(int32_t level, int32_t line, std::size_t limit,
                     std::vector<PatternRun>& sequence) const;
    VisitEnd VisitBlock(int32_t level, int32_t line,
                        const std::function<bool(const PatternRun&)>& visit,
                        const RepeatVisit& repeat) const;
    uint8_t ByteAt(uint32_t offset) const;

    std::vector<uint8_t> mImage;
    // Each pattern's clocks, counted once from the image: level-0 words look them up.
    std::array<Result, kPatternWords> mPatternClocks;
};

}  // namespace OrvelSim
