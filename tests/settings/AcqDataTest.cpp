/*
 * Pins down the state of a freshly built TAcqData record and the few operations that change or own
 * something: the strategy setters, the ini file name and the copying of a channel record. The
 * default tests build a const record and compare it with literal values, passing scalars as rows
 * to ExpectDefaults, arrays to AllEqual and text to string comparisons. The ownership tests hand
 * the record Counted objects and read a local counter to see when each one is destroyed. Each test
 * builds its own objects, so the tests need no order among themselves. The current directory is
 * process-wide state, and the one test that changes it puts it back.
 */
#include "settings/AcqData.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/FieldDefaults.h"

namespace {

using OrvelTest::AllEqual;
using OrvelTest::ExpectDefaults;
using OrvelTest::FieldDefault;

// Strategy stand-ins that count their destruction.
template <typename Strategy>
class Counted : public Strategy {
public:
    // Keeps a reference to the caller's counter, not a copy, so the counter has to outlive the
    // object.
    explicit Counted(int& destroyed) : mDestroyed(destroyed) {}
    // The override compiles only if Strategy has a virtual destructor. That is also what lets a
    // delete through a base class pointer reach this increment.
    ~Counted() override { ++mDestroyed; }

private:
    int& mDestroyed;
};

// Runs the test body with a known current directory and restores the previous one after.
class ScopedCurrentDirectory {
public:
    // The old directory is read in the initializer list, before the body changes it. If the change
    // throws, the destructor does not run, and there is nothing to restore.
    explicit ScopedCurrentDirectory(const std::filesystem::path& directory)
        : mPrevious(std::filesystem::current_path()) {
        std::filesystem::current_path(directory);
    }
    // Runs on every way out of the scope, including an exception, so later tests in the same
    // process do not inherit the changed directory.
    ~ScopedCurrentDirectory() { std::filesystem::current_path(mPrevious); }

private:
    std::filesystem::path mPrevious;
};

// Returns the streamed form as a std::string, which keeps its length. A zero byte in the output
// therefore does not cut off what follows it.
std::string TextOf(const TShutterSettings& shutter) {
    std::ostringstream text;
    text << shutter;
    return text.str();
}

}  // namespace

// A deliberate change to one of these defaults has to be made in the matching row as well.
TEST(AcqData, NewRecordHoldsTheModeCountAndNamingDefaults) {
    const TAcqData acq;
    // Each row holds a label, the value found in the record and the value expected.
    ExpectDefaults({
        {"mode", acq.mode, 1},
        {"trigger_source", acq.trigger_source, 0},
        {"readout_mode", acq.readout_mode, 4},
        {"MultiTrackMode", acq.MultiTrackMode, 1},
        {"x_unit", acq.x_unit, 0},
        {"store_type", acq.store_type, 0},
        {"MeridexWidth", acq.MeridexWidth, 100},
        {"MeridexHeight", acq.MeridexHeight, 35},
        {"no_of_accumulations", acq.no_of_accumulations, 1},
        {"number_in_series", acq.number_in_series, 1},
        {"mSavedNumberInSeries", acq.mSavedNumberInSeries, 1},
        {"mbEMCCD", acq.mbEMCCD, 0},
        {"mDDGRecordValue", acq.mDDGRecordValue, 1.0},
        {"bAutoSave", acq.bAutoSave, 0},
        {"bAutoIncrement", acq.bAutoIncrement, 0},
        {"bDate", acq.bDate, 0},
        {"bTime", acq.bTime, 0},
        {"bHead", acq.bHead, 0},
        {"bComputerName", acq.bComputerName, 0},
        {"bOperator", acq.bOperator, 0},
        {"increment", acq.increment, 1},
        {"cSeparator", acq.cSeparator, '_'},
        {"miIncrementFieldWidth", acq.miIncrementFieldWidth, 1},
        {"mBitsPerPixel", acq.mBitsPerPixel, 16},
    });
    // Comparing with a literal by EXPECT_EQ suits string objects. For plain character arrays it
    // would compare addresses, which is why those fields are checked with EXPECT_STREQ in the
    // tests below.
    EXPECT_EQ(acq.Operator, "Unknown");
    EXPECT_EQ(acq.filePrefix, "data");
}

