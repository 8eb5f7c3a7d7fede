// The header and block list of a master readout pattern file.
#include "pattern/PatternFile.h"

#include "pattern/LoopInst.h"
#include "pattern/PatternLineReader.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

// An instruction line begins with a letter; a tag word there runs nothing and is not counted, as
// the block reader passes over it.
bool IsCountedInstructionLine(std::string_view line) {
    // The cast keeps std::isalpha defined for characters above 127, which are negative where char
    // is signed.
    return !line.empty() && std::isalpha(static_cast<unsigned char>(line.front())) != 0 &&
           TLoopInst::IsInstructionLine(line);
}

// The four identity keys must stay first: their values 0 to 3 index mbHeaderIdentity, which has
// four entries. A new flag key belongs after CCD.
enum class THeaderKey : uint8_t {
    FileVersion,
    StructureVersion,
    Version,
    CCD,
    KeepCleanTime,
    StartUpTime,
    AcceleratedCrop,
};

struct THeaderKeyName {
    std::string_view text;
    THeaderKey key;
};

// Tried in this order as substrings of a line; the first found wins, so a "FileVersion" line is
// never taken for "Version".
constexpr std::array kHeaderKeys{
    THeaderKeyName{"FileVersion", THeaderKey::FileVersion},
    THeaderKeyName{"StructureVersion", THeaderKey::StructureVersion},
    THeaderKeyName{"Version", THeaderKey::Version},
    THeaderKeyName{"CCD", THeaderKey::CCD},
    THeaderKeyName{"SupportsGetKeepCleanTimeFunction", THeaderKey::KeepCleanTime},
    THeaderKeyName{"SupportsStartUpTimeFunction", THeaderKey::StartUpTime},
    THeaderKeyName{"SupportsAcceleratedCropMode", THeaderKey::AcceleratedCrop},
};

// Matches case-sensitively and anywhere in the line, even after the "=". "StructureVersion=2" also
// holds "Version", but its own entry is tried earlier.
const THeaderKeyName* FindHeaderKey(std::string_view line) {
    for (const THeaderKeyName& name : kHeaderKeys) {
        if (line.find(name.text) != std::string_view::npos) {
            return &name;
        }
    }
    return nullptr;
}

}  // namespace

TPatternFile::TPatternFile(const char* fileName, const char* iniPath,
                           OrvelPlatform::ModuleHandle module, bool readList)
    : mConfigFile(fileName, iniPath, module), mbListRequested(readList) {
    mStream = mConfigFile.Open(/*cameraMemoryAllowed=*/false);
    // Must come before the block list is read, as it puts the stream back to the start when it
    // stops short of the end.
    ReadHeader(mStream);
    if (mbListRequested) {
        mStatus = mBlocks.Read(mStream);
    }
}

// The header runs up to the first line holding "<", or ends early once FileVersion,
// StructureVersion, Version and CCD were all given; later lines are not examined. A line too
// long for the buffer ends it as well, keeping what was read.
void TPatternFile::ReadHeader(std::istream* stream) {
    // Without a usable stream the defaults stand: versions 1, flags false, no sensor name.
    if (stream == nullptr || !stream->good()) {
        return;
    }
    std::array<char, kHeaderLineBufferSize> line{};
    while (!stream->eof()) {
        // The buffer holds 259 characters and a terminator; a longer line sets failbit and ends
        // the loop. A last line without a newline sets only eofbit, so it is still stored before
        // the loop ends.
        if (!stream->getline(line.data(), line.size())) {
            break;
        }
        const std::string_view text(line.data());
        // Tested before the comment check, so a "/" line that holds "<" ends the header too.
        if (text.find('<') != std::string_view::npos) {
            break;
        }
        if (text.empty() || text.front() == '/') {
            continue;
        }
        // Support flags must stand before the fourth identity key to be seen; after it they keep
        // false.
        if (StoreHeaderValue(text)) {
            break;
        }
    }
    // At the end of the file the stream stays there, and no block is found after it.
    if (!stream->eof()) {
        // A line that was too long leaves failbit set, and seekg does nothing until it is cleared.
        stream->clear();
        stream->seekg(0);
    }
}

bool TPatternFile::StoreHeaderValue(std::string_view line) {
    const THeaderKeyName* const key = FindHeaderKey(line);
    const size_t equals = line.find('=');
    if (key == nullptr || equals == std::string_view::npos) {
        return false;
    }
    std::string_view value = line.substr(equals + 1);
    // Only the text between the first and second "=" counts: "Version=3=x" gives "3". Without a
    // second one, find returns npos and substr keeps the whole rest.
    value = value.substr(0, value.find('='));
    switch (key->key) {
        case THeaderKey::KeepCleanTime:
            // The support flags return at once, as they play no part in completing the header
            // identity.
            mbKeepCleanTimeSupported = PatternText::LeadingInteger(value) != 0;
            return false;
        case THeaderKey::StartUpTime:
            mbStartUpTimeSupported = PatternText::LeadingInteger(value) != 0;
            return false;
        case THeaderKey::AcceleratedCrop:
            mbAcceleratedCropSupported = PatternText::LeadingInteger(value) != 0;
            return false;
        case THeaderKey::FileVersion:
            mFileVersion = PatternText::LeadingInteger(value);
            break;
        case THeaderKey::StructureVersion:
            mStructureVersion = PatternText::LeadingInteger(value);
            break;
        case THeaderKey::Version:
            mVersion = PatternText::LeadingInteger(value);
            break;
        case THeaderKey::CCD:
            // Kept as written, including blanks after the "=". The assignment copies the text,
            // which matters because the view points into ReadHeader's line buffer.
            mSensorName = value.substr(0, kHeaderLineBufferSize - 1);
            break;
    }
    // Only identity keys get here, so the index stays within 0 to 3. A repeated key overwrites its
    // value but counts once.
    mbHeaderIdentity[static_cast<size_t>(key->key)] = true;
    for (const bool given : mbHeaderIdentity) {
        if (!given) {
            return false;
        }
    }
    return true;
}

