// Shutter type, modes and opening and closing times. Held by the settings record, copied whole
// into the head controller when the shutter is applied, and written into saved image information.
#pragma once

#include <cstdint>
#include <ostream>

struct TShutterSettings {
    // Version tag that opens the record's text form in saved image information.
    static constexpr uint32_t kTextVersion = 0x10002;

    uint8_t type = 1;  // TTL type of the shutter
    uint8_t mode = 0;
    uint8_t custom_bg_mode = 2;
    uint8_t secondary_mode = 0;  // kept and written to image files only
    float closing_time = 0.0f;   // seconds
    float opening_time = 0.0f;   // seconds
    float freqLimit = 0.0f;
    uint8_t bEnableFreqLimit = 0;
    uint8_t ext_mode = 1;
    uint8_t ext_type = 1;
    uint8_t mbAcceptAnyMode = 1;   // set: SetMode stores every value
    uint8_t unsupported_mode = 0;  // receives a mode that SetMode refuses

    int GetType() const { return type; }
    int GetMode() const { return mode; }
    int GetCustomBgMode() const { return custom_bg_mode; }
    int GetSecondaryMode() const { return secondary_mode; }
    int GetExtMode() const { return ext_mode; }
    int GetExtType() const { return ext_type; }
    float GetClosingTime() const { return closing_time; }
    float GetOpeningTime() const { return opening_time; }
    bool IsFreqLimitEnabled() const { return (bEnableFreqLimit & 1u) != 0; }

    void SetType(uint8_t value) { type = value; }
    void SetCustomBgMode(uint8_t value) { custom_bg_mode = value; }
    void SetSecondaryMode(uint8_t value) { secondary_mode = value; }
    void SetExtMode(uint8_t value) { ext_mode = value; }
    void SetExtType(uint8_t value) { ext_type = value; }
    void SetClosingTime(float seconds) { closing_time = seconds; }
    void SetOpeningTime(float seconds) { opening_time = seconds; }
    void SetFreqLimit(float limit) { freqLimit = limit; }

    // Stores the mode; unless any mode is accepted, only 1, 2 and 3 reach `mode` and any other
    // value goes to `unsupported_mode`, leaving `mode` as it was.
    void SetMode(signed char value);
};

// Text form in saved image information: the version tag, then type, mode, custom background
// mode and secondary mode each as one raw byte, then the closing and opening times in the
// stream's float format, each after one space; nothing follows the last value.
std::ostream& operator<<(std::ostream& stream, const TShutterSettings& shutter);
