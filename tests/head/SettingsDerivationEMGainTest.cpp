// The settings derivation's last steps: the EM gain fit and mode, the photon-counting decision and
// the FIHCDN query after it, count conversion by Fortify, per-speed pre-amp settings and the
// register tables each structure version adds.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "DerivationRig.h"
#include "settings/HeadProducts.h"
#include "util/SafeString.h"

namespace {

using DerivationTest::DerivationRig;

// Adds nothing to TCountConvert; the test needs just an object whose loaded flag can be switched
// and read.
class SwitchedCountConvert final : public TCountConvert {};

TEST(SettingsDerivationEMGain, FitIsCopiedAndTheRecordMarkedValid) {
    DerivationRig rig;
    // Two entries far apart are set, so a copy with swapped indices or a short range would miss
    // one of them.
    rig.D().SpeedPar[15][4] = 2.5f;
    rig.D().SpeedPar[0][0] = 1.25f;
    rig.D().EMFitTemp = -70;
    rig.D().HellLoopMode = true;
    rig.Derive();
    EXPECT_EQ(rig.acqData.mEMGainCoefficients[15][4], 2.5f);
    EXPECT_EQ(rig.acqData.mEMGainCoefficients[0][0], 1.25f);
    // An entry the test did not set, which comes through as -1.
    EXPECT_EQ(rig.acqData.mEMGainCoefficients[3][3], -1.0f);
    EXPECT_EQ(rig.acqData.mEMFitTemperature, -70);
    EXPECT_EQ(rig.acqData.IsValid, 1);
    EXPECT_EQ(rig.acqData.mbHellLoopMode, 1);
}

TEST(SettingsDerivationEMGain, ModeByDACWidthAndCalibratedConversion) {
    // A 12-bit DAC gives mode 1 whatever the conversion returns. With 8 or 16 bits the conversion
    // decides: 1 gives mode 2, while 0 and -3 give mode 0. At version 8 no conversion is
    // attempted, and from version 9 it runs once, even for the 12-bit head whose mode does not
    // depend on it.
    const struct {
        uint8_t dacBits;
        int32_t version;
        int32_t conversion;
        int32_t mode;
        std::size_t conversions;
    } cases[] = {{12, 8, 1, 1, 0},   {8, 9, 1, 2, 1},   {8, 9, 0, 0, 1},
                 {16, 30, -3, 0, 1}, {16, 30, 1, 2, 1}, {12, 30, -1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dacBits) + " v" + std::to_string(c.version) + " conv " +
                     std::to_string(c.conversion));
        DerivationRig rig;
        rig.D().GainDAC = c.dacBits;
        rig.D().EPROMVersion = c.version;
        rig.D().MaxGain = 1000;
        rig.Setup().conversionResult = c.conversion;
        rig.Derive();
        EXPECT_EQ(rig.acqData.mEMGainMode, c.mode);
        // An assertion, so that the element access below cannot run on an empty list.
        ASSERT_EQ(rig.Setup().convertedGains.size(), c.conversions);
        if (c.conversions > 0) {
            EXPECT_EQ(rig.Setup().convertedGains[0], 1000);
        }
    }
}

