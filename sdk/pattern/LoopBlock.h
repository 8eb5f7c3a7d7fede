// One loop level of a readout scheme ("<LB1>" ... "<\LB1>"): its named sub-blocks in order.
#pragma once

#include <cstdint>
#include <string>

#include "pattern/Block.h"
#include "pattern/ElementArrays.h"

class TLoopBlock {
public:
    TLoopBlock() = default;

    // Reads the level's header line (its name) and its blocks up to and including its closing
    // line. Blocks past the 129th are dropped and not counted.
    void Read(TPatternLineReader& reader);

    // Destroys the blocks (with their instructions).
    void FreeBlocks() { mBlocks.Flush(); }

    // Makes `out` a copy of block n (from 1): 0, or 1 when n is outside 1 to the count.
    int32_t GetBlock(int32_t n, TBlock& out) const;
    // Block n itself (from 1), or null.
    TBlock* GetBlockPtr(int32_t n) const;
    int32_t GetBlockCount() const { return mBlockCount; }
    // Appends a copy; false when the level is full.
    bool AddBlock(const TBlock& block);

    const std::string& GetName() const { return mName; }

private:
    BSIArrayAsVector<TBlock> mBlocks;
    std::string mName;
    int32_t mBlockCount = 0;
};
