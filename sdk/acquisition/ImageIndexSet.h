// A set of image numbers held as runs of consecutive numbers: a series written in order is one
// run, so the set stays small whatever the numbers, also for a stray number near 2^32.
#pragma once

#include <cstdint>
#include <map>

class TImageIndexSet {
public:
    void Insert(uint32_t image);
    void Erase(uint32_t image);
    bool Contains(uint32_t image) const;
    void Clear() { mRuns.clear(); }

private:
    // First number of each run → its last number; runs neither overlap nor touch.
    std::map<uint32_t, uint32_t> mRuns;
};
