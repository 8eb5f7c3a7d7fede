// Raw deflate and inflate over zlib, each stream owned by a small RAII holder.
#include "util/RawDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace OrvelUtility {
namespace {

// Packs a whole buffer into one raw deflate stream and expands such a stream again, both in memory
// through zlib. Each call makes its own stream holder, checks Ready() before using the stream, and
// leaves ending it to the holder's destructor on every way out. Packing sizes its output once from
// zlib's bound, while expanding grows its output in rounds up to a limit taken from the expected
// size. A zlib failure in either direction comes back as nullopt, without partial output.
constexpr int kRawWindowBits = -MAX_WBITS;
constexpr int kMemoryLevel = 8;
constexpr std::size_t kInflateStep = 64 * 1024;

class DeflateStream {
public:
    DeflateStream()
        : mReady(deflateInit2(&mStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRawWindowBits,
                              kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK) {}
    ~DeflateStream() {
        if (mReady) {
            deflateEnd(&mStream);
        }
    }
    // A copy would share zlib's internal state, and both destructors would end it.
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;

    bool Ready() const { return mReady; }
    z_stream& Stream() { return mStream; }

private:
    // Must stay declared before mReady: members initialise in this order, and the init call in
    // mReady's initialiser needs the zeroed stream, whose null allocator fields select zlib's
    // defaults.
    z_stream mStream{};
    bool mReady;
};

class InflateStream {
public:
    InflateStream() : mReady(inflateInit2(&mStream, kRawWindowBits) == Z_OK) {}
    ~InflateStream() {
        if (mReady) {
            inflateEnd(&mStream);
        }
    }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool Ready() const { return mReady; }
    z_stream& Stream() { return mStream; }

private:
    z_stream mStream{};
    bool mReady;
};

}  // namespace

std::optional<std::vector<uint8_t>> RawDeflate(std::span<const uint8_t> input,
                                               std::size_t headerSize) {
    DeflateStream deflater;
    if (!deflater.Ready() || input.size() > std::numeric_limits<uInt>::max()) {
        return std::nullopt;
    }
    z_stream& stream = deflater.Stream();
    // Room for the worst case, so the stream finishes in one call.
    const uint64_t bound = deflateBound(&stream, static_cast<uLong>(input.size()));
    // Testing headerSize first keeps the subtraction from wrapping. A header of 30 bytes, for
    // example, leaves 4294967265 for the bound.
    if (headerSize > std::numeric_limits<uint32_t>::max() ||
        bound > std::numeric_limits<uint32_t>::max() - headerSize) {
        return std::nullopt;
    }
    std::vector<uint8_t> output(headerSize + bound);
    // zlib's input pointer is not const-qualified but is only read.
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = output.data() + headerSize;
    stream.avail_out = static_cast<uInt>(bound);
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
        return std::nullopt;
    }
    output.resize(headerSize + stream.total_out);
    return output;
}

std::optional<std::vector<uint8_t>> RawInflate(std::span<const uint8_t> input,
                                               uint32_t expectedSize) {
    InflateStream inflater;
    if (!inflater.Ready() || input.size() > std::numeric_limits<uInt>::max()) {
        return std::nullopt;
    }
    z_stream& stream = inflater.Stream();
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    // Room for one byte more than expected reveals a stream that goes on past the size, and
    // keeps the output area from being empty for an empty file.
    const uint64_t limit = uint64_t{expectedSize} + 1;
    std::vector<uint8_t> output;
    for (;;) {
        const std::size_t produced = output.size();
        // The output at most doubles per round. For an expected size of 200000, full rounds add
        // 65536, 65536 and then the last 68929 bytes, reaching the limit of 200001.
        const auto room = static_cast<std::size_t>(
            std::min<uint64_t>(limit - produced, std::max(kInflateStep, produced)));
        if (room == 0) {
            return std::nullopt;
        }
        output.resize(produced + room);
        stream.next_out = output.data() + produced;
        stream.avail_out = static_cast<uInt>(room);
        const int status = inflate(&stream, Z_NO_FLUSH);
        // Drops the part zlib left unfilled, so size() counts only real bytes and the next round
        // continues right behind them.
        output.resize(produced + room - stream.avail_out);
        if (status == Z_STREAM_END) {
            if (output.size() != expectedSize) {
                return std::nullopt;
            }
            return output;
        }
        // Truncated input also ends here: once it is used up, inflate makes no progress and
        // returns Z_BUF_ERROR.
        if (status != Z_OK) {
            return std::nullopt;
        }
    }
}

}  // namespace OrvelUtility
