// The fixed-capacity arrays that hold the sequencer program elements and a pattern's words: 129
// slots taken once at construction, never grown. The element array owns what it holds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace PatternArrays {

// Every array of the generator has slots 0 to 128.
inline constexpr int32_t kUpperBound = 128;
inline constexpr int32_t kLowerBound = 0;
// What Add answers when the array is full or has no storage.
inline constexpr int32_t kRefused = -1;

constexpr uint32_t CapacityOf(int32_t upperBound, int32_t lowerBound) {
    const int64_t slots = int64_t{upperBound} - lowerBound + 1;
    return slots > 0 ? static_cast<uint32_t>(slots) : 0;
}

}  // namespace PatternArrays

// Owning array of elements. Copies are deep: every element is copied with its own copy
// constructor, so no two arrays ever share an element.
template <typename T>
class BSIArrayAsVector {
public:
    explicit BSIArrayAsVector(int32_t upperBound = PatternArrays::kUpperBound,
                              int32_t lowerBound = PatternArrays::kLowerBound)
        : mCapacity(PatternArrays::CapacityOf(upperBound, lowerBound)), mLowerBound(lowerBound) {
        mItems.reserve(mCapacity);
    }
    BSIArrayAsVector(const BSIArrayAsVector& other)
        : mCapacity(other.mCapacity), mLowerBound(other.mLowerBound) {
        mItems.reserve(mCapacity);
        for (const std::unique_ptr<T>& item : other.mItems) {
            mItems.push_back(item ? std::make_unique<T>(*item) : nullptr);
        }
    }
    BSIArrayAsVector& operator=(const BSIArrayAsVector& other) {
        if (this != &other) {
            BSIArrayAsVector copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    BSIArrayAsVector(BSIArrayAsVector&&) noexcept = default;
    BSIArrayAsVector& operator=(BSIArrayAsVector&&) noexcept = default;
    ~BSIArrayAsVector() = default;

    // Stores `element` in the next free slot and returns its index; kRefused (the element is
    // destroyed) when the array is full or has no storage.
    int32_t Add(std::unique_ptr<T> element) {
        if (mItems.size() >= mCapacity) {
            return PatternArrays::kRefused;
        }
        mItems.push_back(std::move(element));
        return static_cast<int32_t>(mItems.size() - 1);
    }

    // The element at `index` (reduced by the lower bound), or null outside the used slots.
    T* At(int32_t index) const {
        const int64_t slot = int64_t{index} - mLowerBound;
        if (slot < 0 || slot >= static_cast<int64_t>(mItems.size())) {
            return nullptr;
        }
        return mItems[static_cast<size_t>(slot)].get();
    }

    uint32_t GetItemsInContainer() const { return static_cast<uint32_t>(mItems.size()); }
    uint32_t GetCapacity() const { return mCapacity; }
    bool IsEmpty() const { return mItems.empty(); }

    // Takes the element at `index` out and moves the later ones down; the caller owns it (drop
    // it to destroy it). Null when the slot is not used.
    std::unique_ptr<T> Detach(int32_t index) {
        const int64_t slot = int64_t{index} - mLowerBound;
        if (slot < 0 || slot >= static_cast<int64_t>(mItems.size())) {
            return nullptr;
        }
        const auto position = mItems.begin() + static_cast<std::ptrdiff_t>(slot);
        std::unique_ptr<T> element = std::move(*position);
        mItems.erase(position);
        return element;
    }

    // Destroys every element.
    void Flush() { mItems.clear(); }

    auto begin() const { return mItems.begin(); }
    auto end() const { return mItems.end(); }

private:
    uint32_t mCapacity;
    int32_t mLowerBound;
    std::vector<std::unique_ptr<T>> mItems;
};

// Array of the 64-bit words of a pattern, with the same bounds and refusals.
class BSArrayAsVector {
public:
    explicit BSArrayAsVector(int32_t upperBound = PatternArrays::kUpperBound,
                             int32_t lowerBound = PatternArrays::kLowerBound)
        : mCapacity(PatternArrays::CapacityOf(upperBound, lowerBound)), mLowerBound(lowerBound) {
        mValues.reserve(mCapacity);
    }

    int32_t Add(int64_t value) {
        if (mValues.size() >= mCapacity) {
            return PatternArrays::kRefused;
        }
        mValues.push_back(value);
        return static_cast<int32_t>(mValues.size() - 1);
    }
    // The value at `index`, or 0 outside the used slots.
    int64_t At(int32_t index) const {
        const int64_t slot = int64_t{index} - mLowerBound;
        if (slot < 0 || slot >= static_cast<int64_t>(mValues.size())) {
            return 0;
        }
        return mValues[static_cast<size_t>(slot)];
    }
    uint32_t GetItemsInContainer() const { return static_cast<uint32_t>(mValues.size()); }
    // Removes the value at `index`, moving the later ones down; -1 when the slot is not used.
    int32_t Detach(int32_t index) {
        const int64_t slot = int64_t{index} - mLowerBound;
        if (slot < 0 || slot >= static_cast<int64_t>(mValues.size())) {
            return PatternArrays::kRefused;
        }
        mValues.erase(mValues.begin() + static_cast<std::ptrdiff_t>(slot));
        return index;
    }
    void Flush() { mValues.clear(); }

private:
    uint32_t mCapacity;
    int32_t mLowerBound;
    std::vector<int64_t> mValues;
};
