// Life cycle, settings setters and program-text accessors of a slot's pattern generator.
#include "pattern/PatternGenerator.h"

#include "pattern/PatternLineReader.h"

// Keeps a slot's pattern arrays, handed-over settings and program texts between builds. Allocate
// makes the arrays that Release drops, and StoreLoopPrograms takes in the loop texts of a build.
// The Remember methods copy the current texts, and the unchanged checks compare later texts with
// those copies. A level or channel out of range gives an empty text or null.
void TPatternGenerator::Release() {
    mLoopPrograms.reset();
    mWrittenLoopPrograms.reset();
    mMainProgram.reset();
    mWrittenMainProgram.reset();
    // Each array owns its elements, and each element its children: dropping the arrays frees
    // the whole tree exactly once.
    mLoopBlocks.reset();
    for (std::unique_ptr<TPatternList>& list : mPatternLists) {
        list.reset();
    }
    mMasterList.reset();
}

void TPatternGenerator::Allocate(int32_t /*cameraIndex*/) {
    // Existing arrays are kept, so a repeated call does not lose loaded patterns.
    if (!mLoopBlocks) {
        mLoopBlocks = std::make_unique<TLoopBlockList>();
    }
    for (std::unique_ptr<TPatternList>& list : mPatternLists) {
        if (!list) {
            list = std::make_unique<TPatternList>();
        }
    }
    if (!mMasterList) {
        mMasterList = std::make_unique<TMasterList>();
    }
}

int32_t TPatternGenerator::GetVSAllWordCount() const {
    int32_t count = kDefaultVSAllWordCount;
    if (const TPatternList* const list = GetPatternList(0)) {
        for (const std::unique_ptr<TPattern>& pattern : *list) {
            if (PatternText::EqualsIgnoringCase(pattern->GetName(), "VS-all")) {
                // The search goes on after a match, so the last one wins: counts of 4 and then 6
                // give 6.
                count = pattern->GetWordCount();
            }
        }
    }
    return count;
}

void TPatternGenerator::SetShutterTimes(float opening, float closing) {
    mShutterOpeningTime = opening;
    mShutterClosingTime = closing;
}

void TPatternGenerator::SetSpeedKey(const char* key) {
    // A null key becomes empty, and a key of 20 characters keeps its first 15.
    mSpeedKey = std::string_view(key != nullptr ? key : "").substr(0, kMaxKeyLength);
}

void TPatternGenerator::SetSpeedKeySuffix(const char* suffix) {
    mSpeedKeySuffix = std::string_view(suffix != nullptr ? suffix : "").substr(0, kMaxKeyLength);
}

std::string_view TPatternGenerator::GetMainProgram() const {
    // The view points into the stored text and must not be used after that text is replaced or
    // released.
    return mMainProgram ? std::string_view(*mMainProgram) : std::string_view();
}

namespace {

// Text `level` of a text array; empty for a level past its end.
std::string_view LevelText(const std::optional<std::vector<std::string>>& texts, int32_t level) {
    if (!texts || level < 0 || static_cast<size_t>(level) >= texts->size()) {
        return {};
    }
    return (*texts)[static_cast<size_t>(level)];
}

}  // namespace

std::string_view TPatternGenerator::GetLoopProgram(int32_t level) const {
    return LevelText(mLoopPrograms, level);
}

bool TPatternGenerator::IsMainProgramUnchanged() const {
    return mMainProgram && mWrittenMainProgram && *mMainProgram == *mWrittenMainProgram;
}

bool TPatternGenerator::IsLoopProgramUnchanged(int32_t level) const {
    if (!mLoopPrograms || !mWrittenLoopPrograms) {
        return false;
    }
    // A level past the end of both arrays compares as equal, since both texts are empty.
    return LevelText(mLoopPrograms, level) == LevelText(mWrittenLoopPrograms, level);
}

bool TPatternGenerator::IsProgramUnchanged() const {
    // With a loop count of 0 the loop below tests nothing, so this check alone demands that loop
    // programs were remembered.
    if (!mWrittenLoopPrograms) {
        return false;
    }
    for (int32_t level = 0; level < mLoopProgramCount; ++level) {
        if (!IsLoopProgramUnchanged(level)) {
            return false;
        }
    }
    return IsMainProgramUnchanged();
}

void TPatternGenerator::RememberMainProgram() {
    // Without a main program this clears the remembered copy as well, and the unchanged check then
    // answers false.
    mWrittenMainProgram = mMainProgram;
}

void TPatternGenerator::RememberLoopPrograms() {
    std::vector<std::string> copies;
    for (int32_t level = 0; level < mLoopProgramCount; ++level) {
        // Makes a string of its own from the view, so the copy outlives the next build's texts.
        copies.emplace_back(GetLoopProgram(level));
    }
    mWrittenLoopPrograms = std::move(copies);
}

void TPatternGenerator::StoreLoopPrograms(std::vector<std::string> texts) {
    // The count must be taken before the move, which hands the elements over.
    mLoopProgramCount = static_cast<int32_t>(texts.size());
    mLoopPrograms = std::move(texts);
}

const TPatternGenerator::TPatternList* TPatternGenerator::GetPatternList(int32_t channel) const {
    if (channel < 0 || channel >= kPatternLists) {
        return nullptr;
    }
    return mPatternLists[static_cast<size_t>(channel)].get();
}

TPatternGenerator::TPatternList* TPatternGenerator::CurrentPatternList() const {
    // The channel comes from the build settings, so it is range-checked before it indexes the
    // array.
    const int32_t channel = mBuild.currentPatternList;
    if (channel < 0 || channel >= kPatternLists) {
        return nullptr;
    }
    return mPatternLists[static_cast<size_t>(channel)].get();
}

TPatternWordRules TPatternGenerator::WordRules() const {
    // The rules are a copy of the current build settings; after a change to those, a caller must
    // fetch them again.
    TPatternWordRules rules;
    rules.clockPeriod = mBuild.clockPeriod;
    rules.headModel = mBuild.headModel;
    rules.bit4Enable = mBuild.bit4Enable;
    rules.outputCount = mBuild.outputCount;
    rules.triggerMode = mBuild.triggerMode;
    rules.isDravo = mBuild.family.isDravo;
    rules.isUSBQuell = mBuild.family.isUSBQuell;
    rules.isYsoltCCD = mBuild.family.isYsoltCCD;
    return rules;
}
