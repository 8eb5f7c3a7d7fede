// The head INI loader's later key groups on small INI files: channel calibration tables and speed
// parameters, family keys with the strategies' keys, General10, ColourChip and AFE, the USBQuell
// section, and the sections gated by structure version and product.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "HeadIniFile.h"
#include "head/HeadIniSections.h"
#include "settings/AcqData.h"
#include "settings/CCDVoltageAdjust.h"
#include "sim/head/SimulatedSensitivityTable.h"

namespace {

using namespace HeadIniSections;

// --- Channel calibration tables and speed parameters ---

TEST(HeadIniCalibrationTables, EqualMultipliersReadTheTwoIndexKeysOfTheFirstGain) {
    // Without a PreAmpMult key the multipliers keep their equal starting values, which selects the
    // two-index keys. ChNormal123 and ChNormalADC2111 are decoys that must be ignored in this
    // mode.
    const HeadIniFile file(
        "[H]\nChNormal23=42\nChHROffset11=70000\nChClamp44=12\nChNormal123=99\n"
        "ChNormalADC2111=5\n");
    THeadDescription d;
    ReadCalibrationTables(file.Reader(), "H", d);
    // Key digits count from 1 and array indices from 0, so ChNormal23 fills [1][2] of gain 0. A
    // value of 99 would mean the three-index key was read.
    EXPECT_EQ(d.ChNormal[0][1][2], 42);
    // 70000 does not fit 16 bits; the entry keeps the low 16, which are 4464.
    EXPECT_EQ(d.ChHROffset[0][0][0], static_cast<int16_t>(70000 - 65536));
    EXPECT_EQ(d.ChClamp[0][3][3], 12);
    // Missing keys store -1; the second gain, entries 5 to 8 and the ADC2 tables stay.
    EXPECT_EQ(d.ChMin[0][3][3], -1);
    EXPECT_EQ(d.ChVGA[0][0][0], -1);
    // 1000, and 77 for ChVGA, are the values a fresh description starts with, so they show entries
    // the loader left alone.
    EXPECT_EQ(d.ChNormal[1][1][2], 1000);
    EXPECT_EQ(d.ChNormal[0][0][4], 1000);
    EXPECT_EQ(d.ChVGA[1][0][0], 77);
    EXPECT_EQ(d.ChNormalADC2[0][0][0], 1000);
}

TEST(HeadIniCalibrationTables, UnequalMultipliersReadTheThreeIndexKeysOfEveryGain) {
    // Multipliers 1, 1, 2 differ, so the keys now carry gain, row and entry: ChNormal348 fills
    // [2][3][7]. ChVGA345 and ChNormal23 are decoys, the first with an entry past the four of
    // ChVGA, the second in the two-index form.
    const HeadIniFile file(
        "[H]\nPreAmpMult=1,1,2\nChNormal123=99\nChNormal348=-7\nChHRRange348=65535\n"
        "ChMaxADC2218=5\nChHROffsetADC2111=6\nChVGA244=3\nChVGA345=4\nChNormal23=42\n");
    THeadDescription d;
    ReadCalibrationTables(file.Reader(), "H", d);
    EXPECT_FLOAT_EQ(d.PreAmpMult[2], 2.0f);
    // The file lists three multipliers, and the fourth keeps its starting 1.
    EXPECT_FLOAT_EQ(d.PreAmpMult[3], 1.0f);
    EXPECT_EQ(d.ChNormal[0][1][2], 99);
    EXPECT_EQ(d.ChNormal[2][3][7], -7);
    // 65535 becomes -1 when its 16 bits are read as signed.
    EXPECT_EQ(d.ChHRRange[2][3][7], -1);
    // The table name itself ends in 2, so ChMaxADC2218 is ChMaxADC2 followed by the indices 2, 1
    // and 8.
    EXPECT_EQ(d.ChMaxADC2[1][0][7], 5);
    EXPECT_EQ(d.ChHROffsetADC2[0][0][0], 6);
    // ChRange has no key in the file. The -1 in the third gain shows that missing keys are stored
    // there as well.
    EXPECT_EQ(d.ChRange[2][0][0], -1);
    EXPECT_EQ(d.ChVGA[1][3][3], 3);
    // The front-end tables cover two gains and four entries only.
    EXPECT_EQ(d.ChPxGA[1][0][0], -1);
    // Unlike ChRange, whose missing keys become -1, this table keeps its starting 1000.
    EXPECT_EQ(d.ChRangeADC2[0][0][0], 1000);
}

TEST(HeadIniCalibrationTables, AMultiplierThatDoesNotParseKeepsItsEntryForTheEqualityTest) {
    const HeadIniFile file("[H]\nPreAmpMult=2,x,2\nChNormal11=5\n");
    THeadDescription d;
    // With the second entry already 2, the outcome hangs on the third. Were it read from the file
    // too, the first three would all be 2, the two-index keys would apply and ChNormal11 would
    // store 5.
    d.PreAmpMult[1] = 2.0f;
    ReadCalibrationTables(file.Reader(), "H", d);
    EXPECT_FLOAT_EQ(d.PreAmpMult[0], 2.0f);
    EXPECT_FLOAT_EQ(d.PreAmpMult[2], 1.0f);  // not reached: the pattern stopped at "x"
    EXPECT_EQ(d.ChNormal[0][0][0], -1);      // 2, 2, 1 are not equal: three-index keys
}

TEST(HeadIniCalibrationTables, EmptyHeadSectionGivesTheLoaderDefaults) {
    // This file has no [H] section at all. The reader treats that like a section whose keys are
    // all missing, so each check below shows a fallback.
    const HeadIniFile file;
    THeadDescription d;
    ReadCalibrationTables(file.Reader(), "H", d);
    EXPECT_EQ(d.EMFitTemp, -50);
    EXPECT_FLOAT_EQ(d.CrystalSpeed, 25.0f);
    EXPECT_FLOAT_EQ(d.ChHRSensitivity[3], 2.0f);
    EXPECT_FLOAT_EQ(d.ChLSSensitivity[0], 15.0f);
    EXPECT_FLOAT_EQ(d.MaxLSSpeed, 20.0f);
    EXPECT_FLOAT_EQ(d.MaxHRSpeed, 20.0f);
    EXPECT_FLOAT_EQ(d.MaxHSSpeed, 20.0f);
    // Row 15, column 3 is the last entry the loader fills, the one for Speed16Par4.
    EXPECT_FLOAT_EQ(d.SpeedPar[15][3], -1.0f);
    EXPECT_EQ(d.BrixelWrites[0], 0);
    EXPECT_EQ(d.BrixelWrites[1], 0);
    EXPECT_STREQ(d.Manufacturer, "Orvel");
    EXPECT_EQ(d.TemperatureOffset[1], 0);
}

TEST(HeadIniCalibrationTables, SpeedParametersCounterAndOffsetsFillTheirFields) {
    // Speed3Par5 is a decoy, since only four parameters per speed are read. Several other values
    // are too wide for their fields on purpose.
    const HeadIniFile file(
        "[H]\nSpeed1Par1=1.5\nSpeed16Par4=2.5e2\nSpeed3Par5=9\nEMFitTemp=200\n"
        "BrixelWrites=1A2B\nCrystalSpeed=33.3\nTemperatureOffset0=-4\nTemperatureOffset1=300\n"
        "ChHRSensitivity2=3.5\nChLSSensitivity4=12\nMaxHSSpeed=10\n");
    THeadDescription d;
    // Differs from the 9 in the file, so a read of the fifth column would show.
    d.SpeedPar[2][4] = 7.0f;
    ReadCalibrationTables(file.Reader(), "H", d);
    EXPECT_FLOAT_EQ(d.SpeedPar[0][0], 1.5f);
    // An exponent is accepted: 2.5e2 is 250.
    EXPECT_FLOAT_EQ(d.SpeedPar[15][3], 250.0f);
    EXPECT_FLOAT_EQ(d.SpeedPar[2][4], 7.0f);  // the fifth column is never read
    // 200 does not fit a signed byte and wraps to 200 - 256 = -56.
    EXPECT_EQ(d.EMFitTemp, -56);
    // The text 1A2B is read as hexadecimal and stored low byte first.
    EXPECT_EQ(d.BrixelWrites[0], 0x2B);
    EXPECT_EQ(d.BrixelWrites[1], 0x1A);
    EXPECT_FLOAT_EQ(d.CrystalSpeed, 33.3f);
    EXPECT_EQ(d.TemperatureOffset[0], -4);
    // Only the low 8 bits are kept: 300 - 256 = 44.
    EXPECT_EQ(d.TemperatureOffset[1], 44);
    // The digit in the sensitivity keys counts from 1, while the one in TemperatureOffset0 and
    // TemperatureOffset1 counts from 0.
    EXPECT_FLOAT_EQ(d.ChHRSensitivity[1], 3.5f);
    EXPECT_FLOAT_EQ(d.ChLSSensitivity[3], 12.0f);
    EXPECT_FLOAT_EQ(d.MaxHSSpeed, 10.0f);
}

// --- Family keys, strategies, General10, ColourChip, AFE and speed tables ---

// The voltage-adjust strategy the head record installs for `productId` (null for a head without
// one), its values set to 99 so that a read shows in them.
std::unique_ptr<TCCDVoltageAdjust> FamilyStrategy(int32_t productId) {
    std::unique_ptr<TCCDVoltageAdjust> strategy = TCCDVoltageAdjust::Create(productId);
    // A head without a strategy yields null, which is passed on as it is; the caller must check
    // before using it.
    if (strategy) {
        strategy->SetValue(0, 99);
        strategy->SetValue(1, 99);
        strategy->SetEnable(99);
    }
    return strategy;
}

class HeadIniFamilyKeys : public ::testing::Test {
protected:
    HeadIniFamilyKeys() {
        // acqData takes ownership of the table, and the tests reach it again through
        // Sensitivities().
        acqData.SetCountConvert(std::make_unique<OrvelSim::SimulatedSensitivityTable>(5));
        // Four readout speeds let the loader read all four BrentaReferenceOffset entries; a
        // smaller number reads fewer.
        acqData.number_readout_speeds = 4;
    }

