// Isolated crop mode: a sub-rectangle of the sensor read out on its own with its own binning.
// Held by the settings record and by the image information of saved images, copied member-wise.
#pragma once

#include <cstdint>
#include <ostream>

class TCropMode {
public:
    // Version tag that opens the record's text form in saved image information.
    static constexpr uint32_t kTextVersion = 0x10002;

    bool IsCropModeEnabled() const { return (mbCropModeEnabled & 1u) != 0; }
    void SetCropModeEnabled(bool enabled) { mbCropModeEnabled = enabled ? 1 : 0; }

    // Uncropped sensor size; 0 until the head controller completes the record.
    int GetOriginalCCDXSize() const { return mOriginalCCDXSize; }
    int GetOriginalCCDYSize() const { return mOriginalCCDYSize; }
    void SetOriginalCCDXSize(int size) { mOriginalCCDXSize = size; }
    void SetOriginalCCDYSize(int size) { mOriginalCCDYSize = size; }

    // 1-based inclusive corners; the start stays at 1 (there is no setter for it).
    int GetCropXStart() const { return mCropXStart; }
    int GetCropYStart() const { return mCropYStart; }
    int GetCropXEnd() const { return mCropXEnd; }
    int GetCropYEnd() const { return mCropYEnd; }
    void SetCropXEnd(int end) { mCropXEnd = end; }
    void SetCropYEnd(int end) { mCropYEnd = end; }

    // End - start + 1; each call also refreshes the record's cached size.
    int GetCropXSize() const;
    int GetCropYSize() const;

    int GetHorizontalBinning() const { return mHorizontalBinning; }
    int GetVerticalBinning() const { return mVerticalBinning; }

private:
    uint8_t mbCropModeEnabled = 0;
    int32_t mOriginalCCDXSize = 0;
    int32_t mOriginalCCDYSize = 0;
    int32_t mCropXStart = 1;
    int32_t mCropYStart = 1;
    int32_t mCropXEnd = 0;
    int32_t mCropYEnd = 0;
    // Last computed sizes, kept as part of the record; nothing reads them back.
    mutable int32_t mCropXSize = 0;
    mutable int32_t mCropYSize = 0;
    int32_t mHorizontalBinning = 1;
    int32_t mVerticalBinning = 1;
};

// Text form in saved image information: the version tag, then the enabled flag (0 or 1), the
// uncropped width and height, the crop width and height, the horizontal and vertical binning
// and the crop start column and row, each after one space; nothing follows the last value.
std::ostream& operator<<(std::ostream& stream, const TCropMode& crop);
