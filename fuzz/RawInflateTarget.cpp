// Raw deflate streams as the configuration archive and the compressed files hold them: the first
// four bytes are the size the stream claims to yield (little-endian), the rest the stream.
#include <cstddef>
#include <cstdint>
#include <span>

#include "util/RawDeflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const uint32_t expected = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                              uint32_t{data[3]} << 24;
    OrvelUtility::RawInflate(std::span<const uint8_t>(data + 4, size - 4), expected);
    return 0;
}
