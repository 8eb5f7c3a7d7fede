// TEMCalibrate: the fitted coefficients into the camera's calibration record, and into the
// SDK's own EM gain law around verification measurements.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "util/OrvelException.h"

#include <algorithm>
#include <cstring>
#include <sstream>

namespace {

constexpr unsigned int kSdkSuccess = 20002;
constexpr int32_t kBackupFailed = 10007;
constexpr uint16_t kRecordMaximumGain = 1000;
// Fills the slots that no calibrated speed uses, so each slot covered by the table gets defined
// values.
constexpr TBrixelEEPROMData::TSlot kUnusedSlot{50000.0f, -100000.0f, 10000.0f, 10.0f};

// Gives the bits of the single-precision value, not its rounded number: 1.0 becomes 0x3F800000,
// where a plain conversion would give 1. The coefficient calls carry their floats in this form.
uint32_t Word(double value) {
    const float single = static_cast<float>(value);
    uint32_t word = 0;
    std::memcpy(&word, &single, sizeof word);
    return word;
}

}  // namespace

// Assembles the complete record in memory and writes it to the camera only at the end. One used
// slot without a matching profile or exponential fit returns -1 before Write is called. Needs the
// slot tables and the stored record from the connection.
int TEMCalibrate::WriteCoefficients() {
    mEEPROMDataToWrite.Clear();
    // Nothing past the record's last slot.
    const int32_t slots = static_cast<int32_t>(std::min<std::size_t>(
        std::min(mSlotHSSpeeds.size(), mSlotADChannels.size()), TBrixelEEPROMData::kSlotCount));
    std::vector<int32_t> usedSlots;
    for (int32_t slot = slots - 1; slot >= 0; --slot) {
        const auto k = static_cast<std::size_t>(slot);
        if (!IsCoefficientSlotUsed(slot)) {
            mEEPROMDataToWrite.SetSlot(static_cast<uint32_t>(slot), kUnusedSlot);
            continue;
        }
        // Each slot takes the profile of its own channel and speed, whatever the list order.
        const auto profile = std::find_if(mFitProfiles.begin(), mFitProfiles.end(),
                                          [&](const std::unique_ptr<TEMProfile>& p) {
                                              return p->GetADChannel() == mSlotADChannels[k] &&
                                                     p->GetHSSpeedValue() == mSlotHSSpeeds[k];
                                          });
        TEMFitRecord fit;
        // The end test must come first, as it keeps a missing profile from being dereferenced.
        if (profile == mFitProfiles.end() || (*profile)->GetExpFit(fit) != 0) {
            Log("Coefficients or shift factor not calculated for all profiles.");
            return -1;
        }
        TBrixelEEPROMData::TSlot values;
        values.mCoefficientA = static_cast<float>(fit.mCoefficientA);
        values.mCoefficientB = static_cast<float>(fit.mCoefficientB);
        values.mCoefficientC = static_cast<float>(fit.mCoefficientC);
        if (fit.mbShiftCalculated) {
            values.mShiftFactor = static_cast<float>(fit.mShiftFactor);
        } else {
            // Without a newly calculated shift factor, the slot keeps the one read from the
            // camera, so new gain coefficients do not wipe out an earlier shift calibration.
            TBrixelEEPROMData::TSlot stored;
            mEEPROMData.GetSlot(static_cast<uint32_t>(slot), stored);
            values.mShiftFactor = stored.mShiftFactor;
        }
        mEEPROMDataToWrite.SetSlot(static_cast<uint32_t>(slot), values);
        usedSlots.push_back(slot);
    }

    const int32_t fitTemperature = GetFitTemperature();
    mEEPROMDataToWrite.SetMaximumGain(kRecordMaximumGain);
    mEEPROMDataToWrite.SetFitTemperature(static_cast<int8_t>(fitTemperature));
    std::ostringstream text;
    text << "Writing Brixel Coefficients...\n";
    // The slots were collected from the highest down; sorting lists them in ascending order in the
    // log.
    std::sort(usedSlots.begin(), usedSlots.end());
    for (const int32_t slot : usedSlots) {
        TBrixelEEPROMData::TSlot values;
        mEEPROMDataToWrite.GetSlot(static_cast<uint32_t>(slot), values);
        text << "Brixel Coefficients[" << slot << "] = [ " << values.mCoefficientA << ", "
             << values.mCoefficientB << ", " << values.mCoefficientC
             << " ] Shift Factor = " << values.mShiftFactor << "\n";
    }
    text << "Brixel Fit Temperature = [ " << fitTemperature << " ]\n"
         << "Brixel Max Gain        = [ " << kRecordMaximumGain << " ]\n";
    Log(text.str());

    // The camera's count goes on from the one read at connection.
    mEEPROMDataToWrite.SetWriteCounter(miBrixelWrites);
    if (mEEPROMDataToWrite.Write() != 0) {
        Log("Error while writing out coefficients to EEPROM");
        return -1;
    }
    // Taken over only after a successful write, so a failed one leaves the member at the count it
    // had.
    miBrixelWrites = mEEPROMDataToWrite.GetWriteCounter();
    Log("Coefficients successfully written to EEPROM");
    return 0;
}

