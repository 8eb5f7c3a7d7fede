// Settings derivation, gain tables: the sensor-voltage, CDS and digital pre-amp tables copied into
// the settings record (with the values older head families derive instead of storing), and the
// head descriptor, voltage adjustment, temperature equation and gain tables handed to the head
// controller.
#include <algorithm>
#include <cstddef>
#include <span>

#include "head/HeadData.h"
#include "head/HeadSetup.h"
#include "head/SettingsDerivation.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "settings/VoltageAdjustValues.h"

namespace {

constexpr int kControlPairs = 4;  // XCDSControl entries taken from BrentaRegisterBits
constexpr int kCDSSamples = 4;
// From this structure version on, CopyExtendedGainTables takes the dynamic offset tables and their
// enable flag from the head.
constexpr int32_t kFirstDynamicOffsetVersion = 34;

}  // namespace

// The order matters in three places. The control entries are unpacked before PassHeadDescriptor
// and PassGainTables hand them on, the temperature circuit version is stored before
// PassTemperatureEquation tests it, and the pre-amp tables are completed before PassGainTables
// passes them to the head setup.
void TSettingsDerivation::DeriveGainTables() {
    if (!HeadProducts::HasExtendedGainTables(mProductId)) {
        for (int i = 0; i < kControlPairs; ++i) {
            // Unpacks two bits per entry, lowest pair first: register bits 0xE4 give 0, 1, 2, 3.
            // The result goes into the head record itself, and since the register bits stay
            // unchanged, a second run writes the same values.
            mHead.XCDSControl[i] = static_cast<uint8_t>((mHead.BrentaRegisterBits >> (2 * i)) & 3);
        }
    }
    PassHeadDescriptor();
    std::ranges::copy(mHead.BrentaVoltages, mAcqData.mBrentaVoltages);
    std::ranges::copy(mHead.BrentaCDSSamples, mAcqData.mBrentaCDSSamples);
    std::ranges::copy(mHead.BrentaCDSSamples16, mAcqData.mBrentaCDSSamples16);
    PassVoltageAdjust();
    CopyDigitalPreAmpTables();
    // Must stay ahead of PassGainTables, which reads the high-capacity offsets from the settings
    // record that this call fills.
    if (HeadProducts::HasExtendedGainTables(mProductId)) {
        CopyExtendedGainTables();
    }
    if (HeadProducts::IsVexaUltraOrKolmL(mProductId)) {
        std::ranges::copy(mHead.ColumnCorrection, mAcqData.mColumnCorrection);
        mAcqData.mColumnCorrectionEnabled = mHead.ColumnCorrectionEnabled;
    }
    mAcqData.mAdditionalDataEnabled = mHead.AdditionalDataEnabled;
    mSetup.InitialiseAdditionalData();

    // PassTemperatureEquation reads this copy, not the head's field, so moving the assignment
    // below that call would make it decide by the previous run's value.
    mAcqData.mTemperatureCircuitVersion = mHead.TemperatureCircuitVersion;
    mAcqData.mFanSpeedLow = mHead.FanSpeedLow;
    mAcqData.mFanSpeedHigh = mHead.FanSpeedHigh;
    mAcqData.mPortsAvailablePerSensorHalf = mHead.PortsAvailablePerSensorHalf;
    mAcqData.mPortsDirection = mHead.PortsDirection;
    mAcqData.mSensorHighCapacityConfig = mHead.SensorHighCapacityConfig;
    PassTemperatureEquation();
    PassGainTables();
    if (HeadProducts::IsVexaUltra(mProductId)) {
        mAcqData.mTopoutValueEM = mHead.TopoutValueEM;
        mAcqData.mTopoutValueConventional = mHead.TopoutValueConventional;
    }
    std::ranges::copy(mHead.AvailableSpeed, mAcqData.mbHSSpeedEnabled);
}

// One reference offset per speed of the unique list as it stands before this run rebuilds it;
// the tables hold four, so further speeds get none.
void TSettingsDerivation::PassHeadDescriptor() {
    // Clamped while still signed, because a negative count cast to std::size_t would become huge
    // and run past the table. With room for four, a count of 6 gives 4 and a count of -1 gives 0.
    const auto offsets = static_cast<std::size_t>(
        std::clamp<int32_t>(mAcqData.number_readout_speeds, 0,
                            static_cast<int32_t>(THeadDescriptorTables::kMaxReferenceOffsets)));
    // The reference offsets go as a span of just that many entries over the head record's own
    // array, so an empty speed list passes an empty span.
    mSetup.SetHeadDescriptor({.control = mHead.XCDSControl,
                              .referenceOffsets = std::span(mHead.BrentaReferenceOffset, offsets),
                              .cdsSamples = mHead.BrentaCDSSamples,
                              .cdsSamples16 = mHead.BrentaCDSSamples16});
    // Entries past the count are not cleared and keep what the record held.
    std::copy_n(mHead.BrentaReferenceOffset, offsets, mAcqData.mBrentaReferenceOffset);
}

// Copies two voltages and the enable value from the head's adjustment object to the settings' own.
// Both objects stay owned by their records; the pointers here are only borrowed. If either side
// has none, nothing is written.
void TSettingsDerivation::PassVoltageAdjust() {
    const IVoltageAdjustValues* const head = VoltageAdjustValuesOf(mHead.VoltageAdjust.get());
    if (head == nullptr) {
        return;
    }
    const uint8_t first = head->GetVoltage(0);
    const uint8_t second = head->GetVoltage(1);
    const uint8_t enable = head->GetEnable();
    IVoltageAdjustValues* const settings = VoltageAdjustValuesOf(mAcqData.mCCDVoltageAdjust.get());
    if (settings == nullptr) {
        return;
    }
    settings->SetVoltage(0, first);
    settings->SetVoltage(1, second);
    settings->SetEnable(enable);
}