TEST(AcqData, NewRecordHoldsTheGainHeadAndIntensifierDefaults) {
    const TAcqData acq;
    // The f suffix on a limit such as 3.4f matters: 3.4 has no exact binary form, so the float and
    // the double nearest to it are different numbers. Some rows also have to stay consistent with
    // each other: mEMGainDACLimit is 255, the largest value that fits in the 8 of mEMGainDACBits
    // (2^8 - 1).
    ExpectDefaults({
        {"Gain", acq.Gain, 0},
        {"GainFine", acq.GainFine, 0},
        {"mEMGainMode", acq.mEMGainMode, 0},
        {"mbIsBaselineClamp", acq.mbIsBaselineClamp, 0},
        {"mBaselineClamp", acq.mBaselineClamp, 1},
        {"mBaselineClampLevel", acq.mBaselineClampLevel, 1000},
        {"mEMGainActive", acq.mEMGainActive, 1},
        {"mEMAdvanced", acq.mEMAdvanced, 0},
        {"mHighCapacity", acq.mHighCapacity, 0},
        {"b_insertionDelay", acq.b_insertionDelay, 0},
        {"bRemote", acq.bRemote, 0},
        {"GainType", acq.GainType, 255},
        {"MCPType", acq.MCPType, 0},
        {"mMinMCPDAC", acq.mMinMCPDAC, 0},
        {"mMaxMCPDAC", acq.mMaxMCPDAC, 255},
        {"mTempTripHigh", acq.mTempTripHigh, 5120},
        {"mTempTripHyst", acq.mTempTripHyst, 768},
        {"mTempTripLow", acq.mTempTripLow, 62272},
        {"mSpareIntensifier2", acq.mSpareIntensifier2, 6},
        {"mIOCRangeValues[0]", acq.mIOCRangeValues[0], 1},
        {"mClassicGateWidth", acq.mClassicGateWidth, 0},
        {"mFrontEndI2CAddress", acq.mFrontEndI2CAddress, 112},
        {"bVexa", acq.bVexa, 0},
        {"mbInGaAsSensor", acq.mbInGaAsSensor, 0},
        {"mNumChannels", acq.mNumChannels, 4},
        {"mNumAmplifiers", acq.mNumAmplifiers, 1},
        {"mAmplifier", acq.mAmplifier, 0},
        {"mBaseline", acq.mBaseline, 1000},
        {"mBaselineOffset", acq.mBaselineOffset, 0},
        {"mEMGainDACLimit", acq.mEMGainDACLimit, 255},
        {"mEMGainDACBits", acq.mEMGainDACBits, 8},
        {"miInternalShutter", acq.miInternalShutter, 0},
        {"miInternalFan", acq.miInternalFan, 1},
        {"miFortify", acq.miFortify, 0},
        {"mPhotonCountingLevels.mSecondThreshold", acq.mPhotonCountingLevels.mSecondThreshold,
         65535},
        {"mEMGainCalcMode", acq.mEMGainCalcMode, 0},
        {"mbFullEMRange", acq.mbFullEMRange, 0},
        {"mEMFitTemperature", acq.mEMFitTemperature, -50},
        {"mMaxLSSpeed", acq.mMaxLSSpeed, 11.0f},
        {"mMaxHRSpeed", acq.mMaxHRSpeed, 3.4f},
        {"mMaxHSSpeed", acq.mMaxHSSpeed, 11.0f},
        {"mPreAmpGainIndex", acq.mPreAmpGainIndex, 0},
        {"mNumPreAmpGains", acq.mNumPreAmpGains, 1},
        {"EdgeChange", acq.EdgeChange, 100},
        {"mHeadFeatureLevel", acq.mHeadFeatureLevel, 0},
        {"bSpool", acq.bSpool, 0},
        {"miSpoolType", acq.miSpoolType, 0},
        {"miSpoolMode", acq.miSpoolMode, 0},
        {"mbAppendSpoolFile", acq.mbAppendSpoolFile, 0},
        {"mbInternalMechanicalShutter", acq.mbInternalMechanicalShutter, 0},
    });
    // These arrays have one value throughout, so a single check covers each array. The fill value
    // is not always zero: the coefficients start at -1 and the pre-amp gains at 1.
    EXPECT_TRUE(AllEqual(acq.SpeedRegisterTable, 8));
    EXPECT_TRUE(AllEqual(acq.mEMGainCoefficients, -1.0f));
    EXPECT_TRUE(AllEqual(acq.mPreAmpGain, 1.0f));
    EXPECT_TRUE(AllEqual(acq.mSpareEMFit, 1));
    // Bound by reference so that nothing is copied. EXPECT_STREQ stops at the first zero byte, so
    // this shows that each name reads as empty, not that its whole buffer is clear.
    for (const auto& name : acq.SpeedRegisterNames) {
        EXPECT_STREQ(name, "");
    }
    EXPECT_TRUE(acq.mMasterPatternFile.empty());
    EXPECT_TRUE(acq.mSpoolFileStem.empty());
    EXPECT_TRUE(acq.mSpoolFolder.empty());
    EXPECT_TRUE(acq.mHeadModel.empty());
}

