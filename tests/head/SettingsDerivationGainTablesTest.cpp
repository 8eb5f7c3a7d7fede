// The settings derivation's gain tables: CDS control bits of older heads, the head descriptor and
// its reference offsets, digital pre-amp dividers, extended and high-capacity tables, the voltage
// adjustment and the temperature equation.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "DerivationRig.h"
#include "settings/HeadProducts.h"
#include "settings/VoltageAdjustValues.h"

namespace {

using DerivationTest::DerivationRig;

// Fills a head record and a settings record, runs the derivation once or more, and reads the
// gain-related results back from three places: the settings, the head record itself, and the
// values the rig's set-up object received. Inputs have to be in place before Derive is called,
// because the results are worked out during that call. Where a value must stay untouched, the test
// stores a marker first and looks for it afterwards. The class here keeps two voltages and an
// enable byte in memory, so that a test can see whether a derivation moved them from the head's
// strategy to the settings' one.
class StoredVoltageAdjust final : public TCCDVoltageAdjust, public IVoltageAdjustValues {
public:
    StoredVoltageAdjust(uint8_t first, uint8_t second, uint8_t enable)
        : mVoltages{first, second}, mEnable(enable) {}
    void SetVoltage(int32_t index, uint8_t value) override {
        // An index other than 0 or 1 is ignored, which keeps the write inside the two-entry array.
        if (index == 0 || index == 1) {
            mVoltages[index] = value;
        }
    }
    void SetEnable(uint8_t value) override { mEnable = value; }
    // An index outside the array reads as 0, so a caller cannot tell it from a stored voltage of
    // 0.
    uint8_t GetVoltage(int32_t index) const override {
        return index == 0 || index == 1 ? mVoltages[index] : 0;
    }
    uint8_t GetEnable() const override { return mEnable; }

private:
    uint8_t mVoltages[2];
    uint8_t mEnable;
};

TEST(SettingsDerivationGainTables, RegisterBitsGiveTheControlPairsOfHeadsWithoutExtendedTables) {
    DerivationRig rig(HeadProducts::kBrenta);
    // 228 is 11100100 in binary. The lowest pair goes to entry 0, so the table reads 0, 1, 2, 3.
    rig.D().BrentaRegisterBits = 228;  // bit pairs 3, 2, 1, 0 from the top
    // Four pairs fill four entries; the fifth holds 9 to show that unpacking stops before it.
    rig.D().XCDSControl[4] = 9;
    rig.Derive();
    EXPECT_EQ(std::vector<uint8_t>(rig.D().XCDSControl, rig.D().XCDSControl + 5),
              (std::vector<uint8_t>{0, 1, 2, 3, 9}));
    // The descriptor has to carry the unpacked pair, so the bits must be split before the
    // descriptor is handed over.
    EXPECT_EQ(rig.Setup().descriptorControl[3], 3);

    // A head with extended tables keeps its own control values. Unpacking 228 here would turn
    // entry 0 from 7 into 0 and entry 1 from 0 into 1.
    DerivationRig extended(HeadProducts::kVexaUltra);
    extended.D().BrentaRegisterBits = 228;
    extended.D().XCDSControl[0] = 7;
    extended.Derive();
    EXPECT_EQ(extended.D().XCDSControl[0], 7);
    EXPECT_EQ(extended.D().XCDSControl[1], 0);
}

TEST(SettingsDerivationGainTables, ReferenceOffsetsStayWithinTheirFourEntryTables) {
    // The speed count is limited to the range 0 to 4 before it is used as a length: 64 passes four
    // offsets and -3 passes none.
    const struct {
        int32_t speeds;
        std::size_t passed;
    } cases[] = {{0, 0}, {2, 2}, {4, 4}, {64, 4}, {-3, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speeds);
        DerivationRig rig;
        for (uint8_t i = 0; i < 4; ++i) {
            rig.D().BrentaReferenceOffset[i] = static_cast<uint8_t>(10 + i);
        }
        rig.D().BrentaCDSSamples[0] = 77;
        rig.acqData.number_readout_speeds = c.speeds;
        // 0xEE lies outside the offsets 10 to 13, so an entry that still holds it was not written.
        std::fill(std::begin(rig.acqData.mBrentaReferenceOffset),
                  std::end(rig.acqData.mBrentaReferenceOffset), uint8_t{0xEE});
        rig.Derive();
        EXPECT_EQ(rig.Setup().referenceOffsets.size(), c.passed);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(rig.acqData.mBrentaReferenceOffset[i], i < c.passed ? 10 + i : 0xEE) << i;
        }
        // The samples do not depend on the speed count; they arrive even when no offset is passed.
        EXPECT_EQ(rig.acqData.mBrentaCDSSamples[0], 77);
    }
}

