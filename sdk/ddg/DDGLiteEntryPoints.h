// The settings of the small three-channel delay generator on the I2C bus of some intensified USB
// heads, for the current camera: a global control byte, and per channel a control byte, an
// initial delay, a pulse width and a pulse count. Internal: the delay-generator control
// interface of such heads is the only caller.
#pragma once

#include <cstdint>

// Channels are addressed by these identifiers only (the plain indices 0 to 2 are refused).
inline constexpr int32_t kDDGLiteFirstChannelId = 0x40000000;
inline constexpr int32_t kDDGLiteChannelCount = 3;

extern "C" {
// Every function answers, in this order: 20075 (slot not initialised), 20013 (device only), 20072
// (settings may not change now), 20066 (bad channel id), 20067 (value out of range or null
// output), then its own result. Control bytes go to the head at once and are kept only once
// written (20991 without the delay generator, 20089 when the write failed). Delays, widths and
// pulse counts are kept in the settings and reach the head with the next acquisition set-up.
unsigned int SetDDGLiteGlobalControlByte(uint8_t byte);
unsigned int SetDDGLiteControlByte(int32_t channel, uint8_t controlbyte);
unsigned int GetDDGLiteControlByte(int32_t channel, uint8_t* p_byte);
// Seconds, 0 to 100 (NaN refused); kept in 25 ns steps, at least 100 ns.
unsigned int SetDDGLiteInitialDelay(int32_t channel, float f_delay);
unsigned int GetDDGLiteInitialDelay(int32_t channel, float* pf_delay);
// Seconds, 0 to 100 (NaN refused); kept in 25 ns steps, at least 25 ns.
unsigned int SetDDGLitePulseWidth(int32_t channel, float f_width);
unsigned int GetDDGLitePulseWidth(int32_t channel, float* pf_width);
unsigned int SetDDGLitePulsesPerExposure(int32_t channel, uint32_t ui32_pulses);
unsigned int GetDDGLitePulsesPerExposure(int32_t channel, uint32_t* pui32_pulses);
}
