// The track registry of random-track readouts.
#include "pattern/TrackTable.h"

#include <algorithm>

// Keeps lists of distinct heights, gaps and pairs in the order they were added, which is also the
// order that positions and size sums follow. Entries are added first; SetPairSizes then gives
// sizes to the pairs listed at that moment, and only after that do the sums mean anything. Claims
// mark entries as written, and a reset clears the marks for another pass. Setting the capacity
// empties both sets.
bool TTrackTable::TLists::IsFull(size_t entries) const {
    return static_cast<int64_t>(entries) >= int64_t{mCapacity} - 1;
}

// A duplicate and a full list give the same result; only IndexOf tells them apart.
int32_t TTrackTable::TLists::AddValue(std::vector<TValue>& list, int32_t value, bool full) {
    if (full || IndexOf(list, value) >= 0) {
        return kNotAdded;
    }
    list.push_back({value, false});
    return kAdded;
}

// The first claim of a listed value succeeds; later ones fail until a reset, as does a claim of an
// absent value. Compare the result with the Claim constants only, since kClaimed has the same
// number as kNotAdded.
int32_t TTrackTable::TLists::ClaimValue(std::vector<TValue>& list, int32_t value) {
    int32_t result = kNotClaimed;
    for (TValue& entry : list) {
        if (entry.value == value && !entry.written) {
            entry.written = true;
            result = kClaimed;
        }
    }
    return result;
}

int32_t TTrackTable::TLists::IndexOf(const std::vector<TValue>& list, int32_t value) {
    const auto found = std::find_if(list.begin(), list.end(),
                                    [value](const TValue& e) { return e.value == value; });
    return found == list.end() ? -1 : static_cast<int32_t>(found - list.begin());
}

int32_t TTrackTable::TLists::AddHeight(int32_t height) {
    return AddValue(mHeights, height, IsFull(mHeights.size()));
}

int32_t TTrackTable::TLists::AddGap(int32_t gap) {
    if (gap == 0) {
        return kNotAdded;
    }
    return AddValue(mGaps, gap, IsFull(mGaps.size()));
}

int32_t TTrackTable::TLists::AddPair(int32_t height, int32_t gap) {
    const bool listed = std::any_of(mPairs.begin(), mPairs.end(), [&](const TPair& pair) {
        return pair.height == height && pair.gap == gap;
    });
    if (listed || IsFull(mPairs.size())) {
        return kNotAdded;
    }
    // A pair with gap 0 is accepted here, although AddGap refuses that gap. Its sizes stay 0 until
    // SetPairSizes runs.
    mPairs.push_back({height, gap, false, 0, 0});
    return kAdded;
}

void TTrackTable::TLists::ResetHeights() {
    for (TValue& entry : mHeights) {
        entry.written = false;
    }
}

void TTrackTable::TLists::ResetGaps() {
    for (TValue& entry : mGaps) {
        entry.written = false;
    }
}

void TTrackTable::TLists::ResetPairs() {
    for (TPair& pair : mPairs) {
        // Only the mark is cleared; order and sizes stay, so offsets do not move.
        pair.written = false;
    }
}

int32_t TTrackTable::TLists::ClaimHeight(int32_t height) {
    return ClaimValue(mHeights, height);
}

int32_t TTrackTable::TLists::ClaimGap(int32_t gap) {
    return ClaimValue(mGaps, gap);
}

int32_t TTrackTable::TLists::ClaimPair(int32_t height, int32_t gap) {
    int32_t result = kNotClaimed;
    for (TPair& pair : mPairs) {
        if (pair.height == height && pair.gap == gap && !pair.written) {
            pair.written = true;
            result = kClaimed;
        }
    }
    return result;
}

int32_t TTrackTable::TLists::IndexOfHeight(int32_t height) const {
    return IndexOf(mHeights, height);
}

int32_t TTrackTable::TLists::IndexOfGap(int32_t gap) const {
    return IndexOf(mGaps, gap);
}

void TTrackTable::TLists::SetPairSizes(int32_t size, int32_t otherSize, bool flag) {
    for (TPair& pair : mPairs) {
        // With size 10, a pair with a gap gets 10; one without gets 8 when the flag is set and 9
        // when it is clear.
        pair.sizeWithFlag = pair.gap != 0 ? size : flag ? size - 2 : size - 1;
        pair.sizeWithoutFlag = otherSize;
    }
}

int64_t TTrackTable::TLists::SumSizesBefore(int32_t height, int32_t gap, bool flag) const {
    int64_t sum = 0;
    for (const TPair& pair : mPairs) {
        // With sizes 10, 8 and 10 the third pair starts at 18 and the first at 0.
        if (pair.height == height && pair.gap == gap) {
            break;
        }
        sum += flag ? pair.sizeWithFlag : pair.sizeWithoutFlag;
    }
    return sum;
}

int64_t TTrackTable::TLists::SumSizesFromSecond(bool flag) const {
    int64_t sum = 0;
    for (size_t index = 1; index < mPairs.size(); ++index) {
        sum += flag ? mPairs[index].sizeWithFlag : mPairs[index].sizeWithoutFlag;
    }
    return sum;
}

void TTrackTable::TLists::SetCapacity(int32_t capacity) {
    mCapacity = capacity;
    mHeights.clear();
    mGaps.clear();
    mPairs.clear();
}

int32_t TTrackTable::SetCapacity(int32_t capacity) {
    // A negative capacity becomes 0. Capacities 0 and 1 leave no room for an entry, and 30 takes
    // 29.
    mCapacity = std::max(capacity, 0);
    mFirst.SetCapacity(mCapacity);
    mFrameTransfer.SetCapacity(mCapacity);
    return 0;
}

int32_t TTrackTable::CountRepeats(std::span<const int32_t> heights, std::span<const int32_t> gaps,
                                  int32_t& position, int32_t count) {
    // The limit is the shortest of count and both arrays, so neither is read past its end.
    const auto limit = static_cast<int64_t>(
        std::min({static_cast<size_t>(std::max(count, 0)), heights.size(), gaps.size()}));
    if (position < 0 || position >= limit) {
        return 0;
    }
    int32_t repeats = 0;
    const auto start = static_cast<size_t>(position);
    for (int64_t next = position + 1; next < limit; ++next) {
        const auto index = static_cast<size_t>(next);
        if (heights[index] != heights[start] || gaps[index] != gaps[start]) {
            break;
        }
        ++repeats;
    }
    // The position ends on the last entry of the run, not after it: for three equal entries from 0
    // it returns 2 and leaves position 2. The caller must step once more to reach the next run.
    position += repeats;
    return repeats;
}
