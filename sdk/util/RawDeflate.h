// Raw deflate streams (zlib, window bits -15, no header or trailer), as the configuration
// archive and the packed pattern files in the head's EEPROMs store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace OrvelUtility {

// The whole of `input` as one finished raw deflate stream (default compression, memory level
// 8, default strategy), written after `headerSize` zero bytes kept free in front. Nothing when
// the stream cannot be made or the result would not fit a 32-bit size.
std::optional<std::vector<uint8_t>> RawDeflate(std::span<const uint8_t> input,
                                               std::size_t headerSize = 0);

// The bytes of the one complete raw deflate stream in `input`, when it yields exactly
// `expectedSize` bytes. The output grows only as real data inflates, so a damaged size that
// claims gigabytes costs nothing unless the stream really yields that much.
std::optional<std::vector<uint8_t>> RawInflate(std::span<const uint8_t> input,
                                               uint32_t expectedSize);

}  // namespace OrvelUtility