// The literals follow from a 512 by 512 sensor: the centre row is 512 / 2 = 256, and the full
// image runs from 1 to 512 inclusive, which is 512 - 1 + 1 = 512 pixels at a binning of 1.
// Changing the default size means changing the centre, the image and track ends and the detector
// sizes together.
TEST(AcqData, NewRecordDescribesA512SquareImageWithDerivedValuesFromIt) {
    const TAcqData acq;
    // The detector size and the dummy pixel margins each appear twice, as a current and an initial
    // value, and both start out equal. The shift speeds use float literals because 1.6e-5 is
    // rounded differently as a double.
    ExpectDefaults({
        {"no_horizontal_pixels", acq.no_horizontal_pixels, 512},
        {"no_vertical_pixels", acq.no_vertical_pixels, 512},
        {"center_row", acq.center_row, 256},
        {"FullImageHStart", acq.FullImageHStart, 1},
        {"FullImageHEnd", acq.FullImageHEnd, 512},
        {"FullImageVStart", acq.FullImageVStart, 1},
        {"FullImageVEnd", acq.FullImageVEnd, 512},
        {"FullImageHBin", acq.FullImageHBin, 1},
        {"FullImageVBin", acq.FullImageVBin, 1},
        {"FullResolution", acq.FullResolution, 1},
        {"MultiTrackHStart", acq.MultiTrackHStart, 1},
        {"MultiTrackHEnd", acq.MultiTrackHEnd, 512},
        {"mReadMode6Tracks.mRightColumn", acq.mReadMode6Tracks.mRightColumn, 512},
        {"mReadMode6Tracks.mGap", acq.mReadMode6Tracks.mGap, 2},
        {"mInitialDetectorWidth", acq.mInitialDetectorWidth, 512},
        {"mInitialDetectorHeight", acq.mInitialDetectorHeight, 512},
        {"mRealDetectorWidth", acq.mRealDetectorWidth, 512},
        {"mRealDetectorHeight", acq.mRealDetectorHeight, 512},
        {"right_dummy_pixels", acq.right_dummy_pixels, 8},
        {"left_dummy_pixels", acq.left_dummy_pixels, 8},
        {"top_dummy_pixels", acq.top_dummy_pixels, 0},
        {"bottom_dummy_pixels", acq.bottom_dummy_pixels, 0},
        {"mInitialRightDummyPixels", acq.mInitialRightDummyPixels, 8},
        {"mInitialLeftDummyPixels", acq.mInitialLeftDummyPixels, 8},
        {"mInitialTopDummyPixels", acq.mInitialTopDummyPixels, 0},
        {"mInitialBottomDummyPixels", acq.mInitialBottomDummyPixels, 0},
        {"track_height", acq.track_height, 1},
        {"multitrack_tracks", acq.multitrack_tracks, 1},
        {"track_offset", acq.track_offset, 0},
        {"BaselineCorrection", acq.BaselineCorrection, 128},
        {"data_type", acq.data_type, 1},
        {"RadiometricDataType", acq.RadiometricDataType, 11},
        {"x_data_type", acq.x_data_type, 1},
        {"single_track_width", acq.single_track_width, 1},
        {"trigger_level", acq.trigger_level, 1.0},
        {"exposure_time", acq.exposure_time, 0.0},
        {"pixel_width", acq.pixel_width, 26.0},
        {"pixel_height", acq.pixel_height, 26.0},
        {"mCrystalSpeed", acq.mCrystalSpeed, 25.0},
        {"x_cal[1]", acq.x_cal[1], 1.0},
        {"dummy_h_shift_speed", acq.dummy_h_shift_speed, 1.6e-5f},
        {"dummy_v_shift_speed", acq.dummy_v_shift_speed, 1.6e-5f},
        {"data_h_shift_speed", acq.data_h_shift_speed, 1.6e-5f},
        {"data_v_shift_speed", acq.data_v_shift_speed, 1.6e-5f},
        {"vertical_horizontal_time", acq.vertical_horizontal_time, 1.6e-5f},
        {"TemperatureRate", acq.TemperatureRateControl.TemperatureRate, 3},
        {"TemperatureShutdown", acq.TemperatureRateControl.TemperatureShutdown, 10},
        {"TemperatureCheckInterval", acq.TemperatureRateControl.TemperatureCheckInterval, 60},
        {"TempRateControlEnable", acq.TemperatureRateControl.TempRateControlEnable, 0},
    });
}

