// The programming model of the head's timing generator (I2C device 112): from a list of times
// it chooses the delay and width prescalers, clamps and quantises the times to what the
// hardware represents, derives the widths and builds the register blocks that carry them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

class TTimingGenerator {
public:
    // First byte of each block: the register it loads.
    static constexpr uint8_t kTimerRegister = 0xF3;
    static constexpr uint8_t kWidthPrescalerRegister = 0xF4;
    static constexpr uint8_t kWidthRegister = 0xF5;
    static constexpr uint8_t kDelayPrescalerRegister = 0xF6;
    static constexpr uint8_t kDelayRegister = 0xF7;
    static constexpr int32_t kTimerBlockBytes = 3;

    // In this mode the delays are not used: the delay blocks carry zeros and every width is the
    // default width.
    static constexpr int32_t kWidthsOnlyMode = 2;
    // No time the generator is programmed for lasts longer (seconds).
    static constexpr float kLongestTime = 32768.0f;

    // Computes everything at once. `times`: the requested time of each channel (seconds; at
    // least one). `delays`: the caller's array, at least as long, that receives the clamped and
    // quantised times the head will actually use; it must outlive this object.
    // `clockPeriod`: the head clock in nanoseconds. `offsetTime` (seconds): the base of derived
    // widths. `deriveWidths`: each width is the offset time minus the next channel's delay
    // (not in kWidthsOnlyMode). `wideCounts`: 2-byte prescalers found by a power-of-two search
    // and 4-byte counts; otherwise 4-byte prescalers from a fixed table and 2-byte counts.
    // `minimumTime`: the shortest delay the head accepts. Throws TOrvelException code 101 for no
    // times, a delays array shorter than the times, or a clock period that is not positive.
    TTimingGenerator(int32_t mode, std::span<const float> times, std::span<float> delays,
                     float clockPeriod, float offsetTime, bool deriveWidths, bool wideCounts,
                     float minimumTime, float defaultWidth);
    TTimingGenerator(const TTimingGenerator&) = delete;
    TTimingGenerator& operator=(const TTimingGenerator&) = delete;

    // The shortest and longest delay the chosen delay prescaler represents (seconds).
    void GetRange(float& shortest, float& longest) const;

    // Bytes of a prescaler and of one channel's count in the blocks. Prescaler blocks take
    // GetPrescalerBytes() + 2 bytes, channel blocks channel count x GetValueBytes() + 2.
    int32_t GetPrescalerBytes() const { return miPrescalerBytes; }
    int32_t GetValueBytes() const { return miValueBytes; }

    // False when a prescaler search found no power of two that covers the longest time: the
    // largest prescaler is used, and delays beyond its range are clamped to it.
    bool ArePrescalersFound() const { return mbDelayPrescalerFound && mbWidthPrescalerFound; }
    // True when a width needs more ticks than a count holds: it goes out as the largest count
    // instead of losing its high bytes.
    bool AreWidthsClamped() const { return mbWidthsClamped; }

    // Each builder fills the start of `buffer` with its block and returns true, or returns
    // false and writes nothing when the buffer is shorter than the block.
    // Register 0xF6: the delay prescaler (zeros in kWidthsOnlyMode) and a 0 byte.
    bool BuildPrescalerCommand(std::span<uint8_t> buffer) const;
    // Register 0xF7: each channel's delay in ticks of the delay step (zeros in kWidthsOnlyMode)
    // and a 0 byte.
    bool BuildDelayCommand(std::span<uint8_t> buffer) const;
    // Register 0xF4: the width prescaler and a 0 byte.
    bool BuildSecondPrescalerCommand(std::span<uint8_t> buffer) const;
    // Register 0xF5: each channel's width plus one clock tick in ticks of the width step; no
    // closing byte (channel count x value bytes + 1 bytes are written).
    bool BuildWidthCommand(std::span<uint8_t> buffer) const;
    // Register 0xF3: `microseconds` in whole clock ticks (truncated), 16 bits, saturated at the
    // largest count. Returns kTimerBlockBytes, or 0 when the buffer is too short.
    int32_t BuildTimerCommand(float microseconds, std::span<uint8_t> buffer) const;

private:
    struct TRange {
        float shortest = 0.0f;
        float longest = 0.0f;
    };
    struct TPrescaler {
        uint32_t prescaler = 1;
        float step = 0.0f;
        bool found = true;
    };

    TPrescaler ChoosePrescaler(float longestTime) const;
    TRange GetRangeForPrescaler(uint32_t prescaler) const;
    void ClampAndQuantise(uint32_t prescaler, std::span<float> values) const;
    float Quantise(uint32_t prescaler, float value) const;
    // The time in whole steps, rounded to the nearest, limited to 0 .. the value mask.
    uint32_t ToTicks(float step, float time) const;
    void DeriveWidths(float defaultWidth, bool deriveWidths);
    // Writes `value` in `bytes` bytes, least significant first, from `at` on.
    static void StoreValue(std::span<uint8_t> buffer, size_t at, int32_t bytes, uint32_t value);

    int32_t miMode;
    int32_t miChannelCount;
    std::span<float> mp_delays;
    float mClockPeriod;
    uint32_t miDelayPrescaler = 1;
    uint32_t miWidthPrescaler = 1;
    float mOffsetTime;
    std::vector<float> maWidths;
    float mTick;
    float mDelayStep = 0.0f;
    float mWidthStep = 0.0f;
    int32_t miPrescalerBytes;
    int32_t miValueBytes;
    bool mbFixedPrescalers;
    float mMinimumTime;
    bool mbDelayPrescalerFound = true;
    bool mbWidthPrescalerFound = true;
    bool mbWidthsClamped = false;
};
