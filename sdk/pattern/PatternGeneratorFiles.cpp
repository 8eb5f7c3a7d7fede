// Loading a head's channel pattern files and master pattern file into a generator slot, and the
// look-ups by name that the timing and build steps use.
#include <cstring>
#include <memory>
#include <string>

#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "util/ConfigFile.h"
#include "util/Log.h"

namespace {

// Lines of a channel pattern file and of a master file's top level.
constexpr std::size_t kMaxChannelLineLength = 255;
constexpr std::size_t kMaxMasterLineLength = 298;
// Master block names keep at most this many characters.
constexpr std::size_t kMaxMasterNameLength = 30;

void LogOverlongLine(const char* operation, const char* filePath, std::string_view line) {
    if (OrvelLog::Record record{OrvelLog::Severity::error, operation, __LINE__}) {
        record << "Line too long in " << (filePath != nullptr ? filePath : "(null)")
               << ", reading stopped: " << line << "\n";
    }
}

}  // namespace

// Adds to the channel's list without clearing it. A channel out of range, a missing list and an
// unopened file give the same result code, so callers cannot tell them apart.
int32_t TPatternGenerator::LoadChannelPatterns(int32_t channel, const char* filePath,
                                               const char* iniPath) {
    TPatternList* const list = channel >= 0 && channel < kPatternLists
                                   ? mPatternLists[static_cast<size_t>(channel)].get()
                                   : nullptr;
    TConfigFile file(filePath, iniPath);
    std::istream* const stream = file.Open(/*cameraMemoryAllowed=*/true);
    if (stream == nullptr || list == nullptr) {
        return kFileNotOpened;
    }
    TPatternLineReader reader(*stream);
    std::string line;
    // The header loop and ReadWords share one reader: each header line hands over to ReadWords,
    // and the loop resumes wherever that stopped.
    while (reader.ReadLine(kMaxChannelLineLength, line)) {
        if (PatternText::IsBlankOrComment(line) || line.find('<') == std::string::npos ||
            PatternText::IsClosingLine(line)) {
            continue;
        }
        const std::string_view name = PatternText::FirstNameRun(line);
        if (name.empty()) {
            continue;
        }
        auto pattern = std::make_unique<TPattern>(name);
        pattern->ReadWords(reader);
        list->Add(std::move(pattern));
    }
    // The loop simply ends on an overlong line, so it is told from the normal end of file here.
    // Patterns added before that line stay in the list although the load reports failure.
    if (reader.IsOverlong()) {
        LogOverlongLine("LoadChannelPatterns", filePath, reader.OverlongLine());
        return kFileNotOpened;
    }
    return kLoaded;
}

int32_t TPatternGenerator::LoadMasterFile(const char* filePath, const char* iniPath) {
    TConfigFile file(filePath, iniPath);
    std::istream* const stream = file.Open(/*cameraMemoryAllowed=*/false);
    if (stream == nullptr || !mMasterList) {
        return kFileNotOpened;
    }
    TPatternLineReader reader(*stream);
    // Blocks go straight into mMasterList, so those completed before an overlong line remain there
    // when the load fails.
    ReadMasterBlocks(reader);
    if (reader.IsOverlong()) {
        LogOverlongLine("LoadMasterFile", filePath, reader.OverlongLine());
        return kFileNotOpened;
    }
    return kLoaded;
}

// Top-level blocks up to a line holding "-1": each header line "<CODE>..." is followed by the
// block's loop levels. Lines between blocks (header keys, comments) are passed over.
void TPatternGenerator::ReadMasterBlocks(TPatternLineReader& reader) {
    std::string line;
    while (reader.ReadContentLine(kMaxMasterLineLength, line)) {
        // The marker counts anywhere in the line, so this test comes before the search for a
        // header and a header containing "-1" would also end the reading.
        if (line.find("-1") != std::string::npos) {
            return;
        }
        while (line.find('<') == std::string::npos) {
            if (!reader.ReadLine(kMaxMasterLineLength, line)) {
                return;
            }
        }
        auto trigger = std::make_unique<TTrigger>();
        // Read takes the loop levels from the shared reader, while the header stays in line, so
        // the name can still be cut from it afterwards.
        trigger->Read(reader);
        trigger->SetName(PatternText::TagName(line, kMaxMasterNameLength));
        mMasterList->Add(std::move(trigger));
    }
}

const TPattern* TPatternGenerator::FindCurrentPattern(std::string_view name) const {
    const TPatternList* const list = CurrentPatternList();
    if (list == nullptr) {
        return nullptr;
    }
    const TPattern* found = nullptr;
    // The search runs to the end on purpose of the result: with duplicate names the last one
    // loaded wins, as in GetPatternTime. The list keeps ownership of the returned pattern.
    for (const std::unique_ptr<TPattern>& pattern : *list) {
        if (PatternText::EqualsIgnoringCase(pattern->GetName(), name)) {
            found = pattern.get();
        }
    }
    return found;
}

void TPatternGenerator::GetPatternTime(std::string_view name, float& time) {
    // Zeroed before any return, so a missing list or an unknown name reads as no time;
    // SetMasterXCounts relies on this.
    time = 0.0f;
    TPatternList* const list = CurrentPatternList();
    if (list == nullptr) {
        return;
    }
    // This test is case-sensitive although the name match below is not: "VS-st" selects
    // mVSTimingCode, while "HV" or a lower-case "vs-st" selects 0.
    const bool verticalShift = name.find("VS") != std::string_view::npos;
    const TPatternWordRules rules = WordRules();
    for (const std::unique_ptr<TPattern>& pattern : *list) {
        if (PatternText::EqualsIgnoringCase(pattern->GetName(), name)) {
            // The code is stored in the pattern itself, not just used for this query, and is set
            // before the duration is asked for. Among duplicates each one is updated and the last
            // one's duration is returned.
            pattern->SetTimingCode(verticalShift ? mVSTimingCode : 0);
            time = pattern->GetDuration(rules);
        }
    }
}

float TPatternGenerator::GetPDTTime() {
    float time = 0.0f;
    GetPatternTime("PDT", time);
    return time;
}

bool TPatternGenerator::IsMaster316() const {
    // A substring search on the upper-cased name accepts a folder in front and either letter case.
    return PatternText::UpperCased(mBuild.masterFileName).find("MASTER316.TXT") !=
           std::string::npos;
}

int32_t TPatternGenerator::GetMasterCount() const {
    return mMasterList ? static_cast<int32_t>(mMasterList->GetItemsInContainer()) : 0;
}

const TTrigger* TPatternGenerator::GetMasterEntry(int32_t position) const {
    return mMasterList ? mMasterList->At(position) : nullptr;
}

std::string_view TPatternGenerator::GetMasterName(int32_t position) const {
    const TTrigger* const entry = GetMasterEntry(position);
    // An absent entry gives an empty view, the same as an entry with an empty name.
    return entry != nullptr ? std::string_view(entry->GetName()) : std::string_view();
}