TEST(AcqData, NewRecordHoldsTheSpeedListAndReadoutOptionDefaults) {
    const TAcqData acq;
    // A row with an index, such as mSpareShorts[1] or mAdditionalDataFlags[2], checks that one
    // element and says nothing about its neighbours.
    ExpectDefaults({
        {"number_readout_speeds", acq.number_readout_speeds, 64},
        {"readout_index", acq.readout_index, 0},
        {"v_readout_index", acq.v_readout_index, 0},
        {"number_v_readout_speeds", acq.number_v_readout_speeds, 16},
        {"number_fkv_readout_speeds", acq.number_fkv_readout_speeds, 16},
        {"mSpareSpeedByte", acq.mSpareSpeedByte, 255},
        {"no_subimages", acq.no_subimages, 0},
        {"AutoScaleAcquisition", acq.AutoScaleAcquisition, 1},
        {"DamageWarnings", acq.DamageWarnings, 1},
        {"SystemOperation", acq.SystemOperation, 4},
        {"mUserTimes.Buflen", acq.mUserTimes.Buflen, 49},
        {"mUserTimes.NumAccs", acq.mUserTimes.NumAccs, 1},
        {"mUserTimes.NumKins", acq.mUserTimes.NumKins, 1},
        {"mUserTimes.RTExposure", acq.mUserTimes.RTExposure, 1},
        {"FKRows", acq.FKRows, 1},
        {"FKTracks", acq.FKTracks, 1},
        {"FKReadMode", acq.FKReadMode, 4},
        {"FKExposureTime", acq.FKExposureTime, 1e-6f},
        {"FKVerticalShift", acq.FKVerticalShift, 1.6e-5f},
        {"Rounding", acq.Rounding, 1000},
        {"ChipType", acq.ChipType, 0},
        {"mFVBHBin", acq.mFVBHBin, 1},
        {"TimeScanAcqMode", acq.TimeScanAcqMode, 1},
        {"NumberKeepCleans", acq.NumberKeepCleans, -1},
        {"mSpareFiles[1]", acq.mSpareFiles[1], 10},
        {"bRelative", acq.bRelative, 1},
        {"FrameTransferSpeed", acq.FrameTransferSpeed, 16.0},
        {"FakeSlowVerticalSpeedFactor", acq.FakeSlowVerticalSpeedFactor, 1},
        {"Quell", acq.Quell, 0},
        {"RandomTrack.noTracks", acq.RandomTrack.noTracks, 0},
        {"mAcqMemConfig.Compression", acq.mAcqMemConfig.Compression, 1},
        {"mAcqMemConfig.MultiImageFiles", acq.mAcqMemConfig.MultiImageFiles, 1},
        {"mAcqMemConfig.MultiImageFileSize", acq.mAcqMemConfig.MultiImageFileSize, 31457280},
        {"mAcqMemConfig.MultiImageFilesPerDirectory", acq.mAcqMemConfig.MultiImageFilesPerDirectory,
         10},
        {"mControllerClock", acq.mControllerClock, 0},
        {"miMaxNumberVerticalClockVoltages", acq.miMaxNumberVerticalClockVoltages, 5},
        {"miVerticalClockVoltageStep", acq.miVerticalClockVoltageStep, 25},
        {"miNumberVSAmplitudes", acq.miNumberVSAmplitudes, 5},
        {"mNumRingExposures", acq.mNumRingExposures, 1},
        {"mSRNPermitted", acq.mSRNPermitted, 1},
        {"mSpareShorts[1]", acq.mSpareShorts[1], -1},
        {"mAdditionalDataFlags[2]", acq.mAdditionalDataFlags[2], 1},
        {"mSpareFloat", acq.mSpareFloat, 25.0},
        {"mFanSpeedLow", acq.mFanSpeedLow, 140},
        {"mFanSpeedHigh", acq.mFanSpeedHigh, 68},
        {"mPortsAvailablePerSensorHalf", acq.mPortsAvailablePerSensorHalf, 2},
        {"mPortsDirection", acq.mPortsDirection, 2},
        {"mSensorHighCapacityConfig", acq.mSensorHighCapacityConfig, 3},
        {"mConfigFileSource", acq.mConfigFileSource, 0},
        {"mSRNSupportLevel", acq.mSRNSupportLevel, 0},
        {"mSpareFirmware", acq.mSpareFirmware, 1},
        {"mSpareFirmwareFlag", acq.mSpareFirmwareFlag, 1},
        {"mbCountConvertAlways", acq.mbCountConvertAlways, 0},
    });
    // Only eight values are written out, and the language sets the other eight to zero. The
    // expected pattern is thus eight entries on, then eight off.
    const uint8_t keepFirstEight[16] = {1, 1, 1, 1, 1, 1, 1, 1};
    // Compares all 16 bytes at once, which works because each entry of the expected array is a
    // single byte.
    EXPECT_EQ(0, std::memcmp(acq.mbHSSpeedEnabled, keepFirstEight, sizeof keepFirstEight));
    // Two entries of 2, two of 1 and four of 0. The comparison below is made on 32 raw bytes, so
    // the element type here has to have the same width as that of the field.
    const int32_t pipeLine[8] = {2, 2, 1, 1, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(acq.PipeLine, pipeLine, sizeof pipeLine));
    EXPECT_TRUE(AllEqual(acq.mIOLineTable, 1));
    EXPECT_TRUE(AllEqual(acq.mIODirection, 1));
    EXPECT_TRUE(AllEqual(acq.mRingExposureTimes, 0.0f));
    EXPECT_TRUE(AllEqual(acq.mRingExposureTimes2, 0.0f));
    EXPECT_TRUE(acq.sub_images.empty());
    EXPECT_TRUE(acq.RandomTrack.Tracks.empty());
    // Two of these text fields start with a readable placeholder instead of an empty string, so a
    // test for emptiness does not tell whether they have been set.
    EXPECT_STREQ(acq.mModeName, "No Mode Active");
    EXPECT_STREQ(acq.szCameraFriendlyName, "Not Available");
    EXPECT_STREQ(acq.szHead, "");
    EXPECT_STREQ(acq.mIniFileName, "");
    // These members are objects checked through their own accessors, so the test depends on what
    // they report and not on how they store it.
    EXPECT_TRUE(acq.mPortMode.IsSinglePort());
    EXPECT_TRUE(acq.mSensorPort.IsPort0());
    EXPECT_EQ(acq.mHRInversionDelay.GetCount(), 0);
    EXPECT_EQ(acq.mInversionDelay.GetCount(), 0);
    EXPECT_FALSE(acq.crop.IsCropModeEnabled());
}

