// The main program writer: the patterns that loop level 0 runs, placed once each (per name and
// flag set) in the head's pattern memory, as the main program text; with the debug switch also
// its copy and memory image in the debug folder.
#include <array>
#include <fstream>
#include <memory>
#include <span>
#include <string>

#include "pattern/MifImage.h"
#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "pattern/PlacedPatterns.h"
#include "pattern/ProgramLines.h"
#include "platform/SharedDataFolder.h"

namespace {

// Control bit 2 is dropped in the exposure-wait block while the shutter takes time to open.
constexpr int32_t kControlBit2 = 0x004;
// Control bit 9 gives vertical-shift patterns the second timing code.
constexpr int32_t kControlBit9 = 0x200;
constexpr std::string_view kExposureWaitBlock = "EXPWAIT";

// Names that mean the plain horizontal shift on an Ovida head's first channel.
constexpr std::array<std::string_view, 3> kOvidaHorizontalShiftNames{"HS-RD", "HS-AMP-POB",
                                                                     "HS-AMP-PDM"};
// Names that run at the readout speed: they carry the speed key.
constexpr std::array<std::string_view, 5> kSpeedPatternWords{"HS", "HBIN", "PREEXP", "POSTEXP",
                                                             "PIXCLK"};

bool ContainsAny(std::string_view text, std::span<const std::string_view> words) {
    for (const std::string_view word : words) {
        if (text.find(word) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

bool IsVerticalShiftName(std::string_view name) {
    return name.size() >= 2 && PatternText::EqualsIgnoringCase(name.substr(0, 2), "VS");
}

void WriteTextFile(const std::filesystem::path& file, std::string_view text) {
    std::ofstream out(file, std::ios::out | std::ios::trunc);
    if (out) {
        out << text;
    }
}

}  // namespace

std::string TPatternGenerator::BuildPatternName(const TLoopInst& instruction) const {
    std::string name = instruction.GetPatternName();
    if (mBuild.family.isOvida && mBuild.currentPatternList == 0) {
        for (const std::string_view shiftName : kOvidaHorizontalShiftNames) {
            if (PatternText::EqualsIgnoringCase(name, shiftName)) {
                name = "HS";
            }
        }
    }
    name = PatternText::UpperCased(name);
    if (ContainsAny(name, kSpeedPatternWords)) {
        return name + mSpeedKey + mSpeedKeySuffix;
    }
    if (mBuild.family.isKolmXL &&
        (name.find("HV") != std::string::npos || name.find("VH") != std::string::npos)) {
        return name + mSpeedKeySuffix;
    }
    return name;
}

int32_t TPatternGenerator::WriteMainProgram() {
    if (!mLoopBlocks) {
        return kMainProgramWritten;
    }
    std::string text;
    int32_t address = 0;
    bool missing = false;
    TPlacedPatterns placed;
    const TPatternWordRules rules = WordRules();
    // A scheme without loop levels places nothing: its program is the end line alone.
    const TLoopBlock* const level0 = mLoopBlocks->At(0);
    for (int32_t b = 1; level0 != nullptr && b <= level0->GetBlockCount(); ++b) {
        const TBlock* const block = level0->GetBlockPtr(b);
        if (block == nullptr) {
            continue;
        }
        const bool exposureWait =
            mShutterOpeningTime > 0.0f &&
            PatternText::EqualsIgnoringCase(block->GetName(), kExposureWaitBlock);
        for (int32_t i = 1; i <= block->GetInstructionCount(); ++i) {
            TLoopInst instruction;
            if (block->GetInstruction(i, instruction) != 0) {
                continue;
            }
            int32_t controlBits = instruction.GetControlBits();
            if (exposureWait) {
                controlBits &= ~kControlBit2;
            }
            const std::string name = BuildPatternName(instruction);
            if (placed.Find(name, controlBits)) {
                continue;
            }
            const TPattern* const source = FindCurrentPattern(name);
            if (source == nullptr) {
                if (!missing) {
                    mMissingPatternName = name;
                    missing = true;
                }
                continue;
            }
            TPattern pattern(*source);
            if (IsVerticalShiftName(pattern.GetName())) {
                pattern.SetTimingCode((controlBits & kControlBit9) != 0 ? mSecondTimingCode
                                                                        : mVSTimingCode);
            } else {
                pattern.SetTimingCode(0);
            }
            pattern.SetControlFlagsFromBits(controlBits);
            for (int32_t n = 1; n <= pattern.GetWordCount(); ++n) {
                int64_t word = 0;
                pattern.GetWord(n, rules, word);
                ProgramLines::FormatPatternWordLine(word, address, text);
                if (++address >= kPatternMemoryWords) {
                    // The program does not fit the memory: the head must not keep loading a
                    // text that no longer matches the settings.
                    mMainProgram.reset();
                    return kPatternMemoryFull;
                }
            }
            placed.Place(pattern);
        }
    }
    text += ProgramLines::kEndLine;
    if (mBuild.debugFiles) {
        WriteMainProgramCopies(text);
    }
    if (missing) {
        mMainProgram.reset();
        return kPatternMissing;
    }
    mMainProgram = std::move(text);
    return kMainProgramWritten;
}

// The copies go to the debug folder only when it exists; a file that cannot be written is left
// out without report.
void TPatternGenerator::WriteMainProgramCopies(const std::string& text) const {
    const std::filesystem::path folder = OrvelPlatform::DebugCopyFolder();
    if (folder.empty()) {
        return;
    }
    WriteTextFile(folder / kMainProgramCopy, text);
    WriteTextFile(folder / kMainProgramImage, TMifImage().Format(text, TMifGeometry::mainProgram));
}
