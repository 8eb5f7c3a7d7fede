// The pixel stores. Sizes are exact 64-bit products (a failed allocation throws), per-pixel
// indices are checked, and the extreme search reads only inside the area and the store.
#include "files/DataStore.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "files/PixelConversion.h"

namespace {

// Keeps the pixels of one frame in a buffer of a single element type and gives access to them as
// float, 16-bit or 32-bit values. Create picks the class from a type code; after that, callers
// work through the DataStore interface. Whole-frame copies check the length first, then move bytes
// when the types match or run ConvertPixel on each element when they differ. Single-pixel calls
// pass through CheckedIndex, and both extreme searches share FindExtreme, which relies on
// GetPixelIndex for the layout. New stores hold undefined contents, so fill or clear one before
// reading it.
void RequireLength(std::size_t available, uint32_t needed, const char* what) {
    if (available < needed) {
        throw std::invalid_argument(std::string(what) + ": buffer shorter than the store");
    }
}

// Same-type copies move the bytes in one block, whatever they hold (NaN payloads included).
template <typename Element>
void CopyBlock(Element* destination, const Element* source, uint32_t count) {
    // An empty span may carry a null pointer, which memcpy does not allow even for zero bytes.
    if (count != 0) {
        std::memcpy(destination, source, std::size_t{count} * sizeof(Element));
    }
}

}  // namespace

std::unique_ptr<DataStore> DataStore::Create(int32_t pixelType, uint32_t pixelCount) {
    // The enum has a fixed underlying type, so casting an unknown code is well defined; it matches
    // no case and reaches the null return.
    switch (static_cast<TPixelType>(pixelType)) {
        case TPixelType::UnsignedShort:
            return std::make_unique<DataStoreUnsignedShort>(pixelCount);
        case TPixelType::Int32:
            return std::make_unique<DataStoreInt32>(pixelCount);
        case TPixelType::Float:
            return std::make_unique<DataStoreFloat>(pixelCount);
        case TPixelType::None:
            break;
    }
    return nullptr;
}

std::unique_ptr<DataStore> DataStore::CreateFloatCopy(const DataStore& source) {
    auto copy = std::make_unique<DataStoreFloat>(source.GetPixelCount());
    source.CopyToFloat(copy->Pixels());  // each element by the source's GetFloat rule
    return copy;
}

// For left 11, right 20, bottom 1 and binning 2 by 2, a row holds 10 / 2 = 5 pixels; column 15,
// row 3 gives 4 / 2 + (2 / 2) * 5 = 7. The result is not checked against the area or a store, so
// callers must do that.
int64_t DataStore::GetPixelIndex(int32_t column, int32_t row, const TSubImageArea& area) {
    if (area.horizontal_bin < 1 || area.vertical_bin < 1) {
        return -1;
    }
    const int64_t pixelsPerRow = (int64_t{area.right} - area.left + 1) / area.horizontal_bin;
    return (int64_t{column} - area.left) / area.horizontal_bin +
           ((int64_t{row} - area.bottom) / area.vertical_bin) * pixelsPerRow;
}

// The base receives kPixelType, so the reported type code cannot disagree with the element type.
template <typename Element>
TypedDataStore<Element>::TypedDataStore(uint32_t pixelCount)
    : DataStore(static_cast<int32_t>(kPixelType), pixelCount),
      mPixels(std::make_unique_for_overwrite<Element[]>(pixelCount)) {}

template <typename Element>
std::unique_ptr<DataStore> TypedDataStore<Element>::Clone() const {
    auto clone = std::make_unique<TypedDataStore<Element>>(GetPixelCount());
    CopyBlock(clone->Pixels().data(), Pixels().data(), GetPixelCount());
    return clone;
}

// All-zero bytes read as 0 in the integer stores and as +0.0 in the float store.
template <typename Element>
void TypedDataStore<Element>::Clear() {
    if (GetPixelCount() != 0) {
        std::memset(mPixels.get(), 0, std::size_t{GetPixelCount()} * sizeof(Element));
    }
}