    const OrvelSim::SimulatedSensitivityTable& Sensitivities() const {
        // A cast to a reference throws std::bad_cast if acqData holds another kind of table, so a
        // wrong setup fails at once. The reference is valid only while acqData keeps that table.
        return dynamic_cast<const OrvelSim::SimulatedSensitivityTable&>(*acqData.GetCountConvert());
    }

    TAcqData acqData;
    THeadDescription d;
};

TEST_F(HeadIniFamilyKeys, EmptyFileGivesTheLoaderDefaults) {
    const HeadIniFile file;
    // The strategy arrives with its values at 99, so the zeros expected below prove that missing
    // keys overwrite them.
    d.VoltageAdjust = FamilyStrategy(5);
    ReadFamilyKeys(file.Reader(), "H", d, acqData, 5);
    EXPECT_EQ(d.Options, 14);
    EXPECT_EQ(d.AutoEMGainLevel, 0);
    EXPECT_EQ(d.AutoEMGainWindow, 1000);
    EXPECT_EQ(d.AutoEMGainControl, 128);
    EXPECT_EQ(d.MinTemp, -60);
    EXPECT_EQ(d.MaxTemp, -20);
    // Speeds without a key count as available.
    for (uint8_t available : d.AvailableSpeed) {
        EXPECT_EQ(available, 1);
    }
    EXPECT_FLOAT_EQ(d.SpeedPAGState[3][2][1], 0.0f);
    EXPECT_EQ(d.VoltageAdjust->GetValue(0), 0);
    EXPECT_EQ(d.VoltageAdjust->GetValue(1), 0);
    EXPECT_EQ(d.VoltageAdjust->GetEnable(), 0);
    EXPECT_FLOAT_EQ(Sensitivities().GetSensitivity(3, 2, 1), 0.0f);
}

TEST_F(HeadIniFamilyKeys, KeysFillTheirFieldsInTheirWidths) {
    // The section "H" is named by the caller, while [General10], [ColourChip] and [AFE] have fixed
    // names. Index bases differ between keys: AvailableSpeed9 and Sensitivity111 count from 1,
    // BrentaReferenceOffset0 and the bracketed keys from 0.
    const HeadIniFile file(
        "[H]\nBrentaHCGLow=1\nBrentaHCGHigh=258\nBrentaRegisterBits=3\nBrentaReferenceOffset0=10\n"
        "BrentaReferenceOffset3=13\nBrentaVoltages79=79\nBrentaCDSSamples2=22\n"
        "BrentaCDSSamples16_0=200\nBrentaCDSSamples16_1=100\nBaselineTempCalibration=0.125\n"
        "Speed2PAG3State0=4.5\nSpeed2PAG3State1=5.5\nAvailableSpeed9=0\nAvailableSpeed16=2\n"
        "Sensitivity111=1.5\nSensitivity432=4.25\nSensitivity511=9\n"
        "[General10]\nCDSSamples[3]=70000\nDigitalPAGDivider[15]=15\nDigitalPAGOffset[0]=300\n"
        "DigitalBinPAGOffset[15]=7\nMinTemp=-100\nMaxTemp=30\nSTALot=0123456789ABCDEFGH\n"
        "STAWafer=W\nSTAPosition=P\n"
        "[ColourChip]\nDeltaX=300\nDeltaY=-1\n"
        "[AFE]\nOptions=6\nAutoEMGainLevel=70000\nAutoEMGainWindow=500\nAutoEMGainControl=1\n");
    ReadFamilyKeys(file.Reader(), "H", d, acqData, 1);
    EXPECT_EQ(d.BrentaHCGLow, 1);
    // 258 keeps its low 8 bits, 2.
    EXPECT_EQ(d.BrentaHCGHigh, 2);
    EXPECT_EQ(d.BrentaRegisterBits, 3);
    EXPECT_EQ(d.BrentaReferenceOffset[0], 10);
    EXPECT_EQ(d.BrentaReferenceOffset[3], 13);
    EXPECT_EQ(d.BrentaVoltages[79], 79);
    EXPECT_EQ(d.BrentaCDSSamples[2], 22);
    // Despite the 16 in the name, the entry behaves as a signed byte: 200 becomes -56.
    EXPECT_EQ(d.BrentaCDSSamples16[0], -56);
    EXPECT_EQ(d.BrentaCDSSamples16[1], 100);
    // The low 16 bits of 70000 are 4464; AutoEMGainLevel below is cut the same way.
    EXPECT_EQ(d.CDSSamples[3], 70000 - 65536);
    EXPECT_EQ(d.DigitalPAGDivider[15], 15);
    EXPECT_EQ(d.DigitalPAGOffset[0], 44);
    EXPECT_EQ(d.DigitalBinPAGOffset[15], 7);
    EXPECT_EQ(d.MinTemp, -100);
    EXPECT_EQ(d.MaxTemp, 30);
    // The file gives 18 characters and the field keeps the first 15 plus the terminator.
    EXPECT_STREQ(d.STALot, "0123456789ABCDE");
    EXPECT_STREQ(d.STAWafer, "W");
    EXPECT_STREQ(d.STAPosition, "P");
    EXPECT_EQ(d.DeltaX, 44);
    // -1 turns into 255 in an unsigned byte.
    EXPECT_EQ(d.DeltaY, 255);
    EXPECT_EQ(d.Options, 6);
    EXPECT_EQ(d.AutoEMGainLevel, 70000 - 65536);
    EXPECT_EQ(d.AutoEMGainWindow, 500);
    EXPECT_EQ(d.AutoEMGainControl, 1);
    EXPECT_FLOAT_EQ(d.BaselineTempCalibration, 0.125f);
    // Speed and PAG count from 1, but the state index is reversed: State0 goes to element 1 and
    // State1 to element 0. Keep this swap when touching the loop.
    EXPECT_FLOAT_EQ(d.SpeedPAGState[1][2][1], 4.5f);
    EXPECT_FLOAT_EQ(d.SpeedPAGState[1][2][0], 5.5f);
    EXPECT_EQ(d.AvailableSpeed[8], 0);
    // The value is stored as given, not reduced to 0 or 1.
    EXPECT_EQ(d.AvailableSpeed[15], 2);
    // The count conversion reads its own shape, 4 x 3 x 2: Sensitivity511 has no entry.
    EXPECT_FLOAT_EQ(Sensitivities().GetSensitivity(0, 0, 0), 1.5f);
    EXPECT_FLOAT_EQ(Sensitivities().GetSensitivity(3, 2, 1), 4.25f);
}

TEST_F(HeadIniFamilyKeys, ReferenceOffsetsFollowTheReadoutSpeedsButStayInTheirFourEntries) {
    const HeadIniFile file(
        "[H]\nBrentaReferenceOffset0=10\nBrentaReferenceOffset1=11\nBrentaReferenceOffset2=12\n"
        "BrentaReferenceOffset3=13\nBrentaReferenceOffset4=14\n");
    acqData.number_readout_speeds = 2;
    // The file has a key for this entry, so 77 survives only if two readout speeds limit the loop
    // to entries 0 and 1.
    d.BrentaReferenceOffset[2] = 77;
    ReadFamilyKeys(file.Reader(), "H", d, acqData, 1);
    EXPECT_EQ(d.BrentaReferenceOffset[1], 11);
    EXPECT_EQ(d.BrentaReferenceOffset[2], 77);

    // Now the speed count is larger than the array, so the four entries must be the limit.
    // BrentaReferenceOffset4 is in the file as bait for a read past the end.
    acqData.number_readout_speeds = TAcqData::kMaxCombinedSpeeds;
    ReadFamilyKeys(file.Reader(), "H", d, acqData, 1);
    EXPECT_EQ(d.BrentaReferenceOffset[3], 13);
    EXPECT_EQ(d.BrentaVoltages[0], 0);
}

TEST_F(HeadIniFamilyKeys, TheVoltageAdjustStrategyReadsTheKeysOfItsFamily) {
    // The file holds the keys of both families at once, so the installed strategy alone decides
    // which are read. The blank before 7 and the x after it test that the number is still taken.
    const std::string keys =
        "[H]\nEMRegR2DCEM=300\nEMRegR2DCConv= 7x\nEMRegR2DCEnable=1\nVOD_L=21\nVOD_H=22\n"
        "VOD_Enable=2\n";
    // Products 5 and 12 take the EMReg keys, where 300 is cut to 44 and " 7x" gives 7. Products 17
    // and 18 take the VOD keys.
    const struct {
        int32_t productId;
        uint8_t voltage0;
        uint8_t voltage1;
        uint8_t enable;
    } cases[] = {
        {5, 44, 7, 1},
        {12, 44, 7, 1},
        {17, 21, 22, 2},
        {18, 21, 22, 2},
    };
    const HeadIniFile file(keys);
    for (const auto& c : cases) {
        // A fresh description per round keeps one product's values from passing as the next one's.
        THeadDescription description;
        description.VoltageAdjust = FamilyStrategy(c.productId);
        // Stops the test here, because the checks below dereference the strategy.
        ASSERT_NE(description.VoltageAdjust, nullptr) << c.productId;
        ReadFamilyKeys(file.Reader(), "H", description, acqData, c.productId);
        EXPECT_EQ(description.VoltageAdjust->GetValue(0), c.voltage0) << c.productId;
        EXPECT_EQ(description.VoltageAdjust->GetValue(1), c.voltage1) << c.productId;
        EXPECT_EQ(description.VoltageAdjust->GetEnable(), c.enable) << c.productId;
    }
    // A head without a strategy reads none of these keys.
    THeadDescription plain;
    plain.VoltageAdjust = FamilyStrategy(1);
    ASSERT_EQ(plain.VoltageAdjust, nullptr);
    // The read must cope with a null strategy and must not install one.
    ReadFamilyKeys(file.Reader(), "H", plain, acqData, 1);
    EXPECT_EQ(plain.VoltageAdjust, nullptr);
}

// --- The USBQuell section ---

TEST(HeadIniIntensifierSection, HeadsOtherThanTheUSBIntensifiedOnesReadNothing) {
    // The keys are present, so the product number alone must keep the section from being read. The
    // expected values are those of a fresh description.
    const HeadIniFile file(
        "[USBQuell]\nMaxMCPDAC=1\nGain4=12\nIntensifierTypeNo=X\nMaxRepRate=5\n");
    THeadDescription d;
    ReadIntensifierSection(file.Reader(), d, 12);
    EXPECT_EQ(d.MaxMCPDAC, 255);
    EXPECT_EQ(d.Gain[4], 0);
    EXPECT_STREQ(d.IntensifierTypeNo, "");
    // 500000 is the starting value. Had the section been read without this key, the field would be
    // 0.
    EXPECT_EQ(d.USBQuellDDGSettings.mMaxRepRate, 500000u);
}

TEST(HeadIniIntensifierSection, AnEmptySectionGivesTheSectionDefaults) {
    const HeadIniFile file("[USBQuell]\n");
    THeadDescription d;
    // Version 12 is needed for HighByteTempOffset to be read; at version 11 the field keeps its
    // old value.
    d.EPROMVersion = 12;
    ReadIntensifierSection(file.Reader(), d, 15);
    EXPECT_EQ(d.HighByteTempOffset, 32);
    EXPECT_EQ(d.MaxMCPDAC, 255);
    EXPECT_EQ(d.MaxMCPPot, 1);
    EXPECT_EQ(d.TempTripHigh, 9496);
    // 62208 lies above the int16_t range, so the field has to be unsigned.
    EXPECT_EQ(d.TempTripLow, 62208);
    EXPECT_EQ(d.TempTripHyst, 768);
    for (int32_t i = 0; i < 10; ++i) {
        EXPECT_EQ(d.Gain[i], 0);
        EXPECT_FLOAT_EQ(d.PhotoElectrons[i], 0.0f);
    }
    const TUSBQuellDDGSettings& ddg = d.USBQuellDDGSettings;
    EXPECT_EQ(ddg.mMaxRepRate, 0u);
    EXPECT_EQ(ddg.mMinGateWidth, 0u);
    // Only bit 0 carries the flag. The loader leaves the other bits of the byte as they were, so
    // they are masked out here.
    EXPECT_EQ(ddg.mVudurezuvivEnabled & 1, 0);
    EXPECT_EQ(ddg.mSecondGateFlag & 1, 0);
    EXPECT_EQ(ddg.mMaxHeatSink, 75);
    EXPECT_EQ(ddg.mHighHeatSink, 15);
    EXPECT_EQ(ddg.mHystHeatSink, 1);
    EXPECT_EQ(ddg.mMaxFrontEnd, 75);
    EXPECT_EQ(ddg.mHighFrontEnd, 15);
    EXPECT_EQ(ddg.mHystFrontEnd, 1);
    for (uint8_t reset : ddg.mPAGAmpRst) {
        EXPECT_EQ(reset, 1);
    }
}

TEST(HeadIniIntensifierSection, ValuesAreCutAndKeepTheirLowBits) {
    const HeadIniFile file(
        "[USBQuell]\nIntensifierTypeNo=0123456789\nIntensifierSerialNo=ABCDEFGHIJ\n"
        "ANVISPowerSupply=P\nHighByteTempOffset=7\nPAGAmpRst[3]=300\nGain4=12\n"
        "PhotoElectrons4=0.75\nGain10=5\nVudurezuvivEnabled=2\nTubeSerial=0123456789\n"
        "Tube_Option=XY\nDDGType=3\nTempTripHigh=70000\n");
    THeadDescription d;
    // One version below the one that reads HighByteTempOffset, so the 7 in the file must not
    // replace the 9 set next.
    d.EPROMVersion = 11;
    d.HighByteTempOffset = 9;
    // A marker in the last byte, to show that cutting the text does not touch the whole field.
    d.IntensifierTypeNo[8] = 'Q';
    d.USBQuellDDGSettings.mVudurezuvivEnabled = 0xF0;
    ReadIntensifierSection(file.Reader(), d, 9);
    EXPECT_STREQ(d.IntensifierTypeNo, "0123456");
    EXPECT_EQ(d.IntensifierTypeNo[8], 'Q');  // the field's last byte is not written
    // This field is shorter than the type number: six characters remain.
    EXPECT_STREQ(d.IntensifierSerialNo, "ABCDEF");
    EXPECT_STREQ(d.ANVISPowerSupply, "P");
    EXPECT_EQ(d.HighByteTempOffset, 9);  // version 11: not read
    // 300 keeps its low 8 bits, 44.
    EXPECT_EQ(d.USBQuellDDGSettings.mPAGAmpRst[3], 44);
    EXPECT_EQ(d.Gain[4], 12);
    EXPECT_FLOAT_EQ(d.PhotoElectrons[4], 0.75f);
    // Gain keys count from 0, with 9 the last, so Gain4 fills [4]. Gain10 is ignored; counted from
    // 1 it would have landed here.
    EXPECT_EQ(d.Gain[9], 0);
    // The 2 in the file has bit 0 clear, yet the flag is set: a nonzero value means on. The upper
    // bits keep the 0xF0 set before the read.
    EXPECT_EQ(d.USBQuellDDGSettings.mVudurezuvivEnabled, 0xF1);
    EXPECT_EQ(d.USBQuellDDGSettings.mSecondGateFlag, 1);
    EXPECT_STREQ(d.USBQuellDDGSettings.mTubeSerial, "0123456");
    EXPECT_STREQ(d.USBQuellDDGSettings.mTubeOptionText, "X");
    EXPECT_EQ(d.USBQuellDDGSettings.mDDGType, 3u);
    EXPECT_EQ(d.TempTripHigh, 70000 - 65536);
}

// --- Sections gated by structure version and product ---

std::string VersionedFile(int32_t version) {
    // Every section is present whatever the version, so what gets read depends only on the gates
    // in ReadVersionedSections. Those use the description's EPROMVersion, which the caller sets;
    // the key in this file does not drive them.
    return "[H]\nEPROMVersion=" + std::to_string(version) +
           "\n[General16]\nInterfaceType=USB\nCameraHeadConfiguration=ABCDE\nTempDACGetM=1.5\n"
           "Column16Correction=16\nTopoutValueEM=1000\nAdditionalDataEnabled=1\n"
           "TemperatureCircuitVersion=2\nMetadataTickInterval=12.5\nFanSpeedLow=100\n"
           "FanSpeedHigh=50\nPortsAvailablePerSensorHalf=4\nPortsDirection=5\n"
           "SensorHighCapacityConfig=6\n"
           "[General17]\nXCDSSamples[15]=15\nXDigitalPAGDivider[63]=63\nXCDSControl[0]=1\n"
           "[General18]\nXDigitalPAGOffset[0]=2\nXDigitalBinPAGOffset[63]=3\n"
           "[General19]\nAnaloguePreAmpSetting[47]=47\n"
           "[HighCapacityPAGOffset]\nStandard[0]=8\nBin[63]=9\n"
           "[DynamicCDSOffset]\nXDigitalPAGDynamicOffsetMin[0]=1\n"
           "XDigitalPAGDynamicOffsetRange[63]=3\nDynamicCDSOffsetEnabled=1\n"
           "[TimingChipRegister]\nAmp1Speed7PAG2Register8=4294967295\nTimingChipEnabled=1\n"
           "[TimingChipShortenConfig]\nAmp0Speed1PAG2ShortenConfig4=5\n"
           "[R2HVConfig]\nAmp1Speed0PAG0Config3=6\nR2HVEnabled=1\n"
           "[PreHClockConfig]\nAmp1Speed7Config11=700\nPreHClockEnabled=1\n"
           "[ClockConfigs]\nVClockConfig17=17\nHClockConfig9=9\nClockConfigsEnabled=1\n"
           "[PotsVoltages]\nEnabled=1\nHighSensitivity0=1, 2, 3\nHighCapacity15=4,5\n"
           "[LowFreqNoiseSuppression]\nEnabled3=0\n";
}

// The read runs in the constructor, so a test receives a finished description. Values that must be
// in place before the read belong in this constructor.
struct VersionedRead {
    explicit VersionedRead(int32_t version, int32_t productId = 5) : file(VersionedFile(version)) {
        d.EPROMVersion = version;
        // Serves as the fallback for MetadataTickInterval. 33 differs from both the starting 25
        // and the 12.5 in the file, so the result tells which of the three was used.
        d.CrystalSpeed = 33.0f;
        // HighCapacity15 lists only two numbers; this marks the third, which must survive the
        // read.
        d.HighCapacity[15][2] = 77;
        ReadVersionedSections(file.Reader(), d, productId);
    }

