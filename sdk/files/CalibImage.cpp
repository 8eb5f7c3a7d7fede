// Quantity setters over the axis and data quantity tables, and the image's two records.
#include "files/CalibImage.h"

#include <array>
#include <ostream>
#include <string_view>

#include "files/SifDataXML.h"

namespace {

// Sets the quantity codes and texts of a calibrated image and writes its records. The setters
// adjust out-of-range codes in their own ways and then share SetQuantity, which looks the text up
// by code. The constructor uses the same setters, so that codes and texts start out matching. Both
// output paths put the calibration part before the image part.
constexpr std::array<std::string_view, 7> kAxisQuantities = {
    "User type", "Pixel number", "Wavelength", "Raman shift", "Position", "Time", "Sample"};

// The index is the quantity code, so the order must stay; the unit table in the header relies on
// the same codes, such as 11 for "Irradiance".
constexpr std::array<std::string_view, 30> kDataQuantities = {
    "User type",
    "Counts",
    "Counts (Bg Corrected)",
    "Absorptance",
    "Reflectance",
    "Transmittance",
    "Absorbance Units (AU)",
    "Absorption Coeff. (/m)",
    "Attenuation",
    "Data*Ref",
    "Log(10)",
    "Irradiance",
    "Irr. Cal.",
    "Radiance",
    "Rad. Cal.",
    "Raman Intensity",
    "Counts (Flatfielded)",
    "Counts (per second)",
    "Counts (Bg corrected per second)",
    "A",
    "B",
    "C",
    "A-B",
    "A-C",
    "B-C",
    "A/B",
    "C/B",
    "(A-C)/(B-C)",
    "Electrons",
    "Photons",
};

constexpr uint8_t kCountsCode = 1;
constexpr uint8_t kPixelNumberCode = 1;
constexpr uint8_t kUserTypeFromCaller = 255;

// The shared rule of the three quantity setters.
template <std::size_t N>
void SetQuantity(uint8_t& storedCode, std::string& storedText, uint8_t code, const char* text,
                 const std::array<std::string_view, N>& table) {
    // The code is stored even when the table has no entry for it; only the text is then emptied.
    storedCode = code;
    if (code == 0) {
        // A null or empty text leaves the stored one alone, so code 0 can be set again without
        // losing a custom name.
        if (text != nullptr && *text != '\0') {
            storedText = text;
        }
        return;
    }
    storedText = code < N ? std::string(table[code]) : std::string();
}

}  // namespace

TCalibImage::TCalibImage(TImageArea imageArea, uint32_t subImageCount,
                         const TSubImageArea* subImages, uint32_t frameCount, bool externalData,
                         bool allocate, int32_t pixelType)
    : TOrvelImage(imageArea, subImageCount, subImages, frameCount, externalData, allocate,
                  pixelType) {
    // The null texts are never read, because a non-zero code takes its text from the table.
    SetXType(kPixelNumberCode, nullptr);
    SetDataType(kCountsCode, nullptr);
    SetThirdAxisType(kPixelNumberCode, nullptr);
    mXUnit = 0;
    mDataUnit = 0;
    mThirdAxisUnit = 0;
    mXCalibration = {0.0, 1.0, 0.0, 0.0};
    mDataCalibration = {0.0f, 1.0f, 0.0f, 0.0f};
    mThirdAxisCalibration = {0.0f, 1.0f, 0.0f, 0.0f};
    mSpareValue = 0.0f;
    const THeadDefaults defaults = GetHeadDefaults();
    mPixelWidth = defaults.pixelWidth;
    mPixelHeight = defaults.pixelHeight;
}

void TCalibImage::SetXType(uint8_t code, const char* text) {
    // Unlike code 0 with a null text, 255 overwrites an earlier custom text with "User type".
    if (code == kUserTypeFromCaller) {
        mXQuantity = 0;
        mXText = kAxisQuantities[0];
        return;
    }
    SetQuantity(mXQuantity, mXText, code, text, kAxisQuantities);
}

void TCalibImage::SetDataType(uint8_t code, const char* text) {
    // Code 30 becomes 1, "Counts", so SetQuantity never sees a data code past the table.
    if (code >= kDataQuantities.size()) {
        code = kCountsCode;
    }
    SetQuantity(mDataQuantity, mDataText, code, text, kDataQuantities);
}

void TCalibImage::SetThirdAxisType(uint8_t code, const char* text) {
    // Codes pass unchanged: 9 is stored as 9 with an empty text.
    SetQuantity(mThirdAxisQuantity, mThirdAxisText, code, text, kAxisQuantities);
}

void TCalibImage::SetXUnit(uint8_t code, const char* /*text*/) {
    mXUnit = code;
}

void TCalibImage::SetXCalibration(double c0, double c1, double c2, double c3) {
    mXCalibration = {c0, c1, c2, c3};
}

bool TCalibImage::WriteXML(TSifDataXML& builder) const {
    builder.OpenElement("TCalibImage");
    TCalibImageData::WriteXML(builder);
    TOrvelImage::WriteXML(builder);
    builder.CloseElement();
    return true;
}

std::ostream& operator<<(std::ostream& stream, TCalibImage& image) {
    // Tested before the first byte goes out, so a calibration record is never left without its
    // image record.
    if (!image.IsRecordComplete()) {
        stream.setstate(std::ios_base::failbit);
        return stream;
    }
    // The casts choose the base-class operators; streaming `image` itself would call this operator
    // again.
    stream << static_cast<TCalibImageData&>(image);
    return stream << static_cast<TOrvelImageData&>(image);
}
