// An image of one acquisition with its calibration: the calibration record part and the image
// geometry part, written as the calibration record directly followed by the image-structure
// record, and as the "TCalibImage" element of the SIF metadata block.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "files/CalibImageData.h"
#include "files/OrvelImage.h"

// What the unit codes mean; nothing here looks them up. Every non-empty unit text begins with a
// blank. The x-axis unit code counts within the list of the x quantity (quantity codes 0 to 6;
// the lists end at their first empty entry).
inline constexpr std::array<std::array<std::string_view, 5>, 7> kXUnitTexts{{
    {" "},
    {" "},
    {" nm", " um", " cm-1", " eV"},
    {" cm-1"},
    {" um", " mm", " cm", " ui", " in"},
    {" ms", " secs"},
    {" "},
}};
struct TDataUnitText {
    uint8_t code;
    const char* text;
};
// The data quantities whose unit text is not empty.
inline constexpr std::array kDataUnitTexts{
    TDataUnitText{3, " %"},
    TDataUnitText{4, " %"},
    TDataUnitText{5, " %"},
    TDataUnitText{8, " db"},
    TDataUnitText{11, " uW/cm2/nm"},
    TDataUnitText{12, " uW/cm2/nm"},
    TDataUnitText{13, " uW/cm2/sr/nm"},
    TDataUnitText{14, " uW/cm2/sr/nm"},
};
// The unit text of data quantity `code`: none (null) for 29 ("Photons") and codes past the
// quantities, the empty text for the codes the table does not list.
constexpr const char* DataUnitText(uint8_t code) {
    constexpr uint8_t kPhotons = 29;
    if (code >= kPhotons) {
        return nullptr;
    }
    for (const TDataUnitText& unit : kDataUnitTexts) {
        if (unit.code == code) {
            return unit.text;
        }
    }
    return "";
}

class TCalibImage : public TCalibImageData, public TOrvelImage {
public:
    // All codes and coefficients 0, no texts, no geometry.
    TCalibImage() = default;
    // The geometry as TOrvelImage takes it; every quantity "Pixel number" / "Counts" (code 1),
    // unit codes 0, each coefficient set 0, 1, 0, 0.
    TCalibImage(TImageArea imageArea, uint32_t subImageCount, const TSubImageArea* subImages,
                uint32_t frameCount, bool externalData, bool allocate, int32_t pixelType);

    // Set a quantity code and its text. A non-zero code takes its table text (none for codes
    // past the table); code 0 takes the caller's text when it is not empty and keeps the stored
    // one otherwise. SetXType reads 255 as 0 with the table's text; SetDataType reads every code
    // above 29 as 1.
    void SetXType(uint8_t code, const char* text);
    void SetDataType(uint8_t code, const char* text);
    void SetThirdAxisType(uint8_t code, const char* text);
    // Stores the x-axis unit code; the text is not used.
    void SetXUnit(uint8_t code, const char* text);
    void SetXCalibration(double c0, double c1, double c2, double c3);
    void SetPixelWidth(float width) { mPixelWidth = width; }
    void SetPixelHeight(float height) { mPixelHeight = height; }

    // Adds "TCalibImage" holding the empty "TCalibImageData" and the "TOrvelImage" elements.
    bool WriteXML(TSifDataXML& builder) const;

    // The calibration record, then the image-structure record. An image whose structure record
    // cannot be written in full gets failbit and writes nothing.
    friend std::ostream& operator<<(std::ostream& stream, TCalibImage& image);
};
