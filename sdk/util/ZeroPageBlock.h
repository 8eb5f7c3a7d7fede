// A large block of zero bytes taken straight from the system, in huge pages where the system
// gives them. Its pages cost nothing until touched, and reading an untouched one maps the shared
// zero page instead of a page of its own, so a block of which little is ever written stays cheap.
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
    // system has not got them.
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
