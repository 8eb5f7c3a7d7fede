// Controller memory in 4 KiB pages, each with a map of the bytes written.
#include "sim/usb/UsbControllerMemory.h"

namespace OrvelSim {

// Keeps a sparse image of a 32-bit address space: the first write to a page creates it, and its
// bitset tells written bytes from the zeros a new page starts with. Read, IsWritten and Runs go by
// those bits, so a written 0 counts as data and an untouched byte does not.
void UsbControllerMemory::Write(uint32_t address, std::span<const uint8_t> bytes) {
    uint64_t target = address;
    for (const uint8_t byte : bytes) {
        // The 64-bit target can pass 0xFFFFFFFF; a 32-bit one would wrap and overwrite address 0.
        if (target > UINT32_MAX) {
            return;
        }
        const auto position = static_cast<uint32_t>(target);
        Page& page = mPages[position - position % kPageSize];
        page.bytes[position % kPageSize] = byte;
        page.written.set(position % kPageSize);
        ++target;
    }
}

bool UsbControllerMemory::IsWritten(uint32_t address) const {
    const auto page = mPages.find(address - address % kPageSize);
    return page != mPages.end() && page->second.written.test(address % kPageSize);
}

std::optional<std::vector<uint8_t>> UsbControllerMemory::Read(uint32_t address,
                                                              uint32_t length) const {
    // Summed in 64 bits: address 0xFFFFFFFF with length 1 gives exactly 2^32 and passes, length 2
    // fails. This also keeps address + i from wrapping below.
    if (uint64_t{address} + length > uint64_t{UINT32_MAX} + 1) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(length);
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t position = address + i;
        const auto page = mPages.find(position - position % kPageSize);
        if (page == mPages.end() || !page->second.written.test(position % kPageSize)) {
            return std::nullopt;
        }
        bytes.push_back(page->second.bytes[position % kPageSize]);
    }
    return bytes;
}

std::vector<UsbControllerMemory::Run> UsbControllerMemory::Runs() const {
    constexpr uint64_t kNone = UINT64_MAX;
    std::vector<Run> runs;
    uint64_t nextAddress = kNone;  // where the current run would go on
    for (const auto& [base, page] : mPages) {
        for (uint32_t offset = 0; offset < kPageSize; ++offset) {
            if (!page.written.test(offset)) {
                nextAddress = kNone;
                continue;
            }
            const uint64_t address = uint64_t{base} + offset;
            // The map yields pages in base order, so 0x0FFF and 0x1000 join in one run, while an
            // absent page makes the addresses differ.
            if (nextAddress != address) {
                runs.push_back({static_cast<uint32_t>(address), {}});
            }
            runs.back().bytes.push_back(page.bytes[offset]);
            nextAddress = address + 1;
        }
    }
    return runs;
}

}  // namespace OrvelSim
