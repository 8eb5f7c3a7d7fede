// The FX2 loader program that the firmware download puts in place before it writes firmware
// above 0x2000: once running, it writes the data of request 0xA3 to the controller's external
// memory at the request's value and answers request 0xAC with one non-zero byte.
#pragma once

#include <array>
#include <cstdint>
#include <span>

// One record of the loader: `length` bytes at `address` (at or below 0x2000).
struct TLoaderRecord {
    static constexpr size_t kDataSize = 16;
    uint8_t length = 0;
    uint16_t address = 0;
    std::array<uint8_t, kDataSize> data{};
};

// The loader's records in load order.
std::span<const TLoaderRecord> Fx2LoaderImage();
