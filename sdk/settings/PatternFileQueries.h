// What the capability record reads of the camera's pattern files. Parsing them is the pattern
// subsystem's job, which lies above the settings: it implements this and the API hands it to the
// record with the head.
#pragma once

#include <span>
#include <string_view>
#include <vector>

// What one pattern file answers: whether its block list was read whole, the header's support
// flags, and, for each name asked, whether the file lists it (none when the list was not read).
struct TPatternFileKeys {
    bool listRead = false;
    bool supportsKeepCleanTime = false;
    bool supportsStartUpTime = false;
    bool supportsAcceleratedCrop = false;  // only looked up when the list was read
    std::vector<bool> listed;
};

class IPatternFileQueries {
public:
    virtual ~IPatternFileQueries() = default;

    // Which of the block names `names` (any length) the pattern file `fileName`, found as the
    // configuration files beside `iniPath` are, lists; none when it cannot be read.
    virtual std::vector<bool> ListedBlocks(const char* fileName, const char* iniPath,
                                           std::span<const std::string_view> names) const = 0;
    // The master pattern file's support flags and which of the six-letter pattern names `names`
    // it lists.
    virtual TPatternFileKeys ReadPatternKeys(const char* fileName, const char* iniPath,
                                             std::span<const std::string_view> names) const = 0;
};
