// The settings record's horizontal speed lists: the combined list of all AD channels, the
// amplifier kinds and the checks of speeds and pre-amp gains against the head's limits.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>

#include "settings/AcqData.h"
#include "settings/HSSpeedCodes.h"

namespace {

constexpr float kSecondsPerMicrosecond = 1e-6f;  // over a speed in MHz: seconds per pixel
constexpr float kUnusableGainValue = -1.0f;

// A count of a record's list brought within the list's capacity.
int32_t Bounded(int32_t count, int32_t capacity) {
    return std::clamp(count, 0, capacity);
}

bool IsWithin(int32_t index, int32_t count) {
    return index >= 0 && index < count;
}

int32_t SpeedCount(const TChannelRecord& channel) {
    return Bounded(channel.mNumSpeeds, TChannelRecord::kMaxSpeeds);
}

// Removes `position` from one list of `count` used entries; false when it holds no such entry.
bool RemoveFromList(std::span<float, TChannelRecord::kMaxSpeeds> list, int32_t& count,
                    int32_t position) {
    const int32_t used = Bounded(count, TChannelRecord::kMaxSpeeds);
    if (!IsWithin(position, used)) {
        return false;
    }
    std::copy(list.begin() + position + 1, list.begin() + used, list.begin() + position);
    list[used - 1] = 0.0f;
    count = used - 1;
    return true;
}

// The combined speed list of the record and the steps that build it.
class CombinedSpeedList {
public:
    explicit CombinedSpeedList(TAcqData& acqData) : mAcqData(acqData) {}

    void Clear() {
        mAcqData.number_readout_speeds = 0;
        std::ranges::fill(mAcqData.readout_speed, 0.0f);
        std::ranges::fill(mAcqData.readout_channel, 0);
    }

    // Gives every speed one owner: the channel of the highest bit depth, the earlier channel
    // on a tie. The speed leaves the lists of every other channel.
    void MergeChannels() {
        const int32_t channels = Bounded(mAcqData.mNumChannels, TAcqData::kChannels);
        for (int32_t c = 0; c < channels; ++c) {
            TChannelRecord& channel = mAcqData.mADChannel[c];
            int32_t k = 0;
            while (k < SpeedCount(channel)) {
                const float speed = channel.mSpeeds[k];
                const int32_t entry = Find(speed);
                if (entry < 0) {
                    Append(speed, c);
                    ++k;
                    continue;
                }
                TChannelRecord& owner = mAcqData.mADChannel[mAcqData.readout_channel[entry]];
                if (channel.mBitDepth > owner.mBitDepth) {
                    RemoveFromChannel(owner, speed);
                    mAcqData.readout_channel[entry] = c;
                    ++k;
                } else {
                    TAcqData::RemoveSpeedAt(channel, k);
                }
            }
        }
    }

    // Ascending by speed, the owners moving with their speeds. An exchange sort, which stays
    // well defined for any float a channel may hold (not-a-number included).
    void Sort() {
        float* const speeds = mAcqData.readout_speed;
        int32_t* const owners = mAcqData.readout_channel;
        for (int32_t i = 1; i < Count(); ++i) {
            for (int32_t j = 0; j < i; ++j) {
                if (speeds[j] > speeds[i]) {
                    std::swap(speeds[j], speeds[i]);
                    std::swap(owners[j], owners[i]);
                }
            }
        }
    }

    // Drops, from the last position to the first, each position whose keep flag is 0 and whose
    // owner still holds the speed (from the owner too). Positions past the keep flags stay.
    void DropDisabled() {
        for (int32_t i = std::min(Count(), TAcqData::kHSSpeedKeepFlags) - 1; i >= 0; --i) {
            if (mAcqData.mbHSSpeedEnabled[i] != 0) {
                continue;
            }
            TChannelRecord& owner = mAcqData.mADChannel[mAcqData.readout_channel[i]];
            if (RemoveFromChannel(owner, mAcqData.readout_speed[i])) {
                RemoveEntry(i);
            }
        }
    }

    void SelectReadoutSpeed() {
        int32_t& selected = mAcqData.readout_index;
        if (!IsWithin(selected, Count())) {
            selected = Count() - 1;
        }
        if (selected >= 0) {
            const float speed = mAcqData.readout_speed[selected];
            if (std::isfinite(speed) && speed > 0.0f) {
                mAcqData.data_h_shift_speed = kSecondsPerMicrosecond / speed;
            }
        }
        mAcqData.dummy_h_shift_speed = mAcqData.data_h_shift_speed;
    }

private:
    int32_t Count() const {
        return Bounded(mAcqData.number_readout_speeds, TAcqData::kMaxCombinedSpeeds);
    }

    int32_t Find(float speed) const {
        const float* const speeds = mAcqData.readout_speed;
        const auto found = std::find(speeds, speeds + Count(), speed);
        return found == speeds + Count() ? -1 : static_cast<int32_t>(found - speeds);
    }

    // Four channels of sixteen speeds fill the list at most; anything beyond is not listed.
    void Append(float speed, int32_t owner) {
        const int32_t count = Count();
        if (count >= TAcqData::kMaxCombinedSpeeds) {
            return;
        }
        mAcqData.readout_speed[count] = speed;
        mAcqData.readout_channel[count] = owner;
        mAcqData.number_readout_speeds = count + 1;
    }

    void RemoveEntry(int32_t entry) {
        const int32_t count = Count();
        float* const speeds = mAcqData.readout_speed;
        int32_t* const owners = mAcqData.readout_channel;
        std::copy(speeds + entry + 1, speeds + count, speeds + entry);
        std::copy(owners + entry + 1, owners + count, owners + entry);
        speeds[count - 1] = 0.0f;
        owners[count - 1] = 0;
        mAcqData.number_readout_speeds = count - 1;
    }

