// The pre-amplifier gains of a head with per-channel gains, derived afresh on every question from
// the two gain tables its head controller holds: each entry of the second table is one gain
// setting of one combined-list speed (four per speed), whose gain is the first table's entry of
// that speed over it. The settings record keeps an unbound table, which answers nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "settings/Fraction.h"

class IGainTableSource;

class TPreAmpGainTable {
public:
    // No head controller: only IsUnbound is meant for such a table.
    TPreAmpGainTable() = default;
    // Bound to `source` (not owned; it must outlive the table).
    explicit TPreAmpGainTable(IGainTableSource* source) : mSource(source) {}

    bool IsUnbound() const { return mSource == nullptr; }

    // The head's distinct gains: ascending by value, except on products 13, 14 and 21, which
    // keep the order of the head's table (first appearance). Empty for an unbound table.
    std::vector<TFraction> BuildGainList() const;
    int32_t GetNumberGains() const;
    // True when gain `gain` of the list is one of the settings of combined-list speed `speed`.
    bool IsGainAvailable(int32_t speed, int32_t gain) const;
    // The value of gain `gain`; 0.0 outside the list.
    float GetGain(int32_t gain) const;
    // The smallest gain offered at `speed`; 999.0 when none is.
    float GetMinimumGain(int32_t speed) const;
    // The second-table entry that gives gain `gain` at `speed`; -1 when none does.
    int32_t FindSpeedIndexForGain(int32_t speed, int32_t gain) const;

private:
    // Second-table entries per speed.
    int32_t EntriesPerSpeed() const;
    // The ratio of entry `setting` of `speed`'s settings, or none when either number is 0 or an
    // index lies outside its table.
    bool RatioAt(int32_t speed, int32_t setting, TFraction& ratio) const;

    IGainTableSource* mSource = nullptr;
};
