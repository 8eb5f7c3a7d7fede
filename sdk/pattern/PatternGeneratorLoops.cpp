// The loop-program writer: one loop program text per loop level of the built program, from the
// highest level down to level 0, with the series-length words and the debug copies.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "pattern/MifImage.h"
#include "pattern/PatternFile.h"
#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "pattern/PatternName.h"
#include "pattern/PatternVariables.h"
#include "pattern/PlacedPatterns.h"
#include "pattern/ProgramLines.h"
#include "pattern/RandomTrackLoops.h"
#include "platform/SharedDataFolder.h"
#include "util/Log.h"

namespace {

constexpr int32_t kRandomTrack = 2;
constexpr int32_t kTrackSeries = 6;

constexpr int32_t kControlBit2 = 0x004;
constexpr int32_t kControlBit3 = 0x008;
constexpr int32_t kControlBit4 = 0x010;
constexpr int32_t kControlBit5 = 0x020;
constexpr std::string_view kExposureWaitBlock = "EXPWAIT";
constexpr std::string_view kSeriesLength = "SeriesLength";
constexpr std::string_view kSeriesLengthLower = "serieslength";

// Lines a level may hold: level 0 up to 128, the levels above fewer than 128.
constexpr int32_t kLevelLines = 128;
// Start lines a level-m word can address (seven bits; bit 7 is the block end).
constexpr int32_t kLevelStartLines = 128;
constexpr int32_t kBlockEnd = 0x80;
// Highest repeat count a loop word holds (its count is 16 bits of count - 1).
constexpr int64_t kMaxRepeat = 65536;
// Free-running and long series run in words of 65000 repeats.
constexpr int64_t kSeriesChunk = 65000;

// Whether every instruction after `i` in the block has the repeat text "0".
bool OnlyZerosAfter(const TBlock& block, int32_t i) {
    for (int32_t j = i + 1; j <= block.GetInstructionCount(); ++j) {
        const TLoopInst* const instruction = block.GetInstructionPtr(j);
        if (instruction != nullptr && instruction->GetRepeatText() != "0") {
            return false;
        }
    }
    return true;
}

std::string LowerCased(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

// The offset N of a repeat text "serieslength-N" (any letter case), else 0.
int64_t SeriesOffset(std::string_view repeatText) {
    const std::string lower = LowerCased(repeatText);
    const std::string prefix = std::string(kSeriesLengthLower) + "-";
    if (lower.rfind(prefix, 0) != 0) {
        return 0;
    }
    return TPatternVariables::ParseRepeatNumber(std::string_view(lower).substr(prefix.size()));
}

void WriteTextFile(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (out) {
        out << text;
    }
}

}  // namespace

// Writes the lines of one level and keeps its line count and the range checks.
struct TPatternGenerator::TLoopLevelWriter {
    std::string& text;
    int32_t line = 0;
    bool outOfRange = false;

