// The calibration record of a saved image (tag 65540): what the x axis, the data and a third
// axis measure, their calibration coefficients and the head's pixel size. New records take the
// class-wide pixel size that the head configuration sets whenever a head's data load.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>

#include "files/RecordVersion.h"

class TSifDataXML;

class TCalibImageData {
public:
    static constexpr TRecordVersion kRecordVersion{1, 4};
    static constexpr float kInitialHeadDefault = 2.7e-5f;

    struct THeadDefaults {
        float pixelWidth = kInitialHeadDefault;
        float pixelHeight = kInitialHeadDefault;
    };

    // Stores the head's pixel width and height as the defaults of every record made from now
    // on; existing records keep theirs. Safe from any thread.
    static void SetHeadDefaults(float pixelWidth, float pixelHeight);
    // The defaults a new record copies (both 2.7e-5 until a head set them).
    static THeadDefaults GetHeadDefaults();

    // All codes and coefficients 0, no texts, the default pixel size.
    TCalibImageData();

    // Adds the empty element "TCalibImageData"; returns true.
    bool WriteXML(TSifDataXML& builder) const;

    // The calibration record: tag and the six codes as raw bytes on the first line, the three
    // coefficient lines at 15 significant digits, the spare value, the pixel size, the spare
    // integer, then each text as its byte length, a line feed and its bytes. Numbers follow the
    // stream's notation and width but never a locale.
    friend std::ostream& operator<<(std::ostream& stream, TCalibImageData& record);

    uint8_t mXQuantity = 0;  // axis quantity code (0 user defined)
    uint8_t mXUnit = 0;
    uint8_t mDataQuantity = 0;       // data quantity code
    uint8_t mDataUnit = 0;           // never set: stays 0
    uint8_t mThirdAxisQuantity = 0;  // axis quantity code
    uint8_t mThirdAxisUnit = 0;      // never set: stays 0
    std::array<double, 4> mXCalibration{};
    std::array<float, 4> mDataCalibration{};
    std::array<float, 4> mThirdAxisCalibration{};
    std::string mXText;  // empty: absent
    std::string mDataText;
    std::string mThirdAxisText;
    float mSpareValue = 0.0f;  // written, never set
    float mPixelWidth;
    float mPixelHeight;
    int32_t mSpareFlag = 1;  // written, never changed
    TRecordVersion mVersion = kRecordVersion;
};
