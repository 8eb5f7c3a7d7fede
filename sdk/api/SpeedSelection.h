// The horizontal speed settings the readout-configuration calls share: which AD channels and
// combined-list entries a settings record really holds, and selecting a combined-list entry with
// its shift times.
#pragma once

#include <cstdint>

#include "settings/HSSpeedList.h"

class Micro;
class TAcqData;

// True when `readout_index` names an entry of the combined list (never for an empty list).
bool HasSelectedCombinedSpeed(const TAcqData& settings);
// The place of combined-list entry `entry` among the entries its channel owns (0 for its first).
int32_t PlaceInChannel(const TAcqData& settings, int32_t entry);
// The combined-list entry at place `place` among those `channel` owns, or -1.
int32_t EntryAtPlaceInChannel(const TAcqData& settings, int32_t channel, int32_t place);
// Selects combined-list entry `index` (which must be held) and sets both horizontal shift times
// to 1e-6 / its speed; a speed that is not positive and finite leaves the times as they were.
void SelectCombinedSpeed(TAcqData& settings, int32_t index);

// ovsys_MapToAcqDataSpeedIndex: the combined-list entry of usable speed `_i_channelSpeedIndex`
// of an AD channel and output amplifier of the current camera. 20002 with 0 when no entry holds
// that speed. Internal: not part of the public header.
unsigned int ovsys_MapToAcqDataSpeedIndex(int _i_channel, int _i_amplifier,
                                          int _i_channelSpeedIndex, int* _i_acqdataSpeedIndex);

// True on a Kolm-XL whose head structure (version 41 on) offers 16, 18 and 20 bits per pixel.
bool SupportsPixelDepths(Micro& micro, const TAcqData& settings);

// ovsys_MapToChannelSpeedIndex: the usable speed index (of an AD channel and output amplifier)
// whose speed is that of combined-list entry `_i_acqdataSpeedIndex`; 20002 with 0 when none.
// Internal: not part of the public header.
unsigned int ovsys_MapToChannelSpeedIndex(int _i_channel, int _i_amplifier,
                                          int _i_acqdataSpeedIndex, int* _i_channelSpeedIndex);

// The combined-list entry of usable speed `index` of `channel` and `amplifier`, or -1: mapped by
// speed value (through the logged map), and it counts only when it holds that speed and belongs
// to the channel.
int32_t CombinedEntryOfUsableSpeed(const TAcqData& settings, int32_t channel, int amplifier,
                                   int index);

// GetNumberPreAmpGains: the pre-amplifier gain count of AD channel `channel` of the current
// camera (3 on per-speed heads, the gain table's count on per-channel heads, else the settings'
// count) into `count`. Logs its parameters only; no checks. Internal.
void GetNumberPreAmpGainsForChannel(int channel, int* count);
