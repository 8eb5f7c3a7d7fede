// The block list of any pattern file (names of two or more characters), as the capability
// record reads each output channel's file for its vertical-shift patterns.
#pragma once

#include <cstdint>
#include <string_view>

#include "pattern/PatternBlockList.h"
#include "util/ConfigFile.h"
#include "util/ResourceArchive.h"

class TPatternBlockFile {
public:
    static constexpr size_t kMinimumBlockNameLength = 2;

    // Opens `fileName` through the configuration-file reader (disk as `iniPath` allows, the
    // archive of `module`, or the current camera's memory) and, with `readList`, lists its
    // blocks.
    TPatternBlockFile(const char* fileName, const char* iniPath, OrvelPlatform::ModuleHandle module,
                      bool readList);

    TPatternBlockFile(const TPatternBlockFile&) = delete;
    TPatternBlockFile& operator=(const TPatternBlockFile&) = delete;

    int32_t GetError() const { return mStatus; }

    // As TPatternFile::HasPattern, for names of any length.
    int32_t HasBlock(std::string_view name) const;

private:
    TConfigFile mConfigFile;
    TPatternBlockList mBlocks{kMinimumBlockNameLength, false};
    int32_t mStatus = kPatternFileOK;
    bool mbListRequested = false;
};
