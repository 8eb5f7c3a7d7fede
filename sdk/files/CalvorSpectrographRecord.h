// Description of a spectrograph of the system's own family placed in front of the camera; kept
// at its reset values and written inside the acquisition header as nested record 65540.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>

class TCalvorSpectrographRecord {
public:
    static constexpr uint32_t kTag = 65540;

    TCalvorSpectrographRecord() { Reset(); }
    void Reset();

    // Seven lines; the last ends with a blank and no line feed.
    friend std::ostream& operator<<(std::ostream& stream, const TCalvorSpectrographRecord& record);

    int32_t miPresent;
    int32_t miInteger1;
    float mFloat1;
    int32_t miInteger2;
    int32_t miInteger3;
    float mFloat2;
    char mText1[32];
    char mModel[32];
    std::array<int32_t, 4> mPairFlags;
    std::array<float, 4> mPairValues;
    std::array<int32_t, 6> mIntegers4To9;
    char mText2[32];
    std::array<int32_t, 6> mIntegers10To15;
    char mSerialNumber[20];
};
