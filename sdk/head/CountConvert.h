// Count-conversion strategy of a camera (counts to electrons or photons). The settings record
// owns one; the strategy's own operations come with the head controller's processing code.
#pragma once

#include <cstdint>

class TCountConvert {
public:
    virtual ~TCountConvert() = default;

    // False until the strategy has loaded its conversion data (and again after a reset).
    bool IsLoaded() const { return mbLoaded; }
    // The current count-conversion mode; 0 (no conversion) after a reset.
    int32_t GetMode() const { return mMode; }
    // Marks the conversion data as loaded or not (the settings derivation switches it by the
    // head's Fortify value).
    void SetLoaded(bool loaded) { mbLoaded = loaded; }

protected:
    bool mbLoaded = false;
    int32_t mMode = 0;
};
