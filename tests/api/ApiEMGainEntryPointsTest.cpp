// The EM gain calibration entry points through the C API over shipped simulated cameras brought
// up by Initialize: programmed coefficients drive the mode-2 conversion into the EM register, the
// full range and the register override reach the head controller, and the amplifier-restore
// values move usb-emccd.ini's mode-1 DAC.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/DetectorIni.h"
#include "api/ShippedCameraFixture.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"

namespace {

using Words = std::vector<uint32_t>;

Words WordsOf(std::initializer_list<float> values) {
    Words words;
    for (const float value : values) {
        words.push_back(std::bit_cast<uint32_t>(value));
    }
    return words;
}

// default.ini's calibrated PCI camera (12-bit EM DAC, MaxGain 1000) brought up by Initialize,
// reading out through its EM amplifier.
class ApiEMGainEntryPointsTest : public OrvelTest::ApiShippedPciTest {
protected:
    void SetUp() override {
        OrvelTest::ApiShippedPciTest::SetUp();
        InitializeShippedCamera();
        ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    }

    uint32_t RegisterValue() { return Head().CurrentConditions().emRegisterValue; }
    static constexpr int32_t kRows = 16;
    std::vector<float> Row(int32_t row) {
        return {Settings().mEMGainCoefficients[row], Settings().mEMGainCoefficients[row] + 5};
    }
    std::vector<std::vector<float>> Rows() {
        std::vector<std::vector<float>> rows;
        for (int32_t row = 0; row < kRows; ++row) {
            rows.push_back(Row(row));
        }
        return rows;
    }
    // Selects readout entry `entry` through the EM amplifier as a caller does. An entry past the
    // camera's list is put in the settings directly: the coefficient table has 16 rows, more
    // than the camera lists entries, and no selection reaches a row beyond its list.
    void SelectEntry(int32_t entry) {
        if (entry < 0 || entry >= Settings().number_readout_speeds) {
            Settings().readout_index = entry;
            return;
        }
        const int channel = Settings().readout_channel[entry];
        int index = -1;
        ASSERT_EQ(SetADChannel(channel), 20002u);
        ASSERT_EQ(ovsys_MapToChannelSpeedIndex(channel, 0, entry, &index), 20002u);
        ASSERT_EQ(SetHSSpeed(0, index), 20002u);
        ASSERT_EQ(Settings().readout_index, entry);
    }
    void UseDebugIni(int debug) {
        WriteIni("[System]\nDebug=" + std::to_string(debug) + "\n");
        ComposeDetectorIniPath(IniPath().c_str());
    }
};

TEST_F(ApiEMGainEntryPointsTest, ProgrammedCoefficientsDriveTheModeTwoConversion) {
    // The fastest speed is a readout entry other than AD channel 0's number: the row follows
    // the entry.
    ASSERT_GT(Settings().readout_index, 0);
    ASSERT_EQ(ovsys_SetEMCalculationMode(0), 20002u);
    uint32_t count = 4;
    Words stored(5, 0);
    ASSERT_EQ(ovsys_GetEMGainCoefficients(stored.data(), &count), 20002u);
    ASSERT_EQ(count, 4u);
    const std::vector<float> loaded = Row(Settings().readout_index);
    EXPECT_EQ(
        std::vector<float>({std::bit_cast<float>(stored[0]), std::bit_cast<float>(stored[3])}),
        std::vector<float>({loaded[0], loaded[3]}))
        << "the row of the current readout entry";
    ASSERT_GT(loaded[0], 0.0f) << "a calibrated row";

    ASSERT_EQ(SetEMGainMode(2), 20002u);
    ASSERT_EQ(SetEMCCDGain(100), 20002u);
    const uint32_t before = RegisterValue();

    // The same curve with a larger exponent factor asks for a lower DAC value at gain 100.
    Words changed = stored;
    changed.resize(4);
    changed[0] = std::bit_cast<uint32_t>(std::bit_cast<float>(stored[0]) * 1.2f);
    ASSERT_EQ(ovsys_SetEMGainCoefficients(changed.data(), 4), 20002u);
    EXPECT_EQ(Row(Settings().readout_index)[4], loaded[4]) << "mode 0 keeps the fifth word";
    ASSERT_EQ(SetEMCCDGain(100), 20002u);
    int32_t expected = 0;
    ASSERT_EQ(gSlotMicro[0]->ConvertEMGainToDAC(Settings(), 100, expected), 1);
    EXPECT_EQ(RegisterValue(), static_cast<uint32_t>(expected));
    EXPECT_NE(RegisterValue(), before);
}

TEST_F(ApiEMGainEntryPointsTest, CoefficientCountsAndRowsAreChecked) {
    struct Case {
        const char* name;
        int mode;
        uint32_t count;
        bool nullWords;
        int32_t readoutIndex;
        unsigned int result;
    };
    const std::vector<Case> cases{
        {"mode 0 takes four", 0, 4, false, 0, 20002},
        {"mode 0 refuses five", 0, 5, false, 0, 20067},
        {"mode 1 takes five", 1, 5, false, 0, 20002},
        {"mode 1 refuses four", 1, 4, false, 0, 20067},
        {"six in any mode", 1, 6, false, 0, 20067},
        {"null words", 0, 4, true, 0, 20066},
        {"last row", 1, 5, false, 15, 20002},
        {"no row for the entry", 0, 4, false, 16, 20001},
        {"negative entry", 0, 4, false, -1, 20001},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        ASSERT_EQ(ovsys_SetEMCalculationMode(c.mode), 20002u);
        SelectEntry(c.readoutIndex);
        // Words no row holds yet: each case writes its own.
        const float first = 10.0f * static_cast<float>(n + 1);
        const Words words = WordsOf({first, first + 1, first + 2, first + 3, first + 4});
        const std::vector<std::vector<float>> before = Rows();
        EXPECT_EQ(ovsys_SetEMGainCoefficients(c.nullWords ? nullptr : words.data(), c.count),
                  c.result)
            << c.name;
        const bool written = c.result == 20002u;
        for (int32_t row = 0; row < kRows; ++row) {
            const bool target = written && row == c.readoutIndex;
            const std::size_t at = static_cast<std::size_t>(row);
            EXPECT_EQ(Row(row)[0], target ? first : before[at][0]) << c.name << " row " << row;
            EXPECT_EQ(Row(row)[4], target && c.mode == 1 ? first + 4 : before[at][4]) << c.name;
        }
    }

    // Reading: the room must hold the mode's words; only they are copied.
    const Words five = WordsOf({1.0f, 2.0f, 3.0f, 4.0f, 5.0f});
    SelectEntry(0);
    ASSERT_EQ(ovsys_SetEMCalculationMode(1), 20002u);
    ASSERT_EQ(ovsys_SetEMGainCoefficients(five.data(), 5), 20002u);
    Words out(10, 7);
    uint32_t room = 10;
    EXPECT_EQ(ovsys_GetEMGainCoefficients(out.data(), &room), 20002u);
    EXPECT_EQ(room, 5u);
    EXPECT_EQ(Words(out.begin(), out.begin() + 5), five);
    EXPECT_EQ(out[5], 7u);
    room = 4;
    EXPECT_EQ(ovsys_GetEMGainCoefficients(out.data(), &room), 20067u);
    EXPECT_EQ(ovsys_GetEMGainCoefficients(nullptr, &room), 20066u);
    EXPECT_EQ(ovsys_GetEMGainCoefficients(out.data(), nullptr), 20067u);
    SelectEntry(16);
    std::ranges::fill(out, 7u);
    room = 10;
    EXPECT_EQ(ovsys_GetEMGainCoefficients(out.data(), &room), 20001u);
    EXPECT_EQ(out, Words(10, 7));
    EXPECT_EQ(room, 10u);

    EXPECT_EQ(ovsys_SetEMCalculationMode(2), 20066u);
    EXPECT_EQ(Settings().mEMGainCalcMode, 1) << "a refused mode keeps the old one";
    EXPECT_EQ(ovsys_SetEMCalculationMode(-1), 20066u);
    EXPECT_EQ(ovsys_SetEMCalculationMode(0), 20002u);
    EXPECT_EQ(Settings().mEMGainCalcMode, 0);
}

TEST_F(ApiEMGainEntryPointsTest, FullRangeLetsModeOneReachTheTopOfTheDAC) {
    ASSERT_EQ(SetEMGainMode(1), 20002u);
    // The calibrated maximum (gain 1000) lies inside the DAC, at room temperature as cooled to
    // the calibration's own temperature: a larger value is cut to it.
    EXPECT_EQ(SetEMCCDGain(4095), 20066u) << "cut to the calibrated maximum";
    const uint32_t warmTop = RegisterValue();
    EXPECT_LT(warmTop, 4095u);
    ASSERT_EQ(SetTemperature(-65), 20002u);
    ASSERT_EQ(CoolerON(), 20002u);
    EXPECT_EQ(SetEMCCDGain(4095), 20066u) << "cut to the calibrated maximum";
    EXPECT_LT(RegisterValue(), warmTop) << "a cold register multiplies more per step";
    ASSERT_EQ(ovsys_EnableFullEMRange(), 20002u);
    EXPECT_EQ(Settings().mbFullEMRange, 1);
    EXPECT_EQ(SetEMCCDGain(4095), 20002u);
    EXPECT_EQ(RegisterValue(), 4095u);
}

TEST_F(ApiEMGainEntryPointsTest, RegisterOverrideNeedsDebugAndKeepsTheClockDacWrite) {
    const std::vector<uint8_t> amplitudeThree{2, 43, 240};
    const auto clockWrites = [&] {
        Head().Bus().Log().Clear();
        EXPECT_EQ(SetVSAmplitude(3), 20002u);
        // The preparation's own write of the amplitude, without the rest of a preparation.
        gSlotMicro[0]->WriteVSAmplitude(Settings());
        return OrvelTest::WritesTo(Traffic(), 12);
    };
    UseDebugIni(0);
    EXPECT_EQ(ovsys_EnableRegisterOverride(1), 20049u);
    EXPECT_EQ(ovsys_EnableRegisterOverride(0), 20049u);
    EXPECT_EQ(clockWrites(), (std::vector<std::vector<uint8_t>>{amplitudeThree}));

    UseDebugIni(1);
    EXPECT_EQ(ovsys_EnableRegisterOverride(0), 20066u) << "already clear";
    EXPECT_EQ(ovsys_EnableRegisterOverride(1), 20002u);
    EXPECT_EQ(ovsys_EnableRegisterOverride(5), 20066u) << "already set";
    EXPECT_TRUE(clockWrites().empty());
    EXPECT_EQ(ovsys_EnableRegisterOverride(0), 20002u);
    EXPECT_EQ(clockWrites(), (std::vector<std::vector<uint8_t>>{amplitudeThree}));
}

TEST_F(ApiEMGainEntryPointsTest, AnUninitialisedSlotIsRefusedBeforeAnythingElse) {
    // A slot holding its records while not initialised exists only part-way through Initialize,
    // so the state is stored directly.
    gSlotState[0].store(TSlotState::none);
    uint32_t words[5] = {};
    uint32_t count = 5;
    int8_t temperature = 0;
    EXPECT_EQ(ovsys_GetEMFitTemp(nullptr), 20075u);
    EXPECT_EQ(ovsys_GetEMFitTemp(&temperature), 20075u);
    EXPECT_EQ(ovsys_SetEMCalculationMode(7), 20075u);
    EXPECT_EQ(ovsys_SetEMGainCoefficients(nullptr, 9), 20075u);
    EXPECT_EQ(ovsys_GetEMGainCoefficients(words, &count), 20075u);
    EXPECT_EQ(ovsys_EnableFullEMRange(), 20075u);
    EXPECT_EQ(ovsys_SetAmpRestoreValues(9, 9, 1, 2, 3), 20075u);
    EXPECT_EQ(Settings().mbFullEMRange, 0);
}

// usb-emccd.ini's head: its mode-1 EM DAC runs between the ChMin and ChMax codes of the readout.
class ApiAmpRestoreTest : public OrvelTest::ApiShippedUsbTest {
protected:
    void SetUp() override {
        ApiShippedUsbTest::SetUp();
        InitializeShippedCamera();
        // The slowest speed: the head's gain tables hold codes for the first four of the five
        // speeds its channel lists slowest first; the fastest, which Initialize selects, takes
        // the fourth's.
        int speeds = 0;
        ASSERT_EQ(GetNumberHSSpeeds(0, 0, &speeds), 20002u);
        ASSERT_EQ(SetHSSpeed(0, speeds - 1), 20002u);
    }

