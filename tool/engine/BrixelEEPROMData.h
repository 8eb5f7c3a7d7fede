// TBrixelEEPROMData: the EM gain calibration record a camera keeps in its EEPROM (coefficient
// slots per horizontal shift speed, maximum gain, fit temperature, write counter), held as the
// little-endian byte images its information items carry.
#pragma once

#include <array>
#include <cstdint>

class TBrixelEEPROMData {
public:
    static constexpr uint32_t kSlotCount = 16;
    static constexpr uint32_t kSlotSize = 20;  // five 32-bit words
    static constexpr uint32_t kCoefficientAreaSize = kSlotCount * kSlotSize;

    // Information item ids of the four fields.
    static constexpr uint32_t kCoefficientAreaItem = 22;
    static constexpr uint32_t kMaximumGainItem = 66;
    static constexpr uint32_t kFitTemperatureItem = 23;
    static constexpr uint32_t kWriteCounterItem = 542;

    // One slot: the three exponential coefficients and the temperature shift factor.
    struct TSlot {
        float mCoefficientA = 0.0f;
        float mCoefficientB = 0.0f;
        float mCoefficientC = 0.0f;
        float mShiftFactor = 0.0f;
    };

    TBrixelEEPROMData() { Clear(); }

    // Every field 0. Returns 0.
    int Clear();

    // Writes slot `slot` (its fifth word 0); -1 and nothing written outside slots 0 to 15.
    int SetSlot(uint32_t slot, const TSlot& values);
    // Reads slot `slot`; -1 and nothing read outside slots 0 to 15.
    int GetSlot(uint32_t slot, TSlot& values) const;

    uint16_t GetMaximumGain() const;
    void SetMaximumGain(uint16_t gain);
    int8_t GetFitTemperature() const { return static_cast<int8_t>(mFitTemperature[0]); }
    void SetFitTemperature(int8_t temperature) {
        mFitTemperature[0] = static_cast<uint8_t>(temperature);
    }
    uint8_t GetWriteCounter() const { return mWriteCounter[0]; }
    void SetWriteCounter(uint8_t count) { mWriteCounter[0] = count; }

    // The record and the current camera (0 on success, -1 when an SDK call fails; never throw).
    // Read: the four items in order; the first failing read ends it, fields read before keep
    // their new values.
    int Read();
    // Write: sets the four items, the write counter one higher (255 wraps to 0, and stays
    // incremented whatever follows), then commits the head data to the EEPROM. The first failing
    // call ends it.
    int Write();
    // Sets the camera's write counter to 0 and commits; the record is not used.
    int ResetWriteCounter();

    // The byte images the information items transfer.
    const std::array<uint8_t, kCoefficientAreaSize>& CoefficientArea() const {
        return mCoefficientArea;
    }
    const std::array<uint8_t, 2>& MaximumGainBytes() const { return mMaximumGain; }
    const std::array<uint8_t, 1>& FitTemperatureBytes() const { return mFitTemperature; }
    const std::array<uint8_t, 1>& WriteCounterBytes() const { return mWriteCounter; }

private:
    std::array<uint8_t, kCoefficientAreaSize> mCoefficientArea{};
    std::array<uint8_t, 2> mMaximumGain{};
    std::array<uint8_t, 1> mFitTemperature{};
    std::array<uint8_t, 1> mWriteCounter{};
};