    // A word whose address or count does not fit its fields is refused, never clipped.
    void Write(int32_t address, int32_t flags, int64_t count, int32_t addressLimit) {
        if (address < 0 || address >= addressLimit || count > kMaxRepeat) {
            outOfRange = true;
            return;
        }
        const auto c =
            static_cast<int32_t>(std::max<int64_t>(count - 1, std::numeric_limits<int32_t>::min()));
        ProgramLines::FormatLoopInstructionLine(address, flags, c, line, text);
        ++line;
    }
    // The zero lines of a block's skipped instructions. When no word of the block ended it, the
    // last one carries the end (at level 0 in the flags, above it in the address), so that the
    // sequencer returns to the caller rather than running on into the next block.
    void WriteZeroLines(int32_t count, bool endOnLast, int32_t level) {
        for (int32_t n = 0; n < count; ++n) {
            const bool end = endOnLast && n == count - 1;
            ProgramLines::FormatLoopInstructionLine(end && level > 0 ? kBlockEnd : 0,
                                                    end && level == 0 ? 0x02 : 0, 0, line, text);
            ++line;
        }
    }
};

// Result 3 (nothing to build from) leaves the programs as they are; results 1 and 2 (a level
// that could not be written) leave the generator without loop programs, its main program kept.
int32_t TPatternGenerator::BuildLoopPrograms() {
    if (!mLoopBlocks) {
        return kNoProgram;
    }
    const auto levels = static_cast<int32_t>(mLoopBlocks->GetItemsInContainer());
    mLoopProgramCount = levels;
    // Loops of a program that was not built would run patterns the head does not hold.
    if (levels == 0 || !mMainProgram) {
        return kNoProgram;
    }
    if (levels > kMaxLoopLevels) {
        mLoopPrograms.reset();
        return kLoopProgramTooLong;
    }
    std::unique_ptr<TRandomTrackLoops> randomTracks;
    if (mBuild.readMode == kRandomTrack && PrepareRandomTracks(randomTracks) != 0) {
        return kNoProgram;
    }
    std::vector<std::string> texts(static_cast<size_t>(levels));
    for (int32_t level = levels - 1; level >= 0; --level) {
        std::string& text = texts[static_cast<size_t>(level)];
        const int32_t result = WriteLoopLevel(level, text, randomTracks.get());
        if (result != kMainProgramWritten) {
            mLoopPrograms.reset();
            return result;
        }
        text += ProgramLines::kEndLine;
        if (mBuild.debugFiles) {
            WriteLoopProgramCopies(level, text);
        }
    }
    StoreLoopPrograms(std::move(texts));
    return 0;
}

int32_t TPatternGenerator::PrepareRandomTracks(std::unique_ptr<TRandomTrackLoops>& loops) {
    if (mBuild.trackCount <= 0) {
        return kNoProgram;
    }
    if (mBuild.trackCount == 1) {
        return 0;
    }
    if (!mTrackTable) {
        return kNoProgram;
    }
    const bool frameTransfer = mAcquisitionMode == 6 || mAcquisitionMode == 7;
    const TPatternName pattern(mBuild.readMode, mBuild.triggerMode, mFirstTrackBinning,
                               frameTransfer ? 1 : 0, mBuild.newerControllerFlag ? 1 : 0,
                               mBuild.family.fvbOnlyFlag, mBuild.randomTrackDFlag);
    std::string blockName;
    if (pattern.GetName(blockName)) {
        return kNoProgram;
    }
    TPatternFile file(mBuild.masterFileName.c_str(), mBuild.configPath.c_str(), nullptr, true);
    if (file.GetError() != 0) {
        return kNoProgram;
    }
    loops = std::make_unique<TRandomTrackLoops>(*mTrackTable, mTrackRowsA, mTrackRowsB,
                                                mBuild.trackCount, mBuild.conventionalReadout == 1);
    if (loops->Prepare(file, blockName, frameTransfer, mLoopBlocks->At(1)) != 0) {
        if (OrvelLog::Record record{OrvelLog::Severity::error, "BuildLoopPrograms", __LINE__}) {
            record << "Random-track sub-blocks of " << blockName << " not found\n";
        }
        return kNoProgram;
    }
    return 0;
}

int32_t TPatternGenerator::WriteLoopLevel(int32_t level, std::string& text,
                                          TRandomTrackLoops* randomTracks) {
    const TLoopBlock* const loopBlock = mLoopBlocks->At(level);
    const TLoopBlock* const below = level > 0 ? mLoopBlocks->At(level - 1) : nullptr;
    TLoopLevelWriter writer{text};
    TPlacedPatterns placed;
    const bool freeRun = mAcquisitionMode == 0 || mAcquisitionMode == 5 || mAcquisitionMode == 7 ||
                         mBuild.overlapFlag;
    const auto tooLong = [&] {
        return level == 0 ? writer.line > kLevelLines : writer.line >= kLevelLines;
    };

    for (int32_t b = 1; loopBlock != nullptr && b <= loopBlock->GetBlockCount(); ++b) {
        const TBlock* const block = loopBlock->GetBlockPtr(b);
        if (block == nullptr) {
            continue;
        }
        const int32_t n = block->GetInstructionCount();
        int32_t skipped = 0;
        bool ended = false;
        if (randomTracks != nullptr) {
            randomTracks->BeginBlock(block->GetName(), level);
        }
        const auto emitAt = [&](int32_t limit) {
            return [&writer, limit](int32_t address, int32_t flags, int64_t c) {
                writer.Write(address, flags, c + 1, limit);
            };
        };
        for (int32_t i = 1; i <= n; ++i) {
            TLoopInst instruction;
            if (block->GetInstruction(i, instruction) != 0) {
                continue;
            }
            const bool later = mBuild.newerControllerFlag || i > 1;
            const bool blockEnd = i == n || (later && OnlyZerosAfter(*block, i));
            const std::string& repeatText = instruction.GetRepeatText();
            const int64_t repeat = TPatternVariables::ParseRepeatNumber(repeatText);
            int32_t bits = instruction.GetControlBits();
            const int32_t linesBefore = writer.line;
            bool collected = false;

            if (level == 0) {
                if (mShutterOpeningTime > 0.0f &&
                    PatternText::EqualsIgnoringCase(block->GetName(), kExposureWaitBlock)) {
                    bits &= ~kControlBit2;
                }
                const std::string name = BuildPatternName(instruction);
                std::optional<int32_t> address = placed.Find(name, bits);
                if (!address) {
                    const TPattern* const source = FindCurrentPattern(name);
                    if (source == nullptr) {
                        mMissingPatternName = name;
                        return kLoopNameMissing;
                    }
                    TPattern copy(*source);
                    copy.SetControlFlagsFromBits(bits);
                    address = placed.Place(copy);
                }
                int32_t flags = 0;
                flags |= (bits & kControlBit3) != 0 ? 0x08 : 0;
                flags |= (bits & kControlBit4) != 0 ? 0x04 : 0;
                flags |= (bits & kControlBit5) != 0 ? 0x10 : 0;
                flags |= blockEnd ? 0x02 : 0;
                if (later && repeatText == "0") {
                    ++skipped;
                } else if (randomTracks != nullptr &&
                           randomTracks->Collect(*address, flags, repeatText, repeat - 1, n,
                                                 emitAt(kPatternMemoryWords))) {
                    collected = true;
                } else {
                    writer.Write(*address, flags, repeat, kPatternMemoryWords);
                }
            } else {
                const std::string name = BuildPatternName(instruction);
                int32_t startLine = 0;
                bool found = false;
                for (int32_t k = 1; below != nullptr && k <= below->GetBlockCount(); ++k) {
                    const TBlock* const candidate = below->GetBlockPtr(k);
                    if (candidate == nullptr) {
                        continue;
                    }
                    if (PatternText::EqualsIgnoringCase(candidate->GetName(), name)) {
                        found = true;
                        break;
                    }
                    startLine += candidate->GetInstructionCount();
                }
                if (!found) {
                    mMissingPatternName = name;
                    return kLoopNameMissing;
                }
                // BLOCK2 ahead of BLOCK2A holds one line per run of equal tracks, not its two
                // instructions: BLOCK2A starts that many lines later, for a counted or a series
                // word alike, and its end stays in the address as in every level word.
                if (randomTracks != nullptr && level == 4 &&
                    PatternText::EqualsIgnoringCase(name, "BLOCK2A")) {
                    startLine += randomTracks->CountRuns() - 1;
                }
                if (startLine >= kLevelStartLines) {
                    return kLoopProgramTooLong;
                }
                const int32_t end = blockEnd ? kBlockEnd : 0;
                if (!mBuild.loopingFlag && freeRun &&
                    repeatText.find(kSeriesLength) != std::string::npos) {
                    bits |= kControlBit3;
                }
                int32_t flags = 0;
                flags |= (bits & kControlBit3) != 0 && level <= 4 ? 0x02 : 0;
                flags |= (bits & kControlBit4) != 0 && level <= 3 ? 0x01 : 0;
                flags |= (bits & kControlBit5) != 0 && level <= 3 ? 0x04 : 0;
                if (LowerCased(repeatText).find(kSeriesLengthLower) != std::string::npos) {
                    int64_t total = SeriesLengthCount(SeriesOffset(repeatText), freeRun);
                    while (total > kSeriesChunk && writer.line < kLevelLines - 1) {
                        writer.Write(startLine, flags, kSeriesChunk, kBlockEnd);
                        total -= kSeriesChunk;
                    }
                    if (later && total == 0) {
                        ++skipped;
                    } else {
                        writer.Write(startLine + end, flags, total, kBlockEnd * 2);
                    }
                } else if (later && repeatText == "0") {
                    ++skipped;
                } else if (randomTracks != nullptr &&
                           randomTracks->Collect(startLine + end, flags, repeatText, repeat - 1, n,
                                                 emitAt(kBlockEnd * 2))) {
                    collected = true;
                } else {
                    writer.Write(startLine + end, flags, repeat, kBlockEnd * 2);
                }
            }
            if (writer.outOfRange || tooLong()) {
                return kLoopProgramTooLong;
            }
            // Random-track blocks are written by their emitters, which end them themselves.
            ended = ended || collected || (blockEnd && writer.line > linesBefore);
        }
        writer.WriteZeroLines(skipped, !ended, level);
        // The skipped lines are loaded too: they count against the level's lines.
        if (tooLong()) {
            return kLoopProgramTooLong;
        }
    }
    return kMainProgramWritten;
}

int64_t TPatternGenerator::SeriesLengthCount(int64_t offset, bool freeRun) const {
    if (freeRun) {
        return mBuild.bit4Enable && mAcquisitionMode == 0 ? 1 : kSeriesChunk;
    }
    const int64_t K = mBuild.kineticSeries;
    const int64_t N = mBuild.accumulations;
    const int64_t E0 = mBuild.seriesValue;
    const int32_t S = mBuild.frameTransferMode;
    int64_t total = 0;
    if (mBuild.cropFrameTransfer) {
        total = S == 1 ? K * N + E0 : S == 0 ? N + E0 : 1;
        total -= int64_t{mCounts.FILLS} + mCounts.FILLR;
    } else {
        switch (mAcquisitionMode) {
            case 3:
                total = E0 + K * N;
                break;
            case 10:
                total = K;
                break;
            case 2:
                total = E0 + N;
                break;
            case 6:
                total = S == 1 ? E0 + K * N : E0 + N;
                break;
            case 4:
                total = mBuild.fkSeriesLength;
                break;
            default:
                total = offset + 1;
                break;
        }
    }
    if (mBuild.readMode == kTrackSeries && mBuild.seriesDivisor > 0) {
        total /= mBuild.seriesDivisor;
    }
    return std::max<int64_t>(total - offset, 0);
}

void TPatternGenerator::WriteLoopProgramCopies(int32_t level, const std::string& text) const {
    const std::filesystem::path folder = OrvelPlatform::DebugCopyFolder();
    if (folder.empty()) {
        return;
    }
    const std::string number = std::to_string(level + 1);
    WriteTextFile(folder / ("mylp" + number + ".txt"), text + "<" + mBuild.readoutKey + ">\n");
    const TMifGeometry geometry =
        level == 0 ? TMifGeometry::loopLevel0 : TMifGeometry::upperLoopLevels;
    WriteTextFile(folder / ("ram_lb" + number + ".mif"), TMifImage().Format(text, geometry));
}
