// Table of at most eight (readout speed, inversion delay) pairs taken from a head's pattern file.
#pragma once

#include <cstdint>

class TInversionDelay {
public:
    static constexpr int kCapacity = 8;

    virtual ~TInversionDelay() = default;

    int32_t GetCount() const { return mCount; }

    // Stores the pair when fewer than eight are held and no entry has this key yet; otherwise
    // changes nothing, so a repeated speed keeps its first delay.
    void Add(float key, int32_t value) {
        if (mCount >= kCapacity || Contains(key)) {
            return;
        }
        mEntries[mCount] = Entry{key, value};
        ++mCount;
    }

    // True when any of the eight entries, used or not, has exactly this key (so the key 0.0 of
    // an unused entry always counts as held).
    bool Contains(float key) const {
        for (const Entry& entry : mEntries) {
            if (entry.key == key) {
                return true;
            }
        }
        return false;
    }

    // The value of the last entry whose key equals `key`, or 0 when none does.
    int32_t Find(float key) const {
        int32_t value = 0;
        for (const Entry& entry : mEntries) {
            if (entry.key == key) {
                value = entry.value;
            }
        }
        return value;
    }

private:
    struct Entry {
        float key = 0.0f;
        int32_t value = 0;
    };

    Entry mEntries[kCapacity] = {};
    int32_t mCount = 0;
};
