// The horizontal speeds an AD channel offers an output amplifier, counted and given as the speed
// calls of the API report them, and the ascending list of one amplifier's speeds over all AD
// channels by which the head's speed-dependent tables are indexed. Both sides read this one list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

class TAcqData;

// Channels of the settings' channel records (at most four, however many the count claims).
int32_t HeldChannelCount(const TAcqData& settings);
bool IsHeldChannel(const TAcqData& settings, int32_t channel);
// An output amplifier index below the settings' amplifier count.
bool IsHeldAmplifier(const TAcqData& settings, int32_t amplifier);
// Entries of the combined speed list in use (0 to 64).
int32_t HeldCombinedSpeedCount(const TAcqData& settings);
// Whether combined entry `entry` may be used with `amplifier`: its speed tested at its own place
// in its owner channel's table, which "N"-coded pattern files list ascending and the fixed tables
// descending; false for an entry whose owner is not held.
bool IsCombinedEntryAllowed(const TAcqData& settings, int32_t entry, int32_t amplifier);

// The number of speeds `channel` offers `amplifier` (GetNumberHSSpeeds): outside the EMCCD
// family every channel offers the whole combined list; 0 for a channel or amplifier not held.
int32_t UsableHSSpeedCount(const TAcqData& settings, int32_t channel, int32_t amplifier);

// Usable speed `index` of `channel` and `amplifier` (GetHSSpeed), or nothing when there is no
// such speed. Outside the EMCCD family: the combined entry as whole microseconds per pixel. A
// Vexa Ultra (`vexaUltra`) reads the allowed list of the amplifier's kind; other heads count in
// MHz from the fastest usable speed.
std::optional<float> UsableHSSpeed(const TAcqData& settings, bool vexaUltra, int32_t channel,
                                   int32_t amplifier, int32_t index);

// The bit depth reported for `channel` (GetBitDepth): 16 outside the EMCCD family or for a
// channel not held.
int32_t ReportedBitDepth(const TAcqData& settings, int32_t channel);

struct TAmplifierSpeedList {
    static constexpr int32_t kMaxEntries = 8;
    std::array<float, kMaxEntries> speeds{};
    std::array<int32_t, kMaxEntries> depths{};
    int32_t count = 0;
};

// The speeds of `amplifier` over all AD channels, each channel's from its last usable index down
// to its first while fewer than eight are listed, with the channel's bit depth, then sorted
// ascending by speed.
TAmplifierSpeedList GetAmplifierSpeedList(const TAcqData& settings, bool vexaUltra,
                                          int32_t amplifier);
