// Zero-filled blocks from anonymous mappings, aligned to the huge-page size.
#include "util/ZeroPageBlock.h"

#include <sys/mman.h>

namespace OrvelUtility {
namespace {

// The usual huge-page size: a block starts on such a boundary, so the system can back it a huge
// page at a time.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

}  // namespace

bool TZeroPageBlock::Allocate(std::size_t bytes) {
    reset();
    if (bytes == 0 || bytes > SIZE_MAX - kHugePage) {
        return false;
    }
    const std::size_t mapped = bytes + kHugePage;
    void* const mapping =
        ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(mapping);
    const uintptr_t aligned = (address + kHugePage - 1) & ~uintptr_t{kHugePage - 1};
    // Hints: without huge pages, or backed only at first touch (a system that does not populate
    // on request), the block works the same, only slower at its first use.
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    ::madvise(reinterpret_cast<void*>(aligned), bytes, MADV_POPULATE_WRITE);
    mMapping = mapping;
    mMappedBytes = mapped;
    mStart = reinterpret_cast<uint8_t*>(aligned);
    return true;
}

void TZeroPageBlock::reset() {
    if (mMapping != nullptr) {
        ::munmap(mMapping, mMappedBytes);
    }
    mMapping = nullptr;
    mMappedBytes = 0;
    mStart = nullptr;
}

}  // namespace OrvelUtility
