// Settings derivation, last steps: the EM gain fit and mode, the photon-counting decision, the
// count conversion switched by the head's Fortify value, the per-speed pre-amplifier settings and
// the head register tables each structure version adds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "head/HeadData.h"
#include "head/HeadSetup.h"
#include "head/SettingsDerivation.h"
#include "settings/AcqData.h"
#include "settings/FillArray.h"
#include "settings/HeadProducts.h"
#include "settings/SensorCodes.h"

using SettingsDerivationText::Contains;
using SettingsDerivationText::TextOf;

namespace {

constexpr uint8_t kFullRangeGainDACBits = 12;
constexpr int32_t kFirstCalibratedGainVersion = 9;
constexpr int32_t kRegisterGainMode = 0;
constexpr int32_t kFullRangeGainMode = 1;
// Replaces either of the other two modes when the structure version is 9 or later and the head
// setup can convert the maximum gain.
constexpr int32_t kCalibratedGainMode = 2;

// Products that are never photon-counting cameras, and those that are only with an EM sensor.
constexpr std::array kNoPhotonCountingProducts{1, HeadProducts::kUSBQuell,
                                               HeadProducts::kUSBIntensified};
constexpr std::array kSensorTestedProducts{
    HeadProducts::kOvida,     HeadProducts::kYsolt,      HeadProducts::kYsoltCCD,
    HeadProducts::kVexaUltra, HeadProducts::kVexaUltra2, HeadProducts::kBrenta,
    HeadProducts::kKolm,      HeadProducts::kKolmL,      HeadProducts::kKolmXL};

// Structure versions (EPROMVersion) from which the steps below use each group of head fields. The
// tests are "at least", so the groups add up: version 38 takes the timing chip and pre-H clock
// tables but not the clock configurations of version 40.
constexpr int32_t kFirstFortifyVersion = 29;
constexpr int32_t kFirstAnaloguePreAmpVersion = 30;
constexpr int32_t kFirstTimingChipVersion = 35;
constexpr int32_t kFirstPreHClockVersion = 37;
constexpr int32_t kFirstClockConfigVersion = 40;
constexpr int32_t kFirstPotsVoltagesVersion = 41;
constexpr int32_t kFirstNoiseSuppressionVersion = 42;

template <class Ids>
bool IsAmong(const Ids& ids, int32_t productId) {
    return std::ranges::find(ids, productId) != ids.end();
}

// Copies a head table into the record's table of the same shape, each entry converted to the
// record's type.
template <class Source, class Destination>
void CopyTable(const Source& source, Destination& destination) {
    // Each call peels off one array dimension and recurses until single values remain, so a [2][3]
    // table takes two levels and six assignments. The assertion compares the extents at every
    // level, so tables of different shape fail to compile instead of being read or written past
    // their end.
    if constexpr (std::is_array_v<Source>) {
        static_assert(std::extent_v<Source> == std::extent_v<Destination>);
        for (std::size_t i = 0; i < std::extent_v<Source>; ++i) {
            CopyTable(source[i], destination[i]);
        }
    } else {
        // The cast converts without a range check; a value the record's type cannot hold is
        // changed silently.
        destination = static_cast<Destination>(source);
    }
}

}  // namespace

// Runs before DeriveEMGainMode, so the fit is already in the settings record when that step hands
// the record to ConvertEMGainToDAC.
void TSettingsDerivation::CopyEMGainFit() {
    CopyTable(mHead.SpeedPar, mAcqData.mEMGainCoefficients);
    mAcqData.mEMFitTemperature = mHead.EMFitTemp;
}

// Picks the mode in two stages: the DAC width gives a default, then a successful conversion of the
// head's maximum gain overrides it. A 12-bit head thus starts in mode 1 and ends in mode 2 if the
// conversion succeeds.
void TSettingsDerivation::DeriveEMGainMode() {
    mAcqData.IsValid = 1;
    mAcqData.mbHellLoopMode = mHead.HellLoopMode ? 1 : 0;
    mAcqData.mEMGainMode =
        mAcqData.mEMGainDACBits == kFullRangeGainDACBits ? kFullRangeGainMode : kRegisterGainMode;
    int32_t registerValue = 0;
    // The version test comes first, so a head of version 8 or lower is not asked to convert at
    // all. Only the return value decides the mode; registerValue is needed for the call and then
    // dropped.
    if (mHead.EPROMVersion >= kFirstCalibratedGainVersion &&
        mSetup.ConvertEMGainToDAC(mAcqData, mHead.MaxGain, registerValue) >= 1) {
        mAcqData.mEMGainMode = kCalibratedGainMode;
    }
}

