/*
 * Pins down what a default-constructed THeadDescription holds. Each test builds its own object and
 * compares it with literals written here, so changing a default in the class means changing it
 * here as well. Single numbers, large tables and texts have separate tests because each needs a
 * different kind of comparison. The last test is about ownership instead: it puts a counting
 * TCCDVoltageAdjust subclass into the description and watches how often it is destroyed.
 */
#include "head/HeadDescription.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "support/FieldDefaults.h"

namespace {

using OrvelTest::AllEqual;
using OrvelTest::ExpectDefaults;
using OrvelTest::FieldDefault;

// Each row holds a label, the value found and the value expected. One row type for all fields lets
// integers and floating-point members share a single loop. Nothing here enumerates the struct, so
// a new scalar field is covered only once it gets a row of its own.
TEST(HeadDescription, ScalarDefaultsMatchTheTable) {
    // No initializer is given, so the values read below come from the type's own defaults.
    const THeadDescription d;
    // Short arrays are listed element by element, which lets the elements differ: ADPipeLine is
    // expected to be 0, 3, 0, 0. Expectations such as 3.4f keep their suffix because the
    // comparison is exact and 3.4 as a double is a slightly different number from 3.4f.
    const std::vector<FieldDefault> fields{
        {"DDGAddress", d.DDGAddress, 0},
        {"EPROMVersion", d.EPROMVersion, 0},
        {"Cooling", d.Cooling, 2},
        {"EngineVersion", d.EngineVersion, 0},
        {"EngineRevision", d.EngineRevision, 0},
        {"HeadType", d.HeadType, 8},
        {"InternalShutter", d.InternalShutter, 0},
        {"InternalFan", d.InternalFan, 1},
        {"Fortify", d.Fortify, 0},
        {"Pixel[0]", d.Pixel[0], 16.0},
        {"Pixel[1]", d.Pixel[1], 16.0},
        {"EMFitTemp", d.EMFitTemp, -50},
        {"Format[0]", d.Format[0], 512},
        {"Format[1]", d.Format[1], 512},
        {"NoDarkColumnsLeft", d.NoDarkColumnsLeft, 12},
        {"NoDarkColumnsRight", d.NoDarkColumnsRight, 12},
        {"NoDarkRowsTop", d.NoDarkRowsTop, 8},
        {"NoDarkRowsBottom", d.NoDarkRowsBottom, 8},
        {"NoOverScanLeft", d.NoOverScanLeft, 16},
        {"NoOverScanRight", d.NoOverScanRight, 16},
        {"FTStorageRows", d.FTStorageRows, 528},
        {"EMCCDRegisterSize", d.EMCCDRegisterSize, 552},
        {"BaselineCorrection", d.BaselineCorrection, 128},
        {"DataVSSpeed2", d.DataVSSpeed2, 1.0f},
        {"NormalVSSpeed", d.NormalVSSpeed, 3.4f},
        {"DataVSSpeed", d.DataVSSpeed, 13.0f},
        {"EdgeChange", d.EdgeChange, 130},
        {"CrystalSpeed", d.CrystalSpeed, 25.0f},
        {"NoSensorOutputs", d.NoSensorOutputs, 2},
        {"MaxLSSpeed", d.MaxLSSpeed, 11.0f},
        {"MaxHRSpeed", d.MaxHRSpeed, 3.4f},
        {"MaxHSSpeed", d.MaxHSSpeed, 11.0f},
        {"ADPipeLine[0]", d.ADPipeLine[0], 0},
        {"ADPipeLine[1]", d.ADPipeLine[1], 3},
        {"ADPipeLine[2]", d.ADPipeLine[2], 0},
        {"ADPipeLine[3]", d.ADPipeLine[3], 0},
        {"PotsVoltagesEnabled", d.PotsVoltagesEnabled, 0},
        {"Baseline", d.Baseline, 1000},
        {"BaselineClampLevel", d.BaselineClampLevel, 1000},
        {"MinSoftwareVersion", d.MinSoftwareVersion, 38404096},
        {"AssemblyRevision", d.AssemblyRevision, 1},
        {"MapRevision", d.MapRevision, 1},
        {"amp_rst_v", d.amp_rst_v, 0},
        {"cds_bias_v", d.cds_bias_v, 0},
        {"r2hv_dr_v", d.r2hv_dr_v, 0},
        {"TempCal", d.TempCal, 0},
        {"BaselineTempCalibration", d.BaselineTempCalibration, 0.0},
        {"MaxGain", d.MaxGain, 255},
        {"GainDAC", d.GainDAC, 8},
        {"ext_cds_cap", d.ext_cds_cap, 0},
        {"byModelTypeMajor", d.byModelTypeMajor, 0},
        {"byModelTypeMinor", d.byModelTypeMinor, 0},
        {"byModelTypeRevision", d.byModelTypeRevision, 0},
        {"nSerialNumber", d.nSerialNumber, 0},
        {"nSpareWord", d.nSpareWord, 0},
        {"HellLoopMode", d.HellLoopMode, 0},
        {"OffsetRangeAdjust", d.OffsetRangeAdjust, 0},
        {"CompensationRiseDelay", d.CompensationRiseDelay, 200},
        {"CompensationRiseWidth", d.CompensationRiseWidth, 220},
        {"CompensationFallDelay", d.CompensationFallDelay, 200},
        {"CompensationFallWidth", d.CompensationFallWidth, 220},
        {"CCDManufacturer", d.CCDManufacturer, 0},
        {"BrentaHCGLow", d.BrentaHCGLow, 0},
        {"BrentaHCGHigh", d.BrentaHCGHigh, 0},
        {"BrentaRegisterBits", d.BrentaRegisterBits, 0},
        {"DynamicCDSOffsetEnabled", d.DynamicCDSOffsetEnabled, 0},
        {"LowFreqNoiseSuppression", d.LowFreqNoiseSuppression, 255},
        {"MinTemp", d.MinTemp, -60},
        {"MaxTemp", d.MaxTemp, -20},
        {"LowByteTempOffset", d.LowByteTempOffset, 0},
        {"HighByteTempOffset", d.HighByteTempOffset, 32},
        {"MinMCPDAC", d.MinMCPDAC, 0},
        {"MaxMCPDAC", d.MaxMCPDAC, 255},
        {"MinMCPPot", d.MinMCPPot, 0},
        {"MaxMCPPot", d.MaxMCPPot, 1},
        {"TempTripHigh", d.TempTripHigh, 5120},
        {"TempTripHyst", d.TempTripHyst, 768},
        {"TempTripLow", d.TempTripLow, 62272},
        {"TempRateControlEnable", d.TemperatureRateControl.TempRateControlEnable, 0},
        {"TemperatureRate", d.TemperatureRateControl.TemperatureRate, 3},
        {"TemperatureShutdown", d.TemperatureRateControl.TemperatureShutdown, 10},
        {"TemperatureCheckInterval", d.TemperatureRateControl.TemperatureCheckInterval, 60},
        {"GateTableValid", d.GateTable.GateTableValid, 0},
        {"NumberGatePoints", d.GateTable.NumberGatePoints, 0},
        {"DeltaX", d.DeltaX, 0},
        {"DeltaY", d.DeltaY, 0},
        {"Options", d.Options, 6},
        {"AutoEMGainLevel", d.AutoEMGainLevel, 0},
        {"AutoEMGainWindow", d.AutoEMGainWindow, 1000},
        {"AutoEMGainControl", d.AutoEMGainControl, 128},
        {"InterfaceType", d.InterfaceType, 0},
        {"TemperatureNumDecimalPoints", d.TemperatureNumDecimalPoints, 2},
        {"TempDACGetM", d.TempDACGetM, 0.0},
        {"TempDACGetC", d.TempDACGetC, 0.0},
        {"TempDACSetM", d.TempDACSetM, 0.0},
        {"TempDACSetC", d.TempDACSetC, 0.0},
        {"ColumnCorrectionEnabled", d.ColumnCorrectionEnabled, 0},
        {"TopoutValueEM", d.TopoutValueEM, 65535},
        {"TopoutValueConventional", d.TopoutValueConventional, 65535},
        {"AdditionalDataEnabled", d.AdditionalDataEnabled, 0},
        {"TemperatureCircuitVersion", d.TemperatureCircuitVersion, 0},
        {"MetadataTickInterval", d.MetadataTickInterval, 25.0},
        {"FanSpeedLow", d.FanSpeedLow, 140},
        {"FanSpeedHigh", d.FanSpeedHigh, 68},
        {"PortsAvailablePerSensorHalf", d.PortsAvailablePerSensorHalf, 2},
        {"PortsDirection", d.PortsDirection, 2},
        {"SensorHighCapacityConfig", d.SensorHighCapacityConfig, 3},
        {"TimingChipEnabled", d.TimingChipEnabled, 0},
        {"R2HVEnabled", d.R2HVEnabled, 0},
        {"PreHClockEnabled", d.PreHClockEnabled, 0},
        {"ClockConfigsEnabled", d.ClockConfigsEnabled, 0},
        {"USBQuellDDGSettings.mMaxRepRate", d.USBQuellDDGSettings.mMaxRepRate, 500000},
    };
    // The three names bind to FieldDefault's members by position, so reordering that struct would
    // change what each name means here.
    for (const auto& [field, actual, expected] : fields) {
        // EXPECT_EQ does not end the test, so one run reports each wrong default, and the label
        // tells which row it was.
        EXPECT_EQ(actual, expected) << field;
    }
    // Checked outside the table because it is an owning pointer, not a number. A fresh description
    // has no strategy until one is assigned.
    EXPECT_EQ(d.VoltageAdjust, nullptr);
}

TEST(HeadDescription, TablesHoldTheirDefaultInEveryElement) {
    const THeadDescription d;
    // AllEqual gets the whole array, inner dimensions included: SpeedPar takes two subscripts, yet
    // one value is expected throughout.
    EXPECT_TRUE(AllEqual(d.SpeedPar, -1.0f));
    // The list holds pointers so that the arrays are not copied. A braced list deduces a single
    // element type, so the eight tables must have the same type; a table of another shape needs
    // its own line, as the HR tables below have.
    for (const auto* table : {&d.ChNormal, &d.ChMin, &d.ChMax, &d.ChRange, &d.ChNormalADC2,
                              &d.ChMinADC2, &d.ChMaxADC2, &d.ChRangeADC2}) {
        EXPECT_TRUE(AllEqual(*table, 1000));
    }
    EXPECT_TRUE(AllEqual(d.ChHROffset, 1000));
    EXPECT_TRUE(AllEqual(d.ChHRRange, 1000));
    EXPECT_TRUE(AllEqual(d.ChHROffsetADC2, 1000));
    EXPECT_TRUE(AllEqual(d.ChVGA, 77));
    EXPECT_TRUE(AllEqual(d.ChPxGA, 31));
    EXPECT_TRUE(AllEqual(d.ChClamp, 255));
    EXPECT_TRUE(AllEqual(d.ColumnCorrection, 0xFFFF));
    EXPECT_TRUE(AllEqual(d.ChHRSensitivity, 2.0f));
    EXPECT_TRUE(AllEqual(d.ChLSSensitivity, 15.0f));
    EXPECT_TRUE(AllEqual(d.PreAmpMult, 1.0f));
    EXPECT_TRUE(AllEqual(d.ADFilter, 0));
    EXPECT_TRUE(AllEqual(d.TemperatureOffset, 0));
    EXPECT_TRUE(AllEqual(d.BrixelWrites, 0));
    EXPECT_TRUE(AllEqual(d.SpeedPAGState, 0.0f));
    EXPECT_TRUE(AllEqual(d.Gain, 0));
    EXPECT_TRUE(AllEqual(d.PhotoElectrons, 0.0f));
    EXPECT_TRUE(AllEqual(d.GateTable.GateOffset, 0.0f));
    EXPECT_TRUE(AllEqual(d.HighSensitivity, 0));
    EXPECT_TRUE(AllEqual(d.BrentaVoltages, 0));
    EXPECT_TRUE(AllEqual(d.XDigitalPAGDivider, 0));
    EXPECT_TRUE(AllEqual(d.TimingChipRegister, 0));
    EXPECT_TRUE(AllEqual(d.PreHClockConfig, 0));
    // Speeds 1 to 8 available, 9 to 16 not.
    for (std::size_t i = 0; i < 16; ++i) {
        // The index is one less than the speed number: index 7 is speed 8 and expects 1, index 8
        // is speed 9 and expects 0. A failure prints the index, not the speed number.
        EXPECT_EQ(d.AvailableSpeed[i], i < 8 ? 1 : 0) << i;
    }
}

// EXPECT_STREQ compares up to the terminator, so bytes behind it are not checked. An empty default
// must still be a terminated string, since a null pointer does not compare equal to an empty text.
TEST(HeadDescription, TextDefaults) {
    const THeadDescription d;
    EXPECT_STREQ(d.Manufacturer, "");
    EXPECT_STREQ(d.InstrumentVersionInfo, "");
    EXPECT_STREQ(d.HeadModelNumber, "");
    EXPECT_STREQ(d.szCameraFriendlyName, "");
    EXPECT_STREQ(d.STALot, "");
    EXPECT_STREQ(d.CameraHeadConfiguration, "");
    EXPECT_STREQ(d.HellMaster, "master.txt");
    for (const auto& prefix : d.PatternPrefix) {
        EXPECT_STREQ(prefix, "PAT");
    }
    // Only index 1 starts with a text. It is also the index whose ADPipeLine default is 3 in the
    // scalar table, where the other three are 0.
    EXPECT_STREQ(d.ADChannelType[0], "");
    EXPECT_STREQ(d.ADChannelType[1], "A");
    EXPECT_STREQ(d.ADChannelType[2], "");
    EXPECT_STREQ(d.ADChannelType[3], "");
}

// Makes the destruction of a strategy visible from outside. The count lives in the test, not in
// the object, because it has to be read after the object is gone.
class CountedVoltageAdjust : public TCCDVoltageAdjust {
public:
    explicit CountedVoltageAdjust(int& destroyed) : mDestroyed(destroyed) {}
    // The override keyword compiles only if the base destructor is virtual. That is what lets an
    // owner holding a TCCDVoltageAdjust pointer reach this destructor.
    ~CountedVoltageAdjust() override { ++mDestroyed; }

private:
    // A reference, so the counter passed in must outlive the object.
    int& mDestroyed;
};

TEST(HeadDescription, DeletesItsVoltageAdjustStrategyExactlyOnce) {
    // Declared outside the inner block so that it is still alive when the strategy's destructor
    // increments it and when the result is checked.
    int destroyed = 0;
    {
        THeadDescription d;
        // Ownership moves from the temporary pointer into the description. The temporary is empty
        // afterwards and adds nothing to the count, so what is counted comes from the
        // description's own end at the closing brace.
        d.VoltageAdjust = std::make_unique<CountedVoltageAdjust>(destroyed);
    }
    // A count of 0 would mean the strategy leaked, and 2 that it was deleted twice.
    EXPECT_EQ(destroyed, 1);
}

}  // namespace
