// The block-list reader of any pattern file.
#include "pattern/PatternBlockFile.h"

// Opens a pattern file and answers name look-ups from the list read at construction. HasBlock
// returns a failed reading's status before it searches.
TPatternBlockFile::TPatternBlockFile(const char* fileName, const char* iniPath,
                                     OrvelPlatform::ModuleHandle module, bool readList)
    : mConfigFile(fileName, iniPath, module), mbListRequested(readList) {
    std::istream* const stream = mConfigFile.Open(/*cameraMemoryAllowed=*/true);
    if (mbListRequested) {
        mStatus = mBlocks.Read(stream);
    }
}

int32_t TPatternBlockFile::HasBlock(std::string_view name) const {
    if (mStatus != kPatternFileOK) {
        return mStatus;
    }
    // Without a list mStatus stays kPatternFileOK, so this case needs its own answer.
    if (!mbListRequested) {
        return kPatternFileListNotRead;
    }
    return mBlocks.Find(name);
}
