// Table of at most eight (readout speed, inversion delay) pairs taken from a head's pattern file.
#pragma once

#include <cstdint>

class TInversionDelay {
public:
    static constexpr int kCapacity = 8;

    virtual ~TInversionDelay() = default;

    int32_t GetCount() const { return mCount; }

private:
    struct Entry {
        float key = 0.0f;
        int32_t value = 0;
    };

    Entry mEntries[kCapacity] = {};
    int32_t mCount = 0;
};
