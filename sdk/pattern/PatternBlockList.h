// The list of top-level block names of a pattern file, shared by the two pattern-file readers:
// read once from the file's stream, then asked whether a name is listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

// Status codes of the pattern-file readers and their look-ups.
inline constexpr int32_t kPatternFileOK = 0;           // list read; or, for a look-up, found
inline constexpr int32_t kPatternFileNoBlockList = 1;  // unreadable, no block, or one not closed
inline constexpr int32_t kPatternFileNotListed = 2;    // look-up: name not in the list
inline constexpr int32_t kPatternFileListFull = 3;     // reading stopped at the 255th name
inline constexpr int32_t kPatternFileListNotRead = 4;  // look-up on a reader built without list

class TPatternBlockList {
public:
    static constexpr size_t kMaxBlocks = 255;
    // Lines are read into a buffer of this size; a longer line ends the reading like the end
    // of the file.
    static constexpr size_t kLineBufferSize = 255;

    // Which names count as blocks: exactly `minimumLength` characters when `exactLength`,
    // else at least that many.
    TPatternBlockList(size_t minimumLength, bool exactLength)
        : mMinimumLength(minimumLength), mbExactLength(exactLength) {}

    // Lists the top-level blocks of `stream` (null: no file): every opening line "<name>...",
    // then everything up to its closing line "<\name>" is passed over. Rewinds the stream
    // afterwards. Returns kPatternFileOK, kPatternFileNoBlockList (also when the last block
    // listed has no closing line) or kPatternFileListFull.
    int32_t Read(std::istream* stream);

    // kPatternFileOK when `name` is listed (compared exactly), else kPatternFileNotListed.
    int32_t Find(std::string_view name) const;

    const std::vector<std::string>& Names() const { return mNames; }

private:
    bool IsAccepted(std::string_view name) const;

    size_t mMinimumLength;
    bool mbExactLength;
    std::vector<std::string> mNames;
};