// The first head gets its dividers from its samples, 100 to 103, while the second keeps its own, 7
// to 10. The samples themselves reach the settings unchanged on both.
TEST(SettingsDerivationGainTables, HeadsWithoutOwnDividersDivideByTheirCDSSamples) {
    for (const int32_t product : {HeadProducts::kBrenta, HeadProducts::kYsolt}) {
        SCOPED_TRACE(product);
        DerivationRig rig(product);
        for (int i = 0; i < 4; ++i) {
            rig.D().CDSSamples[i] = static_cast<uint16_t>(100 + i);
            rig.D().DigitalPAGDivider[i] = static_cast<uint16_t>(7 + i);
        }
        // Only four samples exist to replace dividers, so entry 4 keeps its 55 on both heads.
        rig.D().DigitalPAGDivider[4] = 55;
        rig.Derive();
        const bool own = product == HeadProducts::kYsolt;
        for (int i = 0; i < 4; ++i) {
            const uint16_t expected = own ? 7 + i : 100 + i;
            // The replacement is made in the head record too, not just in the settings, so the
            // record no longer holds the 7 to 10 it started with.
            EXPECT_EQ(rig.D().DigitalPAGDivider[i], expected);
            EXPECT_EQ(rig.acqData.mDigitalPAGDivider[i], expected);
            EXPECT_EQ(rig.acqData.mCDSSamples[i], 100 + i);
        }
        EXPECT_EQ(rig.acqData.mDigitalPAGDivider[4], 55);
        EXPECT_EQ(rig.Setup().gainTableCDSSamples.size(), 4u);
        EXPECT_EQ(rig.Setup().gainTableDividers.size(), 16u);
        EXPECT_EQ(rig.Setup().gainTableDividers[0], own ? 7 : 100);
    }
}

// The offsets come from one of two blocks, chosen by the structure version: 42 still reads the
// extended offsets 11 and 12, while 43 reads 21 and 22.
TEST(SettingsDerivationGainTables, KolmLFromVersion43TakesTheHighCapacityBlock) {
    for (const int32_t version : {42, 43}) {
        SCOPED_TRACE(version);
        DerivationRig rig(HeadProducts::kKolmL);
        rig.D().EPROMVersion = version;
        rig.D().XDigitalPAGOffset[5] = 11;
        rig.D().XDigitalBinPAGOffset[5] = 12;
        rig.D().Standard[5] = 21;
        rig.D().Bin[5] = 22;
        // Index 15 is the last of the sixteen extended samples, so finding it shows that the whole
        // table was passed.
        rig.D().XCDSSamples[15] = 3;
        rig.Derive();
        EXPECT_EQ(rig.acqData.mHighCapacityPAGOffsetStandard[5], version >= 43 ? 21 : 11);
        EXPECT_EQ(rig.acqData.mHighCapacityPAGOffsetBin[5], version >= 43 ? 22 : 12);
        // The gain table must get the same choice as the settings, here the standard offset and
        // not the binned one.
        EXPECT_EQ(rig.Setup().gainTableHighCapacity[5], version >= 43 ? 21 : 11);
        EXPECT_EQ(rig.Setup().gainTableCDSSamples.size(), 16u);
        EXPECT_EQ(rig.Setup().gainTableCDSSamples[15], 3);
        EXPECT_EQ(rig.Setup().gainTableDividers.size(), 64u);
        EXPECT_EQ(rig.acqData.mXCDSSamples[15], 3);
    }
}

TEST(SettingsDerivationGainTables, DynamicOffsetsFromVersion34OnExtendedTableHeads) {
    for (const int32_t version : {33, 34}) {
        SCOPED_TRACE(version);
        DerivationRig rig(HeadProducts::kKolmXL);
        rig.D().EPROMVersion = version;
        rig.D().DynamicCDSOffsetEnabled = 1;
        rig.D().XDigitalPAGDynamicOffsetMin[0] = 5;
        // The presets 9 and 8 differ from the head's 1 and 5, so copied, cleared and untouched
        // fields can be told apart.
        rig.acqData.mDynamicCDSOffsetEnabled = 9;
        rig.acqData.mXDigitalPAGDynamicOffsetMin[0] = 8;
        rig.Derive();
        // Below version 34 the flag is cleared to 0, but the offsets are left as they were: the 8
        // remains and has no effect on the flag.
        EXPECT_EQ(rig.acqData.mDynamicCDSOffsetEnabled, version >= 34 ? 1 : 0);
        EXPECT_EQ(rig.acqData.mXDigitalPAGDynamicOffsetMin[0], version >= 34 ? 5 : 8);
    }
}