template <typename Element>
float* TypedDataStore<Element>::GetFloatBuffer() {
    // The choice must be made at compile time, since returning an integer buffer as float* would
    // not compile. The pointer stays owned by the store and is valid only while the store lives.
    if constexpr (std::is_same_v<Element, float>) {
        return mPixels.get();
    } else {
        return nullptr;
    }
}

template <typename Element>
template <typename Source>
void TypedDataStore<Element>::CopyFrom(std::span<const Source> source) {
    // Checked before any write, so a short source leaves the pixels unchanged.
    RequireLength(source.size(), GetPixelCount(), "CopyFrom");
    if constexpr (std::is_same_v<Source, Element>) {
        CopyBlock(Pixels().data(), source.data(), GetPixelCount());
        return;
    }
    // Cutting the source to the pixel count keeps a longer one from writing past the end of the
    // store.
    std::ranges::transform(source.first(GetPixelCount()), Pixels().begin(),
                           OrvelFiles::ConvertPixel<Element, Source>);
}

// Virtual functions cannot be templates, so these three overrides forward to CopyFrom, where the
// span's type decides between block copy and conversion.
template <typename Element>
void TypedDataStore<Element>::CopyFromFloat(std::span<const float> source) {
    CopyFrom(source);
}

template <typename Element>
void TypedDataStore<Element>::CopyFromUnsignedShort(std::span<const uint16_t> source) {
    CopyFrom(source);
}

template <typename Element>
void TypedDataStore<Element>::CopyFromInt32(std::span<const int32_t> source) {
    CopyFrom(source);
}

template <typename Element>
void TypedDataStore<Element>::CopyToFloat(std::span<float> destination) const {
    RequireLength(destination.size(), GetPixelCount(), "CopyToFloat");
    if constexpr (std::is_same_v<Element, float>) {
        CopyBlock(destination.data(), Pixels().data(), GetPixelCount());
        return;
    }
    // Elements of the destination beyond the pixel count are left as they were.
    std::ranges::transform(Pixels(), destination.begin(), OrvelFiles::ConvertPixel<float, Element>);
}

template <typename Element>
std::size_t TypedDataStore<Element>::CheckedIndex(int32_t index) const {
    // The sign is tested before the cast. In a store of 3,000,000,000 pixels, index -2,000,000,000
    // would otherwise turn into 2,294,967,296 and pass.
    if (index < 0 || static_cast<uint32_t>(index) >= GetPixelCount()) {
        throw std::out_of_range("pixel index " + std::to_string(index) + " outside the store");
    }
    return static_cast<std::size_t>(index);
}

template <typename Element>
float TypedDataStore<Element>::GetFloat(int32_t index) const {
    return OrvelFiles::ConvertPixel<float>(mPixels[CheckedIndex(index)]);
}

// The value is stored in the element type, so it can read back changed: an integer store cannot
// hold 0.5.
template <typename Element>
void TypedDataStore<Element>::SetFloat(int32_t index, float value) {
    mPixels[CheckedIndex(index)] = OrvelFiles::ConvertPixel<Element>(value);
}

template <typename Element>
uint16_t TypedDataStore<Element>::GetUnsignedShort(int32_t index) const {
    return OrvelFiles::ConvertPixel<uint16_t>(mPixels[CheckedIndex(index)]);
}

template <typename Element>
void TypedDataStore<Element>::SetUnsignedShort(int32_t index, uint16_t value) {
    mPixels[CheckedIndex(index)] = OrvelFiles::ConvertPixel<Element>(value);
}

template <typename Element>
int32_t TypedDataStore<Element>::GetInt32(int32_t index) const {
    return OrvelFiles::ConvertPixel<int32_t>(mPixels[CheckedIndex(index)]);
}

// A float store cannot hold every 32-bit integer; 16777217, for example, has no exact float form.
template <typename Element>
void TypedDataStore<Element>::SetInt32(int32_t index, int32_t value) {
    mPixels[CheckedIndex(index)] = OrvelFiles::ConvertPixel<Element>(value);
}