    HeadIniFile file;
    THeadDescription d;
};

TEST(HeadIniVersionedSections, BelowVersionThirtyNothingIsReadAndNoFallbackApplied) {
    const VersionedRead read(29);
    const THeadDescription& d = read.d;
    EXPECT_EQ(d.InterfaceType, 0);
    EXPECT_EQ(d.ColumnCorrection[15], 0xFFFF);
    // The starting 25, not the 33 of CrystalSpeed, shows that even the fallbacks are skipped below
    // version 30.
    EXPECT_FLOAT_EQ(d.MetadataTickInterval, 25.0f);
    EXPECT_EQ(d.TemperatureNumDecimalPoints, 2);
    EXPECT_EQ(d.XCDSControl[1], 0);
    EXPECT_EQ(d.LowFreqNoiseSuppression, 0xFF);
    EXPECT_EQ(d.PotsVoltagesEnabled, 0);
}

TEST(HeadIniVersionedSections, VersionThirtyReadsTheCameraConfigurationWithItsFallbacks) {
    const VersionedRead read(30);
    const THeadDescription& d = read.d;
    // Only the first character of "USB" is stored.
    EXPECT_EQ(d.InterfaceType, 'U');
    EXPECT_STREQ(d.CameraHeadConfiguration, "ABC");
    // A fresh description holds 2 here. Once the section is read, the missing key replaces it with
    // 255.
    EXPECT_EQ(d.TemperatureNumDecimalPoints, 255);
    EXPECT_FLOAT_EQ(d.TempDACGetM, 1.5f);
    EXPECT_EQ(d.ColumnCorrection[15], 16);
    EXPECT_EQ(d.ColumnCorrection[0], 0);
    EXPECT_EQ(d.TopoutValueEM, 1000);
    // Fallbacks differ per key: a missing TopoutValueConventional gives 65535, while a missing
    // column correction gives 0.
    EXPECT_EQ(d.TopoutValueConventional, 65535);
    // The file says 1, but this key is read only from version 32, so a 0 is expected.
    EXPECT_EQ(d.AdditionalDataEnabled, 0);
    EXPECT_EQ(d.TemperatureCircuitVersion, 0);
    EXPECT_FLOAT_EQ(d.MetadataTickInterval, 33.0f);
    // The file has 100 and 50, yet below version 37 the fan speeds are set to the fallbacks 140
    // and 68.
    EXPECT_EQ(d.FanSpeedLow, 140);
    EXPECT_EQ(d.FanSpeedHigh, 68);
    // The file's 4 is not used for product 5; the field is set to 2.
    EXPECT_EQ(d.PortsAvailablePerSensorHalf, 2);
    EXPECT_EQ(d.SensorHighCapacityConfig, 3);
    EXPECT_EQ(d.XCDSSamples[15], 15);
    EXPECT_EQ(d.XDigitalPAGDivider[63], 63);
    EXPECT_EQ(d.XCDSControl[0], 1);
    // The missing key stores 255, where a description that skipped the section still holds 0.
    EXPECT_EQ(d.XCDSControl[1], 255);
    EXPECT_EQ(d.XDigitalPAGOffset[0], 2);
    EXPECT_EQ(d.XDigitalBinPAGOffset[63], 3);
    EXPECT_EQ(d.AnaloguePreAmpSetting[47], 47);
    EXPECT_EQ(d.XDigitalPAGDynamicOffsetMin[0], 0);
    EXPECT_EQ(d.TimingChipEnabled, 0);
}

TEST(HeadIniVersionedSections, EachLaterBlockStartsAtItsVersion) {
    // Each row switches on one block more than the row before, and blocks stay on for later
    // versions. Versions 38 and 39 have no row because the changes they bring concern product 22,
    // tested separately.
    const struct {
        int32_t version;
        bool additionalData;    // 32
        bool circuitVersion;    // 33
        bool dynamicOffsets;    // 34
        bool timingChip;        // 35
        bool metadataTick;      // 36
        bool fanSpeeds;         // 37
        bool clockConfigs;      // 40
        bool potsVoltages;      // 41
        bool noiseSuppression;  // 42
    } cases[] = {
        {31, false, false, false, false, false, false, false, false, false},
        {32, true, false, false, false, false, false, false, false, false},
        {33, true, true, false, false, false, false, false, false, false},
        {34, true, true, true, false, false, false, false, false, false},
        {35, true, true, true, true, false, false, false, false, false},
        {36, true, true, true, true, true, false, false, false, false},
        {37, true, true, true, true, true, true, false, false, false},
        {40, true, true, true, true, true, true, true, false, false},
        {41, true, true, true, true, true, true, true, true, false},
        {42, true, true, true, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        const VersionedRead read(c.version);
        const THeadDescription& d = read.d;
        SCOPED_TRACE(c.version);
        EXPECT_EQ(d.AdditionalDataEnabled, c.additionalData ? 1 : 0);
        EXPECT_EQ(d.TemperatureCircuitVersion, c.circuitVersion ? 2 : 0);
        EXPECT_EQ(d.XDigitalPAGDynamicOffsetMin[0], c.dynamicOffsets ? 1 : 0);
        EXPECT_EQ(d.XDigitalPAGDynamicOffsetRange[63], c.dynamicOffsets ? 3 : 0);
        EXPECT_EQ(d.DynamicCDSOffsetEnabled, c.dynamicOffsets ? 1 : 0);
        // 4294967295 is the largest uint32_t, so parsing must not pass through a signed 32-bit
        // value.
        EXPECT_EQ(d.TimingChipRegister[1][7][2][8], c.timingChip ? 0xFFFFFFFFu : 0u);
        // These names count from 0 throughout: Amp0Speed1PAG2ShortenConfig4 is [0][1][2][4].
        EXPECT_EQ(d.TimingChipShortenConfig[0][1][2][4], c.timingChip ? 5 : 0);
        EXPECT_EQ(d.R2HVConfig[1][0][0][3], c.timingChip ? 6 : 0);
        EXPECT_EQ(d.PreHClockConfig[1][7][11], c.timingChip ? 700 : 0);
        // The three enable flags are 1 each when read, so their sum covers all of them in one
        // check.
        EXPECT_EQ(d.TimingChipEnabled + d.R2HVEnabled + d.PreHClockEnabled, c.timingChip ? 3 : 0);
        EXPECT_FLOAT_EQ(d.MetadataTickInterval, c.metadataTick ? 12.5f : 33.0f);
        EXPECT_EQ(d.FanSpeedLow, c.fanSpeeds ? 100 : 140);
        EXPECT_EQ(d.FanSpeedHigh, c.fanSpeeds ? 50 : 68);
        EXPECT_EQ(d.VClockConfig[17], c.clockConfigs ? 17 : 0);
        EXPECT_EQ(d.HClockConfig[9], c.clockConfigs ? 9 : 0);
        EXPECT_EQ(d.ClockConfigsEnabled, c.clockConfigs ? 1 : 0);
        EXPECT_EQ(d.PotsVoltagesEnabled, c.potsVoltages ? 1 : 0);
        EXPECT_EQ(d.HighSensitivity[0][2], c.potsVoltages ? 3 : 0);
        // Each key governs one bit. Enabled3=0 clears bit 3, and 0xFF without 0x08 is 0xF7; the
        // keys missing from the file leave their bits set.
        EXPECT_EQ(d.LowFreqNoiseSuppression, c.noiseSuppression ? 0xF7 : 0xFF);
        // Products other than 22 and 26 never read the port and high-capacity keys.
        EXPECT_EQ(d.PortsAvailablePerSensorHalf, 2);
        EXPECT_EQ(d.SensorHighCapacityConfig, 3);
        EXPECT_EQ(d.Standard[0], 0);
    }
}

TEST(HeadIniVersionedSections, KolmXLAndKolmLHeadsReadTheirKeysFromTheirVersions) {
    // Rows sit on both sides of each step. Product 22 gains the port keys at 38 and the capacity
    // key at 39. Product 26 gains the capacity key at 42 and the offsets at 43, and does not read
    // the port keys.
    const struct {
        int32_t productId;
        int32_t version;
        uint8_t portsPerHalf;
        uint8_t portsDirection;
        uint8_t highCapacityConfig;
        uint16_t standard;
    } cases[] = {
        {22, 37, 2, 2, 3, 0}, {22, 38, 4, 5, 3, 0}, {22, 39, 4, 5, 6, 0}, {22, 43, 4, 5, 6, 0},
        {26, 41, 2, 2, 3, 0}, {26, 42, 2, 2, 6, 0}, {26, 43, 2, 2, 6, 8},
    };
    for (const auto& c : cases) {
        const VersionedRead read(c.version, c.productId);
        SCOPED_TRACE(std::to_string(c.productId) + " version " + std::to_string(c.version));
        EXPECT_EQ(read.d.PortsAvailablePerSensorHalf, c.portsPerHalf);
        EXPECT_EQ(read.d.PortsDirection, c.portsDirection);
        EXPECT_EQ(read.d.SensorHighCapacityConfig, c.highCapacityConfig);
        EXPECT_EQ(read.d.Standard[0], c.standard);
        // Bin lies in the same section as Standard, so a nonzero standard in the table also means
        // that Bin was read.
        EXPECT_EQ(read.d.Bin[63], c.standard != 0 ? 9 : 0);
    }
}

TEST(HeadIniVersionedSections, PotsVoltageTriplesAreReadOnlyWhenEnabledAndKeepTheirShortTails) {
    // Version 41 is the first that reads the section, and the file enables it.
    const VersionedRead enabled(41);
    EXPECT_EQ(enabled.d.HighSensitivity[0][0], 1);
    // The blank after each comma is skipped.
    EXPECT_EQ(enabled.d.HighSensitivity[0][1], 2);
    EXPECT_EQ(enabled.d.HighCapacity[15][0], 4);
    EXPECT_EQ(enabled.d.HighCapacity[15][1], 5);
    EXPECT_EQ(enabled.d.HighCapacity[15][2], 77);  // a triple of two numbers keeps its third

    // The triple is in the file, so only Enabled=0 can keep it from being read.
    const HeadIniFile file("[PotsVoltages]\nEnabled=0\nHighSensitivity0=1, 2, 3\n");
    THeadDescription d;
    d.EPROMVersion = 41;
    // 9 differs from the 1 in the file and from the starting 0, so either a read or a reset would
    // show.
    d.HighSensitivity[0][0] = 9;
    ReadVersionedSections(file.Reader(), d, 5);
    EXPECT_EQ(d.PotsVoltagesEnabled, 0);
    EXPECT_EQ(d.HighSensitivity[0][0], 9);
}

TEST(HeadIniVersionedSections, NoiseSuppressionKeysDefaultToEnabled) {
    const HeadIniFile file("[LowFreqNoiseSuppression]\n");
    THeadDescription d;
    d.EPROMVersion = 42;
    // Starts from 0 rather than the usual 0xFF, so the result can come only from the missing keys
    // each setting their bit.
    d.LowFreqNoiseSuppression = 0;
    ReadVersionedSections(file.Reader(), d, 5);
    EXPECT_EQ(d.LowFreqNoiseSuppression, 0xFF);
}

}  // namespace