// Loads the fit of one channel and speed into the SDK, saving the current coefficients first for
// RestoreSDKCoefficients. Returns 0 once a set has been accepted, and -1 if no profile matches,
// the fit is missing or the SDK refuses it. If several profiles match, the last accepted set stays
// active.
int TEMCalibrate::ProgramSDKCoefficients(int32_t adChannel, float hsSpeed, bool useCubicFit) {
    int result = -1;
    bool saved = false;
    for (const std::unique_ptr<TEMProfile>& profile : mFitProfiles) {
        if (profile->GetADChannel() != adChannel || profile->GetHSSpeedValue() != hsSpeed) {
            continue;
        }
        // Once per call: a second match would back up the coefficients just programmed.
        if (!saved) {
            // Tells the call how many words the backup array can hold.
            uint32_t count = static_cast<uint32_t>(miSDKCoefficients.size());
            if (ovsys_GetEMGainCoefficients(miSDKCoefficients.data(), &count) != kSdkSuccess) {
                SetState(TRunState::kFailed);
                throw TOrvelException("Could not store backup of EM Calibration!", kBackupFailed);
            }
            saved = true;
        }
        TEMFitRecord fit;
        if (!useCubicFit) {
            GuardSdkCall("ovsys_SetEMCalculationMode", ovsys_SetEMCalculationMode(0));
            if (profile->GetExpFit(fit) == 0) {
                const std::array<uint32_t, 4> words{
                    Word(fit.mCoefficientA), Word(fit.mCoefficientB), Word(fit.mCoefficientC),
                    Word(fit.mbShiftCalculated ? fit.mShiftFactor : 0.0)};
                if (ovsys_SetEMGainCoefficients(words.data(), 4) == kSdkSuccess) {
                    result = 0;
                }
            }
        } else if (profile->GetCubicFit(fit) == 0) {
            // Mode 1 is selected only once a cubic fit is at hand, and goes with five words; mode
            // 0 goes with four. Without a cubic fit the branch below selects mode 0 and programs
            // nothing.
            GuardSdkCall("ovsys_SetEMCalculationMode", ovsys_SetEMCalculationMode(1));
            const std::array<uint32_t, 5> words{
                Word(fit.mCoefficientA), Word(fit.mCoefficientB), Word(fit.mCoefficientC),
                Word(fit.mCoefficientD), Word(fit.mbShiftCalculated ? fit.mShiftFactor : 0.0)};
            if (ovsys_SetEMGainCoefficients(words.data(), 5) == kSdkSuccess) {
                result = 0;
            }
        } else {
            GuardSdkCall("ovsys_SetEMCalculationMode", ovsys_SetEMCalculationMode(0));
        }
    }
    return result;
}

// Puts back the words saved by ProgramSDKCoefficients, which must have run before. The calculation
// mode is not changed here, and the SDK's code is returned unexamined for the caller to compare.
unsigned int TEMCalibrate::RestoreSDKCoefficients(bool fiveWords) {
    return ovsys_SetEMGainCoefficients(miSDKCoefficients.data(), fiveWords ? 5 : 4);
}