    uint32_t RegisterValue() { return Head().CurrentConditions().emRegisterValue; }
    // The DAC written for mode-1 settings 1 and 4095, the ends of the 12-bit EM DAC's scale.
    std::array<uint32_t, 2> EndsOfTheScale() {
        EXPECT_EQ(SetEMCCDGain(1), 20002u);
        const uint32_t low = RegisterValue();
        EXPECT_EQ(SetEMCCDGain(4095), 20002u);
        return {low, RegisterValue()};
    }
};

TEST_F(ApiAmpRestoreTest, NewValuesMoveTheModeOneDac) {
    ASSERT_EQ(SetEMGainMode(1), 20002u);
    ASSERT_EQ(ovsys_EnableFullEMRange(), 20002u);
    EXPECT_EQ(EndsOfTheScale(), (std::array<uint32_t, 2>{1200, 3400})) << "the head's own codes";

    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 8; ++column) {
            ASSERT_EQ(ovsys_SetAmpRestoreValues(column, row, 77, 1000 + column, 2000 + row),
                      20002u);
        }
    }
    const TChannelRecord& channel = Settings().mADChannel[0];
    EXPECT_EQ(channel.mGainTableA[2][7], 77);
    EXPECT_EQ(channel.mGainTableB[1][3], 1003);
    EXPECT_EQ(channel.mGainTableC[1][3], 2001);
    const std::array<uint32_t, 2> ends = EndsOfTheScale();
    EXPECT_GE(ends[0], 1000u);
    EXPECT_LE(ends[0], 1007u);
    EXPECT_GE(ends[1], 2000u);
    EXPECT_LE(ends[1], 2002u);
}

TEST_F(ApiAmpRestoreTest, CellsOutsideTheTablesAreRefused) {
    struct Case {
        int column, row;
        unsigned int result;
    };
    for (const Case c : {Case{-1, 0, 20066}, Case{8, 0, 20066}, Case{8, 3, 20066},
                         Case{0, -1, 20067}, Case{7, 3, 20067}}) {
        EXPECT_EQ(ovsys_SetAmpRestoreValues(c.column, c.row, 1, 2, 3), c.result)
            << c.column << "/" << c.row;
    }
    // Nothing was written anywhere in channel 0's or channel 1's tables.
    for (const TChannelRecord* record : {&Settings().mADChannel[0], &Settings().mADChannel[1]}) {
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 8; ++column) {
                EXPECT_NE(record->mGainTableA[row][column], 1);
                EXPECT_NE(record->mGainTableB[row][column], 2);
            }
        }
    }
}

}  // namespace
