// The 484-byte shared block of the registry of systems in use, as every process of the SDK lays
// it out: a little-endian 32-bit line count at offset 0, then 480 bytes of NUL-terminated text
// holding lines "%lu: %c: %d\r\n" (process id, kind letter, line index).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::string_view kSystemsInUseBlockName = "kvcam32d";
inline constexpr int32_t kSystemsInUseBlockNumber = 0;
inline constexpr uint32_t kSystemsInUseBlockSize = 484;
inline constexpr std::size_t kSystemsInUseTextOffset = 4;
inline constexpr std::size_t kSystemsInUseTextBytes =
    kSystemsInUseBlockSize - kSystemsInUseTextOffset;
// Characters the text can hold before its terminating NUL.
inline constexpr std::size_t kSystemsInUseMaxTextLength = kSystemsInUseTextBytes - 1;

// A view of the block; reads and writes stay inside its 484 bytes whatever the block holds.
class TSystemsInUseBlock {
public:
    // `block` is kSystemsInUseBlockSize bytes, or null for a registry that could not be opened.
    explicit TSystemsInUseBlock(uint8_t* block) : mBlock(block) {}

    bool IsOpen() const { return mBlock != nullptr; }

    // The line count; 0 without a block.
    uint32_t GetLineCount() const;
    void SetLineCount(uint32_t count);

    // The text up to its NUL, cut to kSystemsInUseMaxTextLength characters (a block written
    // without a terminator reads as its first 479 characters). Empty without a block.
    std::string GetText() const;

    // Writes `text` and its NUL and clears the rest of the text area. False, writing nothing,
    // when the text is longer than kSystemsInUseMaxTextLength, holds a NUL, or there is no block.
    bool SetText(std::string_view text);

    // Sets all 484 bytes to zero: the empty registry.
    void Clear();

private:
    uint8_t* mBlock;
};
