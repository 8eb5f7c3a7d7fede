// One listing of the horizontal speeds, shared by the API's speed calls and the head controller.
#include "settings/HSSpeedList.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include "settings/AcqData.h"

namespace {

// Lists the horizontal speeds a channel offers an amplifier, with bVexa choosing between two
// sources. At zero the combined list serves every held channel and its rates come out as pixel
// times; otherwise the channel's own table is filtered through IsHSSpeedAllowed.
// UsableHSSpeedCount sets the index range that UsableHSSpeed accepts, and GetAmplifierSpeedList
// walks both over the held channels to build one sorted list. Nothing is cached, so each call
// reflects the settings as they stand.
constexpr int32_t kConventionalKind = 1;
constexpr int32_t kAllowedSpeeds = 8;
constexpr int32_t kPlainBitDepth = 16;

int32_t HeldSpeedCount(const TChannelRecord& record) {
    // The stored count is bounded by the table size because loops here index mSpeeds with it; a
    // negative count becomes 0.
    return std::clamp(record.mNumSpeeds, 0, TChannelRecord::kMaxSpeeds);
}

// Indexes the channel records directly, so the channel must already be known to be held;
// UsableHSSpeedCount checks that first.
int32_t AllowedSpeedCount(const TAcqData& settings, int32_t channel, int32_t amplifier) {
    const int32_t held = HeldSpeedCount(settings.mADChannel[channel]);
    int32_t usable = 0;
    for (int32_t position = 0; position < held; ++position) {
        usable += settings.IsHSSpeedAllowed(channel, amplifier, position) ? 1 : 0;
    }
    return usable;
}

// Without the EMCCD family the list holds reciprocal times per pixel: the time in whole
// microseconds, halves upwards. None for an entry that is no rate.
std::optional<float> WholeMicrosecondsOf(float rate) {
    // Written as a negated comparison so that NaN is refused along with zero and negative rates;
    // infinity needs its own test.
    if (!(rate > 0.0f) || !std::isfinite(rate)) {
        return std::nullopt;
    }
    // A rate of 0.125 gives 8 + 0.5, floored to 8. A fast rate of 4 gives 0.25 + 0.5, floored to
    // 0, so 0 is a possible result and differs from no value.
    return std::floor(static_cast<float>(1.0 / rate + 0.5));
}

// Fastest first, whatever order the channel's table holds: "N"-coded pattern files list their
// speeds ascending, the fixed tables descending, and the setters count from the fastest.
std::optional<float> FastestFirstSpeed(const TAcqData& settings, int32_t channel, int32_t amplifier,
                                       int32_t index) {
    const TChannelRecord& record = settings.mADChannel[channel];
    std::vector<float> speeds;
    // The index counts permitted speeds, not table positions. With a table of 1, 5 and 10 where 5
    // is not allowed, the list sorts to 10, 1, so index 0 gives 10 and index 2 gives nothing. The
    // index must not be negative, which UsableHSSpeed ensures.
    for (int32_t position = 0; position < HeldSpeedCount(record); ++position) {
        if (settings.IsHSSpeedAllowed(channel, amplifier, position)) {
            speeds.push_back(record.mSpeeds[position]);
        }
    }
    if (index >= std::ssize(speeds)) {
        return std::nullopt;
    }
    std::ranges::stable_sort(speeds, std::greater<>());
    return speeds[static_cast<std::size_t>(index)];
}

// Each pass works entry i into the already ordered entries before it: 10, 5, 1 becomes 5, 10, 1
// and then 1, 5, 10. Depths move with their speeds, since the two arrays are paired by position.
// Equal speeds are not merged.
void SortAscending(TAmplifierSpeedList& list) {
    for (int32_t i = 1; i < list.count; ++i) {
        for (int32_t j = 0; j < i; ++j) {
            if (list.speeds[j] > list.speeds[i]) {
                std::swap(list.speeds[i], list.speeds[j]);
                std::swap(list.depths[i], list.depths[j]);
            }
        }
    }
}

}  // namespace

int32_t HeldChannelCount(const TAcqData& settings) {
    return std::clamp(settings.mNumChannels, 0, TAcqData::kChannels);
}

bool IsHeldChannel(const TAcqData& settings, int32_t channel) {
    return channel >= 0 && channel < HeldChannelCount(settings);
}

