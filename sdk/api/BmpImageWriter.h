// One image as an 8-bit palette bitmap file: the 14-byte file header, the 40-byte information
// header, the palette and the rows of palette indices (first data row at the bottom of the
// picture, each row padded to four bytes), with values mapped through a display range.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "api/BmpPalette.h"

// Values from ymin to ymax go onto the indices 28 to 227, lower values onto 10, higher ones onto
// 245. With ymax below ymin every value is 10 or 245.
class TBmpDisplayRange {
public:
    static constexpr uint8_t kBelow = 10;
    static constexpr uint8_t kAbove = 245;
    static constexpr uint8_t kFirst = 28;
    static constexpr uint8_t kLast = 227;

    TBmpDisplayRange(int32_t ymin, int32_t ymax);

    // The index of `value` (already in single precision), compared with the exact range ends.
    uint8_t IndexOf(float value) const;

private:
    int32_t mMin;
    int32_t mMax;
    float mFactor = 0.0f;  // 200 / (ymax - ymin + 1), rounded to single precision
};

// How a picture's file came out.
enum class TBmpWriteResult {
    written,
    notCreated,  // no file could be made under that name (a missing folder, no writable name)
    notWritten,  // the disk refused the file (full, read-only) or a write failed: no file is left
};

class TBmpImageWriter {
public:
    static constexpr uint32_t kPixelDataOffset = 1078;
    static constexpr uint8_t kPaddingIndex = 10;

    // A picture of `width` x `height` values. Valid() is false when the file size would not fit
    // the header's 32-bit field.
    TBmpImageWriter(uint32_t width, uint32_t height, const TBmpPalette& palette,
                    const TBmpDisplayRange& range);

    bool Valid() const;
    // Width rounded up to a multiple of 4.
    uint64_t RowSize() const { return (uint64_t{mWidth} + 3) / 4 * 4; }
    uint64_t FileSize() const { return kPixelDataOffset + RowSize() * mHeight; }

    // Creates (or cuts) `path` and writes the picture of `values` (at least width x height of
    // them, the first row first). A file that could not be written whole is removed, so that no
    // file's header declares more than it holds. A picture the header cannot describe, or too
    // few values, is `notCreated`.
    TBmpWriteResult Write(const std::string& path, std::span<const int32_t> values) const;

private:
    std::string Headers() const;

    uint32_t mWidth;
    uint32_t mHeight;
    const TBmpPalette& mPalette;
    TBmpDisplayRange mRange;
};

// The file name of image `image` of a series of `images`: with two or more images the number,
// at least three digits, goes after the name and before the extension (from the last dot of the
// last "/"-separated component); one image keeps `path` as it is.
std::string BmpSeriesFileName(std::string_view path, uint32_t image, uint32_t images);
