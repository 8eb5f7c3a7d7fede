// The shipped head INI file of the default simulated camera against that camera's EEPROM: the
// head read from the file and the head read from the EEPROM (device-81 medium, through the
// head's mailbox) agree in every fact both sources carry, and so do the settings derived from
// them, the count conversion's sensitivities among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "settings/SensitivityTable.h"
#include "sim/head/SimulatedSensitivityTable.h"
#include "sim/system/SimulatedSystem.h"
#include "support/ScopedTimeScale.h"
#include "support/SimulatedHeadController.h"
#include "support/SourceTree.h"

namespace {

namespace fs = std::filesystem;

// Gives the directory in which the fixture looks up default.ini.
fs::path ShippedSystems() {
    return OrvelTest::ShippedSystems();
}

// One head record of the default camera, on a controller of its own.
struct HeadOfDefaultCamera {
    // The settings object is completed before the record is created from it. Swapping the two
    // steps would give the record's constructor a TAcqData that has no count conversion yet.
    explicit HeadOfDefaultCamera(OrvelSim::SimulatedHead& head) : controller(head) {
        // The table is created for the product id of the head passed in, so two instances built on
        // the same camera get tables for the same product. Ownership of the table passes on with
        // the unique_ptr.
        acqData.SetCountConvert(
            std::make_unique<OrvelSim::SimulatedSensitivityTable>(head.Description().productId));
        // Created in the constructor body, not in the initializer list, because the line above has
        // to run first. This is also why the member is a pointer.
        record = std::make_unique<THeadData>(controller, acqData);
    }

    OrvelTest::SimulatedHeadController controller;
    TAcqData acqData;
    // The record keeps working with the acqData given to its constructor: LoadFromIniFile takes
    // just a path, yet its results are read from acqData. It is declared last so that it is
    // destroyed before the controller and the settings it was built on.
    std::unique_ptr<THeadData> record;
};

// GoogleTest builds a new fixture for each test, so no test sees records or settings that another
// one has loaded.
class HeadIniEquivalence : public ::testing::Test {
protected:
    // Members are initialized in the order they are declared below, whatever order this list has.
    // Both records are set up on camera 0 of the same system, so a difference found later comes
    // from the source that was read, not from a different camera.
    HeadIniEquivalence()
        : system(OrvelSim::SimulatedSystem::FromFile(ShippedSystems() / "default.ini")),
          fromEEPROM(system->Camera(0)),
          fromIni(system->Camera(0)),
          iniPath((OrvelTest::SourceTree() / "sim" / "heads" / "emccd512-head.ini").string()) {}

    // Declared first, so the time scale is in place before the simulated system is built and is
    // released only after the system has been destroyed.
    OrvelTest::ScopedTimeScale fast{1000.0};
    // Has to stay above the two heads. Their initializers call Camera(0) through this pointer, and
    // on destruction they must go before the system their controllers refer to.
    std::unique_ptr<OrvelSim::SimulatedSystem> system;
    // Each source has its own controller, settings and record. With shared settings, a fact
    // missing from one source could be hidden by the value the other had loaded.
    HeadOfDefaultCamera fromEEPROM;
    HeadOfDefaultCamera fromIni;
    // Kept as a member string so that the pointer from c_str() stays valid while the loaders run.
    std::string iniPath;
};

// Field by field, named in the failure message; texts up to their terminator, tables element by
// element.
class SameFacts {
public:
    // Both values are taken by reference to one deduced type. Arrays therefore keep their
    // dimensions instead of decaying to pointers, and two arrays of different sizes do not
    // compile.
    template <typename Value>
    void operator()(const std::string& name, const Value& ini, const Value& eeprom) const {
        // The choice is made at compile time. With a plain if, the subscripts in the first branch
        // would also have to compile for numbers and strings.
        if constexpr (std::is_array_v<Value>) {
            // extent_v gives the outermost dimension, and each recursive call peels off one more.
            // A two-dimensional array named T is compared under names such as T[2][1], so a
            // failure points at a single element.
            for (std::size_t i = 0; i < std::extent_v<Value>; ++i) {
                (*this)(name + "[" + std::to_string(i) + "]", ini[i], eeprom[i]);
            }
        } else if constexpr (std::is_floating_point_v<Value>) {
            // Tolerates a difference of a few units in the last place, since a number parsed from
            // text may round differently from one stored in binary. Doubles are converted to float
            // first, so they are compared at float precision as well.
            EXPECT_FLOAT_EQ(ini, eeprom) << name;
        } else {
            // Exact comparison for integers, enums and strings. A std::array or std::vector is not
            // a built-in array and would also end up here, where floating-point elements get no
            // tolerance.
            EXPECT_EQ(ini, eeprom) << name;
        }
    }

