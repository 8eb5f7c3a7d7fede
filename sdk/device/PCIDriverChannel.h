// One driver handle's I/O control requests as the PCI camera device sends them: inputs built from
// 32-bit little-endian words, answers read back in the same order, and the 8-byte status answer
// (word 0 a result code, word 1 a value) most requests return.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "platform/KernelDriverDoor.h"
#include "util/ByteOrder.h"

namespace OrvelDevice {

struct TPCIStatusAnswer {
    uint32_t result = 0;
    uint32_t value = 0;
};

// The little-endian bytes of `words`.
template <size_t N>
std::array<uint8_t, 4 * N> WordBytes(const std::array<uint32_t, N>& words) {
    std::array<uint8_t, 4 * N> bytes{};
    for (size_t i = 0; i < N; ++i) {
        OrvelUtility::StoreLittleEndian32(bytes.data() + 4 * i, words[i]);
    }
    return bytes;
}

// Word `index` of little-endian `bytes` (0 past the end).
inline uint32_t WordAt(std::span<const uint8_t> bytes, size_t index) {
    if (bytes.size() < 4 * (index + 1)) {
        return 0;
    }
    return OrvelUtility::LoadLittleEndian32(bytes.data() + 4 * index);
}

class TPCIDriverChannel {
public:
    // `handle` is the device's driver handle, -1 for none (every request then fails).
    TPCIDriverChannel(const OrvelPlatform::TKernelDriverDoor& door, intptr_t handle)
        : mDoor(door), mHandle(handle) {}

    // Sends `code`; succeeds only when the driver completed it and filled at least
    // `neededOutput` bytes of `output` (all of it by default).
    OrvelPlatform::TDriverControlResult Send(uint32_t code, std::span<const uint8_t> input,
                                             std::span<uint8_t> output,
                                             std::optional<size_t> neededOutput = {}) const;
    bool Succeeds(uint32_t code, std::span<const uint8_t> input, std::span<uint8_t> output) const {
        return Send(code, input, output).Succeeded();
    }

    // Sends `code` and reads its status answer; none when the request failed.
    std::optional<TPCIStatusAnswer> SendForStatus(uint32_t code,
                                                  std::span<const uint8_t> input = {}) const;

private:
    const OrvelPlatform::TKernelDriverDoor& mDoor;
    intptr_t mHandle;
};

}  // namespace OrvelDevice
