// The pre-amplifier gain list of a head with per-channel gains.
#include "settings/PreAmpGainTable.h"

#include <algorithm>
#include <limits>

#include "settings/GainTableSource.h"

namespace {

constexpr float kNoMinimumGain = 999.0f;
constexpr int32_t kNoEntry = -1;

// Heads whose gains keep the order of their table.
bool KeepsTableOrder(IGainTableSource& source) {
    // Starts at 0, which is none of the three ids, so a source that leaves it unset gets the
    // sorted order.
    int32_t productId = 0;
    source.GetProductID(productId);
    return productId == 13 || productId == 14 || productId == 21;
}

// Takes a 64-bit index because RatioAt's product of speed and entries per speed can exceed 32
// bits. An index outside the 32-bit range, or an entry the source leaves unset, reads as 0, which
// RatioAt takes as no gain.
int32_t Entry(bool second, const IGainTableSource& source, int64_t index) {
    if (index < 0 || index > std::numeric_limits<int32_t>::max()) {
        return 0;
    }
    int32_t entry = 0;
    if (second) {
        source.GetExtendedGainTableEntry(&entry, static_cast<int32_t>(index));
    } else {
        source.GetGainTableEntry(&entry, static_cast<int32_t>(index));
    }
    return entry;
}

TFraction Ratio(int32_t numerator, int32_t denominator) {
    TFraction ratio;
    ratio.Set(static_cast<uint16_t>(numerator), static_cast<uint16_t>(denominator));
    return ratio;
}

}  // namespace

// Whole division drops a remainder: 8 first-table and 32 second-table entries give 4, and so would
// 34. An empty first table gives 0, which BuildGainList must catch before it divides by this
// number.
int32_t TPreAmpGainTable::EntriesPerSpeed() const {
    int32_t first = 0;
    int32_t second = 0;
    mSource->GetNumberGainTableEntries(&first);
    mSource->GetNumberExtendedGainTableEntries(&second);
    return first > 0 ? second / first : 0;
}

// The second table is laid out speed by speed: with 4 entries per speed, setting 3 of speed 2 is
// entry 2 * 4 + 3 = 11. `ratio` is left untouched when the result is false.
bool TPreAmpGainTable::RatioAt(int32_t speed, int32_t setting, TFraction& ratio) const {
    const int32_t numerator = Entry(false, *mSource, speed);
    const int32_t denominator =
        Entry(true, *mSource, static_cast<int64_t>(speed) * EntriesPerSpeed() + setting);
    if (numerator == 0 || denominator == 0) {
        return false;
    }
    ratio = Ratio(numerator, denominator);
    return true;
}

std::vector<TFraction> TPreAmpGainTable::BuildGainList() const {
    std::vector<TFraction> gains;
    if (IsUnbound()) {
        return gains;
    }
    int32_t entries = 0;
    mSource->GetNumberExtendedGainTableEntries(&entries);
    const int32_t perSpeed = EntriesPerSpeed();
    if (perSpeed < 1) {
        return gains;
    }
    // Undoes the layout RatioAt uses: with 4 per speed, entry 9 is setting 1 of speed 2.
    for (int32_t entry = 0; entry < entries; ++entry) {
        TFraction ratio;
        if (RatioAt(entry / perSpeed, entry % perSpeed, ratio) &&
            std::find(gains.begin(), gains.end(), ratio) == gains.end()) {
            gains.push_back(ratio);
        }
    }
    // Sorting fixes the gain numbers callers use. The other methods take their numbers from this
    // list too, so a changed order renumbers the gains everywhere.
    if (!KeepsTableOrder(*mSource)) {
        std::stable_sort(gains.begin(), gains.end());
    }
    return gains;
}

int32_t TPreAmpGainTable::GetNumberGains() const {
    return static_cast<int32_t>(BuildGainList().size());
}

bool TPreAmpGainTable::IsGainAvailable(int32_t speed, int32_t gain) const {
    return FindSpeedIndexForGain(speed, gain) != kNoEntry;
}

float TPreAmpGainTable::GetGain(int32_t gain) const {
    const std::vector<TFraction> gains = BuildGainList();
    if (gain < 0 || gain >= static_cast<int32_t>(gains.size())) {
        return 0.0f;
    }
    return gains[static_cast<std::size_t>(gain)].ToFloat();
}

float TPreAmpGainTable::GetMinimumGain(int32_t speed) const {
    const std::vector<TFraction> gains = BuildGainList();
    float minimum = kNoMinimumGain;
    // Searches the whole list, since one in table order need not start with its smallest gain.
    // IsGainAvailable builds the list again, so `gain` means the same entry only while the
    // source's tables stay unchanged.
    for (int32_t gain = 0; gain < static_cast<int32_t>(gains.size()); ++gain) {
        const float value = gains[static_cast<std::size_t>(gain)].ToFloat();
        if (IsGainAvailable(speed, gain) && value < minimum) {
            minimum = value;
        }
    }
    return minimum;
}

// The list check comes first: an unbound table has an empty list and returns before
// EntriesPerSpeed would use the null source. When several settings of the speed share the ratio,
// the lowest one wins.
int32_t TPreAmpGainTable::FindSpeedIndexForGain(int32_t speed, int32_t gain) const {
    const std::vector<TFraction> gains = BuildGainList();
    if (gain < 0 || gain >= static_cast<int32_t>(gains.size())) {
        return kNoEntry;
    }
    const int32_t perSpeed = EntriesPerSpeed();
    for (int32_t setting = 0; setting < perSpeed; ++setting) {
        TFraction ratio;
        if (RatioAt(speed, setting, ratio) && ratio == gains[static_cast<std::size_t>(gain)]) {
            const int64_t entry = static_cast<int64_t>(speed) * perSpeed + setting;
            return entry <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t>(entry)
                                                                : kNoEntry;
        }
    }
    return kNoEntry;
}
