// Prescaler choice, clamping and quantising of the timing generator's times and the layout of
// its register blocks.
#include "head/TimingGenerator.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "util/ByteOrder.h"
#include "util/Log.h"
#include "util/OrvelException.h"

namespace {

// Turns times in seconds into counts of a step, the step being the clock tick times a prescaler.
// The constructor does this work in a fixed order: prescalers from the longest requested delay,
// then the delays clamped and rounded in the caller's array, then the widths from those rounded
// delays. The block builders change no state and can be called in any order; they convert the
// stored times to counts again. The timer block stands apart, as it uses the clock tick alone and
// no prescaler.
constexpr double kNanosecond = 1e-9;
constexpr double kMicrosecond = 1e-6;

// The encodings: wide counts take 2-byte prescalers and 4-byte counts, narrow ones the reverse.
constexpr int32_t kWidePrescalerBytes = 2;
constexpr int32_t kWideValueBytes = 4;
constexpr int32_t kNarrowPrescalerBytes = 4;
constexpr int32_t kNarrowValueBytes = 2;

// Prescalers of the narrow encoding, chosen by the longest time they must cover.
struct TFixedPrescaler {
    float below;  // seconds; the prescaler covers times below this
    uint32_t prescaler;
};
constexpr std::array kFixedPrescalers{
    TFixedPrescaler{0.065536f, 1062},
    TFixedPrescaler{65.536f, 106250},
};
constexpr uint32_t kLargestFixedPrescaler = 106250000;

constexpr uint32_t kTimerCountLimit = 0xFFFF;

uint32_t Mask(int32_t bytes) {
    // Four bytes need their own case because shifting a 32-bit value by 32 is undefined; 2 bytes
    // give 0xFFFF.
    return bytes >= 4 ? 0xFFFFFFFFu : (uint32_t{1} << (8 * bytes)) - 1;
}

uint32_t FixedPrescalerFor(float time) {
    // The first match wins, so the table must stay in rising order of `below`. A time of 10 s
    // passes over the first entry and takes 106250; exactly 65.536f is not below the last limit
    // and takes the largest prescaler.
    for (const TFixedPrescaler& entry : kFixedPrescalers) {
        if (time < entry.below) {
            return entry.prescaler;
        }
    }
    return kLargestFixedPrescaler;
}

// Rounded to the nearest whole count, within 0 .. limit (also for NaN and infinite values).
uint32_t RoundedCount(double count, uint32_t limit) {
    const double rounded = std::floor(count + 0.5);
    // The negated test also catches NaN, for which every ordered comparison is false.
    if (!(rounded > 0.0)) {
        return 0;
    }
    // The limit is applied while the value is still a double, since converting one too large for
    // uint32_t is undefined.
    return rounded >= limit ? limit : static_cast<uint32_t>(rounded);
}

}  // namespace

TTimingGenerator::TTimingGenerator(int32_t mode, std::span<const float> times,
                                   std::span<float> delays, float clockPeriod, float offsetTime,
                                   bool deriveWidths, bool wideCounts, float minimumTime,
                                   float defaultWidth)
    : miMode(mode),
      miChannelCount(static_cast<int32_t>(times.size())),
      mp_delays(delays),
      mClockPeriod(clockPeriod),
      mOffsetTime(offsetTime),
      mTick(static_cast<float>(clockPeriod * kNanosecond)),
      miPrescalerBytes(wideCounts ? kWidePrescalerBytes : kNarrowPrescalerBytes),
      miValueBytes(wideCounts ? kWideValueBytes : kNarrowValueBytes),
      mbFixedPrescalers(!wideCounts),
      mMinimumTime(minimumTime) {
    // Must come before the search for the longest delay, which dereferences the result of
    // max_element.
    if (times.empty()) {
        throw TOrvelException("TTimingGenerator parameter (times) is invalid", 101);
    }
    if (delays.size() < times.size()) {
        throw TOrvelException("TTimingGenerator parameter (delays) is invalid", 101);
    }
    // Later divisions by a step rely on this. The negated comparison rejects NaN and also a period
    // so small that the tick becomes 0 as a float.
    if (!(mTick > 0.0f) || !std::isfinite(clockPeriod)) {
        throw TOrvelException("TTimingGenerator parameter (clockPeriod) is invalid", 101);
    }
    mp_delays = delays.first(times.size());
    std::copy(times.begin(), times.end(), mp_delays.begin());
    const float longestDelay = *std::max_element(mp_delays.begin(), mp_delays.end());

    // Uses the delays as requested: clamping needs the range of the prescaler chosen here, so it
    // can only follow.
    const TPrescaler delay = ChoosePrescaler(longestDelay);
    miDelayPrescaler = delay.prescaler;
    mDelayStep = delay.step;
    mbDelayPrescalerFound = delay.found;
    // The widths get a prescaler of their own, sized for the longest requested delay plus the
    // offset time.
    const TPrescaler width = ChoosePrescaler(longestDelay + mOffsetTime);
    miWidthPrescaler = width.prescaler;
    mWidthStep = width.step;
    mbWidthPrescalerFound = width.found;
    if (!ArePrescalersFound()) {
        if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
            record.Printf("No prescaler covers %g s; delays limited to %g s\n",
                          static_cast<double>(longestDelay),
                          static_cast<double>(GetRangeForPrescaler(miDelayPrescaler).longest));
        }
    }

    // Rewrites the caller's array and must precede DeriveWidths, which subtracts the rounded
    // delays.
    ClampAndQuantise(miDelayPrescaler, mp_delays);
    DeriveWidths(defaultWidth, deriveWidths);
}