// Goes from exclusions to the general case: the head text, the sensor flag and the barred products
// can each refuse, then the listed products are decided by their sensor code, and a product in
// neither list passes on the flag alone. It reads the settings record, not the head record, so it
// depends on what earlier steps stored there.
bool TSettingsDerivation::IsPhotonCountingCamera() const {
    // A match anywhere in the head text is enough, and it outranks the flag and the product.
    if (Contains(TextOf(mAcqData.szHead), "4240")) {
        return false;
    }
    if (mAcqData.PhotonCountingCCD != 1) {
        return false;
    }
    if (IsAmong(kNoPhotonCountingProducts, mProductId)) {
        return false;
    }
    // For these products the flag is necessary but not sufficient; the sensor name must also be an
    // EM code.
    if (IsAmong(kSensorTestedProducts, mProductId)) {
        return IsEMSensorCode(TextOf(mAcqData.mSensorName));
    }
    return true;
}

// Below version 29 the Fortify value is not consulted and the converter keeps the state it had.
void TSettingsDerivation::DeriveCountConversion() {
    if (mHead.EPROMVersion < kFirstFortifyVersion) {
        return;
    }
    if (TCountConvert* const countConvert = mAcqData.GetCountConvert()) {
        // Called for both outcomes, so a Fortify value of 0 switches off a conversion that an
        // earlier run switched on.
        countConvert->SetLoaded(mHead.Fortify > 0);
    }
}

// The flag follows the product alone, whereas the settings are copied only if the structure
// version is also 30 or later; otherwise the record's table is left as it was.
void TSettingsDerivation::DerivePerSpeedPreAmpGains() {
    const bool perSpeed = HeadProducts::HasPerSpeedPreAmpGains(mProductId);
    mAcqData.SetPerSpeedPreAmpGains(perSpeed);
    if (mHead.EPROMVersion >= kFirstAnaloguePreAmpVersion && perSpeed) {
        std::ranges::copy(mHead.AnaloguePreAmpSetting, mAcqData.mAnaloguePreAmpSetting);
    }
}

// A table the structure version does not carry keeps what the record held; only its enable word
// is cleared (and the pots voltages are cleared with theirs).
void TSettingsDerivation::CopyRegisterTables() {
    // The groups are tested separately, not as an else-if chain, because a newer version carries
    // the older groups too. Version 40, for example, passes the first three tests and fails the
    // one for noise suppression.
    const int32_t version = mHead.EPROMVersion;
    if (version >= kFirstTimingChipVersion) {
        CopyTable(mHead.TimingChipRegister, mAcqData.mTimingChipRegister);
        CopyTable(mHead.TimingChipShortenConfig, mAcqData.mTimingChipShortenConfig);
        CopyTable(mHead.R2HVConfig, mAcqData.mR2HVConfig);
        mAcqData.mTimingChipEnabled = mHead.TimingChipEnabled;
        mAcqData.mR2HVEnabled = mHead.R2HVEnabled;
    } else {
        mAcqData.mTimingChipEnabled = 0;
        mAcqData.mR2HVEnabled = 0;
    }
    if (version >= kFirstPreHClockVersion) {
        CopyTable(mHead.PreHClockConfig, mAcqData.mPreHClockConfig);
        mAcqData.mPreHClockEnabled = mHead.PreHClockEnabled;
    } else {
        mAcqData.mPreHClockEnabled = 0;
    }
    if (version >= kFirstClockConfigVersion) {
        CopyTable(mHead.VClockConfig, mAcqData.mVClockConfig);
        CopyTable(mHead.HClockConfig, mAcqData.mHClockConfig);
        mAcqData.mClockConfigsEnabled = static_cast<int16_t>(mHead.ClockConfigsEnabled);
    } else {
        mAcqData.mClockConfigsEnabled = 0;
    }

    // Only bit 0 counts: 1 and 3 enable the voltages, 0 and 2 do not.
    const bool potsEnabled = (mHead.PotsVoltagesEnabled & 1) != 0;
    mAcqData.mbPotsVoltagesEnabled = potsEnabled ? 1 : 0;
    if (version >= kFirstPotsVoltagesVersion && potsEnabled) {
        // Row 0 holds the high-sensitivity voltages and row 1 the high-capacity ones; code that
        // indexes the table depends on this order.
        CopyTable(mHead.HighSensitivity, mAcqData.mPotsVoltages[0]);
        CopyTable(mHead.HighCapacity, mAcqData.mPotsVoltages[1]);
    } else {
        FillArray(mAcqData.mPotsVoltages, uint8_t{0});
    }
    // There is no enable word for this value, so below version 42 the record simply keeps the one
    // it had.
    if (version >= kFirstNoiseSuppressionVersion) {
        mAcqData.mLowFreqNoiseSuppression = mHead.LowFreqNoiseSuppression;
    }
}
