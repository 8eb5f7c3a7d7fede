// The pre-amplifier gains of a head whose gain depends on the readout speed (products 17, 18, 22
// and 26): three gains per speed and amplifier, each programmed as a 2-bit head gain code. The
// map rebuilds the distinct ones for every question and stores a selection in the settings.
#pragma once

#include <array>
#include <cstdint>

class Micro;
class TAcqData;

// One candidate gain of a speed.
struct TPreAmpGainSlot {
    int8_t mHeadGainCode = 0;
    int32_t mSlot = 0;       // position among the three candidates
    float mGain = 0.0f;      // value from the pre-amplifier gain table
    int32_t mGainIndex = 0;  // index in that table's gain list
};

class TPreAmpGainMap {
public:
    static constexpr int32_t kGains = 3;

    // Both must outlive the map.
    TPreAmpGainMap(Micro& micro, TAcqData& settings);

    // Always 3, however many are distinct.
    int32_t GetNumberGains() const { return kGains; }
    // Rebuilds the gains of combined-list speed `speed` for `amplifier`; true when `index` names
    // one of the distinct ones.
    bool IsGainAvailable(int32_t speed, int32_t index, int32_t amplifier);
    // Stores distinct gain `index` of `speed` (current amplifier) as the settings' selected slot
    // and gain-list index, or 0 and 0 when it is not available. Returns 0.
    int32_t SetGain(int32_t speed, int32_t index);
    // The 2-bit head gain code of `slot` at the settings' current speed and amplifier; 0 outside
    // the code table.
    int32_t GetHeadGainCode(int32_t slot);

    // The distinct slots of the last build.
    int32_t GetDistinctCount() const { return mDistinct; }
    const TPreAmpGainSlot& GetSlot(int32_t index) const {
        return mSlots[static_cast<std::size_t>(index)];
    }

private:
    void Build(int32_t speed);
    // The head speed (0 to 7) equal to combined-list speed `speed`; the last match wins, 0 for
    // none.
    int32_t FindHeadSpeedIndex(int32_t speed) const;
    int8_t CodeAt(int64_t position) const;

    int32_t mDistinct = 0;
    std::array<TPreAmpGainSlot, kGains> mSlots{};
    Micro& mMicro;
    TAcqData& mSettings;
    int32_t mAmplifier;
};
