// Bitmap headers, the display mapping and the row-by-row writing of one picture.
#include "api/BmpImageWriter.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

namespace {

// These 40 bytes, the 14 of the file header before them and 256 palette entries of 4 bytes after
// them add up to the 1078 of kPixelDataOffset, so the constants must change together.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint16_t kPlanes = 1;
constexpr uint16_t kBitsPerPixel = 8;
constexpr uint32_t kColours = 256;
// The number of indices from kFirst to kLast, both included: 227 - 28 + 1.
constexpr double kBandWidth = 200.0;

// The type of the argument decides how many bytes are written, so each header field must be passed
// with its exact width. A uint32_t 1078 (0x436) becomes 36 04 00 00.
template <typename T>
void AppendLittleEndian(std::string& bytes, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        bytes.push_back(static_cast<char>((static_cast<uint64_t>(value) >> (8 * i)) & 0xFFu));
    }
}

// The disk itself refused a new file, whatever its name: it is full or mounted read-only.
bool IsDiskRefusal(int error) {
    return error == ENOSPC || error == EDQUOT || error == EROFS;
}

}  // namespace

// The span is taken in 64 bits because ymax - ymin can exceed 32. For 0 to 999 it is 1000 and the
// factor 0.2. A reversed range keeps the factor 0, which IndexOf never reaches, since each value
// is then below mMin or above mMax.
TBmpDisplayRange::TBmpDisplayRange(int32_t ymin, int32_t ymax) : mMin(ymin), mMax(ymax) {
    if (ymin <= ymax) {
        const int64_t span = int64_t{ymax} - ymin + 1;
        mFactor = static_cast<float>(kBandWidth / static_cast<double>(span));
    }
}

// With the range 0 to 999, 500 gives 0.2 * 500 + 28 = 128, and 999 gives 227.8, which is cut to
// 227.
uint8_t TBmpDisplayRange::IndexOf(float value) const {
    // A double holds each int32_t exactly; compared in single precision, a large range end would
    // itself be rounded and could move a value across it.
    const double exact = value;
    if (exact < mMin) {
        return kBelow;
    }
    if (exact > mMax) {
        return kAbove;
    }
    // The product of the float factor and the difference needs at most 57 significant bits.
    const long double scaled =
        static_cast<long double>(mFactor) * (static_cast<long double>(value) - mMin) + kFirst;
    // Over a range near 2^32 values wide the rounded factor could reach one index past the band.
    return static_cast<uint8_t>(std::min<long double>(std::trunc(scaled), kLast));
}

// The palette is kept by reference and must outlive the writer; the range is copied.
TBmpImageWriter::TBmpImageWriter(uint32_t width, uint32_t height, const TBmpPalette& palette,
                                 const TBmpDisplayRange& range)
    : mWidth(width), mHeight(height), mPalette(palette), mRange(range) {}

bool TBmpImageWriter::Valid() const {
    // The sum cannot wrap in 64 bits even for the largest width and height. The two sides are
    // limited as well because the bitmap format reads them as signed 32-bit numbers.
    return FileSize() <= std::numeric_limits<uint32_t>::max() &&
           mWidth <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) &&
           mHeight <= static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
}

// The order of the appended fields is the file layout. The 32-bit casts lose nothing only because
// Write tests Valid() first.
std::string TBmpImageWriter::Headers() const {
    std::string bytes;
    bytes.reserve(kPixelDataOffset);
    bytes += "BM";
    AppendLittleEndian(bytes, static_cast<uint32_t>(FileSize()));
    AppendLittleEndian(bytes, uint16_t{0});
    AppendLittleEndian(bytes, uint16_t{0});
    AppendLittleEndian(bytes, kPixelDataOffset);
    AppendLittleEndian(bytes, kInfoHeaderSize);
    AppendLittleEndian(bytes, mWidth);
    AppendLittleEndian(bytes, mHeight);
    AppendLittleEndian(bytes, kPlanes);
    AppendLittleEndian(bytes, kBitsPerPixel);
    AppendLittleEndian(bytes, uint32_t{0});  // no compression
    AppendLittleEndian(bytes, static_cast<uint32_t>(RowSize() * mHeight));
    AppendLittleEndian(bytes, uint32_t{0});
    AppendLittleEndian(bytes, uint32_t{0});
    AppendLittleEndian(bytes, kColours);
    AppendLittleEndian(bytes, kColours);
    const auto palette = mPalette.Bytes();
    bytes.append(reinterpret_cast<const char*>(palette.data()), palette.size());
    return bytes;
}

TBmpWriteResult TBmpImageWriter::Write(const std::string& path,
                                       std::span<const int32_t> values) const {
    if (!Valid() || values.size() < uint64_t{mWidth} * mHeight) {
        return TBmpWriteResult::notCreated;
    }
    // Opening a stream need not set errno, so a stale ENOSPC from an earlier call could otherwise
    // pass for a disk refusal.
    errno = 0;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file.is_open()) {
        return IsDiskRefusal(errno) ? TBmpWriteResult::notWritten : TBmpWriteResult::notCreated;
    }
    const std::string headers = Headers();
    file.write(headers.data(), static_cast<std::streamsize>(headers.size()));
    std::vector<float> converted(mWidth);
    // The row is filled with the padding index once, and the loop overwrites only its first mWidth
    // bytes. A width of 5 gives rows of 8 whose last three bytes stay 10.
    std::vector<char> row(RowSize(), static_cast<char>(kPaddingIndex));
    for (uint32_t y = 0; y < mHeight && file.good(); ++y) {
        const auto source = values.subspan(uint64_t{y} * mWidth, mWidth);
        std::transform(source.begin(), source.end(), converted.begin(),
                       [](int32_t value) { return static_cast<float>(value); });
        std::transform(converted.begin(), converted.end(), row.begin(),
                       [this](float value) { return static_cast<char>(mRange.IndexOf(value)); });
        file.write(row.data(), static_cast<std::streamsize>(row.size()));
    }
    // Closing flushes what is still buffered, so the failure test must come after it to catch a
    // disk that fills up at the end.
    file.close();
    if (file.fail()) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return TBmpWriteResult::notWritten;
    }
    return TBmpWriteResult::written;
}

std::string BmpSeriesFileName(std::string_view path, uint32_t image, uint32_t images) {
    if (images < 2) {
        return std::string(path);
    }
    const std::size_t slash = path.rfind('/');
    const std::size_t componentStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t dot = path.rfind('.');
    // A dot inside a folder name is no extension: image 7 of "a.b/pic" becomes "a.b/pic007", while
    // "out.bmp" becomes "out007.bmp".
    if (dot == std::string_view::npos || dot < componentStart) {
        dot = path.size();
    }
    std::string number = std::to_string(image);
    if (number.size() < 3) {
        number.insert(0, 3 - number.size(), '0');
    }
    std::string name(path.substr(0, dot));
    name += number;
    name += path.substr(dot);
    return name;
}
