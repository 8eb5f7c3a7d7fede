// VEZ Arar register record; see DDGLiteSettings.h.
#include "settings/DDGLiteSettings.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

constexpr double kTolerance = 5e-10;  // seconds
constexpr double kNanosecondsPerTick = 25.0;
constexpr double kTicksRange = 4294967296.0;  // 2^32

}  // namespace

TDDGLiteSettings::TDDGLiteSettings() {
    // The initial counts give channel 0 a period of 1 + 2 + 1 = 4, so this call raises its
    // inter-pulse delay to 797.
    ApplyMinimumPeriod();
}

// Returns the channel it has checked, so callers can use the call as the array subscript and a bad
// channel throws before any element is touched.
int TDDGLiteSettings::CheckChannel(int channel) {
    if (channel < 0 || channel >= kChannels) {
        throw std::out_of_range("delay-generator board channel " + std::to_string(channel));
    }
    return channel;
}

uint8_t TDDGLiteSettings::GetControlByte(int channel) const {
    return mControlByte[CheckChannel(channel)];
}

float TDDGLiteSettings::GetInitialDelay(int channel) const {
    // Stored counts stay below 4,000,000,000, so adding the offset cannot wrap.
    return TicksToSeconds(mInitialDelay[CheckChannel(channel)] + kInitialDelayOffset);
}

float TDDGLiteSettings::GetPulseWidth(int channel) const {
    return TicksToSeconds(mPulseWidth[CheckChannel(channel)]);
}

uint32_t TDDGLiteSettings::GetInitialDelayTicks(int channel) const {
    return mInitialDelay[CheckChannel(channel)];
}

uint32_t TDDGLiteSettings::GetPulseWidthTicks(int channel) const {
    return mPulseWidth[CheckChannel(channel)];
}

uint32_t TDDGLiteSettings::GetInterPulseDelayTicks(int channel) const {
    return mInterPulseDelay[CheckChannel(channel)];
}

uint32_t TDDGLiteSettings::GetPulsesPerExposure(int channel) const {
    return mPulsesPerExposure[CheckChannel(channel)];
}

int TDDGLiteSettings::SetGlobalControlByte(uint8_t value) {
    mGlobalControlByte = value;
    return 0;
}

int TDDGLiteSettings::SetControlByte(int channel, uint8_t value) {
    mControlByte[CheckChannel(channel)] = value;
    return 0;
}

int TDDGLiteSettings::SetInitialDelay(int channel, float seconds) {
    // For example, 1 us is 40 counts and is stored as 37; GetInitialDelay adds the 3 back.
    const uint32_t ticks = SecondsToTicks(seconds, kMinimumInitialDelay, kMaximumTime);
    // The minimum of 100 ns is 4 counts, so the offset never takes the count below 1.
    mInitialDelay[CheckChannel(channel)] =
        ticks > kInitialDelayOffset ? ticks - kInitialDelayOffset : 0;
    return 0;
}

int TDDGLiteSettings::SetPulseWidth(int channel, float seconds) {
    mPulseWidth[CheckChannel(channel)] = SecondsToTicks(seconds, kMinimumPulseWidth, kMaximumTime);
    // The width feeds channel 0's period, so the minimum is applied again after each change; for
    // channels 1 and 2 the call finds nothing new to raise.
    return ApplyMinimumPeriod();
}

int TDDGLiteSettings::SetPulsesPerExposure(int channel, uint32_t count) {
    mPulsesPerExposure[CheckChannel(channel)] = count;
    return 0;
}

uint32_t TDDGLiteSettings::SecondsToTicks(float seconds, float minimum, float maximum) {
    double time = seconds;
    // NaN needs its own test because it would fail both limit comparisons and pass through
    // unchanged.
    if (std::isnan(time) || double{minimum} - time > kTolerance) {
        time = minimum;
    } else if (time - double{maximum} > kTolerance) {
        time = maximum;
    }
    // Adding half a nanosecond before floor rounds to the nearest one. Without this, a float a
    // hair above 25 ns would be pushed up to 2 counts by the ceil below, whereas a real 30 ns
    // should and does give 2.
    const double nanoseconds = std::floor((time + kTolerance) * 1e9);
    const double ticks = std::ceil(nanoseconds / kNanosecondsPerTick);
    // Within the board's limits a count never leaves 32 bits; odd limits of other callers
    // saturate instead of wrapping.
    if (!(ticks > 0.0)) {
        return 0;
    }
    if (ticks >= kTicksRange) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(ticks);
}

float TDDGLiteSettings::TicksToSeconds(uint32_t ticks) {
    // The product is formed in double, but a float holds only 24 significant bits, so large counts
    // come back rounded; the tick getters give the exact count.
    return static_cast<float>(static_cast<double>(ticks) * kSecondsPerTick);
}

int TDDGLiteSettings::ApplyMinimumPeriod() {
    // Held in 64 bits so that the sum below cannot wrap.
    const uint64_t width = mPulseWidth[0];
    const uint64_t period = width + 2 + mInterPulseDelay[0];
    if (width != 0 && period < kMinimumPeriodTicks) {
        // A period below 800 means the width is below 798, so the subtraction cannot go negative.
        // Width 100 gives a delay of 698. The delay is only ever raised: widening the pulse to 500
        // afterwards leaves 698 and a period of 1200.
        mInterPulseDelay[0] = static_cast<uint32_t>(kMinimumPeriodTicks - 2 - width);
    }
    return 0;
}
