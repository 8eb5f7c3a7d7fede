// Packing and unpacking of pattern files with raw deflate streams (zlib, window bits -15).
#include "settings/AdditionalDataPatternFileCompress.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace {

constexpr int kRawDeflateWindowBits = -MAX_WBITS;
constexpr int kMemoryLevel = 8;

// The unpacked output grows in steps, so a damaged header that claims a huge size costs nothing
// unless the stream really yields that much.
constexpr size_t kInflateStep = 64 * 1024;

void StoreLittleEndian16(uint8_t* bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

void StoreLittleEndian32(uint8_t* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint16_t LoadLittleEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t LoadLittleEndian32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// A zlib stream set up for raw deflate, ended with its owner.
class TRawDeflater {
public:
    TRawDeflater()
        : mReady(deflateInit2(&mStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawDeflateWindowBits,
                              kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK) {}
    ~TRawDeflater() {
        if (mReady) {
            deflateEnd(&mStream);
        }
    }
    TRawDeflater(const TRawDeflater&) = delete;
    TRawDeflater& operator=(const TRawDeflater&) = delete;

    // The whole of `input` as one finished stream, written after `headerSize` bytes kept free
    // in front; nothing when it cannot be made or would not fit a 32-bit size.
    std::optional<std::vector<uint8_t>> Deflate(std::span<const uint8_t> input, size_t headerSize) {
        if (!mReady) {
            return std::nullopt;
        }
        // Room for the worst case, so the stream finishes in one call.
        const uint64_t bound = deflateBound(&mStream, static_cast<uLong>(input.size()));
        if (bound > std::numeric_limits<uint32_t>::max() - headerSize) {
            return std::nullopt;
        }
        std::vector<uint8_t> output(headerSize + bound);
        // zlib's input pointer is not const-qualified but is only read.
        mStream.next_in = const_cast<Bytef*>(input.data());
        mStream.avail_in = static_cast<uInt>(input.size());
        mStream.next_out = output.data() + headerSize;
        mStream.avail_out = static_cast<uInt>(bound);
        if (deflate(&mStream, Z_FINISH) != Z_STREAM_END) {
            return std::nullopt;
        }
        output.resize(headerSize + mStream.total_out);
        return output;
    }

private:
    z_stream mStream{};
    bool mReady;
};

class TRawInflater {
public:
    TRawInflater() : mReady(inflateInit2(&mStream, kRawDeflateWindowBits) == Z_OK) {}
    ~TRawInflater() {
        if (mReady) {
            inflateEnd(&mStream);
        }
    }
    TRawInflater(const TRawInflater&) = delete;
    TRawInflater& operator=(const TRawInflater&) = delete;

    // The bytes of the one complete stream in `input` when it yields exactly `expectedSize`.
    std::optional<std::vector<uint8_t>> Inflate(std::span<const uint8_t> input,
                                                uint32_t expectedSize) {
        if (!mReady) {
            return std::nullopt;
        }
        mStream.next_in = const_cast<Bytef*>(input.data());
        mStream.avail_in = static_cast<uInt>(input.size());
        // Room for one byte more than expected reveals a stream that goes on past the size, and
        // keeps the output area from being empty for an empty file.
        const uint64_t limit = uint64_t{expectedSize} + 1;
        std::vector<uint8_t> output;
        while (true) {
            const size_t produced = output.size();
            const size_t room = static_cast<size_t>(
                std::min<uint64_t>(limit - produced, std::max(kInflateStep, produced)));
            if (room == 0) {
                return std::nullopt;
            }
            output.resize(produced + room);
            mStream.next_out = output.data() + produced;
            mStream.avail_out = static_cast<uInt>(room);
            const int status = inflate(&mStream, Z_NO_FLUSH);
            output.resize(produced + room - mStream.avail_out);
            if (status == Z_STREAM_END) {
                return output.size() == expectedSize ? std::optional(std::move(output))
                                                     : std::nullopt;
            }
            if (status != Z_OK) {
                return std::nullopt;
            }
        }
    }

private:
    z_stream mStream{};
    bool mReady;
};

}  // namespace

int32_t TAdditionalDataPatternFileCompress::Store(const TByteBuffer& key,
                                                  const TByteBuffer& content) {
    if (content.GetSize() == 0) {
        return kPatternFileEmptyContent;
    }
    std::optional<std::vector<uint8_t>> packed =
        TRawDeflater().Deflate(content.GetBytes(), kHeaderSize);
    if (!packed) {
        return kPatternFileFailed;
    }
    TByteBuffer output(static_cast<uint32_t>(packed->size()));
    std::copy(packed->begin(), packed->end(), output.GetData());
    StoreLittleEndian16(output.GetData(), kMagic);
    StoreLittleEndian16(output.GetData() + 2, kPackingVersion);
    StoreLittleEndian32(output.GetData() + 4, content.GetSize());
    return TAdditionalDataPatternFileDecorator::Store(key, output);
}

int32_t TAdditionalDataPatternFileCompress::Load(const TByteBuffer& key, TByteBuffer& content) {
    TByteBuffer packed;
    const int32_t result = TAdditionalDataPatternFileDecorator::Load(key, packed);
    if (result != kPatternFileOk) {
        return result;
    }
    // A record shorter than the header is damaged; its header is never read past its end.
    if (packed.GetSize() < kHeaderSize) {
        return kPatternFileFailed;
    }
    const uint8_t* header = packed.GetData();
    if (LoadLittleEndian16(header) != kMagic || LoadLittleEndian16(header + 2) != kPackingVersion) {
        return kPatternFileFailed;
    }
    const uint32_t size = LoadLittleEndian32(header + 4);
    std::optional<std::vector<uint8_t>> unpacked =
        TRawInflater().Inflate(packed.GetBytes().subspan(kHeaderSize), size);
    if (!unpacked) {
        return kPatternFileFailed;
    }
    content.Resize(size);
    std::copy(unpacked->begin(), unpacked->end(), content.GetData());
    return kPatternFileOk;
}