TEST(AcqData, EveryChannelRecordStartsWithSixteenSpeedsAndNeutralTables) {
    const TAcqData acq;
    // Walks over whatever number of channels the record has, so adding a channel needs no change
    // here.
    for (const TChannelRecord& channel : acq.mADChannel) {
        EXPECT_EQ(channel.mNumSpeeds, 16);
        EXPECT_EQ(channel.mNumSpeeds2, 16);
        EXPECT_EQ(channel.mNumSpeeds3, 16);
        EXPECT_TRUE(AllEqual(channel.mSpeeds, 0.0f));
        EXPECT_EQ(channel.mPipeLine, 3);
        EXPECT_TRUE(AllEqual(channel.mFilter, 0));
        // The tables are listed by pointer to avoid copying them. The braced list compiles only
        // while all eight have the same type.
        for (const auto* table : {&channel.mGainTableA, &channel.mGainTableB, &channel.mGainTableC,
                                  &channel.mGainTableD, &channel.mGainTableE, &channel.mGainTableF,
                                  &channel.mGainTableG, &channel.mGainTableH}) {
            // Dereferencing hands over the whole table, so every entry is compared with 1000, not
            // just the first.
            EXPECT_TRUE(AllEqual(*table, 1000));
        }
        EXPECT_STREQ(channel.mChannelName, "");
        // The default name is the word ERROR, not an empty string, so code looking for an unset
        // pattern file cannot rely on empty().
        EXPECT_EQ(channel.mPatternFileName, "ERROR");
        EXPECT_EQ(channel.mSensitivity, 11.0f);
        EXPECT_TRUE(AllEqual(channel.mChVGA, 77));
        EXPECT_TRUE(AllEqual(channel.mChPxGA, 31));
        EXPECT_TRUE(AllEqual(channel.mChClamp, 255));
    }
}