    static bool RemoveFromChannel(TChannelRecord& channel, float speed) {
        const int32_t position = TAcqData::IndexOfSpeed(channel, speed);
        if (position < 0) {
            return false;
        }
        TAcqData::RemoveSpeedAt(channel, position);
        return true;
    }

    TAcqData& mAcqData;
};

// The four gain-table values of one pre-amp gain and speed position for an amplifier kind.
std::array<float, 4> GainTableValues(const TChannelRecord& channel, int32_t kind, int32_t gainIndex,
                                     int32_t position) {
    const bool em = kind == TAcqData::kEMAmplifier;
    const auto& first = em ? channel.mGainTableA : channel.mGainTableF;
    const auto& fourth = em ? channel.mGainTableD : channel.mGainTableE;
    return {static_cast<float>(first[gainIndex][position]),
            static_cast<float>(channel.mGainTableB[gainIndex][position]),
            static_cast<float>(channel.mGainTableC[gainIndex][position]),
            static_cast<float>(fourth[gainIndex][position])};
}

}  // namespace

void TAcqData::BuildUniqueSpeedList() {
    CombinedSpeedList list(*this);
    list.Clear();
    list.MergeChannels();
    list.Sort();
    list.DropDisabled();
    list.SelectReadoutSpeed();
}

int32_t TAcqData::IndexOfSpeed(const TChannelRecord& channel, float speed) {
    const int32_t count = SpeedCount(channel);
    for (int32_t k = 0; k < count; ++k) {
        if (channel.mSpeeds[k] == speed) {
            return k;
        }
    }
    return -1;
}

void TAcqData::RemoveSpeedAt(TChannelRecord& channel, int32_t position) {
    RemoveFromList(channel.mSpeeds, channel.mNumSpeeds, position);
    RemoveFromList(channel.mSpeeds2, channel.mNumSpeeds2, position);
    RemoveFromList(channel.mSpeeds3, channel.mNumSpeeds3, position);
}

int32_t TAcqData::GetAmplifierType(int32_t amplifier) const {
    if (HeadNameContains("Ovida")) {
        return amplifier == 0 ? kOvidaFirstAmplifier : kOvidaSecondAmplifier;
    }
    if (mNumAmplifiers == 1) {
        return mbEMCCD != 0 ? kEMAmplifier : kConventionalAmplifier;
    }
    return amplifier == 0 ? kEMAmplifier : kConventionalAmplifier;
}

bool TAcqData::IsHSSpeedAllowed(int32_t channel, int32_t amplifier, int32_t index) const {
    if (!IsWithin(channel, Bounded(mNumChannels, kChannels))) {
        return false;
    }
    const TChannelRecord& record = mADChannel[channel];
    if (!IsWithin(index, SpeedCount(record))) {
        return false;
    }
    const float limit = amplifier == 1 ? std::min(mMaxHRSpeed, mMaxHSSpeed) : mMaxLSSpeed;
    const float speed = record.mSpeeds[index];
    // A speed that does not compare with the limit (NaN) is beyond it.
    if (!(speed <= limit)) {
        return false;
    }
    if (!HeadNameContains("Vexa Ultra")) {
        return true;
    }
    const auto& allowed =
        GetAmplifierType(amplifier) == kEMAmplifier ? mAllowedEMSpeeds : mAllowedConvSpeeds;
    return std::ranges::find(allowed, speed) != std::end(allowed);
}

bool TAcqData::IsPreAmpGainUsable(int32_t channel, int32_t amplifier, int32_t speedIndex,
                                  int32_t gainIndex) {
    if (bVexa == 0) {
        return true;
    }
    if (!IsWithin(channel, Bounded(mNumChannels, kChannels))) {
        return false;
    }
    const TChannelRecord& record = mADChannel[channel];

    std::array<float, kMaxHSSpeedCodeSpeeds> decoded{};
    int32_t decodedCount = 0;
    int32_t bitDepth = 0;
    DecodeHSSpeedCode(*this, record.mPatternFileName.c_str(), decodedCount, decoded, bitDepth);

    // The gain tables hold three pre-amp gains, whatever the head reports.
    const int32_t gains = std::min(GetPreAmpGainCount(), TChannelRecord::kPreAmpGains);
    if (!IsWithin(gainIndex, gains)) {
        return false;
    }
    if (mPreAmpGain[0] == mPreAmpGain[1] && GetPreAmpGainCount() > 1) {
        return false;
    }
    if (mHeadFeatureLevel <= 4) {
        return false;
    }
    if (!IsWithin(speedIndex, Bounded(number_readout_speeds, kMaxCombinedSpeeds))) {
        return false;
    }

    // Where the decoded list holds the speed (the sum of its positions when it holds it twice).
    const float speed = readout_speed[speedIndex];
    int32_t position = 0;
    bool found = false;
    for (int32_t p = 0; p < Bounded(decodedCount, kMaxHSSpeedCodeSpeeds); ++p) {
        if (decoded[p] == speed) {
            position += p;
            found = true;
        }
    }
    if (!found || !IsWithin(position, TChannelRecord::kSpeedPositions)) {
        return false;
    }

    const int32_t kind = GetAmplifierType(amplifier);
    const auto values = GainTableValues(record, kind, gainIndex, position);
    const bool tablesAllow = std::ranges::none_of(
        values, [](float value) { return value == 0.0f || value == kUnusableGainValue; });
    if (!tablesAllow) {
        return false;
    }
    const TCountConvert* const countConvert = GetCountConvert();
    return countConvert == nullptr || !countConvert->IsLoaded() || countConvert->GetMode() == 0 ||
           kind == kConventionalAmplifier || gainIndex > 0;
}
