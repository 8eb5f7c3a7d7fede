// The block code of compressed spooling: a coded image decoded as a key image and as a difference
// to a predecessor, at both pixel widths, into buffers of exactly the image's size. The first two
// bytes give the image's pixel count (at most 1024).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "acquisition/SpoolBlockCodec.h"

namespace {

template <typename T>
void Decode(uint32_t pixels, const uint8_t* coded, uint32_t size) {
    TSpoolBlockCodec<T> codec(pixels);
    std::vector<T> image(pixels);
    const std::vector<T> predecessor(pixels, static_cast<T>(0x8001));
    if (codec.Decode(image.data(), pixels, coded, size, nullptr)) {
        // What decodes codes again within the codec's own bound.
        std::vector<uint8_t> again(codec.GetMaxCompressedSize());
        codec.Encode(image.data(), pixels, again.data(), static_cast<uint32_t>(again.size()),
                     nullptr);
    }
    codec.Decode(image.data(), pixels, coded, size, predecessor.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint32_t pixels = (uint32_t{data[0]} | uint32_t{data[1]} << 8) % 1025;
    const uint8_t* const coded = data + 2;
    const auto codedSize = static_cast<uint32_t>(size - 2);
    Decode<uint16_t>(pixels, coded, codedSize);
    Decode<uint32_t>(pixels, coded, codedSize);
    return 0;
}
