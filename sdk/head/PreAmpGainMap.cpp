// The per-speed pre-amplifier gains of a head.
#include "head/PreAmpGainMap.h"

#include "head/Micro.h"
#include "settings/AcqData.h"
#include "settings/CountConvert.h"
#include "settings/PreAmpGainTable.h"

namespace {

constexpr int32_t kHeadSpeeds = 8;
// Codes lie by amplifier, then head speed, then slot: 8 speeds of 3 slots make 24, and the table
// holds two such runs. Amplifier 1, head speed 2, slot 1 is at 24 + 6 + 1 = 31.
constexpr int64_t kCodesPerAmplifier = 24;
constexpr int64_t kCodeTableSize = 48;
// A mask, not a count: it keeps the low two bits.
constexpr int32_t kCodeBits = 3;

}  // namespace

TPreAmpGainMap::TPreAmpGainMap(Micro& micro, TAcqData& settings)
    : mMicro(micro), mSettings(settings), mAmplifier(settings.mAmplifier) {}

int32_t TPreAmpGainMap::FindHeadSpeedIndex(int32_t speed) const {
    if (speed < 0 || speed >= TAcqData::kMaxCombinedSpeeds) {
        return 0;
    }
    const bool firstList = mSettings.GetAmplifierType(mAmplifier) == 0 || mSettings.mAmplifier == 0;
    const float* const headSpeeds =
        firstList ? mSettings.mAllowedEMSpeeds : mSettings.mAllowedConvSpeeds;
    int32_t found = 0;
    for (int32_t headSpeed = 0; headSpeed < kHeadSpeeds; ++headSpeed) {
        if (IsSameSpeed(mSettings.readout_speed[speed], headSpeeds[headSpeed])) {
            found = headSpeed;
        }
    }
    return found;
}

// Positions outside the table read as code 0; amplifier 2 would already start at 48.
int8_t TPreAmpGainMap::CodeAt(int64_t position) const {
    if (position < 0 || position >= kCodeTableSize) {
        return 0;
    }
    return static_cast<int8_t>(mSettings.mAnaloguePreAmpSetting[position]);
}

void TPreAmpGainMap::Build(int32_t speed) {
    const TPreAmpGainTable* const table = mMicro.GetPreAmpGainTable();
    if (table == nullptr) {
        return;
    }
    const int64_t codes =
        static_cast<int64_t>(mAmplifier) * kCodesPerAmplifier + FindHeadSpeedIndex(speed) * 3;
    const bool perChannel = mMicro.HasPerChannelPreAmpGains(0);
    // Without per-channel gains the table's first three are taken in order, with no availability
    // check.
    const int32_t gains = perChannel ? table->GetNumberGains() : kGains;
    std::array<TPreAmpGainSlot, kGains> candidates{};
    int32_t next = 0;
    int32_t last = 0;
    for (int32_t slot = 0; slot < kGains; ++slot) {
        TPreAmpGainSlot& candidate = candidates[static_cast<std::size_t>(slot)];
        // With four gains of which 0 and 2 are available, the slots get gain indices 0, 2 and 2.
        while (next < gains && perChannel && !table->IsGainAvailable(speed, next)) {
            ++next;
        }
        if (next < gains) {
            last = next;
        }
        // Fewer usable gains than slots: the rest repeat the last found (or the first).
        candidate.mGain = table->GetGain(last);
        candidate.mGainIndex = last;
        // The code follows the slot, not the gain, so a repeated gain can still carry a different
        // code.
        candidate.mHeadGainCode = CodeAt(codes + slot);
        candidate.mSlot = slot;
        next = last + 1;
    }
    mDistinct = 0;
    for (const TPreAmpGainSlot& candidate : candidates) {
        bool seen = false;
        for (int32_t kept = 0; kept < mDistinct; ++kept) {
            const TPreAmpGainSlot& other = mSlots[static_cast<std::size_t>(kept)];
            // Both code and gain must match for a candidate to be dropped. Survivors move to the
            // front but keep their own mSlot: if slots 0 and 1 match, slot 2 becomes distinct
            // index 1.
            seen = seen || (other.mHeadGainCode == candidate.mHeadGainCode &&
                            IsSameSpeed(other.mGain, candidate.mGain));
        }
        if (!seen) {
            mSlots[static_cast<std::size_t>(mDistinct++)] = candidate;
        }
    }
}

bool TPreAmpGainMap::IsGainAvailable(int32_t speed, int32_t index, int32_t amplifier) {
    // Set before Build, which picks both the speed list and the codes by it.
    mAmplifier = amplifier;
    Build(speed);
    return index >= 0 && index < mDistinct;
}

int32_t TPreAmpGainMap::SetGain(int32_t speed, int32_t index) {
    // This check also rebuilds mSlots for the current amplifier, so the slot must be read after
    // it.
    if (IsGainAvailable(speed, index, mSettings.mAmplifier)) {
        const TPreAmpGainSlot& slot = mSlots[static_cast<std::size_t>(index)];
        mSettings.mPreAmpGainSlot = slot.mSlot;
        mSettings.mPreAmpGainRequestIndex = slot.mGainIndex;
    } else {
        mSettings.mPreAmpGainSlot = 0;
        mSettings.mPreAmpGainRequestIndex = 0;
    }
    return 0;
}

int32_t TPreAmpGainMap::GetHeadGainCode(int32_t slot) {
    // IsGainAvailable may have left another amplifier here, so it is taken afresh from the
    // settings.
    mAmplifier = mSettings.mAmplifier;
    const int64_t position = static_cast<int64_t>(mAmplifier) * kCodesPerAmplifier +
                             FindHeadSpeedIndex(mSettings.readout_index) * 3 + slot;
    return CodeAt(position) & kCodeBits;
}
