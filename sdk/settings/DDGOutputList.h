// The external outputs of a delay generator, numbered 0 to count - 1: for each an enable flag,
// its width and delay, and its polarity word. Copies are deep and carry the count.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/DDGChannelTiming.h"

class TDDGOutputList {
public:
    explicit TDDGOutputList(uint32_t count);

    uint32_t GetCount() const { return static_cast<uint32_t>(mTimings.size()); }

    // Every indexed operation throws std::out_of_range for an index not below GetCount(): the
    // control interfaces answer a bad index with their own result code before they get here.
    TDDGChannelTiming& GetItem(uint32_t index);
    const TDDGChannelTiming& GetItem(uint32_t index) const;
    bool IsEnabled(uint32_t index) const;
    // Stores the lowest bit of `flag`.
    void SetEnabled(uint32_t index, int32_t flag);
    // 0 positive pulse, any other value negative.
    int32_t GetPolarity(uint32_t index) const;
    // Stores the word unchanged.
    void SetPolarity(uint32_t index, int32_t polarity);

    // Equal when the counts are equal and every output has the same enable bit, timing and
    // polarity word.
    friend bool operator==(const TDDGOutputList&, const TDDGOutputList&) = default;

private:
    void CheckIndex(uint32_t index) const;

    std::vector<uint8_t> mEnabled;  // 0 or 1 each
    std::vector<TDDGChannelTiming> mTimings;
    std::vector<int32_t> mPolarities;
};
