// The capability record's reading of pattern files, over the pattern subsystem's file readers.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "settings/PatternFileQueries.h"

class TPatternFileQueries final : public IPatternFileQueries {
public:
    // Through TPatternBlockFile, without a module archive.
    std::vector<bool> ListedBlocks(const char* fileName, const char* iniPath,
                                   std::span<const std::string_view> names) const override;
    // Through TPatternFile, without a module archive.
    TPatternFileKeys ReadPatternKeys(const char* fileName, const char* iniPath,
                                     std::span<const std::string_view> names) const override;
};