void TTimingGenerator::DeriveWidths(float defaultWidth, bool deriveWidths) {
    const uint32_t valueMask = Mask(miValueBytes);
    maWidths.assign(mp_delays.size(), defaultWidth);
    for (size_t channel = 0; channel < maWidths.size(); ++channel) {
        float& width = maWidths[channel];
        if (deriveWidths && miMode != kWidthsOnlyMode) {
            // The channels form a ring: the last one uses the delay of the first, and a single
            // channel uses its own. With an offset of 10 ms and delays of 2, 4 and 12 ms the
            // widths before rounding are 6, 0 and 8 ms.
            const float nextDelay = mp_delays[(channel + 1) % mp_delays.size()];
            width = std::max(mOffsetTime - nextDelay, 0.0f);
        }
        // Widths are not clamped to a range, so a count may not fit: it is then sent as the
        // largest count, and that is reported.
        const double ticks = (static_cast<double>(width) + mTick) / mWidthStep;
        // Tested before Quantise, which saturates at the mask and would hide the excess. The ticks
        // include the extra clock tick that BuildWidthCommand adds; a count equal to the mask
        // still fits.
        if (std::floor(ticks + 0.5) > valueMask) {
            mbWidthsClamped = true;
        }
        width = Quantise(miWidthPrescaler, width);
    }
}

void TTimingGenerator::GetRange(float& shortest, float& longest) const {
    const TRange range = GetRangeForPrescaler(miDelayPrescaler);
    shortest = range.shortest;
    longest = range.longest;
}

// A failed search keeps the largest power of two tried and its step, so the times are still
// clamped to a range the head can represent; the failure is reported by ArePrescalersFound.
TTimingGenerator::TPrescaler TTimingGenerator::ChoosePrescaler(float longestTime) const {
    TPrescaler chosen;
    if (mbFixedPrescalers) {
        chosen.prescaler = FixedPrescalerFor(longestTime);
    } else {
        const uint32_t prescalerMask = Mask(miPrescalerBytes);
        // With a 10 ns clock and 4-byte counts, prescaler 1 reaches about 42.9 s, 2 about 85.9 s
        // and 4 about 171.8 s, so 100 s gets 4. Ranges are capped at kLongestTime, so a longer
        // time fails the search whatever the prescaler.
        while (longestTime > GetRangeForPrescaler(chosen.prescaler).longest) {
            // Stops before a doubling that would no longer fit the prescaler's bytes: with 2 bytes
            // the last value tried is 32768.
            if (chosen.prescaler > prescalerMask / 2) {
                chosen.found = false;
                break;
            }
            chosen.prescaler *= 2;
        }
    }
    chosen.step = mTick * static_cast<float>(chosen.prescaler);
    return chosen;
}

TTimingGenerator::TRange TTimingGenerator::GetRangeForPrescaler(uint32_t prescaler) const {
    const float step = mTick * static_cast<float>(prescaler);
    const double longest = static_cast<double>(step) * Mask(miValueBytes);
    // The lower end is at least one step, so a clamped delay never rounds to a count of 0.
    return {std::max(mMinimumTime, step),
            static_cast<float>(std::min(longest, static_cast<double>(kLongestTime)))};
}

void TTimingGenerator::ClampAndQuantise(uint32_t prescaler, std::span<float> values) const {
    const TRange range = GetRangeForPrescaler(prescaler);
    for (float& value : values) {
        value = Quantise(prescaler, std::clamp(value, range.shortest, range.longest));
    }
}

