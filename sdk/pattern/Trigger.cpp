// Reading of a master file's top-level block.
#include "pattern/Trigger.h"

#include <memory>

#include "pattern/PatternLineReader.h"

// Reads loop blocks until the closing line, counting only those the array accepts, and hands them
// out by numbers from 1.
void TTrigger::Read(TPatternLineReader& reader) {
    mLoopBlockCount = 0;
    std::string line;
    while (reader.ReadContentLine(PatternTree::kMaxLineLength, line) &&
           !PatternText::IsClosingLine(line)) {
        // The line read to test for the end belongs to the loop block, so it goes back first.
        reader.UnreadLine(std::move(line));
        auto loopBlock = std::make_unique<TLoopBlock>();
        loopBlock->Read(reader);
        if (mLoopBlocks.Add(std::move(loopBlock)) != PatternArrays::kRefused) {
            ++mLoopBlockCount;
        }
    }
}

TLoopBlock* TTrigger::GetLoopBlockPtr(int32_t n) const {
    if (n < 1 || n > mLoopBlockCount) {
        return nullptr;
    }
    return mLoopBlocks.At(n - 1);
}