TEST(AcqData, RecordOverridesTheBareShutterDefaults) {
    const TAcqData acq;
    // An exact comparison is fine because both sides are the same float. Against the double 0.01
    // it would fail, since 0.01f is a slightly different number.
    EXPECT_EQ(acq.shutter.GetOpeningTime(), 0.01f);
    EXPECT_EQ(acq.shutter.GetClosingTime(), 0.01f);
    EXPECT_EQ(acq.shutter.GetType(), 1);
    EXPECT_EQ(acq.shutter.GetExtType(), 1);
    EXPECT_EQ(acq.shutter.GetCustomBgMode(), 3);
    EXPECT_EQ(acq.shutter.GetSecondaryMode(), 0);
    EXPECT_EQ(acq.shutter.GetMode(), 3);
    EXPECT_EQ(acq.shutter.GetExtMode(), 3);
    EXPECT_EQ(acq.shutter.freqLimit, 0.0f);

    // The small settings are streamed as raw bytes, not digits, so a value of 1 appears as the
    // byte 0x01. The zero is added as a single char because a string literal would end there. The
    // text is 23 bytes long with the zero byte at offset 12, and comparing std::string objects
    // still covers the times after it. Default stream precision is six digits, so 0.01f prints as
    // 0.01.
    const std::string expected =
        std::string("65538 ") + '\x01' + ' ' + '\x03' + ' ' + '\x03' + ' ' + '\0' + " 0.01 0.01";
    EXPECT_EQ(TextOf(acq.shutter), expected);
}

TEST(AcqData, RecordHoldsThreeOutputDelayGeneratorSettingsAtTheirDefaults) {
    const TAcqData acq;
    const TDDGSettings& ddg = acq.mDDGSettings;
    // ASSERT and not EXPECT: a wrong count ends the test here, before the loop uses it as its
    // bound. With a count of zero the loop would check nothing and still pass.
    ASSERT_EQ(ddg.GetNumberOutputs(), 3u);
    EXPECT_EQ(ddg.GetGate().GetGateMode(), 5);
    EXPECT_EQ(ddg.GetGate().GetMCPGain(), 0);
    // Compared with a value-initialized timing, so this check follows the defaults of that type
    // and repeats no numbers.
    EXPECT_EQ(ddg.GetGate().GetTimes(), TDDGChannelTiming{});
    for (uint32_t output = 0; output < ddg.GetNumberOutputs(); ++output) {
        EXPECT_FALSE(ddg.GetOutputs().IsEnabled(output));
        EXPECT_EQ(ddg.GetOutputs().GetItem(output), TDDGChannelTiming{});
        EXPECT_EQ(ddg.GetOutputs().GetPolarity(output), 0);
        // Stepping is enabled for each output even though the output itself starts disabled; the
        // two flags are independent.
        EXPECT_TRUE(ddg.GetOutputStepEnabled(output));
    }
    EXPECT_FALSE(ddg.GetVudurezuviv());
    EXPECT_FALSE(ddg.GetOpticalWidthEnabled());
    // With both sequences off, the two command lists below are expected to be empty as well.
    EXPECT_EQ(ddg.GetDelaySteps().GetMode(), TDDGStepSequence::kModeOff);
    EXPECT_EQ(ddg.GetWidthSteps().GetMode(), TDDGStepSequence::kModeOff);
    EXPECT_EQ(ddg.mDelayStepCommands.GetCount(), 0u);
    EXPECT_EQ(ddg.mWidthStepCommands.GetCount(), 0u);

    const TDDGIOC& ioc = ddg.GetIOC();
    EXPECT_FALSE(ioc.IsEnabled());
    EXPECT_EQ(ioc.GetRequestedPulses(), 1u);
    EXPECT_EQ(ioc.GetNumberPulses(), 1u);
    EXPECT_EQ(ioc.GetRequestedTriggerSource(), 1);
    // The period, the pulse period and the minimum period all start at the same value, so the
    // default period sits exactly at the minimum.
    EXPECT_EQ(ioc.GetPeriod(), 2000000u);
    EXPECT_EQ(ioc.GetPulsePeriod(), 2000000u);
    EXPECT_EQ(ioc.GetMinimumPeriod(), 2000000u);
}