    // Separate from the call operator, which would treat a char array as a table and compare the
    // leftover bytes behind the terminator too. Two buffers that both begin with AB and a
    // terminator are equal here, whatever follows.
    template <std::size_t Size>
    void Text(const std::string& name, const char (&ini)[Size], const char (&eeprom)[Size]) const {
        // strnlen stops at Size, so a text that fills its buffer without a terminator is compared
        // in full and not read past the end.
        EXPECT_EQ(std::string(ini, ::strnlen(ini, Size)),
                  std::string(eeprom, ::strnlen(eeprom, Size)))
            << name;
    }
};

// The facts of the identity page, the description page, the gain table pages, the HR offset
// page and the CDS page of the device-81 medium that the head INI file also carries.
void ExpectSameHead(const THeadDescription& ini, const THeadDescription& eeprom) {
    const SameFacts same;
    same.Text("Manufacturer", ini.Manufacturer, eeprom.Manufacturer);
    same("EPROMVersion", ini.EPROMVersion, eeprom.EPROMVersion);
    same.Text("InstrumentVersionInfo", ini.InstrumentVersionInfo, eeprom.InstrumentVersionInfo);
    same.Text("Operator", ini.Operator, eeprom.Operator);
    same.Text("DateManufacture", ini.DateManufacture, eeprom.DateManufacture);
    same.Text("LastModified", ini.LastModified, eeprom.LastModified);
    same.Text("HeadModelPrefix", ini.HeadModelPrefix, eeprom.HeadModelPrefix);
    same.Text("HeadModelNumber", ini.HeadModelNumber, eeprom.HeadModelNumber);
    same.Text("HeadModelSuffix", ini.HeadModelSuffix, eeprom.HeadModelSuffix);
    same("Cooling", ini.Cooling, eeprom.Cooling);
    same.Text("Grade", ini.Grade, eeprom.Grade);
    same.Text("SpecialFeatures", ini.SpecialFeatures, eeprom.SpecialFeatures);
    same.Text("CCDSerialNumber", ini.CCDSerialNumber, eeprom.CCDSerialNumber);
    same("EngineVersion", ini.EngineVersion, eeprom.EngineVersion);
    same("EngineRevision", ini.EngineRevision, eeprom.EngineRevision);
    same("HeadType", ini.HeadType, eeprom.HeadType);
    same.Text("SystemConfig", ini.SystemConfig, eeprom.SystemConfig);
    same("DDGAddress", ini.DDGAddress, eeprom.DDGAddress);
    same("InternalShutter", ini.InternalShutter, eeprom.InternalShutter);
    same.Text("RMA", ini.RMA, eeprom.RMA);
    same("CrystalSpeed", ini.CrystalSpeed, eeprom.CrystalSpeed);
    same("TemperatureOffset", ini.TemperatureOffset, eeprom.TemperatureOffset);
    same("InternalFan", ini.InternalFan, eeprom.InternalFan);
    same("Fortify", ini.Fortify, eeprom.Fortify);
    same("r2hv_dr_v", ini.r2hv_dr_v, eeprom.r2hv_dr_v);
    same("TempCal", ini.TempCal, eeprom.TempCal);
    // Just the leading block of four rows and four columns is compared. Elements outside it may
    // differ without failing the test.
    for (int speed = 0; speed < 4; ++speed) {
        for (int column = 0; column < 4; ++column) {
            same("SpeedPar[" + std::to_string(speed) + "][" + std::to_string(column) + "]",
                 ini.SpeedPar[speed][column], eeprom.SpeedPar[speed][column]);
        }
    }
    same.Text("szCameraFriendlyName", ini.szCameraFriendlyName, eeprom.szCameraFriendlyName);
    same("nSerialNumber", ini.nSerialNumber, eeprom.nSerialNumber);
    same("EMFitTemp", ini.EMFitTemp, eeprom.EMFitTemp);
    same("BrixelWrites", ini.BrixelWrites, eeprom.BrixelWrites);
    same("CCDManufacturer", ini.CCDManufacturer, eeprom.CCDManufacturer);
    same("MetadataTickInterval", ini.MetadataTickInterval, eeprom.MetadataTickInterval);

    same("Pixel", ini.Pixel, eeprom.Pixel);
    same("Format", ini.Format, eeprom.Format);
    same("NoDarkColumnsLeft", ini.NoDarkColumnsLeft, eeprom.NoDarkColumnsLeft);
    same("NoDarkColumnsRight", ini.NoDarkColumnsRight, eeprom.NoDarkColumnsRight);
    same("NoDarkRowsTop", ini.NoDarkRowsTop, eeprom.NoDarkRowsTop);
    same("NoDarkRowsBottom", ini.NoDarkRowsBottom, eeprom.NoDarkRowsBottom);
    same("NoOverScanLeft", ini.NoOverScanLeft, eeprom.NoOverScanLeft);
    same("NoOverScanRight", ini.NoOverScanRight, eeprom.NoOverScanRight);
    same("FTStorageRows", ini.FTStorageRows, eeprom.FTStorageRows);
    same("EMCCDRegisterSize", ini.EMCCDRegisterSize, eeprom.EMCCDRegisterSize);
    same("DataVSSpeed2", ini.DataVSSpeed2, eeprom.DataVSSpeed2);
    same("NormalVSSpeed", ini.NormalVSSpeed, eeprom.NormalVSSpeed);
    same("DataVSSpeed", ini.DataVSSpeed, eeprom.DataVSSpeed);
    same("EdgeChange", ini.EdgeChange, eeprom.EdgeChange);
    same("NoSensorOutputs", ini.NoSensorOutputs, eeprom.NoSensorOutputs);
    same("MaxLSSpeed", ini.MaxLSSpeed, eeprom.MaxLSSpeed);
    same("MaxHRSpeed", ini.MaxHRSpeed, eeprom.MaxHRSpeed);
    same("MaxHSSpeed", ini.MaxHSSpeed, eeprom.MaxHSSpeed);
    for (int channel = 0; channel < THeadDescription::kChannels; ++channel) {
        // Built once per channel and appended to the field names, giving for example
        // PatternPrefix[2].
        const std::string index = "[" + std::to_string(channel) + "]";
        // The type is compared before the INI side's type is used as the condition below. A
        // channel declared in only one source therefore fails here, even when its pipeline and
        // filter are then skipped.
        same.Text("ADChannelType" + index, ini.ADChannelType[channel],
                  eeprom.ADChannelType[channel]);
        // The INI file carries the pipeline and filter of its declared channels only.
        if (ini.ADChannelType[channel][0] != '\0') {
            same("ADPipeLine" + index, ini.ADPipeLine[channel], eeprom.ADPipeLine[channel]);
            same("ADFilter" + index, ini.ADFilter[channel], eeprom.ADFilter[channel]);
        }
        same.Text("PatternPrefix" + index, ini.PatternPrefix[channel],
                  eeprom.PatternPrefix[channel]);
    }
    same("BaselineClampLevel", ini.BaselineClampLevel, eeprom.BaselineClampLevel);
    same("MinSoftwareVersion", ini.MinSoftwareVersion, eeprom.MinSoftwareVersion);
    same("AssemblyRevision", ini.AssemblyRevision, eeprom.AssemblyRevision);
    same("MapRevision", ini.MapRevision, eeprom.MapRevision);
    same("BrentaHCGLow", ini.BrentaHCGLow, eeprom.BrentaHCGLow);
    same("BrentaHCGHigh", ini.BrentaHCGHigh, eeprom.BrentaHCGHigh);
    // Covers the first three offsets only, which is why the array is not passed as a whole.
    for (int i = 0; i < 3; ++i) {
        same("BrentaReferenceOffset[" + std::to_string(i) + "]", ini.BrentaReferenceOffset[i],
             eeprom.BrentaReferenceOffset[i]);
    }
    same("amp_rst_v", ini.amp_rst_v, eeprom.amp_rst_v);
    same("cds_bias_v", ini.cds_bias_v, eeprom.cds_bias_v);
    same("MaxGain", ini.MaxGain, eeprom.MaxGain);
    same("GainDAC", ini.GainDAC, eeprom.GainDAC);
    same("ext_cds_cap", ini.ext_cds_cap, eeprom.ext_cds_cap);
    same("byModelTypeMajor", ini.byModelTypeMajor, eeprom.byModelTypeMajor);
    same("byModelTypeMinor", ini.byModelTypeMinor, eeprom.byModelTypeMinor);
    same("byModelTypeRevision", ini.byModelTypeRevision, eeprom.byModelTypeRevision);
    same("BrentaRegisterBits", ini.BrentaRegisterBits, eeprom.BrentaRegisterBits);
    same("ChHRSensitivity", ini.ChHRSensitivity, eeprom.ChHRSensitivity);
    same("ChLSSensitivity", ini.ChLSSensitivity, eeprom.ChLSSensitivity);
    // Three multipliers, one for each of the three pre-amp gains that the tables at the end hold.
    for (int i = 0; i < 3; ++i) {
        same("PreAmpMult[" + std::to_string(i) + "]", ini.PreAmpMult[i], eeprom.PreAmpMult[i]);
    }
    // The CDS page's temperature range.
    same("MinTemp", ini.MinTemp, eeprom.MinTemp);
    same("MaxTemp", ini.MaxTemp, eeprom.MaxTemp);
    same("CompensationRiseDelay", ini.CompensationRiseDelay, eeprom.CompensationRiseDelay);
    same("CompensationRiseWidth", ini.CompensationRiseWidth, eeprom.CompensationRiseWidth);
    same("CompensationFallDelay", ini.CompensationFallDelay, eeprom.CompensationFallDelay);
    same("CompensationFallWidth", ini.CompensationFallWidth, eeprom.CompensationFallWidth);
    same("Baseline", ini.Baseline, eeprom.Baseline);
    same.Text("HellMaster", ini.HellMaster, eeprom.HellMaster);
    same("OffsetRangeAdjust", ini.OffsetRangeAdjust, eeprom.OffsetRangeAdjust);

    // The gain and HR offset pages hold three pre-amp gains of four speeds per channel.
    for (int gain = 0; gain < 3; ++gain) {
        for (int channel = 0; channel < THeadDescription::kChannels; ++channel) {
            for (int speed = 0; speed < 4; ++speed) {
                // The order is gain, channel, speed, the same as the subscripts: [2][1][3] is the
                // third gain, second channel and fourth speed.
                const std::string index = "[" + std::to_string(gain) + "][" +
                                          std::to_string(channel) + "][" + std::to_string(speed) +
                                          "]";
                // Elements are addressed one by one because only three gains and four speeds are
                // compared, whatever the arrays' full size. The ADC2 counterparts of these tables
                // take no part in the comparison.
                same("ChNormal" + index, ini.ChNormal[gain][channel][speed],
                     eeprom.ChNormal[gain][channel][speed]);
                same("ChMin" + index, ini.ChMin[gain][channel][speed],
                     eeprom.ChMin[gain][channel][speed]);
                same("ChMax" + index, ini.ChMax[gain][channel][speed],
                     eeprom.ChMax[gain][channel][speed]);
                same("ChRange" + index, ini.ChRange[gain][channel][speed],
                     eeprom.ChRange[gain][channel][speed]);
                same("ChHROffset" + index, ini.ChHROffset[gain][channel][speed],
                     eeprom.ChHROffset[gain][channel][speed]);
                same("ChHRRange" + index, ini.ChHRRange[gain][channel][speed],
                     eeprom.ChHRRange[gain][channel][speed]);
            }
        }
    }
}

TEST_F(HeadIniEquivalence, TheHeadReadFromItsIniFileIsTheHeadItsEEPROMHolds) {
    THeadData& eeprom = *fromEEPROM.record;
    // The loading steps use ASSERT so that the test stops at the real cause. Going on with an
    // unloaded record would report a long list of differing fields instead.
    ASSERT_EQ(eeprom.ChooseSource(), THeadData::Source::EEPROM81);
    // False is passed here, where only the Description is looked at afterwards. The test of the
    // derived settings passes true.
    ASSERT_EQ(eeprom.LoadFromEEPROM81(false), THeadData::kLoaded);

    THeadData& ini = *fromIni.record;
    // Success is 0 for this call, not kLoaded. The product id is taken from the record itself.
    ASSERT_EQ(ini.LoadHeadIni(iniPath.c_str(), fromIni.acqData, ini.GetProductID()), 0);

    // The head is the one the simulation describes, not a record of defaults.
    EXPECT_STREQ(ini.Description.CCDSerialNumber, "CCD-9701");
    // Two records that nobody filled would agree in each field, so a few values are checked on
    // their own. They differ from the defaults: EPROMVersion starts at 0, MaxGain at 255 and
    // EMFitTemp at -50.
    EXPECT_EQ(ini.Description.EPROMVersion, 30);
    EXPECT_EQ(ini.Description.MaxGain, 1000);
    EXPECT_EQ(ini.Description.EMFitTemp, -65);
    // The INI side goes first. The order matters beyond the messages, because the first argument
    // decides which channels have their pipeline and filter compared.
    ExpectSameHead(ini.Description, eeprom.Description);
}

// The settings derived from the head, where both sources carry the facts they come from, and the
// count conversion's table both fill. Not compared: the speed-register rows (the simulated EEPROM
// holds empty records, the INI file none).
void ExpectSameSettings(TAcqData& ini, TAcqData& eeprom) {
    const SameFacts same;
    const ISensitivityTable* const iniTable = SensitivityTableOf(ini.GetCountConvert());
    const ISensitivityTable* const eepromTable = SensitivityTableOf(eeprom.GetCountConvert());
    // The table pointers are used without further checks below. A failed ASSERT returns from this
    // function only, not from the calling test, and it requires the function to return void.
    ASSERT_NE(iniTable, nullptr);
    ASSERT_NE(eepromTable, nullptr);
    // One shape serves both sides because both tables were created for the product id of the same
    // camera.
    const TSensitivityShape shape = eepromTable->GetSensitivityShape();
    for (int32_t i = 0; i < shape.rows; ++i) {
        for (int32_t j = 0; j < shape.gains; ++j) {
            for (int32_t k = 0; k < shape.states; ++k) {
                // The label repeats the arguments of GetSensitivity, as in Sensitivity[1][0][2]
                // for row 1, gain 0 and state 2.
                same("Sensitivity[" + std::to_string(i) + "][" + std::to_string(j) + "][" +
                         std::to_string(k) + "]",
                     iniTable->GetSensitivity(i, j, k), eepromTable->GetSensitivity(i, j, k));
            }
        }
    }
    // The loops above would also pass if neither load had written to its table. One positive entry
    // on the EEPROM side, together with their agreement, shows that both were filled.
    EXPECT_GT(eepromTable->GetSensitivity(0, 0, 0), 0.0f) << "the EEPROM's table is filled";
    same("mNumChannels", ini.mNumChannels, eeprom.mNumChannels);
    // The second condition keeps the index inside mADChannel should the count be too large. If the
    // counts differ, say 1 against 2, the line above reports it and only channel 0 is compared
    // here.
    for (int32_t c = 0; c < ini.mNumChannels && c < TAcqData::kChannels; ++c) {
        const TChannelRecord& a = ini.mADChannel[c];
        const TChannelRecord& b = eeprom.mADChannel[c];
        // Ends in a dot so that the member name can follow directly, as in
        // mADChannel[0].mNumSpeeds.
        const std::string channel = "mADChannel[" + std::to_string(c) + "].";
        same.Text(channel + "mChannelName", a.mChannelName, b.mChannelName);
        same(channel + "mPatternFileName", a.mPatternFileName, b.mPatternFileName);
        same(channel + "mNumSpeeds", a.mNumSpeeds, b.mNumSpeeds);
        same(channel + "mBitDepth", a.mBitDepth, b.mBitDepth);
        // Passed whole, not cut to the first mNumSpeeds entries, so slots behind the used ones
        // have to agree too.
        same(channel + "mSpeeds", a.mSpeeds, b.mSpeeds);
        same(channel + "mPipeLine", a.mPipeLine, b.mPipeLine);
        same(channel + "mFilter", a.mFilter, b.mFilter);
        same(channel + "mSensitivity", a.mSensitivity, b.mSensitivity);
        same(channel + "mGainTableA", a.mGainTableA, b.mGainTableA);
        same(channel + "mGainTableB", a.mGainTableB, b.mGainTableB);
        same(channel + "mGainTableC", a.mGainTableC, b.mGainTableC);
        same(channel + "mGainTableD", a.mGainTableD, b.mGainTableD);
        same(channel + "mGainTableE", a.mGainTableE, b.mGainTableE);
        same(channel + "mGainTableF", a.mGainTableF, b.mGainTableF);
    }
    same("number_readout_speeds", ini.number_readout_speeds, eeprom.number_readout_speeds);
    same("readout_speed", ini.readout_speed, eeprom.readout_speed);
    same("readout_channel", ini.readout_channel, eeprom.readout_channel);
    same("number_v_readout_speeds", ini.number_v_readout_speeds, eeprom.number_v_readout_speeds);
    same("v_readout_speed", ini.v_readout_speed, eeprom.v_readout_speed);
    same("mMasterPatternFile", ini.mMasterPatternFile, eeprom.mMasterPatternFile);
    same("mHeadModel", ini.mHeadModel, eeprom.mHeadModel);
    same("mNumPreAmpGains", ini.mNumPreAmpGains, eeprom.mNumPreAmpGains);
    same("mPreAmpGain", ini.mPreAmpGain, eeprom.mPreAmpGain);
    same("mMaxLSSpeed", ini.mMaxLSSpeed, eeprom.mMaxLSSpeed);
    same("mMaxHRSpeed", ini.mMaxHRSpeed, eeprom.mMaxHRSpeed);
    same("mMaxHSSpeed", ini.mMaxHSSpeed, eeprom.mMaxHSSpeed);
    same("mEMGainDACBits", ini.mEMGainDACBits, eeprom.mEMGainDACBits);
    same("mEMGainDACLimit", ini.mEMGainDACLimit, eeprom.mEMGainDACLimit);
    same("mEMGainMode", ini.mEMGainMode, eeprom.mEMGainMode);
    same("mEMGainCoefficients", ini.mEMGainCoefficients, eeprom.mEMGainCoefficients);
    same("mEMFitTemperature", ini.mEMFitTemperature, eeprom.mEMFitTemperature);
    same("no_horizontal_pixels", ini.no_horizontal_pixels, eeprom.no_horizontal_pixels);
    same("no_vertical_pixels", ini.no_vertical_pixels, eeprom.no_vertical_pixels);
    same("pixel_width", ini.pixel_width, eeprom.pixel_width);
    same("pixel_height", ini.pixel_height, eeprom.pixel_height);
    same("mCrystalSpeed", ini.mCrystalSpeed, eeprom.mCrystalSpeed);
    same("EMCCDRegisterSize", ini.EMCCDRegisterSize, eeprom.EMCCDRegisterSize);
    same("FTStorageRows", ini.FTStorageRows, eeprom.FTStorageRows);
    same("BaselineCorrection", ini.BaselineCorrection, eeprom.BaselineCorrection);
    same("NoDarkColumnsLeft", ini.NoDarkColumnsLeft, eeprom.NoDarkColumnsLeft);
    same("NoDarkColumnsRight", ini.NoDarkColumnsRight, eeprom.NoDarkColumnsRight);
    same("NoDarkRowsTop", ini.NoDarkRowsTop, eeprom.NoDarkRowsTop);
    same("NoDarkRowsBottom", ini.NoDarkRowsBottom, eeprom.NoDarkRowsBottom);
    same("NoOverScanLeft", ini.NoOverScanLeft, eeprom.NoOverScanLeft);
    same("NoOverScanRight", ini.NoOverScanRight, eeprom.NoOverScanRight);
    same("EdgeChange", ini.EdgeChange, eeprom.EdgeChange);
    same("ChipType", ini.ChipType, eeprom.ChipType);
    same("mBaseline", ini.mBaseline, eeprom.mBaseline);
    same("mBaselineClampLevel", ini.mBaselineClampLevel, eeprom.mBaselineClampLevel);
    same("miInternalShutter", ini.miInternalShutter, eeprom.miInternalShutter);
    same("miInternalFan", ini.miInternalFan, eeprom.miInternalFan);
    same("miFortify", ini.miFortify, eeprom.miFortify);
    // These two are fixed character buffers, so they are compared as texts and bytes behind the
    // terminator do not count.
    same.Text("mSystemConfig", ini.mSystemConfig, eeprom.mSystemConfig);
    same.Text("szCameraFriendlyName", ini.szCameraFriendlyName, eeprom.szCameraFriendlyName);
}

TEST_F(HeadIniEquivalence, TheSettingsDerivedFromTheIniFileAreThoseDerivedFromTheEEPROM) {
    // Passing true matters here, since the settings in acqData are what is compared. The loader is
    // called directly, without asking ChooseSource first.
    const int32_t eepromResult = fromEEPROM.record->LoadFromEEPROM81(true);
    const int32_t iniResult = fromIni.record->LoadFromIniFile(iniPath.c_str());
    ASSERT_EQ(eepromResult, THeadData::kLoaded);
    // Compared with the EEPROM's result, which the line before has fixed to kLoaded, so both loads
    // must have succeeded before the settings are examined.
    ASSERT_EQ(iniResult, eepromResult);
    // The settings are read from the fixture's acqData objects, which the records filled through
    // what their constructors were given.
    ExpectSameSettings(fromIni.acqData, fromEEPROM.acqData);
}

}  // namespace
