// A top-level block of a master pattern file: the readout scheme named by its six-letter code,
// made of one loop block per loop level.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pattern/ElementArrays.h"
#include "pattern/LoopBlock.h"

class TTrigger {
public:
    TTrigger() = default;

    // Reads the loop levels of the block's body (the stream stands after its header line) up to
    // and including the block's closing line. Levels past the 129th are dropped and not counted.
    void Read(TPatternLineReader& reader);

    // Destroys the loop blocks (with their blocks and instructions); the count stays.
    void FreeLoopBlocks() { mLoopBlocks.Flush(); }

    // Loop block n (from 1), or null.
    TLoopBlock* GetLoopBlockPtr(int32_t n) const;
    int32_t GetLoopBlockCount() const { return mLoopBlockCount; }
    const BSIArrayAsVector<TLoopBlock>& GetLoopBlocks() const { return mLoopBlocks; }

    const std::string& GetName() const { return mName; }
    void SetName(std::string_view name) { mName = name.substr(0, PatternTree::kMaxNameLength); }

private:
    BSIArrayAsVector<TLoopBlock> mLoopBlocks;
    std::string mName;
    int32_t mLoopBlockCount = 0;
};