TEST(AcqData, RecordHoldsTheBoardAndUsbIntensifierDelayGeneratorDefaults) {
    const TAcqData acq;
    const TDDGLiteSettings& lite = acq.mDDGLiteSettings;
    EXPECT_EQ(lite.GetGlobalControlByte(), 0);
    // Channel 0 is the exception with 797 ticks, the others have 1. The loop indexes this array by
    // channel, so it needs at least kChannels entries.
    const uint32_t interPulseDelays[3] = {797, 1, 1};
    for (int channel = 0; channel < TDDGLiteSettings::kChannels; ++channel) {
        EXPECT_EQ(lite.GetControlByte(channel), 0);
        EXPECT_EQ(lite.GetInitialDelayTicks(channel), 1u);
        EXPECT_EQ(lite.GetPulseWidthTicks(channel), 1u);
        EXPECT_EQ(lite.GetInterPulseDelayTicks(channel), interPulseDelays[channel]);
        EXPECT_EQ(lite.GetPulsesPerExposure(channel), 0u);
    }

    const TUSBQuellDDGSettings& usb = acq.mUSBQuellDDGSettings;
    ExpectDefaults({
        {"mMaxRepRate", usb.mMaxRepRate, 500000},
        {"mMinGateWidth", usb.mMinGateWidth, 1000},
        {"mVudurezuvivEnabled", usb.mVudurezuvivEnabled, 1},
        {"mSecondGateFlag", usb.mSecondGateFlag, 1},
        {"mTubeDiameter", usb.mTubeDiameter, 18},
        {"mGateWidth", usb.mGateWidth, 70},
        {"mTubeOption", usb.mTubeOption, 3},
        {"mTubeType", usb.mTubeType, 2},
        {"mDDGType", usb.mDDGType, 1},
        {"mNoOfExternalOutputs", usb.mNoOfExternalOutputs, 2},
        {"mGaterPLD", usb.mGaterPLD, 6},
        {"mMaxHeatSink", usb.mMaxHeatSink, 75},
        {"mHighHeatSink", usb.mHighHeatSink, 15},
        {"mHystHeatSink", usb.mHystHeatSink, 1},
        {"mMaxFrontEnd", usb.mMaxFrontEnd, 75},
        {"mHighFrontEnd", usb.mHighFrontEnd, 15},
        {"mHystFrontEnd", usb.mHystFrontEnd, 1},
    });
    EXPECT_TRUE(AllEqual(usb.mPAGAmpRst, 0));
    // The arrays decay to pointers in this list, which loses their sizes. The length of 8 is
    // therefore given by hand below and must not exceed any of the four arrays.
    for (const char* text : {usb.mGaterVersion, usb.mTubeSerial, usb.mDDGSerial, usb.mDDGVersion}) {
        // Stricter than comparing with an empty string: all 8 bytes have to be zero, not just the
        // first.
        EXPECT_TRUE(std::all_of(text, text + 8, [](char c) { return c == '\0'; }));
    }
}

TEST(AcqData, AcquisitionFolderIsDataBelowTheCurrentDirectory) {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const auto directory =
        std::filesystem::temp_directory_path() / ("orvel-acqdata-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    {
        // Has to come before the record, which takes its folder from the current directory while
        // it is being constructed. The enclosing braces end this scope before the directory is
        // removed, so the process is not left standing in a deleted one.
        const ScopedCurrentDirectory inside(directory);
        const TAcqData acq;
        // canonical resolves symbolic links, which is needed where the temporary directory is
        // reached through one, because the current directory is reported with links resolved. It
        // also requires the directory to exist.
        EXPECT_EQ(acq.pathToAcqFiles, (std::filesystem::canonical(directory) / "data").string());
    }
    // Reached even when the check above fails, since EXPECT records the failure and carries on.
    std::filesystem::remove_all(directory);
}

TEST(AcqData, StrategySettersReportWhetherTheRecordHoldsNothingUsable) {
    // Declared before the record on purpose. Locals are destroyed in reverse order, so the counter
    // still exists when the strategies held by the record increment it.
    int destroyed = 0;
    TAcqData acq;
    // The result reads like an error flag: true means the record was left without a strategy,
    // false means it now holds one. Passing null is a valid call.
    EXPECT_TRUE(acq.SetCountConvert(nullptr));
    // The unique_ptr to the derived type converts to one for the base, and ownership passes to the
    // record.
    EXPECT_FALSE(acq.SetCountConvert(std::make_unique<Counted<TCountConvert>>(destroyed)));
    EXPECT_NE(acq.GetCountConvert(), nullptr);
    EXPECT_TRUE(acq.SetPhotonCounting(nullptr));
    EXPECT_FALSE(acq.SetPhotonCounting(std::make_unique<Counted<TPhotonCounting>>(destroyed)));
    EXPECT_NE(acq.GetPhotonCounting(), nullptr);
    EXPECT_TRUE(acq.SetNoiseFilter(nullptr));
    EXPECT_FALSE(acq.SetNoiseFilter(std::make_unique<Counted<TNoiseFilter>>(destroyed)));
    EXPECT_NE(acq.GetNoiseFilter(), nullptr);
}

