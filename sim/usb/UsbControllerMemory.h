// The memory of a simulated USB controller (FX2 RAM and external memory, FX3 system memory): the
// bytes firmware downloads wrote, kept with the knowledge of which bytes were written at all.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace OrvelSim {

class UsbControllerMemory {
public:
    // A run of written bytes with no gap.
    struct Run {
        uint32_t address = 0;
        std::vector<uint8_t> bytes;
    };

    // Stores `bytes` from `address` on; the address space ends at 2^32 (bytes past it are
    // dropped).
    void Write(uint32_t address, std::span<const uint8_t> bytes);
    // The `length` bytes from `address` on when every one of them was written, else none.
    std::optional<std::vector<uint8_t>> Read(uint32_t address, uint32_t length) const;
    bool IsWritten(uint32_t address) const;
    // The written bytes as gap-free runs in address order.
    std::vector<Run> Runs() const;
    // Forgets everything, as a power cycle does.
    void Clear() { mPages.clear(); }

private:
    static constexpr uint32_t kPageSize = 4096;
    struct Page {
        std::array<uint8_t, kPageSize> bytes{};
        std::bitset<kPageSize> written;
    };

    std::map<uint32_t, Page> mPages;  // by page base
};

}  // namespace OrvelSim