// The three heads cover both features, the column correction alone, and neither. Without the
// feature the head's values are not taken over: the correction reads 0 and the topout 0xFFFF.
TEST(SettingsDerivationGainTables, ColumnCorrectionAndTopoutsOnlyOnTheirHeads) {
    const struct {
        int32_t product;
        bool columnCorrection;
        bool topouts;
    } cases[] = {{HeadProducts::kVexaUltra, true, true},
                 {HeadProducts::kKolmL, true, false},
                 {HeadProducts::kKolm, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        DerivationRig rig(c.product);
        rig.D().ColumnCorrection[2] = 44;
        rig.D().ColumnCorrectionEnabled = 1;
        rig.D().TopoutValueEM = 1000;
        rig.Derive();
        EXPECT_EQ(rig.acqData.mColumnCorrection[2], c.columnCorrection ? 44 : 0);
        EXPECT_EQ(rig.acqData.mColumnCorrectionEnabled, c.columnCorrection ? 1 : 0);
        EXPECT_EQ(rig.acqData.mTopoutValueEM, c.topouts ? 1000 : 0xFFFF);
    }
}

// Either condition is enough: the first case passes by its circuit version, the third by its
// product although its circuit is 0.
TEST(SettingsDerivationGainTables, TemperatureEquationForVexaUltraOrATemperatureCircuit) {
    const struct {
        int32_t product;
        uint16_t circuit;
        bool passed;
    } cases[] = {{HeadProducts::kKolm, 1, true},
                 {HeadProducts::kKolm, 0, false},
                 {HeadProducts::kVexaUltra2, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.product);
        DerivationRig rig(c.product);
        rig.D().TemperatureCircuitVersion = c.circuit;
        rig.D().TempDACGetM = 1.5f;
        rig.D().TempDACSetC = -4.0f;
        rig.D().TemperatureNumDecimalPoints = 1;
        rig.Derive();
        EXPECT_EQ(rig.acqData.mTemperatureCircuitVersion, c.circuit);
        if (c.passed) {
            // GetM comes first and SetC last; the two coefficients between them were not set here
            // and read 0.
            EXPECT_EQ(rig.Setup().equation, (std::vector<float>{1.5f, 0.0f, 0.0f, -4.0f}));
            // The byte is the decimal point count, not the circuit version: the third case has
            // circuit 0 and still gives 1.
            EXPECT_EQ(rig.Setup().optionBytes, std::vector<uint8_t>{1});
        } else {
            EXPECT_TRUE(rig.Setup().equation.empty());
            EXPECT_TRUE(rig.Setup().optionBytes.empty());
        }
        // This step runs once per derivation, whether or not an equation was passed.
        EXPECT_EQ(rig.Setup().additionalDataInitialisations, 1);
    }
}

TEST(SettingsDerivationGainTables, VoltagesMoveOnlyBetweenTwoStrategies) {
    DerivationRig rig(HeadProducts::kBrenta);
    rig.acqData.mCCDVoltageAdjust = std::make_unique<StoredVoltageAdjust>(1, 2, 0);
    rig.D().VoltageAdjust.reset();
    rig.Derive();  // the head has no strategy: the settings' one keeps its values
    // A borrowed pointer: the settings still own the object. It stays usable only while Derive
    // stores into that same object, and it must not be used after the reset below.
    auto* settings = dynamic_cast<StoredVoltageAdjust*>(rig.acqData.mCCDVoltageAdjust.get());
    EXPECT_EQ(settings->GetVoltage(0), 1);
    EXPECT_EQ(settings->GetVoltage(1), 2);
    EXPECT_EQ(settings->GetEnable(), 0);

    rig.D().VoltageAdjust = std::make_unique<StoredVoltageAdjust>(30, 40, 1);
    // With a strategy on both sides, the head's 30, 40 and 1 replace the stored 1, 2 and 0.
    rig.Derive();
    EXPECT_EQ(settings->GetVoltage(0), 30);
    EXPECT_EQ(settings->GetVoltage(1), 40);
    EXPECT_EQ(settings->GetEnable(), 1);

    rig.acqData.mCCDVoltageAdjust.reset();
    EXPECT_EQ(rig.Derive(), 0);  // nothing to store into
}

TEST(SettingsDerivationGainTables, AvailableSpeedsAndFanBytesAreCopied) {
    DerivationRig rig;
    // One speed is off and another on, so both values have to come through at their own index.
    rig.D().AvailableSpeed[3] = 0;
    rig.D().AvailableSpeed[12] = 1;
    rig.D().FanSpeedLow = 10;
    rig.D().SensorHighCapacityConfig = 1;
    rig.Derive();
    EXPECT_EQ(rig.acqData.mbHSSpeedEnabled[3], 0);
    EXPECT_EQ(rig.acqData.mbHSSpeedEnabled[12], 1);
    EXPECT_EQ(rig.acqData.mFanSpeedLow, 10);
    EXPECT_EQ(rig.acqData.mSensorHighCapacityConfig, 1);
}

}  // namespace
