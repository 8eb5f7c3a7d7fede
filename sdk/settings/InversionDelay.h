// Table of at most eight (readout speed, inversion delay) pairs taken from a head's pattern file;
// the pattern generator looks up the delay of the speed it builds a program for.
#pragma once

#include <array>
#include <cstdint>

class TInversionDelay {
public:
    static constexpr int kCapacity = 8;

    virtual ~TInversionDelay() = default;

    // Number of pairs added, 0 to 8.
    int32_t GetCount() const { return mCount; }

    // Stores the pair when fewer than eight are held and no entry has this key yet; otherwise
    // changes nothing, so a repeated speed keeps its first delay and a ninth speed is dropped.
    void Add(float key, int32_t value);

    // True when any of the eight entries, used or not, has exactly this key (so the key 0.0 of
    // an unused entry always counts as held, and a speed of 0.0 is never added).
    bool Contains(float key) const;

    // The value of the last entry whose key equals `key`, or 0 when none does.
    int32_t Find(float key) const;

private:
    struct Entry {
        float key = 0.0f;
        int32_t value = 0;
    };

    std::array<Entry, kCapacity> mEntries{};
    int32_t mCount = 0;
};