// The flag is written whatever the status, so a caller may use the header value even when the
// block list failed.
int32_t TPatternFile::SupportsGetKeepCleanTimeFunction(bool& supported) const {
    supported = mbKeepCleanTimeSupported;
    return mStatus;
}

int32_t TPatternFile::SupportsStartUpTimeFunction(bool& supported) const {
    supported = mbStartUpTimeSupported;
    return mStatus;
}

int32_t TPatternFile::SupportsAcceleratedCropMode(bool& supported) const {
    supported = mbAcceleratedCropSupported;
    return mStatus;
}

int32_t TPatternFile::HasPattern(std::string_view name) const {
    if (mStatus != kPatternFileOK) {
        return mStatus;
    }
    if (!mbListRequested) {
        return kPatternFileListNotRead;
    }
    return mBlocks.Find(name);
}

int32_t TPatternFile::GetVersions(int32_t& fileVersion, int32_t& structureVersion,
                                  int32_t& version) const {
    fileVersion = mFileVersion;
    structureVersion = mStructureVersion;
    version = mVersion;
    return mStatus;
}

int32_t TPatternFile::GetCCD(std::string& sensorName) const {
    sensorName = mSensorName;
    return mStatus;
}

void TPatternFile::Rewind() {
    // An earlier search may have run to the end of the file, and its failbit would make seekg
    // fail.
    if (mStream != nullptr) {
        mStream->clear();
        mStream->seekg(0);
    }
}

// Searches onward from where the last call stopped and leaves the stream just after the matching
// line, so calls can be chained from block to level to sub-block.
int32_t TPatternFile::FindBlock(std::string_view name, const std::string* stopName) {
    if (mStatus != kPatternFileOK) {
        return mStatus;
    }
    if (mStream == nullptr || !mStream->good()) {
        return kPatternFileNoBlockList;
    }
    TPatternLineReader reader(*mStream);
    std::string line;
    while (reader.ReadLine(TPatternBlockList::kLineBufferSize - 1, line)) {
        const std::string_view run = PatternText::FirstNameRun(line);
        if (run.empty()) {
            continue;
        }
        // Tested before the stop name and before counting, so the matching line itself is never
        // counted.
        if (run == name) {
            // With a stop name the counter runs on from its earlier value, so the caller must
            // reset it.
            if (stopName == nullptr) {
                mInstructionCounter = 0;
            }
            return kPatternFileOK;
        }
        if (stopName != nullptr && run == *stopName) {
            break;
        }
        if (IsCountedInstructionLine(line)) {
            ++mInstructionCounter;
        }
    }
    return kPatternFileNoBlockList;
}

int32_t TPatternFile::FindSubBlock(std::string_view block, int32_t level, std::string_view subBlock,
                                   int32_t& lines) {
    lines = 0;
    if (mStatus != kPatternFileOK) {
        return mStatus;
    }
    if (!mbListRequested) {
        return kPatternFileListNotRead;
    }
    // Each search starts at the top of the file, so the result does not depend on earlier calls.
    Rewind();
    if (const int32_t listed = HasPattern(block); listed != kPatternFileOK) {
        return listed;
    }
    if (const int32_t found = FindBlock(block, nullptr); found != kPatternFileOK) {
        return found;
    }
    // Level 2 gives "LB2" as the start and "\LB2", with one backslash, as the stop name.
    const std::string levelName = "LB" + std::to_string(level);
    const std::string levelEnd = "\\" + levelName;
    if (const int32_t found = FindBlock(levelName, &levelEnd); found != kPatternFileOK) {
        return found;
    }
    // Drops the lines counted on the way to the level, so that only those between the level's
    // start and the sub-block remain. With three instruction lines in between, the result is 3.
    mInstructionCounter = 0;
    if (const int32_t found = FindBlock(subBlock, &levelEnd); found != kPatternFileOK) {
        return found;
    }
    lines = mInstructionCounter;
    return kPatternFileOK;
}

int32_t TPatternFile::CountSubBlockLines(std::string_view block, int32_t level,
                                         std::string_view subBlock, int32_t& lines) {
    lines = 0;
    if (mStatus != kPatternFileOK) {
        return mStatus;
    }
    if (!mbListRequested) {
        return kPatternFileListNotRead;
    }
    int32_t before = 0;
    // Here every failure of the search, an unlisted block included, becomes
    // kPatternFileNoBlockList. Success implies a non-null stream, so the second test may
    // dereference it.
    if (FindSubBlock(block, level, subBlock, before) != kPatternFileOK || !mStream->good()) {
        return kPatternFileNoBlockList;
    }
    TPatternLineReader reader(*mStream);
    std::string line;
    bool ended = false;
    while (reader.ReadLine(TPatternBlockList::kLineBufferSize - 1, line)) {
        // The search left the stream after the sub-block's own tag, so the next line starting with
        // "<" closes the count.
        if (!line.empty() && line.front() == '<') {
            ended = true;
            break;
        }
        if (IsCountedInstructionLine(line)) {
            ++lines;
        }
    }
    // If the file ends before such a line, the result is a failure although lines keeps its
    // partial count; callers must go by the result.
    return ended && lines > 0 ? kPatternFileOK : kPatternFileNoBlockList;
}
