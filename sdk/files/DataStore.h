// Typed pixel stores of one frame: the abstract DataStore and its 16-bit unsigned, 32-bit
// signed and 32-bit floating-point forms, with copies, per-pixel access under fixed conversion
// rules and a search for the extreme pixel of a region of one sub-image.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "settings/TrackArea.h"

// Pixel type codes of the stores.
enum class TPixelType : int32_t {
    None = -1,
    UnsignedShort = 0,
    Int32 = 1,
    Float = 2,
};

// An inclusive region in sensor coordinates: first column, first row, last column, last row.
struct TPixelRegion {
    int32_t firstColumn;
    int32_t firstRow;
    int32_t lastColumn;
    int32_t lastRow;
};

// A sensor position, column and row.
struct TPixelPosition {
    int32_t column;
    int32_t row;
};

class DataStore {
public:
    virtual ~DataStore() = default;
    DataStore(const DataStore&) = delete;
    DataStore& operator=(const DataStore&) = delete;

    // The store of the class `pixelType` selects with `pixelCount` elements (contents undefined);
    // null for -1 and every code outside 0 to 2. Throws std::bad_alloc when the memory is not
    // there.
    static std::unique_ptr<DataStore> Create(int32_t pixelType, uint32_t pixelCount);
    // A floating-point store holding every pixel of `source` as its GetFloat gives it.
    static std::unique_ptr<DataStore> CreateFloatCopy(const DataStore& source);
    // The element index of a sensor position within a sub-image laid out as `area` describes:
    // binned pixels row by row from the bottom row up, left to right. 64 bits, so positions far
    // outside the area cannot overflow; -1 when a binning is below 1.
    static int64_t GetPixelIndex(int32_t column, int32_t row, const TSubImageArea& area);

    int32_t GetPixelType() const { return miPixelType; }
    uint32_t GetPixelCount() const { return miPixelCount; }

    // A store of the same class, type and count with the same bytes.
    virtual std::unique_ptr<DataStore> Clone() const = 0;
    // Sets every byte to zero.
    virtual void Clear() = 0;
    // The floating-point store's own buffer; null for the integer stores.
    virtual float* GetFloatBuffer() = 0;

    // Replace every pixel by the converted source element of the same index. The source must
    // hold at least the pixel count (std::invalid_argument otherwise, nothing copied).
    virtual void CopyFromFloat(std::span<const float> source) = 0;
    virtual void CopyFromUnsignedShort(std::span<const uint16_t> source) = 0;
    virtual void CopyFromInt32(std::span<const int32_t> source) = 0;
    // Writes every pixel as a float into `destination` (at least the pixel count, else
    // std::invalid_argument).
    virtual void CopyToFloat(std::span<float> destination) const = 0;

    // Per-pixel access; an index outside 0 to pixel count - 1 throws std::out_of_range.
    virtual float GetFloat(int32_t index) const = 0;
    virtual void SetFloat(int32_t index, float value) = 0;
    virtual uint16_t GetUnsignedShort(int32_t index) const = 0;
    virtual void SetUnsignedShort(int32_t index, uint16_t value) = 0;
    virtual int32_t GetInt32(int32_t index) const = 0;
    virtual void SetInt32(int32_t index, int32_t value) = 0;

    // The smallest (largest) pixel of `region` in the sub-image `area` whose first pixel is at
    // `offset`; `position` takes the region coordinate of the first pixel that beat the running
    // extreme. A region with no such pixel returns the store's start value and leaves `position`
    // as it was; so does a binning below 1, a region outside the area or one whose pixels would
    // lie outside the store (nothing is read then).
    virtual double FindMinimum(const TPixelRegion& region, int32_t offset,
                               const TSubImageArea& area, TPixelPosition& position) const = 0;
    virtual double FindMaximum(const TPixelRegion& region, int32_t offset,
                               const TSubImageArea& area, TPixelPosition& position) const = 0;

protected:
    DataStore(int32_t pixelType, uint32_t pixelCount)
        : miPixelType(pixelType), miPixelCount(pixelCount) {}

private:
    int32_t miPixelType;
    uint32_t miPixelCount;
};

// The store of one element type; the three store classes below are its instances.
template <typename Element>
class TypedDataStore final : public DataStore {
public:
    static constexpr TPixelType kPixelType = std::is_same_v<Element, float> ? TPixelType::Float
                                             : std::is_same_v<Element, int32_t>
                                                 ? TPixelType::Int32
                                                 : TPixelType::UnsignedShort;

    // `pixelCount` elements, contents undefined.
    explicit TypedDataStore(uint32_t pixelCount);

    std::unique_ptr<DataStore> Clone() const override;
    void Clear() override;
    float* GetFloatBuffer() override;
    void CopyFromFloat(std::span<const float> source) override;
    void CopyFromUnsignedShort(std::span<const uint16_t> source) override;
    void CopyFromInt32(std::span<const int32_t> source) override;
    void CopyToFloat(std::span<float> destination) const override;
    float GetFloat(int32_t index) const override;
    void SetFloat(int32_t index, float value) override;
    uint16_t GetUnsignedShort(int32_t index) const override;
    void SetUnsignedShort(int32_t index, uint16_t value) override;
    int32_t GetInt32(int32_t index) const override;
    void SetInt32(int32_t index, int32_t value) override;
    double FindMinimum(const TPixelRegion& region, int32_t offset, const TSubImageArea& area,
                       TPixelPosition& position) const override;
    double FindMaximum(const TPixelRegion& region, int32_t offset, const TSubImageArea& area,
                       TPixelPosition& position) const override;

    // The elements themselves.
    std::span<Element> Pixels() { return {mPixels.get(), GetPixelCount()}; }
    std::span<const Element> Pixels() const { return {mPixels.get(), GetPixelCount()}; }

private:
    template <typename Source>
    void CopyFrom(std::span<const Source> source);
    std::size_t CheckedIndex(int32_t index) const;
    template <typename Beats>
    double FindExtreme(const TPixelRegion& region, int32_t offset, const TSubImageArea& area,
                       TPixelPosition& position, Beats beats, double start) const;

    std::unique_ptr<Element[]> mPixels;
};

using DataStoreUnsignedShort = TypedDataStore<uint16_t>;
using DataStoreInt32 = TypedDataStore<int32_t>;
using DataStoreFloat = TypedDataStore<float>;

extern template class TypedDataStore<uint16_t>;
extern template class TypedDataStore<int32_t>;
extern template class TypedDataStore<float>;
