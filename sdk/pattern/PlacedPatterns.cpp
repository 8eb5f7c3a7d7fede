// Placement of patterns in the pattern memory: addresses are the word counts of the patterns
// placed before.
#include "pattern/PlacedPatterns.h"

#include <memory>

#include "pattern/PatternLineReader.h"

std::optional<int32_t> TPlacedPatterns::Find(std::string_view name, int32_t controlBits) const {
    int32_t address = 0;
    for (const std::unique_ptr<TPattern>& placed : mPatterns) {
        if (PatternText::EqualsIgnoringCase(placed->GetName(), name) &&
            placed->HasControlFlagsOfBits(controlBits)) {
            return address;
        }
        address += placed->GetWordCount();
    }
    return std::nullopt;
}

int32_t TPlacedPatterns::Place(const TPattern& pattern) {
    const int32_t address = mNextAddress;
    mPatterns.Add(std::make_unique<TPattern>(pattern));
    mNextAddress += pattern.GetWordCount();
    return address;
}
