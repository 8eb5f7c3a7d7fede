// TAmpRestoreSearch: the rules of the amplifier restore set-up that need no camera: the target
// level of a speed, the speed column of the SDK's tables, and the DAC step of the search toward
// the target, kept to the DAC's 12 bits. Pure.
#pragma once

#include <array>
#include <cstdint>

class TAmpRestoreSearch {
public:
    static constexpr int32_t kStartDac = 2000;
    static constexpr int32_t kLowestDac = 0;
    static constexpr int32_t kHighestDac = 4095;
    // The search ends when the level is within this many counts of the target (inclusive).
    static constexpr int32_t kWindow = 50;
    // Frames the search measures before it gives up: far more than the widest band needs to
    // cross the DAC's whole range.
    static constexpr int32_t kTrialLimit = 200;
    // The SDK's amplifier restore tables have this many speed columns.
    static constexpr int32_t kSpeedColumns = 8;
    // Only speeds strictly above this (MHz) are set up.
    static constexpr float kSlowestSpeed = 9.0f;

    // One EM gain setting of the set-up and the byte offset of its table in the head EEPROM.
    struct TGainPoint {
        int32_t mGain;
        int32_t mTableOffset;
    };
    static constexpr std::array<TGainPoint, 3> kGainPoints{{{0, 0}, {1, 32}, {2500, 64}}};

    // The level the search aims at for speed `index` of `speedCount`, with horizontal binning
    // `hbin`.
    static int32_t TargetLevel(int32_t speedCount, int32_t index, int32_t hbin);
    // The column of the SDK's tables that speed `index` of `speedCount` is stored in (may lie
    // outside the tables; see IsStorableColumn).
    static int32_t SpeedColumn(int32_t speedCount, int32_t index) { return speedCount - index; }
    static bool IsStorableColumn(int32_t column) { return column >= 0 && column < kSpeedColumns; }
    // The speed slot of the head EEPROM's tables under which the original values are restored:
    // two-speed cameras number their slots 1 and 0.
    static int32_t RestoreSlot(int32_t speedCount, int32_t index);

    static bool IsWithinWindow(int32_t level, int32_t target) {
        return level >= target - kWindow && level <= target + kWindow;
    }
    // The next DAC value after measuring `level` at `dac`: a band's step toward the target (each
    // step down one larger than the step up of its band), kept within 0 to 4095 so that a value
    // past an end never wraps round to the other end of the DAC.
    static int32_t NextDac(int32_t dac, int32_t level, int32_t target);
};
