// Reading and access of a named sub-block.
#include "pattern/Block.h"

#include <memory>

#include "pattern/PatternLineReader.h"

namespace PatternTree {

bool ReadElementHeader(TPatternLineReader& reader, std::string& name) {
    std::string line;
    while (reader.ReadContentLine(kMaxLineLength, line)) {
        if (line.find('<') != std::string::npos) {
            name = PatternText::TagName(line, kMaxNameLength);
            return true;
        }
    }
    return false;
}

}  // namespace PatternTree

void TBlock::Read(TPatternLineReader& reader) {
    std::string name;
    if (!PatternTree::ReadElementHeader(reader, name)) {
        return;
    }
    SetName(name);
    mInstructionCount = 0;
    std::string line;
    while (reader.ReadContentLine(PatternTree::kMaxLineLength, line) &&
           !PatternText::IsClosingLine(line)) {
        auto instruction = std::make_unique<TLoopInst>();
        // Notes and tag words write no word: kept out, every instruction keeps its own line and
        // the levels above address the blocks by their instruction counts.
        if (!instruction->Parse(line) || instruction->IsTag()) {
            continue;
        }
        if (mInstructions.Add(std::move(instruction)) != PatternArrays::kRefused) {
            ++mInstructionCount;
        }
    }
}

int32_t TBlock::GetInstruction(int32_t n, TLoopInst& out) const {
    const TLoopInst* const instruction = GetInstructionPtr(n);
    if (instruction == nullptr) {
        return 1;
    }
    out = *instruction;
    return 0;
}

TLoopInst* TBlock::GetInstructionPtr(int32_t n) const {
    if (n < 1 || n > mInstructionCount) {
        return nullptr;
    }
    return mInstructions.At(n - 1);
}

bool TBlock::AddInstruction(const TLoopInst& instruction) {
    return mInstructions.Add(std::make_unique<TLoopInst>(instruction)) != PatternArrays::kRefused;
}
