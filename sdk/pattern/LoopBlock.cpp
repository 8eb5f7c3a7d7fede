// Reading and access of a loop level.
#include "pattern/LoopBlock.h"

#include <memory>

#include "pattern/PatternLineReader.h"

// Fills a level with blocks and hands them out by numbers counted from 1. Read takes the name,
// then lets each TBlock consume its own lines until the level's closing line. GetBlock copies what
// GetBlockPtr finds, and the count grows only when the array accepts a block.
void TLoopBlock::Read(TPatternLineReader& reader) {
    if (!PatternTree::ReadElementHeader(reader, mName)) {
        return;
    }
    mBlockCount = 0;
    std::string line;
    while (reader.ReadContentLine(PatternTree::kMaxLineLength, line) &&
           !PatternText::IsClosingLine(line)) {
        // The tested line belongs to the block, so it goes back for TBlock::Read.
        reader.UnreadLine(std::move(line));
        auto block = std::make_unique<TBlock>();
        block->Read(reader);
        if (mBlocks.Add(std::move(block)) != PatternArrays::kRefused) {
            ++mBlockCount;
        }
    }
}

int32_t TLoopBlock::GetBlock(int32_t n, TBlock& out) const {
    const TBlock* const block = GetBlockPtr(n);
    if (block == nullptr) {
        return 1;
    }
    out = *block;
    return 0;
}

TBlock* TLoopBlock::GetBlockPtr(int32_t n) const {
    if (n < 1 || n > mBlockCount) {
        return nullptr;
    }
    return mBlocks.At(n - 1);
}

bool TLoopBlock::AddBlock(const TBlock& block) {
    if (mBlocks.Add(std::make_unique<TBlock>(block)) == PatternArrays::kRefused) {
        return false;
    }
    ++mBlockCount;
    return true;
}
