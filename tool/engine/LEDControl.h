// TLEDControl: the record and writer of the camera's calibration LEDs: the drive level on the
// 12-bit DAC of device 13 and the brightness on register 59 of device 112, both on the head's own
// I2C bus. It skips writes that would change nothing and counts its operations.
#pragma once

#include <array>
#include <cstdint>

class TLEDControl {
public:
    static constexpr int32_t kStateOn = 1;
    static constexpr int32_t kStateOff = 2;
    static constexpr uint8_t kDACDevice = 13;
    static constexpr uint8_t kBrightnessDevice = 112;
    static constexpr uint32_t kMaximumDAC = 4095;
    static constexpr uint32_t kMaximumBrightness = 255;

    // What was last written (only successful writes count) and the operation counters.
    struct TRecord {
        int32_t mState = kStateOff;
        int32_t mBrightness = 0;
        int32_t mDAC = 0;
        std::array<uint8_t, 3> mDACBytes{};
        std::array<uint8_t, 2> mBrightnessBytes{};
        int32_t mStateWrites = 0;
        int32_t mBrightnessWrites = 0;
        int32_t mDACWrites = 0;
        int32_t mReservedCounter = 0;
        int32_t mBrightnessReads = 0;
        int32_t mDACReads = 0;
        int32_t mBrightnessSkips = 0;
        int32_t mStateSkips = 0;
        int32_t mDACSkips = 0;
        int32_t mDACRangeErrors = 0;
        int32_t mBrightnessRangeErrors = 0;
        int32_t mBrightnessWriteFailures = 0;
        int32_t mDACWriteFailures = 0;
        int32_t mStateValueErrors = 0;
    };

    // Starts reset: off, brightness and DAC 0, bytes and counters cleared.
    TLEDControl() = default;

    // Back to the constructed values. Returns 0.
    int Reset();

    // Each returns 0 when written or when the value is the one recorded (nothing sent), -1 for a
    // value out of range or a failed write (the record then keeps its old value, so the next call
    // with the same value writes again). The writes go to the current camera.
    int SetState(int32_t state);
    int SetBrightness(uint32_t brightness);
    int SetDAC(uint32_t value);
    // The recorded values; each call is counted. Return 0.
    int GetBrightness(int32_t& brightness);
    int GetDAC(int32_t& value);

    int32_t GetState() const { return mRecord.mState; }
    const TRecord& Record() const { return mRecord; }

private:
    // True when the bytes reached the device.
    static bool WriteDevice(uint8_t address, uint8_t* bytes, uint32_t count);

    TRecord mRecord;
};
