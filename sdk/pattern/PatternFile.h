// A master readout pattern file as the capability record and the readout probes read it: the
// flags of its header and the list of its six-letter top-level blocks.
#pragma once

#include <cstdint>
#include <istream>
#include <string_view>

#include "pattern/PatternBlockList.h"
#include "platform/ResourceArchive.h"
#include "util/ConfigFile.h"

class TPatternFile {
public:
    static constexpr size_t kBlockNameLength = 6;

    // Opens `fileName` through the configuration-file reader (disk as the detector INI file
    // `iniPath` allows, else the archive of `module`; never the camera's memory), reads its
    // header and, with `readList`, its block list. A file that cannot be opened keeps the
    // header defaults and has status kPatternFileNoBlockList.
    TPatternFile(const char* fileName, const char* iniPath, OrvelPlatform::ModuleHandle module,
                 bool readList);

    TPatternFile(const TPatternFile&) = delete;
    TPatternFile& operator=(const TPatternFile&) = delete;

    // The load status (kPatternFileOK: the block list was read whole).
    int32_t GetError() const { return mStatus; }

    // Write the header flag of that name and return the status.
    int32_t SupportsGetKeepCleanTimeFunction(bool& supported) const;
    int32_t SupportsStartUpTimeFunction(bool& supported) const;
    int32_t SupportsAcceleratedCropMode(bool& supported) const;

    // kPatternFileOK when the six-letter block `name` is listed (case-sensitive),
    // kPatternFileNotListed when not, kPatternFileListNotRead without a block list, or the
    // status when it is not kPatternFileOK.
    int32_t HasPattern(std::string_view name) const;

private:
    static constexpr size_t kHeaderLineBufferSize = 260;

    void ReadHeader(std::istream* stream);
    // Stores the flag of the line's key, or notes that one of the file's identity keys
    // (FileVersion, StructureVersion, Version, CCD) was given; true once all four were.
    bool StoreHeaderValue(std::string_view line);

    TConfigFile mConfigFile;
    TPatternBlockList mBlocks{kBlockNameLength, true};
    int32_t mStatus = kPatternFileOK;
    bool mbKeepCleanTimeSupported = false;
    bool mbStartUpTimeSupported = false;
    bool mbAcceleratedCropSupported = false;
    bool mbListRequested = false;
    // Which identity keys the header gave (their values are not needed here).
    bool mbHeaderIdentity[4] = {};
};
