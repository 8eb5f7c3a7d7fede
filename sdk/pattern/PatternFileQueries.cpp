// The capability record's reading of pattern files.
#include "pattern/PatternFileQueries.h"

#include "pattern/PatternBlockFile.h"
#include "pattern/PatternFile.h"

// Answers which named blocks a pattern file lists and what its header flags say. Each query opens
// its own reader and drops it on return, so calls share no state. Results keep the order of the
// given names.
std::vector<bool> TPatternFileQueries::ListedBlocks(const char* fileName, const char* iniPath,
                                                    std::span<const std::string_view> names) const {
    const TPatternBlockFile file(fileName, iniPath, nullptr, true);
    std::vector<bool> listed;
    listed.reserve(names.size());
    for (const std::string_view name : names) {
        listed.push_back(file.HasBlock(name) == kPatternFileOK);
    }
    return listed;
}

TPatternFileKeys TPatternFileQueries::ReadPatternKeys(
    const char* fileName, const char* iniPath, std::span<const std::string_view> names) const {
    const TPatternFile file(fileName, iniPath, nullptr, true);
    TPatternFileKeys keys;
    file.SupportsGetKeepCleanTimeFunction(keys.supportsKeepCleanTime);
    file.SupportsStartUpTimeFunction(keys.supportsStartUpTime);
    keys.listRead = file.GetError() == kPatternFileOK;
    // Sized before the early return, so the caller can index it by name position even when no list
    // was read; supportsAcceleratedCrop then keeps its default.
    keys.listed.assign(names.size(), false);
    if (!keys.listRead) {
        return keys;
    }
    for (std::size_t index = 0; index < names.size(); ++index) {
        keys.listed[index] = file.HasPattern(names[index]) == kPatternFileOK;
    }
    file.SupportsAcceleratedCropMode(keys.supportsAcceleratedCrop);
    return keys;
}
