// The registry of the distinct track heights, gaps and (height, gap) pairs of a random-track
// readout, with a second set for frame-transfer programs: where each row routine sits in the
// loop programs and whether it is written yet.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TTrackTable {
public:
    // Results of the Add and Claim operations.
    static constexpr int32_t kAdded = 2;
    static constexpr int32_t kNotAdded = 3;
    static constexpr int32_t kClaimed = 3;
    static constexpr int32_t kNotClaimed = 2;

    // One set of the three lists; each holds at most capacity - 1 entries.
    class TLists {
    public:
        int32_t GetHeightCount() const { return static_cast<int32_t>(mHeights.size()); }
        int32_t GetGapCount() const { return static_cast<int32_t>(mGaps.size()); }
        int32_t GetPairCount() const { return static_cast<int32_t>(mPairs.size()); }
        // kAdded, or kNotAdded when listed already or the list is full; a gap of 0 is never
        // added.
        int32_t AddHeight(int32_t height);
        int32_t AddGap(int32_t gap);
        int32_t AddPair(int32_t height, int32_t gap);
        // Every entry back to "not yet written".
        void ResetHeights();
        void ResetGaps();
        void ResetPairs();
        // kClaimed when a matching entry was not yet written (it is now), else kNotClaimed.
        int32_t ClaimHeight(int32_t height);
        int32_t ClaimGap(int32_t gap);
        int32_t ClaimPair(int32_t height, int32_t gap);
        // Position in the list, -1 when absent.
        int32_t IndexOfHeight(int32_t height) const;
        int32_t IndexOfGap(int32_t gap) const;
        // Sizes of every pair: with the flag `size` for a pair with a gap, size - 2 (flag set)
        // or size - 1 (flag clear) for a pair without; without the flag `otherSize`.
        void SetPairSizes(int32_t size, int32_t otherSize, bool flag);
        // Sum of the pairs' sizes (with or without the flag) before the first pair equal to
        // (height, gap); over all pairs when none is.
        int64_t SumSizesBefore(int32_t height, int32_t gap, bool flag) const;
        // Sum of the sizes from the second pair on.
        int64_t SumSizesFromSecond(bool flag) const;
        void SetCapacity(int32_t capacity);

    private:
        struct TValue {
            int32_t value;
            bool written;
        };
        struct TPair {
            int32_t height;
            int32_t gap;
            bool written;
            int32_t sizeWithFlag;
            int32_t sizeWithoutFlag;
        };
        bool IsFull(size_t entries) const;
        static int32_t AddValue(std::vector<TValue>& list, int32_t value, bool full);
        static int32_t ClaimValue(std::vector<TValue>& list, int32_t value);
        static int32_t IndexOf(const std::vector<TValue>& list, int32_t value);

        int32_t mCapacity = 0;
        std::vector<TValue> mHeights;
        std::vector<TValue> mGaps;
        std::vector<TPair> mPairs;
    };

    explicit TTrackTable(int32_t capacity) { SetCapacity(capacity); }

    // Empties both sets; each list takes at most capacity - 1 entries from now on.
    int32_t SetCapacity(int32_t capacity);
    int32_t GetCapacity() const { return mCapacity; }

    TLists& First() { return mFirst; }
    const TLists& First() const { return mFirst; }
    TLists& FrameTransfer() { return mFrameTransfer; }
    const TLists& FrameTransfer() const { return mFrameTransfer; }

    // Where the routine of pair (height, gap) starts among the pairs of the first set.
    int64_t GetPairOffset(int32_t height, int32_t gap, bool flag) const {
        return mFirst.SumSizesBefore(height, gap, flag);
    }
    // The same in the frame-transfer set, which follows the first set's pairs but its first.
    int64_t GetFTPairOffset(int32_t height, int32_t gap, bool flag) const {
        return mFrameTransfer.SumSizesBefore(height, gap, flag) + mFirst.SumSizesFromSecond(flag);
    }

    // From `position`, how many following entries of the parallel arrays (below `count`) have
    // the same height and gap; `position` moves past them.
    static int32_t CountRepeats(std::span<const int32_t> heights, std::span<const int32_t> gaps,
                                int32_t& position, int32_t count);

private:
    int32_t mCapacity = 0;
    TLists mFirst;
    TLists mFrameTransfer;
};