bool IsCombinedEntryAllowed(const TAcqData& settings, int32_t entry, int32_t amplifier) {
    // The entry must lie inside the combined list, as it indexes both the owner and speed arrays
    // here. The owner is checked before it is used to reach a channel record.
    const int32_t channel = settings.readout_channel[entry];
    if (!IsHeldChannel(settings, channel)) {
        return false;
    }
    const int32_t position =
        TAcqData::IndexOfSpeed(settings.mADChannel[channel], settings.readout_speed[entry]);
    return settings.IsHSSpeedAllowed(channel, amplifier, position);
}

bool IsHeldAmplifier(const TAcqData& settings, int32_t amplifier) {
    return amplifier >= 0 && amplifier < settings.mNumAmplifiers;
}

int32_t HeldCombinedSpeedCount(const TAcqData& settings) {
    return std::clamp(settings.number_readout_speeds, 0, TAcqData::kMaxCombinedSpeeds);
}

int32_t UsableHSSpeedCount(const TAcqData& settings, int32_t channel, int32_t amplifier) {
    // These checks come before the family test, so a channel or amplifier not held counts 0 in
    // both families, and AllowedSpeedCount gets a valid channel index.
    if (!IsHeldChannel(settings, channel) || !IsHeldAmplifier(settings, amplifier)) {
        return 0;
    }
    return settings.bVexa == 0 ? HeldCombinedSpeedCount(settings)
                               : AllowedSpeedCount(settings, channel, amplifier);
}

std::optional<float> UsableHSSpeed(const TAcqData& settings, bool vexaUltra, int32_t channel,
                                   int32_t amplifier, int32_t index) {
    // In this branch neither channel nor amplifier is consulted; the index alone picks the
    // combined entry.
    if (settings.bVexa == 0) {
        if (index < 0 || index >= HeldCombinedSpeedCount(settings)) {
            return std::nullopt;
        }
        return WholeMicrosecondsOf(settings.readout_speed[index]);
    }
    // The count is 0 for a channel or amplifier not held, so passing this test also proves both
    // valid for the lookups below.
    if (index < 0 || index >= UsableHSSpeedCount(settings, channel, amplifier)) {
        return std::nullopt;
    }
    if (vexaUltra) {
        // The count comes from the channel's table, while the value comes from an eight-entry
        // allowed list, so the index needs this second bound.
        if (index >= kAllowedSpeeds) {
            return std::nullopt;
        }
        return settings.GetAmplifierType(amplifier) == kConventionalKind
                   ? settings.mAllowedConvSpeeds[index]
                   : settings.mAllowedEMSpeeds[index];
    }
    return FastestFirstSpeed(settings, channel, amplifier, index);
}

int32_t ReportedBitDepth(const TAcqData& settings, int32_t channel) {
    if (settings.bVexa == 0 || !IsHeldChannel(settings, channel)) {
        return kPlainBitDepth;
    }
    return settings.mADChannel[channel].mBitDepth;
}

TAmplifierSpeedList GetAmplifierSpeedList(const TAcqData& settings, bool vexaUltra,
                                          int32_t amplifier) {
    TAmplifierSpeedList list;
    for (int32_t c = 0; c < HeldChannelCount(settings); ++c) {
        // Earlier channels take the room first. If channel 0 offers five speeds and channel 1
        // four, the list gets all five, then indexes 3, 2 and 1 of channel 1, and its index 0 is
        // left out.
        for (int32_t k = UsableHSSpeedCount(settings, c, amplifier) - 1;
             k >= 0 && list.count < TAmplifierSpeedList::kMaxEntries; --k) {
            const std::optional<float> speed = UsableHSSpeed(settings, vexaUltra, c, amplifier, k);
            // An index below the count can still have no value, such as a combined entry that is
            // no rate. Skipping it uses up no place in the list.
            if (!speed) {
                continue;
            }
            list.speeds[list.count] = *speed;
            list.depths[list.count] = ReportedBitDepth(settings, c);
            ++list.count;
        }
    }
    // Ascending means by number: with bVexa zero the values are pixel times, so the fastest comes
    // first, while MHz values put the slowest first.
    SortAscending(list);
    return list;
}
