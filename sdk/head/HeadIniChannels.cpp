// The head section's AD channels (type letter, pipeline, filter and pattern file of each), the
// master pattern name, OffsetRangeAdjust, the structure version and the pattern prefixes the
// settings derivation rebuilds the channels' pattern file names from.
#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "head/HeadIniSections.h"
#include "settings/HeadIniNumbers.h"
#include "util/Log.h"
#include "util/SafeString.h"

namespace HeadIniSections {
namespace {

constexpr int32_t kChannels = THeadDescription::kChannels;
constexpr char kNoPatternName[] = "ERROR";
constexpr uint8_t kPresetPipeLine = 3;
constexpr int32_t kLoopChannel = 2;
// From this version on each channel's prefix is found before "<model number>_" in its own
// pattern name; before, one prefix for all four comes from the name of the counted channel.
constexpr int32_t kFirstPerChannelPrefixVersion = 4;

using PatternNames = std::array<std::string, kChannels>;

// The decimal digit an ADChannels item starts with; 0 for anything else.
int32_t LeadingDigit(std::string_view item) {
    if (item.empty() || item.front() < '0' || item.front() > '9') {
        return 0;
    }
    return item.front() - '0';
}

// The AD channel an item names: 1 to 4, or 0 when its digit names none.
int32_t ChannelDigit(std::string_view item) {
    const int32_t digit = LeadingDigit(item);
    return digit <= kChannels ? digit : 0;
}

void LogRefusedChannel(std::string_view item) {
    if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
        record << "head INI: ADChannels item \"" << std::string(item)
               << "\" names no AD channel 1 to 4; skipped";
    }
}

void ReadMasterPatternName(const THeadIniReader& file, const std::string& head,
                           THeadDescription& d) {
    d.HellLoopMode = false;
    file.Text(head, "HellMaster", kNoPatternName, d.HellMaster);
    if (std::strcmp(d.HellMaster, kNoPatternName) != 0) {
        return;
    }
    file.Text(head, "HellLoop1", kNoPatternName, d.HellMaster);
    d.HellLoopMode = std::strcmp(d.HellMaster, kNoPatternName) != 0;
}

void ReadChannel(const THeadIniReader& file, const std::string& head, std::string_view item,
                 THeadDescription& d, PatternNames& patternNames) {
    const int32_t channel = ChannelDigit(item);
    if (channel == 0) {
        LogRefusedChannel(item);
        return;
    }
    const std::size_t c = static_cast<std::size_t>(channel - 1);
    const std::string entry(item);
    SafeStrCpy(d.ADChannelType[c], entry.c_str() + 1);

    const std::vector<int32_t> pipeLine =
        file.IntPattern(head, "AD" + entry + "PipeLine", "4,3,0", 1);
    if (!pipeLine.empty()) {
        d.ADPipeLine[c] = static_cast<uint8_t>(pipeLine[0]);
    }
    const std::vector<int32_t> filter = file.IntPattern(head, "AD" + entry + "Filter", "0", 1);
    if (!filter.empty()) {
        d.ADFilter[c] = filter[0];
    }
    patternNames[c] = file.Value(head, "HellAD" + entry, "pat53.txt");
}

// The characters of `name` before `match`, when it holds `match`.
std::optional<std::string> PrefixBefore(const std::string& name, const std::string& match) {
    const std::size_t found = name.find(match);
    if (found == std::string::npos) {
        return std::nullopt;
    }
    return name.substr(0, found);
}

void DerivePatternPrefixes(int32_t channelCount, const PatternNames& patternNames,
                           THeadDescription& d) {
    const std::string modelNumber = d.HeadModelNumber;
    if (d.EPROMVersion >= kFirstPerChannelPrefixVersion) {
        for (std::size_t c = 0; c < kChannels; ++c) {
            if (const auto prefix = PrefixBefore(patternNames[c], modelNumber + "_")) {
                SafeStrCpy(d.PatternPrefix[c], prefix->c_str());
            }
        }
        return;
    }
    if (channelCount < 1 || channelCount > kChannels) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
            record << "head INI: ADChannels counts " << channelCount
                   << " channels; the pattern prefixes are kept";
        }
        return;
    }
    const auto prefix =
        PrefixBefore(patternNames[static_cast<std::size_t>(channelCount - 1)], modelNumber);
    if (!prefix) {
        return;
    }
    for (auto& field : d.PatternPrefix) {
        SafeStrCpy(field, prefix->c_str());
    }
}

}  // namespace

void ReadChannelsAndPatterns(const THeadIniReader& file, const std::string& head,
                             THeadDescription& d) {
    const std::string channelList = file.Value(head, "ADChannels", "2A,2A");
    const std::vector<std::string_view> items = HeadIniNumbers::SplitList(channelList);
    const int32_t channelCount = items.empty() ? 0 : LeadingDigit(items[0]);

    std::fill(std::begin(d.ADPipeLine), std::end(d.ADPipeLine), kPresetPipeLine);
    std::fill(std::begin(d.ADFilter), std::end(d.ADFilter), 0);
    PatternNames patternNames;

    ReadMasterPatternName(file, head, d);
    if (d.HellLoopMode) {
        patternNames[kLoopChannel - 1] = file.Value(head, "HellFunction", "pat53.txt");
    } else {
        for (auto& type : d.ADChannelType) {
            std::memset(type, 0, sizeof(type));
        }
        for (std::size_t i = 1; i < items.size(); ++i) {
            ReadChannel(file, head, items[i], d, patternNames);
        }
    }

    d.OffsetRangeAdjust = static_cast<uint8_t>(file.Int(head, "OffsetRangeAdjust", 0));
    d.EPROMVersion = file.Int(head, "EPROMVersion", 1);
    DerivePatternPrefixes(channelCount, patternNames, d);
}

}  // namespace HeadIniSections
