// A large block of zero bytes taken straight from the system and backed at once, in huge pages
// where the system gives them: the system finds and clears its pages while the block is made, a
// few at a time, instead of one by one at the first touch of each (which, on a virtual machine,
// costs far more than the clearing).
#pragma once

#include <cstddef>
#include <cstdint>

namespace OrvelUtility {

class TZeroPageBlock {
public:
    TZeroPageBlock() = default;
    ~TZeroPageBlock() { reset(); }
    TZeroPageBlock(const TZeroPageBlock&) = delete;
    TZeroPageBlock& operator=(const TZeroPageBlock&) = delete;

    // Replaces the block by `bytes` zero bytes (none for 0); false, and no block, when the
    // system has not got them. Takes the time the system needs to back and clear them.
    bool Allocate(std::size_t bytes);
    // Hands the block back; none afterwards.
    void reset();

    uint8_t* get() const { return mStart; }
    explicit operator bool() const { return mStart != nullptr; }

private:
    void* mMapping = nullptr;
    std::size_t mMappedBytes = 0;
    uint8_t* mStart = nullptr;
};

}  // namespace OrvelUtility