TEST(AcqData, ReplacingAStrategyFreesTheOneHeldBefore) {
    int destroyed = 0;
    TAcqData acq;
    acq.SetCountConvert(std::make_unique<Counted<TCountConvert>>(destroyed));
    // The second object takes the place of the first, which is destroyed during this call and
    // brings the counter from 0 to 1.
    acq.SetCountConvert(std::make_unique<Counted<TCountConvert>>(destroyed));
    EXPECT_EQ(destroyed, 1);
    // Null clears the slot: the second object is destroyed, the counter goes from 1 to 2, and the
    // getter then returns null.
    EXPECT_TRUE(acq.SetCountConvert(nullptr));
    EXPECT_EQ(destroyed, 2);
    EXPECT_EQ(acq.GetCountConvert(), nullptr);
}

TEST(AcqData, DeletingTheRecordFreesEveryStrategyItHolds) {
    int destroyed = 0;
    {
        // Lives in an inner block so that its destructor has finished before the counter is read.
        TAcqData acq;
        acq.SetCountConvert(std::make_unique<Counted<TCountConvert>>(destroyed));
        acq.SetPhotonCounting(std::make_unique<Counted<TPhotonCounting>>(destroyed));
        acq.SetNoiseFilter(std::make_unique<Counted<TNoiseFilter>>(destroyed));
        // This strategy is assigned straight to a public member, whereas the other three go
        // through setters. Together they make the four destructions expected below.
        acq.mCCDVoltageAdjust = std::make_unique<Counted<TCCDVoltageAdjust>>(destroyed);
    }
    EXPECT_EQ(destroyed, 4);
}

TEST(AcqData, RecordIsNeverCopied) {
    // Checked by the compiler, so making the record copyable breaks the build of this test instead
    // of failing at run time. Only copying is covered; moving is not.
    static_assert(!std::is_copy_constructible_v<TAcqData>);
    static_assert(!std::is_copy_assignable_v<TAcqData>);
}

TEST(AcqData, IniFileNameOfTheFullFieldLengthIsStoredWhole) {
    TAcqData acq;
    // One slash plus 258 letters gives 259 characters, which with the terminating zero take up 260
    // bytes.
    const std::string path = "/" + std::string(258, 'p');
    EXPECT_TRUE(acq.SetIniFileName(path));
    EXPECT_EQ(std::string(acq.mIniFileName), path);
}

TEST(AcqData, TooLongIniFileNameIsCutAndTerminated) {
    TAcqData acq;
    const std::string path(400, 'q');
    // False reports that the name was cut, yet the record is still changed: the first 259 of the
    // 400 characters are stored and terminated.
    EXPECT_FALSE(acq.SetIniFileName(path));
    EXPECT_EQ(std::string(acq.mIniFileName), path.substr(0, 259));

    // A shorter name afterwards leaves nothing of the longer one behind.
    EXPECT_TRUE(acq.SetIniFileName("detector.ini"));
    EXPECT_STREQ(acq.mIniFileName, "detector.ini");
    // Skips the 12 characters of detector.ini and expects zeros up to the end of the array. A
    // setter that wrote only the new name and its terminator would leave letters of the long name
    // behind and fail here.
    EXPECT_TRUE(std::all_of(std::begin(acq.mIniFileName) + 12, std::end(acq.mIniFileName),
                            [](char c) { return c == '\0'; }));
}

TEST(ChannelRecord, CopyOwnsItsPatternFileName) {
    TChannelRecord original;
    original.mPatternFileName = "hs_4B.txt";
    // Copy construction. The original is changed afterwards, so a copy that shared its text would
    // show other.txt instead of hs_4B.txt.
    TChannelRecord copy = original;
    original.mPatternFileName = "other.txt";
    EXPECT_EQ(copy.mPatternFileName, "hs_4B.txt");

    // The same check for copy assignment, onto a record that already holds a name. The old name
    // has to be replaced by other.txt, and clearing the original must not empty the copy.
    copy = original;
    original.mPatternFileName.clear();
    EXPECT_EQ(copy.mPatternFileName, "other.txt");
}
