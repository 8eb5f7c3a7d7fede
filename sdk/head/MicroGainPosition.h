// Where the current readout sits in the per-channel gain tables of the settings (AD channel,
// speed position, pre-amp row), and the DAC word encodings the gain writers share. Every
// position is checked against its table, so a writer never reads outside one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

class Micro;
class TAcqData;

namespace GainPosition {

inline constexpr int32_t kByteBits = 8;
inline constexpr int32_t kWidestDAC = 16;

// EM gain DAC widths the writers can shift and scale for.
constexpr bool IsValidDACWidth(int32_t bits) {
    return bits >= kByteBits && bits <= kWidestDAC;
}
constexpr int32_t DACMaximum(int32_t bits) {
    return (1 << bits) - 1;
}

// [first, 32 + bits 8-11, bits 0-7] of a value limited to 0..4095.
std::array<uint8_t, 3> Encode12(uint8_t first, int32_t value);
// [first, 32 + bits 4-7, bits 0-3 x 16] of a value limited to 0..255.
std::array<uint8_t, 3> Encode8(uint8_t first, int32_t value);

// The AD channel of the readout index, or -1 when the index or its channel is outside the
// settings' lists.
int32_t ReadoutChannel(const TAcqData& settings);
// The first position of the current speed among the speeds the channel's pattern-file name
// decodes to; 0 when none matches, -1 when the readout has no channel.
int32_t SpeedPosition(TAcqData& settings);

// How a writer picks its pre-amp row.
enum class RowRule {
    // The EM DAC of USB platform heads and the generic offset compensation: per-speed heads the
    // head gain index, per-channel heads the pre-amp table's entry modulo 4 (row 0 when none
    // matches), others the pre-amp gain index; row 0 below structure version 5.
    EMGain,
    // The Ysolt CCD and Kolm compensation: the per-channel index on per-channel heads.
    Compensation,
    // The pre-amp write of Brenta, Kolm and USB Quell heads: the pre-amp gain index from
    // structure version 5.
    PreAmp,
};

struct TTablePosition {
    int32_t channel = 0;
    int32_t speed = 0;
    int32_t row = 0;
};

// The position of the current readout in the channel tables (3 rows x 8 speeds), or nothing when
// any part of it lies outside them.
std::optional<TTablePosition> Locate(const Micro& micro, TAcqData& settings, RowRule rule);

}  // namespace GainPosition
