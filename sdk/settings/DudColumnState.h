// The dud-column state of one camera: whether its dud columns are taken mirrored for the
// selected output amplifier, whether dummy duds are on, and how many dud columns its list holds;
// with the small helpers the head controller fills it with. One per camera, not per process, so
// two cameras with different amplifiers or lists never see each other's state.
#pragma once

#include <cstdint>
#include <span>

// Stores the low bit of `value` in the one-byte `flag` and returns it.
uint8_t SetBoolFlag(uint8_t& flag, int32_t value);

// True when one of the first `count` of `values` lies in start <= v < start + length; false for
// a count or length of 0 or less. A count beyond the values given is cut to them.
bool ContainsValueInRange(std::span<const int32_t> values, int32_t count, int32_t start,
                          int32_t length);

class TDudColumnState {
public:
    // Every member starts cleared.
    TDudColumnState() = default;

    // Set at every acquisition preparation from the capability check of the selected amplifier
    // (low bit of `value`); returns the flag.
    uint8_t SetMirrored(int32_t value) { return SetBoolFlag(mbMirrored, value); }
    // From the System key "DummyDud" (low bit of `value`).
    void SetDummyDudEnabled(int32_t value) { SetBoolFlag(mbDummyDudEnabled, value); }
    // The length of the head controller's dud-column list.
    void SetCount(int32_t count) { miCount = count; }

    bool IsMirrored() const { return mbMirrored != 0; }
    bool IsDummyDudEnabled() const { return mbDummyDudEnabled != 0; }
    int32_t GetCount() const { return miCount; }

private:
    uint8_t mbMirrored = 0;
    uint8_t mbDummyDudEnabled = 0;
    int32_t miCount = 0;
};
