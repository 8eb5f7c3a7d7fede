// The settings derivation's first steps: the maker check, serial number, head class, model text
// and sensor kind, the shutter and product options, the new-firmware flag and the plain copies.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "DerivationRig.h"
#include "files/CalibImageData.h"
#include "head/SettingsDerivation.h"
#include "settings/HeadProducts.h"
#include "util/SafeString.h"

namespace {

using DerivationTest::DerivationRig;

// Runs the derivation's early steps and checks the identity they give the settings: serial number,
// class, model text, sensor kind, shutter and product flags. The maker check comes before all of
// these, and a refused maker leaves the settings as they were. Later steps depend on the model
// text, which this helper writes in its three parts, so it has to be called before Derive. Many
// fields are preset to the opposite of the expected result, which separates a value the derivation
// wrote from one that was there already. Some tests derive twice with the same records to see what
// survives from the earlier pass.
void SetModel(THeadDescription& d, const char* prefix, const char* number, const char* suffix) {
    SafeStrCpy(d.HeadModelPrefix, prefix);
    SafeStrCpy(d.HeadModelNumber, number);
    SafeStrCpy(d.HeadModelSuffix, suffix);
}

TEST(SettingsDerivationIdentity, MakerNameInOtherLetterCaseIsRefusedAndNothingDerived) {
    DerivationRig rig;
    // The comparison is case-sensitive, so a lower-case spelling of the maker is enough to be
    // refused.
    SafeStrCpy(rig.D().Manufacturer, "orvel");
    // Markers for the text and the number; both must survive, since a refusal has to come before
    // the first write.
    SafeStrCpy(rig.acqData.szHead, "before");
    rig.acqData.no_horizontal_pixels = 77;

    EXPECT_EQ(rig.Derive(), THeadData::kWrongMaker);
    EXPECT_STREQ(rig.head->GetErrorText(), "Error in EEPROM");
    EXPECT_STREQ(rig.acqData.szHead, "before");
    EXPECT_EQ(rig.acqData.no_horizontal_pixels, 77);
    // Neither the serial number nor the pattern generator was reached either.
    EXPECT_TRUE(rig.Setup().serialNumbers.empty());
    EXPECT_TRUE(rig.Setup().generator.calls.empty());
}

// Either record missing ends the derivation with the same result. The function is called directly
// here so that a null can be passed for one record at a time.
TEST(SettingsDerivationIdentity, MissingRecordsDeriveNothing) {
    DerivationRig rig;
    EXPECT_EQ(UpdateAcqData(nullptr, &rig.acqData), kNothingToDerive);
    EXPECT_EQ(UpdateAcqData(rig.head.get(), nullptr), kNothingToDerive);
}

TEST(SettingsDerivationIdentity, SerialNumberIsTheFirstNumberOfTheVersionText) {
    const struct {
        const char* text;
        // Reading starts at the first digit and stops at the next other character, so "V12.3"
        // gives 12. The hyphen in "SN-0457x" is no sign and the leading zero does not make it
        // octal: the result is 457.
        int32_t serial;
    } cases[] = {{"V12.3", 12}, {"ABC", 0}, {"", 0}, {"SN-0457x", 457}, {"99999999", 99999999}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DerivationRig rig;
        SafeStrCpy(rig.D().InstrumentVersionInfo, c.text);
        rig.Derive();
        // One serial number is handed over even when the text holds no digit; it is then 0.
        ASSERT_EQ(rig.Setup().serialNumbers.size(), 1u);
        EXPECT_EQ(rig.Setup().serialNumbers[0], c.serial);
    }
}

// The third character does not decide alone: 7 gives class 5 after "QH" but 4 after "QV", while 2
// gives class 2 after both "DU" and "QH". A prefix too short to have a third character falls back
// to 4.
TEST(SettingsDerivationIdentity, HeadClassFollowsTheThirdCharacterOfThePrefix) {
    const struct {
        const char* prefix;
        int32_t headClass;
    } cases[] = {{"QV7", 4}, {"QH7", 5}, {"QK3", 5}, {"QH5", 5}, {"QH4", 4},
                 {"DU2", 2}, {"QH2", 2}, {"DUX", 4}, {"Q", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prefix);
        DerivationRig rig;
        SetModel(rig.D(), c.prefix, "53", "");
        rig.Derive();
        EXPECT_EQ(rig.acqData.SystemOperation, c.headClass);
    }
}

// A suffix of two characters is joined with an underscore, while a single character is dropped
// along with the underscore.
TEST(SettingsDerivationIdentity, ModelTextJoinsPrefixUpperCasedNumberAndALongEnoughSuffix) {
    const struct {
        const char* number;
        const char* suffix;
        const char* head;
    } cases[] = {{"c97", "BV", "QU8C97_BV"}, {"C97", "B", "QU8C97"}, {"753", "", "QU8753"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        DerivationRig rig;
        SetModel(rig.D(), "QU8", c.number, c.suffix);
        rig.Derive();
        EXPECT_STREQ(rig.acqData.szHead, c.head);
        // Upper-casing is done for the settings' text only; the head record keeps "c97" as it was
        // stored.
        EXPECT_STREQ(rig.D().HeadModelNumber, c.number);
    }
}

TEST(SettingsDerivationIdentity, InGaAsHeadsGetAModelCodeAndALowerCasedMasterFileName) {
    DerivationRig rig;
    SetModel(rig.D(), "DU4", "90", "");
    // The sensor kind is read from this file name. Its mixed case also shows that letter case does
    // not matter for recognising it.
    SafeStrCpy(rig.D().HellMaster, "Master_InGaAs.TXT");
    rig.D().Pixel[0] = 25.0f;
    rig.D().Format[0] = 512;
    rig.Derive();
    EXPECT_EQ(rig.acqData.mbInGaAsSensor, 1);
    const std::string narrow = rig.acqData.szHead;
    EXPECT_STREQ(rig.D().HellMaster, "master_ingaas.txt");  // lower-cased in the head record
    // "master_ingaas.txt" has 17 characters, so this cuts off whatever folder stands before it.
    EXPECT_EQ(rig.acqData.mMasterPatternFile.substr(rig.acqData.mMasterPatternFile.size() - 17),
              "master_ingaas.txt");

    rig.D().Format[0] = 1024;
    // This pass starts from the name already lower-cased by the one before, and must still find
    // the same sensor kind.
    rig.Derive();
    const std::string wide = rig.acqData.szHead;
    rig.D().Pixel[0] = 20.0f;
    rig.Derive();
    const std::string smallPixel = rig.acqData.szHead;

    // The three passes use 25 with 512, 25 with 1024 and 20 with 1024. All keep the prefix and add
    // two characters in place of the model number.
    for (const std::string& head : {narrow, wide, smallPixel}) {
        EXPECT_EQ(head.size(), 5u) << head;
        EXPECT_EQ(head.substr(0, 3), "DU4") << head;
    }
    EXPECT_NE(narrow, wide);
    EXPECT_NE(narrow, smallPixel);
    EXPECT_NE(wide, smallPixel);

    // A name without the sensor kind brings the flag back to 0 and the ordinary prefix and number
    // to the text.
    SafeStrCpy(rig.D().HellMaster, "master.txt");
    rig.Derive();
    EXPECT_EQ(rig.acqData.mbInGaAsSensor, 0);
    EXPECT_STREQ(rig.acqData.szHead, "DU490");
}

TEST(SettingsDerivationIdentity, USBQuellHeadCarriesItsTubeInsteadOfTheSuffix) {
    DerivationRig rig(HeadProducts::kUSBQuell, true);
    // The suffix "BV" would be long enough to be joined, so its absence below shows that the tube
    // text took its place.
    SetModel(rig.D(), "QH7", "12", "BV");
    TUSBQuellDDGSettings& tube = rig.D().USBQuellDDGSettings;
    tube.mTubeDiameter = 18;
    tube.mGateWidth = 70;
    SafeStrCpy(tube.mTubeOptionText, "3");
    rig.Derive();
    EXPECT_STREQ(rig.acqData.szHead, "QH712-18F-3");
    // These three settings also take fixed values on this head, with a negative step of -50.
    EXPECT_EQ(rig.acqData.miMaxNumberVerticalClockVoltages, 3);
    EXPECT_EQ(rig.acqData.miVerticalClockVoltageStep, -50);
    EXPECT_EQ(rig.acqData.miNumberVSAmplitudes, 3);

    // A full two-character option (no terminator in the field) and a three-digit diameter.
    tube.mTubeDiameter = 255;
    std::memcpy(tube.mTubeOptionText, "AB", 2);
    // The option has to be read by the width of its field, because no terminator marks its end.
    rig.Derive();
    EXPECT_STREQ(rig.acqData.szHead, "QH712-255F-AB");
}

// One head and board combination. The headboard text and the board's version and revision are
// separate inputs, and which of them counts depends on the sensor number and the structure
// version.
struct ShutterCase {
    const char* number;
    int32_t version;
    const char* headboard;
    uint8_t boardVersion;
    uint8_t boardRevision;
    bool shutter;
};

// Sensor 285 goes by the board: 1/5 is refused, 1/6 and 2/0 pass. Up to structure 23 the others go
// by the headboard's first letter: 713 is refused with C and passes with D, 736 is refused with R
// and passes with S. At 24 the letter no longer counts: 713 passes with A, and 736 is refused even
// with Z.
TEST(SettingsDerivationIdentity, InternalShutterNeedsTheSensorCodeAndABoardThatDrivesIt) {
    const ShutterCase cases[] = {
        {"285", 30, "", 1, 5, false},  {"285", 30, "", 1, 6, true},
        {"285", 30, "", 2, 0, true},   {"713", 23, "C1", 0, 0, false},
        {"713", 23, "D1", 0, 0, true}, {"736", 23, "R", 0, 0, false},
        {"736", 23, "S", 0, 0, true},  {"795", 23, "B", 0, 0, true},
        {"713", 24, "A", 0, 0, true},  {"736", 24, "Z", 0, 0, false},
    };
    for (const ShutterCase& c : cases) {
        SCOPED_TRACE(std::string(c.number) + " v" + std::to_string(c.version) + " " + c.headboard +
                     " " + std::to_string(c.boardVersion) + "/" + std::to_string(c.boardRevision));
        DerivationRig rig;
        SetModel(rig.D(), "DU8", c.number, "");
        rig.D().EPROMVersion = c.version;
        // The head claims a shutter in every case, so only the sensor and the board can turn it
        // down.
        rig.D().InternalShutter = 1;
        SafeStrCpy(rig.D().Headboard, c.headboard);
        rig.controller.SetBoard(c.boardVersion, c.boardRevision);
        rig.Derive();
        EXPECT_EQ(rig.acqData.mbInternalMechanicalShutter, c.shutter ? 1 : 0);
    }
}

// Structure 23 fills one field and 24 the other. The field not filled is left alone, not cleared,
// so a second derivation can keep text from the first.
TEST(SettingsDerivationIdentity, OldStructuresCopyTheHeadboardNewOnesTheSystemConfiguration) {
    DerivationRig rig;
    SafeStrCpy(rig.D().Headboard, "ABCDE");
    SafeStrCpy(rig.D().SystemConfig, "XY");
    rig.D().EPROMVersion = 23;
    rig.Derive();
    EXPECT_STREQ(rig.acqData.mHeadboard, "ABCDE");
    EXPECT_STREQ(rig.acqData.mSystemConfig, "");

    // A new text that must not arrive: version 24 no longer copies this field.
    SafeStrCpy(rig.D().Headboard, "QQQQQ");
    rig.D().EPROMVersion = 24;
    rig.Derive();
    EXPECT_STREQ(rig.acqData.mHeadboard, "ABCDE");  // kept from the earlier run
    EXPECT_STREQ(rig.acqData.mSystemConfig, "XY");
    EXPECT_EQ(rig.acqData.miEPROMVersion, 24);
}

// Frame transfer needs storage rows, yet rows alone are not enough: models 4240 and C97 and
// product 3 stay at 0 with 528 rows. Products 7 and 8 are the ones here that do not apply the
// channel registers.
TEST(SettingsDerivationIdentity, ProductsDecideFrameTransferAndChannelRegisters) {
    const struct {
        int32_t productId;
        const char* number;
        int32_t ftRows;
        int32_t frameTransfer;
        bool applyRegisters;
        bool usbPlatform;
    } cases[] = {
        {0, "53", 528, 1, true, false},    {0, "4240", 528, 0, true, false},
        {-1, "4240", 528, 0, true, false}, {7, "53", 528, 1, false, false},
        {8, "53", 528, 1, false, false},   {3, "53", 528, 0, true, false},
        {12, "797", 528, 1, true, true},   {12, "797", 0, 0, true, true},
        {12, "C97", 528, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.productId) + " " + c.number);
        DerivationRig rig(c.productId);
        SetModel(rig.D(), "DU8", c.number, "");
        rig.D().FTStorageRows = c.ftRows;
        // Preset to 1 because a product number above 0 clears it, while 0 and -1 leave it as it
        // was.
        rig.acqData.mbRegisterOverride = 1;
        rig.Derive();
        EXPECT_EQ(rig.acqData.miFrameTransferChip, c.frameTransfer);
        EXPECT_EQ(rig.acqData.mbApplyChannelRegisters, c.applyRegisters);
        EXPECT_EQ(rig.acqData.mbUSBPlatformProduct, c.usbPlatform);
        EXPECT_EQ(rig.acqData.mbRegisterOverride, c.productId > 0 ? 0 : 1);
        EXPECT_EQ(rig.acqData.mbKolm, c.productId == 12);
        // On this platform the sensor name repeats the model text, so it can only be filled once
        // that text is built.
        if (c.usbPlatform) {
            EXPECT_STREQ(rig.acqData.mSensorName, rig.acqData.szHead);
        }
    }
}

// Version and revision are compared as a pair: 21/0 passes although its revision is below 1, and
// 19/9 fails although its revision is higher. The structure version is a separate condition, so
// 21/0 with structure 14 fails.
TEST(SettingsDerivationIdentity, NewHeadFirmwareNeedsBoard20Revision1AndStructure15) {
    const struct {
        uint8_t version;
        uint8_t revision;
        int32_t structure;
        int32_t flag;
    } cases[] = {{20, 0, 15, 0}, {20, 1, 15, 1}, {21, 0, 14, 0}, {21, 0, 15, 1}, {19, 9, 30, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + "/" + std::to_string(c.revision) + " v" +
                     std::to_string(c.structure));
        DerivationRig rig;
        rig.controller.SetBoard(c.version, c.revision);
        rig.D().EPROMVersion = c.structure;
        // Starts at the opposite of the expected flag, so the derivation has to write it in both
        // directions.
        rig.acqData.mHeadNewFirmware = 1 - c.flag;
        rig.Derive();
        EXPECT_EQ(rig.acqData.mHeadNewFirmware, c.flag);
    }
}

// Sensor 285, structure 30 and a claimed shutter meet the other conditions, so the board version
// alone decides. Version 0 is below both the shutter's 1/6 and the firmware's 20/1.
TEST(SettingsDerivationIdentity, AbsentFrontEndBoardReadsAsVersionZero) {
    DerivationRig rig;
    rig.controller.bus.Detach(IHeadController::kFrontEndDevice);
    SetModel(rig.D(), "DU8", "285", "");
    rig.D().InternalShutter = 1;
    rig.D().EPROMVersion = 30;
    // Preset so that the missing board has to clear the flag and not merely leave it unset.
    rig.acqData.mHeadNewFirmware = 1;
    rig.Derive();
    EXPECT_EQ(rig.acqData.mbInternalMechanicalShutter, 0);
    EXPECT_EQ(rig.acqData.mHeadNewFirmware, 0);
}

TEST(SettingsDerivationIdentity, HeadValuesAreCopiedWithTheirSignsAndWidths) {
    DerivationRig rig;
    THeadDescription& d = rig.D();
    d.Pixel[0] = 13.5f;
    d.Pixel[1] = 14.5f;
    d.Format[0] = 1024;
    d.Format[1] = 256;
    d.NoDarkColumnsRight = 1;
    d.NoDarkColumnsLeft = 2;
    d.NoDarkRowsTop = 3;
    d.NoDarkRowsBottom = 4;
    // The head stores these words unsigned and the settings read them as signed 16-bit values:
    // 0xFFFF becomes -1, 0x8000 becomes -32768 and, further down, 0xFFFE becomes -2.
    d.amp_rst_v = 0xFFFF;
    d.cds_bias_v = 0x8000;
    d.r2hv_dr_v = 5;
    d.TempCal = 0xFFFE;
    // 40000 is above the signed 16-bit maximum of 32767, so this value must not be narrowed that
    // way or it would turn negative.
    d.MaxGain = 40000;
    d.GainDAC = 12;
    d.TemperatureOffset[0] = -3;
    d.TemperatureOffset[1] = -7;
    d.USBQuellDDGSettings.mMaxHeatSink = 60;
    d.USBQuellDDGSettings.mPAGAmpRst[11] = 9;
    d.Gain[9] = 1234;
    d.PhotoElectrons[9] = 2.5f;
    d.Options = 14;
    std::memset(d.szCameraFriendlyName, 'N', 30);  // the full width of the stored name
    d.szCameraFriendlyName[30] = '\0';
    rig.Derive();

    const TAcqData& a = rig.acqData;
    EXPECT_EQ(a.pixel_width, 13.5f);
    EXPECT_EQ(a.pixel_height, 14.5f);
    // The pixel size also goes to defaults reached through a static function, outside the settings
    // record.
    EXPECT_EQ(TCalibImageData::GetHeadDefaults().pixelWidth, 13.5f);
    EXPECT_EQ(TCalibImageData::GetHeadDefaults().pixelHeight, 14.5f);
    EXPECT_EQ(a.no_horizontal_pixels, 1024);
    EXPECT_EQ(a.no_vertical_pixels, 256);
    // The size is stored three times, as current, real and initial size; straight after a
    // derivation all three agree. The dummy pixels likewise have a current and an initial copy.
    EXPECT_EQ(a.mRealDetectorWidth, 1024);
    EXPECT_EQ(a.mRealDetectorHeight, 256);
    EXPECT_EQ(a.mInitialDetectorWidth, 1024);
    EXPECT_EQ(a.mInitialDetectorHeight, 256);
    EXPECT_EQ(a.right_dummy_pixels, 1);
    EXPECT_EQ(a.left_dummy_pixels, 2);
    EXPECT_EQ(a.top_dummy_pixels, 3);
    EXPECT_EQ(a.bottom_dummy_pixels, 4);
    EXPECT_EQ(a.mInitialRightDummyPixels, 1);
    EXPECT_EQ(a.mInitialLeftDummyPixels, 2);
    EXPECT_EQ(a.mInitialTopDummyPixels, 3);
    EXPECT_EQ(a.mInitialBottomDummyPixels, 4);
    EXPECT_EQ(a.mAmpRstV, -1);
    EXPECT_EQ(a.mCdsBiasV, -32768);
    EXPECT_EQ(a.mR2hvDrV, 5);
    EXPECT_EQ(a.mTempCal, -2);
    EXPECT_EQ(a.mEMGainDACLimit, 40000);
    EXPECT_EQ(a.mEMGainDACBits, 12);
    EXPECT_EQ(a.mTemperatureOffset[0], -3);
    EXPECT_EQ(a.mTemperatureOffset[1], -7);
    // Both offsets are copied to the settings, but only the second is handed to the set-up.
    EXPECT_EQ(rig.Setup().temperatureOffsets, std::vector<int8_t>{-7});
    EXPECT_EQ(a.mUSBQuellDDGSettings.mMaxHeatSink, 60);
    EXPECT_EQ(a.mUSBQuellDDGSettings.mPAGAmpRst[11], 9);
    EXPECT_EQ(a.mIntensifierGainTable[9], 1234);
    EXPECT_EQ(a.mPhotoElectrons[9], 2.5f);
    EXPECT_EQ(a.mAFEOptions, 14);
    // The 30 stored characters are cut to 29, which leaves room for the terminator in the
    // settings' field.
    EXPECT_EQ(std::string(a.szCameraFriendlyName), std::string(29, 'N'));
}

}  // namespace
