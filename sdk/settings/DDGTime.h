// A delay-generator time in picoseconds, kept as two 32-bit words (low first) so that records
// holding it keep the layout the delay generators and image files expect.
#pragma once

#include <cstdint>

class TDDGTime {
public:
    TDDGTime() = default;
    explicit TDDGTime(uint64_t picoseconds)
        : mLow(static_cast<uint32_t>(picoseconds)),
          mHigh(static_cast<uint32_t>(picoseconds >> 32)) {}

    // The 64 bits as one value. The time itself carries no sign: readers that limit or compare
    // times say whether they read it signed or unsigned.
    int64_t Get() const {
        return static_cast<int64_t>((static_cast<uint64_t>(mHigh) << 32) | mLow);
    }
    void Set(uint32_t low, uint32_t high) {
        mLow = low;
        mHigh = high;
    }

    friend bool operator==(const TDDGTime&, const TDDGTime&) = default;

private:
    uint32_t mLow = 0;
    uint32_t mHigh = 0;
};
