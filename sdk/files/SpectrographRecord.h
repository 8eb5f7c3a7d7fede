// Short description of a spectrograph in front of the camera, with its iris values; kept at its
// reset values and written inside the acquisition header as nested record 65537.
#pragma once

#include <cstdint>
#include <iosfwd>

class TSpectrographRecord {
public:
    static constexpr uint32_t kTag = 65537;

    TSpectrographRecord() { Reset(); }
    void Reset();

    // Two lines; the name text runs straight into float 3. Serial and iris values are not
    // written (they go to the metadata XML).
    friend std::ostream& operator<<(std::ostream& stream, const TSpectrographRecord& record);

    int32_t miPresent;
    float mFloat1;
    float mFloat2;
    float mFloat3;
    float mFloat4;
    char mName[32];
    char mSerialNumber[20];
    int32_t miDirectIrisPresent;
    int32_t miSideIrisPresent;
    int32_t miDirectIrisPosition;
    int32_t miSideIrisPosition;
};
