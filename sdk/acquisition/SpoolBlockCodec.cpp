// Encoding and decoding of the compressed blocks. Ranges are taken in 64 bits, so a 32-bit block
// spanning 2^31 or more still gets the width that holds it.
#include "acquisition/SpoolBlockCodec.h"

#include <algorithm>
#include <cstring>

namespace {

// Rounds up to whole 32-bit words: 64 values of 17 bits are 1088 bits, so 34 words or 136 bytes.
// `count` must not be 0 when `bits` is not, or the subtraction wraps.
uint32_t PackedBytes(uint32_t count, uint32_t bits) {
    return bits == 0 ? 0 : ((count * bits - 1) / 32 + 1) * 4;
}

// Low byte first, whatever the machine's byte order. For 16-bit pixels only the low 16 bits are
// kept, enough for a magnitude of at most 65535.
template <typename T>
void WriteWord(uint8_t* out, uint32_t value) {
    for (size_t k = 0; k < sizeof(T); ++k) {
        out[k] = static_cast<uint8_t>(k < 4 ? value >> (8 * k) : 0);
    }
}

template <typename T>
uint32_t ReadWord(const uint8_t* in) {
    uint32_t value = 0;
    for (size_t k = 0; k < std::min<size_t>(sizeof(T), 4); ++k) {
        value |= uint32_t{in[k]} << (8 * k);
    }
    return value;
}

// 16-bit pixels count as unsigned, 32-bit ones as signed, so 0xFFFFFFFF enters as -1; the final
// cast in Decode restores the bit pattern.
template <typename T>
int64_t Value(T pixel) {
    if constexpr (sizeof(T) == 2) {
        return pixel;
    } else {
        return static_cast<int32_t>(pixel);
    }
}

}  // namespace

template <typename T>
uint64_t TSpoolBlockCodec<T>::GetMaxCompressedSize() const {
    const uint64_t blocks = miPixels == 0 ? 0 : (uint64_t{miPixels} - 1) / kBlockSize + 1;
    return blocks * (kHeaderBytes + PackedBytes(kBlockSize, kMaxBits));
}

template <typename T>
uint32_t TSpoolBlockCodec<T>::Encode(const T* pixels, uint32_t count, uint8_t* output,
                                     uint32_t capacity, const T* predecessor) {
    // Room for the worst case is demanded once here, because the loop below writes without looking
    // at `capacity` again.
    if (count != miPixels || count == 0 || capacity < GetMaxCompressedSize()) {
        return 0;
    }
    uint8_t* out = output;
    std::array<int64_t, kBlockSize> values{};
    for (uint32_t first = 0; first < count; first += kBlockSize) {
        const uint32_t m = std::min(kBlockSize, count - first);
        int64_t maximum = INT64_MIN;
        int64_t minimum = INT64_MAX;
        for (uint32_t k = 0; k < m; ++k) {
            int64_t v = Value(pixels[first + k]);
            if (predecessor != nullptr) {
                // Differences wrap in the pixel width's signed arithmetic.
                if constexpr (sizeof(T) == 2) {
                    // Taken in 64 bits, so nothing wraps here: the difference runs from -65535 to
                    // 65535.
                    v -= predecessor[first + k];
                } else {
                    // The unsigned subtraction wraps modulo 2^32 and is then read as signed: 1
                    // after 0xFFFFFFFF gives 2.
                    v = static_cast<int32_t>(pixels[first + k] - predecessor[first + k]);
                }
            }
            values[k] = v;
            maximum = std::max(maximum, v);
            minimum = std::min(minimum, v);
        }
        uint64_t range = static_cast<uint64_t>(maximum - minimum);
        uint32_t bits = 0;
        // Values from -5 to 10 span 15 and need 4 bits; a flat block needs none and is stored as
        // its header alone.
        while (range > 0) {
            range >>= 1;
            ++bits;
        }
        // For a minimum of -5 at 4 bits the header words are 9 and 5. A minimum of 0 also sets the
        // flag, which changes nothing, as -0 decodes to 0.
        const uint32_t sign = minimum <= 0 ? 1 : 0;
        const auto magnitude = static_cast<uint32_t>(minimum < 0 ? -minimum : minimum);
        WriteWord<T>(out, bits * 2 + sign);
        WriteWord<T>(out + sizeof(T), magnitude);
        out += kHeaderBytes;
        for (uint32_t k = 0; k < m; ++k) {
            mWork[k] = static_cast<uint32_t>(values[k] - minimum);
        }
        if (bits != 0) {
            alignas(4) std::array<uint32_t, kBlockSize> packed{};
            // Decode works out the packed length with PackedBytes, so Pack has to return that same
            // number or the next header is looked for in the wrong place.
            const uint32_t bytes = mPacker.Pack(mWork.data(), m, bits, packed.data());
            std::memcpy(out, packed.data(), bytes);
            out += bytes;
        }
    }
    return static_cast<uint32_t>(out - output);
}

template <typename T>
bool TSpoolBlockCodec<T>::Decode(T* output, uint32_t count, const uint8_t* input, uint32_t size,
                                 const T* predecessor) {
    if (count != miPixels || count == 0) {
        return false;
    }
    uint32_t at = 0;
    for (uint32_t first = 0; first < count; first += kBlockSize) {
        const uint32_t m = std::min(kBlockSize, count - first);
        if (at > size || size - at < kHeaderBytes) {
            return false;
        }
        const uint32_t head = ReadWord<T>(input + at);
        const uint32_t magnitude = ReadWord<T>(input + at + sizeof(T));
        at += kHeaderBytes;
        const uint32_t bits = head >> 1;
        const int64_t minimum = (head & 1) != 0 ? -int64_t{magnitude} : int64_t{magnitude};
        const uint32_t bytes = PackedBytes(m, bits);
        // The width is tested first, since PackedBytes can wrap on an absurd one. Within the
        // limit, 64 values take at most 256 bytes, the size of `packed`.
        if (bits > kMaxBits || bytes > size - at) {
            return false;
        }
        if (bits == 0) {
            mWork.fill(0);
        } else {
            alignas(4) std::array<uint32_t, kBlockSize> packed{};
            std::memcpy(packed.data(), input + at, bytes);
            mPacker.Unpack(mWork.data(), m, bits, packed.data());
            at += bytes;
        }
        for (uint32_t k = 0; k < m; ++k) {
            int64_t v = int64_t{mWork[k]} + minimum;
            if (predecessor != nullptr) {
                v += predecessor[first + k];
            }
            // The cast keeps the low bits, which undoes wrapped differences. `output` may be the
            // `predecessor` buffer itself, because each predecessor pixel is read before its place
            // is overwritten.
            output[first + k] = static_cast<T>(static_cast<uint64_t>(v));
        }
    }
    return true;
}

template class TSpoolBlockCodec<uint16_t>;
template class TSpoolBlockCodec<uint32_t>;
