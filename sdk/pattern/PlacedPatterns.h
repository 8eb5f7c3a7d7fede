// The patterns a program places in the head's pattern memory, once per name and control-flag
// set, in order: the main program writer and the level-0 loop writer place them by one rule, so
// their addresses agree.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "pattern/ElementArrays.h"
#include "pattern/Pattern.h"

class TPlacedPatterns {
public:
    // Address of the placed copy of `name` (any letter case) with the flags of `controlBits`.
    std::optional<int32_t> Find(std::string_view name, int32_t controlBits) const;
    // Places `pattern` (its control flags already set) at the next address and returns that
    // address. A full list forgets the pattern: a later instruction naming it places it again.
    int32_t Place(const TPattern& pattern);

private:
    BSIArrayAsVector<TPattern> mPatterns;
    int32_t mNextAddress = 0;
};
