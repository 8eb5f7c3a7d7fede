// A saved image area (binning, columns and rows) of a camera's settings record that can be
// written back: each sensor port mode keeps its own, so selecting a mode brings its area back.
#pragma once

#include <cstdint>

class TAcqData;

class TReadoutAreaRecord {
public:
    // Keeps `settings` (not owned; it must outlive the record) and copies its current area.
    explicit TReadoutAreaRecord(TAcqData& settings);

    // Stores the area, in the order of the API's image-area call, and applies it.
    void Set(int32_t horizontalBinning, int32_t verticalBinning, int32_t firstColumn,
             int32_t lastColumn, int32_t firstRow, int32_t lastRow);
    // Writes the stored area into the settings' image area, replacing what is there. A record
    // nothing was stored in yet leaves the settings alone: it holds only what the settings had
    // when the head controller was built, before the head gave the sensor's size.
    void Apply() const;
    // Stores the settings' current area when nothing was stored yet: the mode being left keeps
    // the area it was left with.
    void Keep();

    int32_t FirstColumn() const { return mFirstColumn; }
    int32_t LastColumn() const { return mLastColumn; }
    int32_t HorizontalBinning() const { return mHorizontalBinning; }
    int32_t FirstRow() const { return mFirstRow; }
    int32_t LastRow() const { return mLastRow; }
    int32_t VerticalBinning() const { return mVerticalBinning; }

private:
    TAcqData& mSettings;
    int32_t mFirstColumn;
    int32_t mLastColumn;
    int32_t mHorizontalBinning;
    int32_t mFirstRow;
    int32_t mLastRow;
    int32_t mVerticalBinning;
    bool mbStored = false;
};