// The search keeps its running extreme as a float for the 16-bit and floating-point stores and
// as a signed integer for the 32-bit store; start values are the element type's extremes.
template <typename Element>
template <typename Beats>
double TypedDataStore<Element>::FindExtreme(const TPixelRegion& region, int32_t offset,
                                            const TSubImageArea& area, TPixelPosition& position,
                                            Beats beats, double start) const {
    using Running = std::conditional_t<std::is_same_v<Element, int32_t>, int32_t, float>;
    // The 32-bit store compares as integers because floats would merge neighbouring values above
    // 16777216. The start values survive the trip through double exactly.
    Running extreme = static_cast<Running>(start);

    // Must come before the divisions below, which would otherwise divide by zero.
    if (area.horizontal_bin < 1 || area.vertical_bin < 1) {
        return start;
    }
    if (region.firstColumn > region.lastColumn || region.firstRow > region.lastRow) {
        return start;
    }
    if (region.firstColumn < area.left || region.lastColumn > area.right ||
        region.firstRow < area.bottom || region.lastRow > area.top) {
        return start;
    }
    // Steps back to the last column the loop will visit: from column 3 to 10 with binning 4, 3 + 7
    // / 4 * 4 = 7.
    const int64_t lastColumn =
        region.firstColumn + (int64_t{region.lastColumn} - region.firstColumn) /
                                 area.horizontal_bin * area.horizontal_bin;
    const int64_t lastRow = region.firstRow + (int64_t{region.lastRow} - region.firstRow) /
                                                  area.vertical_bin * area.vertical_bin;
    const int64_t firstIndex = offset + GetPixelIndex(region.firstColumn, region.firstRow, area);
    const int64_t lastIndex = offset + GetPixelIndex(static_cast<int32_t>(lastColumn),
                                                     static_cast<int32_t>(lastRow), area);
    // Indices grow with column and row, so checking the first and last pixel covers all those
    // between.
    if (firstIndex < 0 || lastIndex >= int64_t{GetPixelCount()}) {
        return start;
    }

    // The counters are 64-bit so that the step past a last row or column near the int32_t limit
    // cannot overflow.
    for (int64_t row = region.firstRow; row <= region.lastRow; row += area.vertical_bin) {
        // Recomputed for each row because the region may be narrower than the area; within a row,
        // one binning step is one element.
        int64_t index = offset + GetPixelIndex(region.firstColumn, static_cast<int32_t>(row), area);
        for (int64_t column = region.firstColumn; column <= region.lastColumn;
             column += area.horizontal_bin, ++index) {
            const Running pixel = static_cast<Running>(mPixels[static_cast<std::size_t>(index)]);
            // The comparison is strict, so among equal pixels the first one found, lowest row and
            // then leftmost, keeps the position. A NaN pixel compares false and is passed over.
            if (beats(pixel, extreme)) {
                extreme = pixel;
                position = {static_cast<int32_t>(column), static_cast<int32_t>(row)};
            }
        }
    }
    return static_cast<double>(extreme);
}

// Starts from the largest value of the type. If every pixel of a 16-bit region is 65535, none
// beats it, and 65535 is returned with the position untouched.
template <typename Element>
double TypedDataStore<Element>::FindMinimum(const TPixelRegion& region, int32_t offset,
                                            const TSubImageArea& area,
                                            TPixelPosition& position) const {
    return FindExtreme(
        region, offset, area, position, [](auto pixel, auto extreme) { return pixel < extreme; },
        static_cast<double>(std::numeric_limits<Element>::max()));
}

// Uses lowest() because min() of float is the smallest positive normal value, which would hide
// negative pixels.
template <typename Element>
double TypedDataStore<Element>::FindMaximum(const TPixelRegion& region, int32_t offset,
                                            const TSubImageArea& area,
                                            TPixelPosition& position) const {
    return FindExtreme(
        region, offset, area, position, [](auto pixel, auto extreme) { return pixel > extreme; },
        static_cast<double>(std::numeric_limits<Element>::lowest()));
}

// The member templates are defined only in this source, so a new element type needs an
// instantiation here and a matching extern declaration in the header.
template class TypedDataStore<uint16_t>;
template class TypedDataStore<int32_t>;
template class TypedDataStore<float>;