float TTimingGenerator::Quantise(uint32_t prescaler, float value) const {
    const float step = mTick * static_cast<float>(prescaler);
    const uint32_t ticks = ToTicks(step, value);
    // Computed in double from the clock period and narrowed once, instead of multiplying the
    // already rounded float step. With a 10 ns clock and prescaler 4, 110 ns is 2.75 steps, rounds
    // to 3 and comes back as 120 ns.
    return static_cast<float>(
        std::fabs(static_cast<double>(mClockPeriod) * prescaler * kNanosecond * ticks));
}

uint32_t TTimingGenerator::ToTicks(float step, float time) const {
    // Quantise and the builders share this conversion, so counts are rounded and limited by the
    // same rule when times are stored and when they are sent.
    return RoundedCount(static_cast<double>(time) / step, Mask(miValueBytes));
}

void TTimingGenerator::StoreValue(std::span<uint8_t> buffer, size_t at, int32_t bytes,
                                  uint32_t value) {
    // Does no bounds check; the builders test the buffer length first. The constructor sets only
    // widths of 2 or 4 bytes.
    if (bytes == 2) {
        OrvelUtility::StoreLittleEndian16(&buffer[at], static_cast<uint16_t>(value));
    } else {
        OrvelUtility::StoreLittleEndian32(&buffer[at], value);
    }
}

bool TTimingGenerator::BuildPrescalerCommand(std::span<uint8_t> buffer) const {
    const size_t length = static_cast<size_t>(miPrescalerBytes) + 2;
    if (buffer.size() < length) {
        return false;
    }
    // Clearing the block first supplies both the closing 0 and the zero prescaler of
    // kWidthsOnlyMode.
    std::fill_n(buffer.begin(), length, uint8_t{0});
    buffer[0] = kDelayPrescalerRegister;
    if (miMode != kWidthsOnlyMode) {
        StoreValue(buffer, 1, miPrescalerBytes, miDelayPrescaler);
    }
    return true;
}

bool TTimingGenerator::BuildDelayCommand(std::span<uint8_t> buffer) const {
    // Register byte, counts, closing 0: three channels of 4-byte counts take 14 bytes, the third
    // count starting at byte 9.
    const size_t length = static_cast<size_t>(miChannelCount) * miValueBytes + 2;
    if (buffer.size() < length) {
        return false;
    }
    std::fill_n(buffer.begin(), length, uint8_t{0});
    buffer[0] = kDelayRegister;
    if (miMode == kWidthsOnlyMode) {
        return true;
    }
    // Reads the caller's array as it stands now, so a change made there after construction reaches
    // the block.
    for (size_t channel = 0; channel < mp_delays.size(); ++channel) {
        StoreValue(buffer, 1 + channel * miValueBytes, miValueBytes,
                   ToTicks(mDelayStep, mp_delays[channel]));
    }
    return true;
}

bool TTimingGenerator::BuildSecondPrescalerCommand(std::span<uint8_t> buffer) const {
    const size_t length = static_cast<size_t>(miPrescalerBytes) + 2;
    if (buffer.size() < length) {
        return false;
    }
    std::fill_n(buffer.begin(), length, uint8_t{0});
    buffer[0] = kWidthPrescalerRegister;
    // Written in every mode, unlike the delay prescaler, because widths are sent even in
    // kWidthsOnlyMode.
    StoreValue(buffer, 1, miPrescalerBytes, miWidthPrescaler);
    return true;
}

bool TTimingGenerator::BuildWidthCommand(std::span<uint8_t> buffer) const {
    const size_t length = static_cast<size_t>(miChannelCount) * miValueBytes + 1;
    if (buffer.size() < length) {
        return false;
    }
    // No clearing is needed, as the register byte and the counts fill the whole length.
    buffer[0] = kWidthRegister;
    for (size_t channel = 0; channel < maWidths.size(); ++channel) {
        // The extra clock tick counts fully only at prescaler 1, where a width of 5 steps is sent
        // as 6; at prescaler 4 it is a quarter step and 5 stays 5.
        StoreValue(buffer, 1 + channel * miValueBytes, miValueBytes,
                   ToTicks(mWidthStep, maWidths[channel] + mTick));
    }
    return true;
}

int32_t TTimingGenerator::BuildTimerCommand(float microseconds, std::span<uint8_t> buffer) const {
    if (buffer.size() < static_cast<size_t>(kTimerBlockBytes)) {
        return 0;
    }
    const double ticks = std::trunc(static_cast<double>(microseconds) * kMicrosecond / mTick);
    const uint32_t count =
        ticks > 0.0 ? static_cast<uint32_t>(std::min(ticks, double{kTimerCountLimit})) : 0;
    buffer[0] = kTimerRegister;
    OrvelUtility::StoreLittleEndian16(&buffer[1], static_cast<uint16_t>(count));
    return kTimerBlockBytes;
}
