// A named sub-block of a loop level: the loop instructions between "<NAME>" and "<\NAME>".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pattern/ElementArrays.h"
#include "pattern/LoopInst.h"

class TPatternLineReader;

namespace PatternTree {

// Lines of the tree readers (trigger, loop block, block) hold at most this many characters.
inline constexpr std::size_t kMaxLineLength = 298;
// Longest element name kept.
inline constexpr std::size_t kMaxNameLength = 31;

// Reads up to the next line holding "<" (a header line) and gives its tag name; false when the
// reading ends first.
bool ReadElementHeader(TPatternLineReader& reader, std::string& name);

}  // namespace PatternTree

class TBlock {
public:
    TBlock() = default;

    // Reads the block: its header line (the name), then one instruction per line up to and
    // including the closing line. Instructions past the 129th are dropped and not counted.
    void Read(TPatternLineReader& reader);

    // Destroys the instructions.
    void FreeInstructions() { mInstructions.Flush(); }

    // Copies instruction n (from 1) into `out`: 0, or 1 when n is outside 1 to the count.
    int32_t GetInstruction(int32_t n, TLoopInst& out) const;
    // Instruction n itself (from 1), or null.
    TLoopInst* GetInstructionPtr(int32_t n) const;
    int32_t GetInstructionCount() const { return mInstructionCount; }
    // Instructions the block holds, counted or not.
    int32_t GetHeldCount() const {
        return static_cast<int32_t>(mInstructions.GetItemsInContainer());
    }
    void SetCount(int32_t count) { mInstructionCount = count; }
    // Appends a copy; false when the block is full.
    bool AddInstruction(const TLoopInst& instruction);

    const std::string& GetName() const { return mName; }
    void SetName(std::string_view name) { mName = name.substr(0, PatternTree::kMaxNameLength); }

private:
    BSIArrayAsVector<TLoopInst> mInstructions;
    std::string mName;
    int32_t mInstructionCount = 0;
};
