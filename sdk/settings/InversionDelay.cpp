// The inversion-delay table's bounded add and exact-key look-ups.
#include "settings/InversionDelay.h"

#include <cstddef>

// Pairs fill a fixed array from the front, with the count as the next free slot; look-ups scan all
// eight slots by exact float comparison, so a NaN key is stored but never found again.
void TInversionDelay::Add(float key, int32_t value) {
    if (mCount >= kCapacity || Contains(key)) {
        return;
    }
    mEntries[static_cast<std::size_t>(mCount)] = Entry{key, value};
    ++mCount;
}

bool TInversionDelay::Contains(float key) const {
    for (const Entry& entry : mEntries) {
        if (entry.key == key) {
            return true;
        }
    }
    return false;
}

int32_t TInversionDelay::Find(float key) const {
    int32_t value = 0;
    for (const Entry& entry : mEntries) {
        if (entry.key == key) {
            value = entry.value;
        }
    }
    return value;
}