TEST(SettingsDerivationEMGain, PhotonCountingNeedsTheIniKeyAProductAndForSomeAnEMSensor) {
    // The ini key is necessary but not sufficient. Number 53 passes for product 0 and for kTirel,
    // while kKolmXL passes with 797 and kKolmL with 761. Number 4240 is refused although its
    // product is 0.
    const struct {
        const char* name;
        int32_t product;
        const char* number;
        int32_t photonCountingCCD;
        bool expected;
    } cases[] = {
        {"plain head", 0, "53", 1, true},
        {"ini key off", 0, "53", 0, false},
        {"4240 head", 0, "4240", 1, false},
        {"product 1", 1, "53", 1, false},
        {"intensified", HeadProducts::kUSBIntensified, "53", 1, false},
        {"USB Quell", HeadProducts::kUSBQuell, "53", 1, false},
        {"Kolm without EM sensor", HeadProducts::kKolm, "C97", 1, false},
        {"Kolm-XL with EM sensor", HeadProducts::kKolmXL, "897", 1, false},
        {"Kolm-XL with EM sensor 797", HeadProducts::kKolmXL, "797", 1, true},
        {"Kolm-L with sensor 761", HeadProducts::kKolmL, "761", 1, true},
        {"Tirel", HeadProducts::kTirel, "53", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DerivationRig rig(c.product);
        SafeStrCpy(rig.D().HeadModelPrefix, "DU8");
        SafeStrCpy(rig.D().HeadModelNumber, c.number);
        rig.acqData.PhotonCountingCCD = c.photonCountingCCD;
        // The pattern is reported as present in every case, so a resulting 0 can only come from
        // the photon-counting decision.
        rig.Setup().fihcdnPattern = true;
        rig.Derive();
        EXPECT_EQ(rig.acqData.mbPhotonCountingCamera, c.expected ? 1 : 0);
        // The FIHCDN query comes after the decision and sees it.
        ASSERT_EQ(rig.Setup().photonCountingSeenByFIHCDN.size(), 1u);
        // The rig records the flag's value at the moment of the query. Were the query moved ahead
        // of the decision, it would see the value from before and the positive cases would fail.
        EXPECT_EQ(rig.Setup().photonCountingSeenByFIHCDN[0], c.expected ? 1 : 0);
        EXPECT_EQ(rig.acqData.mbHasFIHCDNPattern, c.expected ? 1 : 0);
    }
}

// The master file name reaches the checks lower-cased, as the head record keeps it.
TEST(SettingsDerivationEMGain, MasterPathReachesThePatternChecksLowerCased) {
    DerivationRig rig(1);
    rig.controller.iniPath = "/Cameras/Head/detector.ini";
    // Only the file name is lower-cased; the folder keeps its capitals, which matters on a
    // case-sensitive file system.
    SafeStrCpy(rig.D().HellMaster, "Master_EMCCD.TXT");
    rig.Derive();
    // Comparing the whole list also proves that the check ran exactly once.
    EXPECT_EQ(rig.Setup().finPatternPaths,
              std::vector<std::string>{"/Cameras/Head/master_emccd.txt"});
    EXPECT_EQ(rig.acqData.mMasterPatternFile, "/Cameras/Head/master_emccd.txt");
    EXPECT_EQ(rig.Setup().verticalClockUpdates, 1);
}

TEST(SettingsDerivationEMGain, FortifySwitchesCountConversionFromVersion29) {
    // At version 28 the loaded flag keeps its earlier value, even where it disagrees with Fortify.
    // From version 29 it follows Fortify; both of those cases start from the opposite value, so
    // leaving the flag alone would fail.
    const struct {
        int32_t version;
        int32_t fortify;
        bool before;
        bool after;
    } cases[] = {
        {28, 1, false, false}, {28, 0, true, true}, {29, 0, true, false}, {29, 1, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.fortify));
        DerivationRig rig;
        // The record takes ownership of the strategy, which must be in place before
        // GetCountConvert is used on the next line.
        rig.acqData.SetCountConvert(std::make_unique<SwitchedCountConvert>());
        rig.acqData.GetCountConvert()->SetLoaded(c.before);
        rig.D().EPROMVersion = c.version;
        rig.D().Fortify = c.fortify;
        rig.Derive();
        EXPECT_EQ(rig.acqData.GetCountConvert()->IsLoaded(), c.after);
        // The Fortify value is copied at version 28 too; only the switching of the conversion
        // depends on the version.
        EXPECT_EQ(rig.acqData.miFortify, c.fortify);
    }
    // A record without a count conversion object must still derive successfully at a version that
    // would switch it.
    DerivationRig withoutStrategy;
    withoutStrategy.D().EPROMVersion = 29;
    EXPECT_EQ(withoutStrategy.Derive(), 0);
}

TEST(SettingsDerivationEMGain, PerSpeedPreAmpSettingsFromVersion30OnTheirHeads) {
    // The flag depends on the product alone and is already set at version 29. Copying the settings
    // needs both the product and version 30.
    const struct {
        int32_t product;
        int32_t version;
        bool perSpeed;
        bool copied;
    } cases[] = {{HeadProducts::kKolmXL, 30, true, true},
                 {HeadProducts::kKolmXL, 29, true, false},
                 {HeadProducts::kKolm, 30, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.product) + " v" + std::to_string(c.version));
        DerivationRig rig(c.product);
        rig.D().EPROMVersion = c.version;
        rig.D().AnaloguePreAmpSetting[47] = 5;
        // A value different from the head's, so that 9 afterwards means untouched and 5 means
        // copied.
        rig.acqData.mAnaloguePreAmpSetting[47] = 9;
        rig.Derive();
        EXPECT_EQ(rig.acqData.mbPerSpeedPreAmpGains, c.perSpeed ? 1 : 0);
        EXPECT_EQ(rig.acqData.mAnaloguePreAmpSetting[47], c.copied ? 5 : 9);
    }
}

