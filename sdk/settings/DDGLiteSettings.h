// Register image of the three-channel VEZ Arar delay-generator board: one global control byte
// and per channel a control byte, an initial delay, a pulse width, an inter-pulse delay (in the
// board's 25 ns counts) and a pulse count. The SDK's image of what the board should hold.
#pragma once

#include <cstdint>

class TDDGLiteSettings {
public:
    static constexpr int kChannels = 3;
    static constexpr float kSecondsPerTick = 2.5e-8f;
    // The board adds this many counts to the stored initial delay.
    static constexpr uint32_t kInitialDelayOffset = 3;
    static constexpr float kMinimumInitialDelay = 1e-7f;
    static constexpr float kMinimumPulseWidth = 2.5e-8f;
    static constexpr float kMaximumTime = 100.0f;
    // Channel 0's pulse width, inter-pulse delay and 2 counts must add up to at least this.
    static constexpr uint32_t kMinimumPeriodTicks = 800;

    // Defaults: control bytes 0, initial delays 100 ns, pulse widths 25 ns, pulse counts 0,
    // inter-pulse delays 1 count but raised on channel 0 to the minimum period.
    TDDGLiteSettings();

    // Channel accessors throw std::out_of_range for a channel outside 0 to 2 (the API entry
    // points refuse other channel identifiers first).
    uint8_t GetGlobalControlByte() const { return mGlobalControlByte; }
    uint8_t GetControlByte(int channel) const;
    float GetInitialDelay(int channel) const;  // seconds
    float GetPulseWidth(int channel) const;    // seconds
    // The stored count: the delay in 25 ns counts minus the board's offset of 3.
    uint32_t GetInitialDelayTicks(int channel) const;
    uint32_t GetPulseWidthTicks(int channel) const;
    uint32_t GetInterPulseDelayTicks(int channel) const;
    uint32_t GetPulsesPerExposure(int channel) const;

    // The setters return 0. Times are brought within their limits (100 ns or 25 ns to 100 s,
    // with a tolerance of half a nanosecond) and rounded up to whole counts.
    int SetGlobalControlByte(uint8_t value);
    int SetControlByte(int channel, uint8_t value);
    int SetInitialDelay(int channel, float seconds);
    // Also keeps channel 0's period at its minimum (ApplyMinimumPeriod).
    int SetPulseWidth(int channel, float seconds);
    int SetPulsesPerExposure(int channel, uint32_t count);

    // Counts of 25 ns for `seconds` limited to [minimum, maximum]: rounded to the nearest
    // nanosecond (halves up), then up to whole counts. Not a number counts as the minimum; a
    // count outside 32 bits saturates.
    static uint32_t SecondsToTicks(float seconds, float minimum, float maximum);
    static float TicksToSeconds(uint32_t ticks);

    // Raises channel 0's inter-pulse delay so that its period is at least 800 counts (20 us);
    // channels 1 and 2 are never adjusted. Returns 0.
    int ApplyMinimumPeriod();

private:
    static int CheckChannel(int channel);

    uint8_t mGlobalControlByte = 0;
    uint8_t mControlByte[kChannels] = {};
    uint32_t mInitialDelay[kChannels] = {1, 1, 1};
    uint32_t mPulseWidth[kChannels] = {1, 1, 1};
    uint32_t mInterPulseDelay[kChannels] = {1, 1, 1};
    uint32_t mPulsesPerExposure[kChannels] = {};
};
