// The header and block list of a master readout pattern file.
#include "pattern/PatternFile.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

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

const THeaderKeyName* FindHeaderKey(std::string_view line) {
    for (const THeaderKeyName& name : kHeaderKeys) {
        if (line.find(name.text) != std::string_view::npos) {
            return &name;
        }
    }
    return nullptr;
}

// A signed decimal number after leading blanks, up to the first other character; no digits
// read as 0. Saturates at the 32-bit limits.
int32_t ParseLeadingInteger(std::string_view text) {
    size_t position = text.find_first_not_of(" \t");
    if (position == std::string_view::npos) {
        return 0;
    }
    bool negative = false;
    if (text[position] == '-' || text[position] == '+') {
        negative = text[position] == '-';
        ++position;
    }
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        value = std::min(value * 10 + (text[position] - '0'), kLimit);
    }
    value = negative ? -value : std::min<int64_t>(value, std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(value);
}

}  // namespace

TPatternFile::TPatternFile(const char* fileName, const char* iniPath,
                           OrvelPlatform::ModuleHandle module, bool readList)
    : mConfigFile(fileName, iniPath, module), mbListRequested(readList) {
    std::istream* const stream = mConfigFile.Open(/*cameraMemoryAllowed=*/false);
    ReadHeader(stream);
    if (mbListRequested) {
        mStatus = mBlocks.Read(stream);
    }
}

// The header runs up to the first line holding "<", or ends early once FileVersion,
// StructureVersion, Version and CCD were all given; later lines are not examined. A line too
// long for the buffer ends it as well, keeping what was read.
void TPatternFile::ReadHeader(std::istream* stream) {
    if (stream == nullptr || !stream->good()) {
        return;
    }
    std::array<char, kHeaderLineBufferSize> line{};
    while (!stream->eof()) {
        if (!stream->getline(line.data(), line.size())) {
            break;
        }
        const std::string_view text(line.data());
        if (text.find('<') != std::string_view::npos) {
            break;
        }
        if (text.empty() || text.front() == '/') {
            continue;
        }
        if (StoreHeaderValue(text)) {
            break;
        }
    }
    // At the end of the file the stream stays there, and no block is found after it.
    if (!stream->eof()) {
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
    value = value.substr(0, value.find('='));
    switch (key->key) {
        case THeaderKey::KeepCleanTime:
            mbKeepCleanTimeSupported = ParseLeadingInteger(value) != 0;
            return false;
        case THeaderKey::StartUpTime:
            mbStartUpTimeSupported = ParseLeadingInteger(value) != 0;
            return false;
        case THeaderKey::AcceleratedCrop:
            mbAcceleratedCropSupported = ParseLeadingInteger(value) != 0;
            return false;
        case THeaderKey::FileVersion:
        case THeaderKey::StructureVersion:
        case THeaderKey::Version:
        case THeaderKey::CCD:
            break;
    }
    mbHeaderIdentity[static_cast<size_t>(key->key)] = true;
    for (const bool given : mbHeaderIdentity) {
        if (!given) {
            return false;
        }
    }
    return true;
}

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
