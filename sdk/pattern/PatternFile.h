// A master readout pattern file as the capability record, the readout probes and the loop-program
// builder read it: its header, the list of its six-letter top-level blocks, and where a named
// sub-block of a loop level starts and how many instruction lines it has.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

#include "pattern/PatternBlockList.h"
#include "util/ConfigFile.h"
#include "util/ResourceArchive.h"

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

    // Write the header's file version, structure version and version (1 when not given) and
    // return the status.
    int32_t GetVersions(int32_t& fileVersion, int32_t& structureVersion, int32_t& version) const;
    // Writes the header's sensor name ("CCD", as written, empty when not given) and returns the
    // status.
    int32_t GetCCD(std::string& sensorName) const;

    // kPatternFileOK when the six-letter block `name` is listed (case-sensitive),
    // kPatternFileNotListed when not, kPatternFileListNotRead without a block list, or the
    // status when it is not kPatternFileOK.
    int32_t HasPattern(std::string_view name) const;

    // Sets `lines` to the instruction lines that precede sub-block `subBlock` within loop level
    // `level` ("LB<level>") of block `block` and answers kPatternFileOK; otherwise `lines` is 0
    // and the answer the status, kPatternFileListNotRead, kPatternFileNotListed (block not
    // listed) or 1 (level or sub-block not found).
    int32_t FindSubBlock(std::string_view block, int32_t level, std::string_view subBlock,
                         int32_t& lines);
    // Sets `lines` to the instruction lines of that sub-block: kPatternFileOK, or 1 when it is
    // missing or has none (or the status, or kPatternFileListNotRead).
    int32_t CountSubBlockLines(std::string_view block, int32_t level, std::string_view subBlock,
                               int32_t& lines);
    // From the stream's position, reads up to the line whose first name run is `name` (then
    // kPatternFileOK; without a stop name the instruction counter restarts at 0) or, with a
    // `stopName`, one whose run is that name (then 1), counting the lines that begin with a
    // letter on the way. 1 at the end of the file or a line too long; the status when not 0.
    int32_t FindBlock(std::string_view name, const std::string* stopName);

private:
    static constexpr size_t kHeaderLineBufferSize = 260;

    void ReadHeader(std::istream* stream);
    // Stores the flag of the line's key, or notes that one of the file's identity keys
    // (FileVersion, StructureVersion, Version, CCD) was given; true once all four were.
    bool StoreHeaderValue(std::string_view line);
    void Rewind();

    TConfigFile mConfigFile;
    std::istream* mStream = nullptr;  // owned by mConfigFile
    TPatternBlockList mBlocks{kBlockNameLength, true};
    int32_t mStatus = kPatternFileOK;
    int32_t mInstructionCounter = 0;
    int32_t mFileVersion = 1;
    int32_t mStructureVersion = 1;
    int32_t mVersion = 1;
    std::string mSensorName;
    bool mbKeepCleanTimeSupported = false;
    bool mbStartUpTimeSupported = false;
    bool mbAcceleratedCropSupported = false;
    bool mbListRequested = false;
    // Which identity keys the header gave.
    bool mbHeaderIdentity[4] = {};
};
