// Register image of the three-channel VEZ Arar delay-generator board: one global control byte
// and per channel a control byte, an initial delay, a pulse width, an inter-pulse delay (all in
// the board's 25 ns counts) and a pulse count. Only the stored counts live here so far.
#pragma once

#include <cstdint>

class TDDGLiteSettings {
public:
    static constexpr int kChannels = 3;

    uint8_t GetGlobalControlByte() const { return mGlobalControlByte; }
    uint8_t GetControlByte(int channel) const { return mControlByte[channel]; }
    // The stored count: the delay in 25 ns counts minus the board's fixed offset of 3.
    uint32_t GetInitialDelayTicks(int channel) const { return mInitialDelay[channel]; }
    uint32_t GetPulseWidthTicks(int channel) const { return mPulseWidth[channel]; }
    uint32_t GetInterPulseDelayTicks(int channel) const { return mInterPulseDelay[channel]; }
    uint32_t GetPulsesPerExposure(int channel) const { return mPulsesPerExposure[channel]; }

private:
    uint8_t mGlobalControlByte = 0;
    uint8_t mControlByte[kChannels] = {};
    uint32_t mInitialDelay[kChannels] = {1, 1, 1};
    uint32_t mPulseWidth[kChannels] = {1, 1, 1};
    // Channel 0 starts where its minimum period (800 counts with its width) puts it.
    uint32_t mInterPulseDelay[kChannels] = {797, 1, 1};
    uint32_t mPulsesPerExposure[kChannels] = {};
};