// Heads without their own per-channel dividers divide by their CDS samples; the head record
// keeps that, so a second run finds the same tables.
void TSettingsDerivation::CopyDigitalPreAmpTables() {
    // Decides whose dividers count. With CDS samples of 1, 2, 4 and 8, a head without its own
    // dividers ends up with 1, 2, 4 and 8 as dividers too, replacing what its record held.
    const bool ownDividers = HeadProducts::HasPerChannelPreAmpGains(mProductId, 0);
    for (int i = 0; i < kCDSSamples; ++i) {
        mAcqData.mCDSSamples[i] = mHead.CDSSamples[i];
        if (!ownDividers) {
            mHead.DigitalPAGDivider[i] = mHead.CDSSamples[i];
        }
    }
    // Has to follow the loop, so that the settings record receives the derived dividers and not
    // the ones they replaced.
    std::ranges::copy(mHead.DigitalPAGDivider, mAcqData.mDigitalPAGDivider);
    std::ranges::copy(mHead.DigitalPAGOffset, mAcqData.mDigitalPAGOffset);
    std::ranges::copy(mHead.DigitalBinPAGOffset, mAcqData.mDigitalBinPAGOffset);
}

// Called only for products with extended gain tables; for others the X tables and high-capacity
// offsets in the settings record stay as they were.
void TSettingsDerivation::CopyExtendedGainTables() {
    std::ranges::copy(mHead.XCDSSamples, mAcqData.mXCDSSamples);
    std::ranges::copy(mHead.XDigitalPAGDivider, mAcqData.mXDigitalPAGDivider);
    std::ranges::copy(mHead.XDigitalPAGOffset, mAcqData.mXDigitalPAGOffset);
    std::ranges::copy(mHead.XDigitalBinPAGOffset, mAcqData.mXDigitalBinPAGOffset);
    // A head without the high-capacity block uses its ordinary extended offsets in that place, so
    // both high-capacity tables are filled either way and readers need not check for the block.
    const bool highCapacity = mHeadData.HasHighCapacityPAGBlock();
    std::ranges::copy(highCapacity ? mHead.Standard : mHead.XDigitalPAGOffset,
                      mAcqData.mHighCapacityPAGOffsetStandard);
    std::ranges::copy(highCapacity ? mHead.Bin : mHead.XDigitalBinPAGOffset,
                      mAcqData.mHighCapacityPAGOffsetBin);
    // Before version 34 the flag is cleared and the three dynamic tables are left alone, so their
    // contents mean something only while the flag is set. The early return skips everything below,
    // so a copy that applies to all versions belongs above it.
    if (mHead.EPROMVersion < kFirstDynamicOffsetVersion) {
        mAcqData.mDynamicCDSOffsetEnabled = 0;
        return;
    }
    std::ranges::copy(mHead.XDigitalPAGDynamicOffsetMin, mAcqData.mXDigitalPAGDynamicOffsetMin);
    std::ranges::copy(mHead.XDigitalPAGDynamicOffsetMax, mAcqData.mXDigitalPAGDynamicOffsetMax);
    std::ranges::copy(mHead.XDigitalPAGDynamicOffsetRange, mAcqData.mXDigitalPAGDynamicOffsetRange);
    mAcqData.mDynamicCDSOffsetEnabled = mHead.DynamicCDSOffsetEnabled;
}

// A Vexa Ultra head passes its equation whatever its circuit version; another head does so only
// with a version other than 0. When skipped, the head setup gets neither the coefficients nor the
// decimal-point byte and keeps its own.
void TSettingsDerivation::PassTemperatureEquation() {
    if (!HeadProducts::IsVexaUltra(mProductId) && mAcqData.mTemperatureCircuitVersion == 0) {
        return;
    }
    mSetup.SetEquationCoefficients(mHead.TempDACGetM, mHead.TempDACGetC, mHead.TempDACSetM,
                                   mHead.TempDACSetC);
    mSetup.SetHeadOptionByte(mHead.TemperatureNumDecimalPoints);
}

// Gives the head setup one set of CDS samples and dividers, extended or ordinary by product, but
// both sets of offsets. It relies on CopyDigitalPreAmpTables having settled the ordinary dividers
// in the head record.
void TSettingsDerivation::PassGainTables() {
    const bool extended = HeadProducts::HasExtendedGainTables(mProductId);
    // The explicit span fixes the type of the whole conditional. The other array converts to it
    // with its own length, so the two tables need not be equally long.
    const std::span<const uint16_t> cdsSamples =
        extended ? std::span<const uint16_t>(mHead.XCDSSamples) : mHead.CDSSamples;
    const std::span<const uint16_t> dividers =
        extended ? std::span<const uint16_t>(mHead.XDigitalPAGDivider) : mHead.DigitalPAGDivider;
    // The high-capacity offsets come from the settings record because the choice between the
    // head's block and its ordinary offsets was made there; the other tables come straight from
    // the head record.
    mSetup.SetGainTables({.control = mHead.XCDSControl,
                          .cdsSamples = cdsSamples,
                          .dividers = dividers,
                          .offsets = mHead.DigitalPAGOffset,
                          .binOffsets = mHead.DigitalBinPAGOffset,
                          .extendedOffsets = mHead.XDigitalPAGOffset,
                          .extendedBinOffsets = mHead.XDigitalBinPAGOffset,
                          .highCapacityOffsets = mAcqData.mHighCapacityPAGOffsetStandard,
                          .highCapacityBinOffsets = mAcqData.mHighCapacityPAGOffsetBin});
}
