// The external output list of a delay generator; see DDGOutputList.h.
#include "settings/DDGOutputList.h"

#include <stdexcept>
#include <string>

// The three vectors get the same length and no method resizes one alone, so CheckIndex can test an
// index for all of them against the size of mTimings.
TDDGOutputList::TDDGOutputList(uint32_t count)
    : mEnabled(count, 0), mTimings(count), mPolarities(count, 0) {}

void TDDGOutputList::CheckIndex(uint32_t index) const {
    if (index >= GetCount()) {
        throw std::out_of_range("delay-generator output " + std::to_string(index) + " of " +
                                std::to_string(GetCount()));
    }
}

TDDGChannelTiming& TDDGOutputList::GetItem(uint32_t index) {
    CheckIndex(index);
    // The caller gets a reference into the list, so writing through it changes the stored timing
    // directly.
    return mTimings[index];
}

const TDDGChannelTiming& TDDGOutputList::GetItem(uint32_t index) const {
    CheckIndex(index);
    return mTimings[index];
}

bool TDDGOutputList::IsEnabled(uint32_t index) const {
    CheckIndex(index);
    return mEnabled[index] != 0;
}

void TDDGOutputList::SetEnabled(uint32_t index, int32_t flag) {
    CheckIndex(index);
    mEnabled[index] = static_cast<uint8_t>(flag & 1);
}

int32_t TDDGOutputList::GetPolarity(uint32_t index) const {
    CheckIndex(index);
    return mPolarities[index];
}

void TDDGOutputList::SetPolarity(uint32_t index, int32_t polarity) {
    CheckIndex(index);
    // Equality compares the raw words, so outputs with polarity 1 and 2 differ although both mean
    // a negative pulse.
    mPolarities[index] = polarity;
}
