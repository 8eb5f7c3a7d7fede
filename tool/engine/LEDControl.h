// TLEDControl: the record of the camera's calibration LEDs (state, brightness on device 112, DAC
// on device 13) with its operation counters; the engine holds one.
#pragma once

#include <array>
#include <cstdint>

class TLEDControl {
public:
    static constexpr int32_t kStateOn = 1;
    static constexpr int32_t kStateOff = 2;

    // Starts reset: off, brightness and DAC 0, bytes and counters cleared.
    TLEDControl() = default;

    // Back to the constructed values. Returns 0.
    int Reset();

    int32_t GetState() const { return mRecord.mState; }

private:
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

    TRecord mRecord;
};