// A record whose register tables hold marks an earlier pass left, on a head of `version` whose
// tables all hold other marks and are all enabled.
struct RegisterTableRig : DerivationRig {
    explicit RegisterTableRig(int32_t version) {
        THeadDescription& d = D();
        d.EPROMVersion = version;
        d.TimingChipEnabled = 1;
        // The top bit is set to show that the unsigned register value keeps its bit pattern when
        // stored in the record's signed field.
        d.TimingChipRegister[1][7][2][8] = 0x80000001u;
        d.TimingChipShortenConfig[1][7][2][4] = 3;
        d.R2HVEnabled = 1;
        d.R2HVConfig[0][0][0][3] = 4;
        d.PreHClockEnabled = 1;
        // All sixteen bits set, which the record's signed 16-bit field reads as -1.
        d.PreHClockConfig[1][7][11] = 0xFFFF;
        d.ClockConfigsEnabled = 1;
        d.VClockConfig[17] = 6;
        d.HClockConfig[9] = 7;
        d.PotsVoltagesEnabled = 1;
        d.HighSensitivity[15][2] = 8;
        d.HighCapacity[0][0] = 9;
        d.LowFreqNoiseSuppression = 0x0F;
        // Marks are planted only in some of the record's tables. The others start at zero, so for
        // them a skipped copy shows as 0 and not as an old mark.
        acqData.mTimingChipRegister[1][7][2][8] = 11;
        acqData.mPreHClockConfig[1][7][11] = 12;
        acqData.mVClockConfig[17] = 13;
        acqData.mPotsVoltages[1][0][0] = 14;
        acqData.mLowFreqNoiseSuppression = 0xAA;
    }
};

TEST(SettingsDerivationEMGain, RegisterTablesFollowTheStructureVersion) {
    // Versions 35, 37, 40, 41 and 42 each switch on one more group, and a group stays on in later
    // versions. Versions 36 and 39 show that nothing changes in between.
    const struct {
        int32_t version;
        bool timingChip;
        bool preHClock;
        bool clockConfigs;
        bool pots;
        bool noiseSuppression;
    } cases[] = {{34, false, false, false, false, false}, {35, true, false, false, false, false},
                 {36, true, false, false, false, false},  {37, true, true, false, false, false},
                 {39, true, true, false, false, false},   {40, true, true, true, false, false},
                 {41, true, true, true, true, false},     {42, true, true, true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        RegisterTableRig rig(c.version);
        rig.Derive();
        const TAcqData& a = rig.acqData;
        EXPECT_EQ(a.mTimingChipEnabled, c.timingChip ? 1 : 0);
        EXPECT_EQ(a.mR2HVEnabled, c.timingChip ? 1 : 0);
        // Below its version a table is left alone, not cleared, so the old mark 11 remains. A
        // reader must therefore check the enabled flag before using the content.
        EXPECT_EQ(a.mTimingChipRegister[1][7][2][8], c.timingChip ? int32_t(0x80000001u) : 11);
        EXPECT_EQ(a.mTimingChipShortenConfig[1][7][2][4], c.timingChip ? 3 : 0);
        EXPECT_EQ(a.mR2HVConfig[0][0][0][3], c.timingChip ? 4 : 0);
        EXPECT_EQ(a.mPreHClockEnabled, c.preHClock ? 1 : 0);
        EXPECT_EQ(a.mPreHClockConfig[1][7][11], c.preHClock ? int16_t(-1) : 12);
        EXPECT_EQ(a.mClockConfigsEnabled, c.clockConfigs ? 1 : 0);
        EXPECT_EQ(a.mVClockConfig[17], c.clockConfigs ? 6 : 13);
        EXPECT_EQ(a.mHClockConfig[9], c.clockConfigs ? 7 : 0);
        // Unlike the other flags, this one is taken from the head at every version tested, even
        // 34, where the voltages themselves are not copied.
        EXPECT_EQ(a.mbPotsVoltagesEnabled, 1);
        // These tables are cleared when they are not copied, so the old mark 14 becomes 0. The
        // first index separates the two sources: 0 holds HighSensitivity and 1 holds HighCapacity.
        EXPECT_EQ(a.mPotsVoltages[0][15][2], c.pots ? 8 : 0);
        EXPECT_EQ(a.mPotsVoltages[1][0][0], c.pots ? 9 : 0);
        EXPECT_EQ(a.mLowFreqNoiseSuppression, c.noiseSuppression ? 0x0F : 0xAA);
    }
}

TEST(SettingsDerivationEMGain, DisabledPotsVoltagesAreClearedWhateverTheVersion) {
    RegisterTableRig rig(41);
    // 0xFE is 1111 1110 in binary: nonzero, but with bit 0 clear. A plain test for nonzero would
    // wrongly treat the voltages as enabled.
    rig.D().PotsVoltagesEnabled = 0xFE;  // the flag is bit 0
    rig.Derive();
    EXPECT_EQ(rig.acqData.mbPotsVoltagesEnabled, 0);
    // Version 41 would otherwise copy 8 and 9 here, so the zeros come from the cleared flag and
    // not from the version.
    EXPECT_EQ(rig.acqData.mPotsVoltages[0][15][2], 0);
    EXPECT_EQ(rig.acqData.mPotsVoltages[1][0][0], 0);
}

}  // namespace
