// The acquisition timing calculator on hand-computed cases: the geometric model of ordinary heads
// (exposure, delay, accumulate and kinetic cycles, stretching by keep-clean cycles, the IOC
// extension, fast kinetics, tick counts) and the program model of sequencer heads; and the
// guards for a row factor or keep-clean time of 0.
#include "settings/AcqTimingCalculator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string_view>

#include "settings/AcqData.h"
#include "settings/PatternGeneratorTimings.h"

namespace {

// The timing sums a sequencer program would give, set by the test.
class FixedProgramTimings : public IPatternGeneratorTimings {
public:
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    float readout = 0.0f;
    float wait = 0.0f;
    float trackShift = 0.0f;
    float programExposure = 0.0f;
    float programCycle = 0.0f;
    float keepClean = 0.0f;
    float minimumExposure = 0.0f;
    float curlFix = 0.0f;

    void GetLoopBlockTimes(float& exposureSum, float& accumulateSum, float& kineticSum,
                           float& readoutSum, int32_t, std::string_view) override {
        exposureSum = exposure;
        accumulateSum = accumulate;
        kineticSum = kinetic;
        readoutSum = readout;
    }
    void GetDelayTime(float& time, int32_t, std::string_view) override { time = wait; }
    void AddRandomTrackTime(float& time) override { time = trackShift; }
    float GetEffectiveExposureTime(float) override { return programExposure; }
    float GetCycleTime(float, float) override { return programCycle; }
    float GetKeepCleanTime(int32_t, std::string_view) override { return keepClean; }
    void GetMinimumExposureTime(float& time) override { time = minimumExposure; }
    float GetCurlFixTime() override { return curlFix; }
};

// A 100 x 50 sensor read whole, with 4 leading and 6 trailing pixels: 1 us per pixel, 10 us
// per data row, 100 us per dummy row, 10 us row settle, shutter 10 ms each way.
//   row          = 10 (row) + 10 (settle) + 4 (leading) + 100 (pixels) + 6 (trailing) = 130 us
//   readout      = 50 x 130 us                          = 6.5 ms
//   image clear  = 50 x 100 us                          = 5 ms
//   row dump     = 50 x (100 + 1 + 10) us               = 5.55 ms
//   row clear    = 110 pixels + settle                  = 120 us
//   keep clean   = image clear + row clear              = 5.12 ms (6 ticks of 1 ms)
//   minimum exp. = max(120 us - 10 ms, 10 ms + 1 ms)    = 11 ms
// The timing clock is 1 kHz.
class AcqTimingCalculatorTest : public ::testing::Test {
protected:
    AcqTimingCalculatorTest() : mAcqData(std::make_unique<TAcqData>()) {
        TAcqData& acq = *mAcqData;
        acq.no_horizontal_pixels = 100;
        acq.no_vertical_pixels = 50;
        acq.top_dummy_pixels = 0;
        acq.bottom_dummy_pixels = 0;
        acq.mInitialLeftDummyPixels = 4;
        acq.right_dummy_pixels = 6;
        acq.EMCCDRegisterSize = 0;
        acq.dummy_h_shift_speed = 1e-6f;
        acq.data_h_shift_speed = 1e-6f;
        acq.dummy_v_shift_speed = 1e-4f;
        acq.data_v_shift_speed = 1e-5f;
        acq.vertical_horizontal_time = 1e-5f;
        acq.shutter.opening_time = 0.01f;
        acq.shutter.closing_time = 0.01f;
        acq.mode = 1;
        acq.readout_mode = 4;
        acq.trigger_source = 0;
        acq.exposure_time = 0.0123f;
        acq.no_of_accumulations = 1;
        SetRegion(1, 50, 100, 1);
    }

    ~AcqTimingCalculatorTest() override { TAcqTimingCalculator::SetIOCResetCompensationTime(5.0f); }

    void SetRegion(int32_t left, int32_t top, int32_t right, int32_t bottom,
                   int32_t verticalBin = 1, int32_t horizontalBin = 1) {
        mAcqData->sub_images = {TTrackArea{left, top, right, bottom, verticalBin, horizontalBin}};
        mAcqData->no_subimages = 1;
    }

    TAcqTimings Calculate(IPatternGeneratorTimings* program = nullptr) {
        TAcqTimingCalculator calculator(*mAcqData, program);
        TAcqTimings timings;
        calculator.Calculate(timings);
        return timings;
    }

    float MinimumExposure() {
        TAcqTimingCalculator calculator(*mAcqData, nullptr);
        return calculator.RecomputeCachedTime();
    }

    // Use for the sequencer cases: a 100 kHz clock.
    void MakeSequencerHead() {
        mAcqData->bVexa = 1;
        mAcqData->exposure_time = 0.002f;
        mProgram.exposure = 0.001234f;
        mProgram.accumulate = 0.0050004f;  // within a tenth of a period of 5 ms
        mProgram.kinetic = 0.004003f;
        mProgram.wait = 0.000705f;
        mProgram.minimumExposure = 1e-5f;
        mProgram.curlFix = 1e-4f;
    }

    std::unique_ptr<TAcqData> mAcqData;
    FixedProgramTimings mProgram;
};

void ExpectTimings(const TAcqTimings& timings, const TAcqTimings& expected) {
    EXPECT_FLOAT_EQ(timings.Exposure, expected.Exposure);
    EXPECT_FLOAT_EQ(timings.WaitTime, expected.WaitTime);
    EXPECT_FLOAT_EQ(timings.Delay, expected.Delay);
    EXPECT_FLOAT_EQ(timings.RoundedExposure, expected.RoundedExposure);
    EXPECT_FLOAT_EQ(timings.AccumulateCycle, expected.AccumulateCycle);
    EXPECT_FLOAT_EQ(timings.KineticCycle, expected.KineticCycle);
    EXPECT_FLOAT_EQ(timings.FastKineticsExposure, expected.FastKineticsExposure);
    EXPECT_EQ(timings.Reserved, 0.0f);
}

}  // namespace

TEST_F(AcqTimingCalculatorTest, InternalTriggerImageAddsShutterReadoutAndClearToTheExposure) {
    // Exposure 12.3 ms rounds to 13 ms; cycle = 13 + 10 (closing) + 6.5 + 5 = 34.5 ms -> 35 ms.
    ExpectTimings(Calculate(), {.Exposure = 0.013f,
                                .Delay = 0.035f,
                                .RoundedExposure = 0.013f,
                                .AccumulateCycle = 0.035f,
                                .KineticCycle = 0.035f});
}

TEST_F(AcqTimingCalculatorTest, ExposureRoundsToTheClockWithATenthOfAPeriodOfSlack) {
    struct Case {
        float requested;
        float expected;
    };
    for (const Case& c : {Case{0.013f, 0.013f}, Case{0.01305f, 0.013f}, Case{0.0132f, 0.014f},
                          Case{0.0001f, 0.011f}}) {
        mAcqData->exposure_time = c.requested;
        EXPECT_FLOAT_EQ(Calculate().Exposure, c.expected) << c.requested;
    }
}

TEST_F(AcqTimingCalculatorTest, LongerUserCycleIsMetByWholeKeepCleanCycles) {
    // 35 ticks + whole 6-tick keep-clean cycles: 41, 47, 53.
    mAcqData->accumulate_cycle_time = 0.05f;
    EXPECT_FLOAT_EQ(Calculate().AccumulateCycle, 0.053f);
    // A user cycle on such a sum comes out itself.
    mAcqData->accumulate_cycle_time = 0.047f;
    EXPECT_FLOAT_EQ(Calculate().AccumulateCycle, 0.047f);
    // Shorter than the computed cycle: the computed cycle.
    mAcqData->accumulate_cycle_time = 0.02f;
    EXPECT_FLOAT_EQ(Calculate().AccumulateCycle, 0.035f);
}

TEST_F(AcqTimingCalculatorTest, KineticCycleOfThreeAccumulationsDependsOnTheTrigger) {
    mAcqData->no_of_accumulations = 3;
    mAcqData->accumulate_cycle_time = 0.05f;
    // Internal: 2 x 53 ms + the 34.5 ms cycle = 140.5 ms -> 141 ms.
    EXPECT_FLOAT_EQ(Calculate().KineticCycle, 0.141f);

    // External: the cycle is 13 + 10 + 6.5 + 5.55 (row dump) = 35.05 ms, below the user's
    // 50 ms accumulate cycle; the kinetic cycle is 3 x 50 ms.
    mAcqData->trigger_source = 1;
    ExpectTimings(Calculate(), {.Exposure = 0.013f,
                                .Delay = 0.035f,
                                .RoundedExposure = 0.013f,
                                .AccumulateCycle = 0.05f,
                                .KineticCycle = 0.15f});
    mAcqData->kinetic_cycle_time = 0.2f;
    EXPECT_FLOAT_EQ(Calculate().KineticCycle, 0.2f);
}

TEST_F(AcqTimingCalculatorTest, FullVerticalBinningExposureIsTheLongerOfReadoutAndUserTime) {
    // 1 MHz clock. One output row of 50 rows: 500 + 10 + 4 + 100 + 6 us = 620 us.
    mAcqData->MultiTrackMode = -1;
    mAcqData->readout_mode = 0;
    mAcqData->exposure_time = 0.0004f;
    ExpectTimings(Calculate(), {.Exposure = 0.00062f,
                                .Delay = 0.00062f,
                                .RoundedExposure = 0.0f,
                                .AccumulateCycle = 0.00062f,
                                .KineticCycle = 0.00062f});
    mAcqData->exposure_time = 0.0023f;
    EXPECT_FLOAT_EQ(Calculate().Exposure, 0.0023f);
}

TEST_F(AcqTimingCalculatorTest, FullVerticalBinningStretchCountsTheMinimumExposureFirst) {
    // 2300 ticks of cycle + 620 of readout, then 5120-tick keep-clean cycles up to 10000.
    mAcqData->MultiTrackMode = -1;
    mAcqData->readout_mode = 0;
    mAcqData->exposure_time = 0.0023f;
    mAcqData->accumulate_cycle_time = 0.01f;
    EXPECT_NEAR(Calculate().AccumulateCycle, 0.01316f, 1e-8f);
}

TEST_F(AcqTimingCalculatorTest, TenKilohertzHeadsTimeInEvenTickCounts) {
    mAcqData->SystemOperation = 2;
    // Image readout 6.5 ms = 65 ticks -> 66; external triggers twice that.
    EXPECT_FLOAT_EQ(MinimumExposure(), 0.0066f);
    mAcqData->trigger_source = 1;
    EXPECT_FLOAT_EQ(MinimumExposure(), 0.0132f);

    // Full vertical binning, external trigger: 620 us = 7 ticks -> 8, doubled = 1.6 ms; the
    // cycle is the user exposure of 5.23 ms, which rounds up to 5.3 ms.
    mAcqData->readout_mode = 0;
    EXPECT_FLOAT_EQ(MinimumExposure(), 0.0016f);
    mAcqData->exposure_time = 0.00523f;
    const TAcqTimings timings = Calculate();
    EXPECT_FLOAT_EQ(timings.Exposure, 0.0053f);
    EXPECT_FLOAT_EQ(timings.AccumulateCycle, 0.0053f);
}

TEST_F(AcqTimingCalculatorTest, CustomMultiTrackModeForcesTheMicrosecondClock) {
    mAcqData->SystemOperation = 2;
    mAcqData->MultiTrackMode = -1;
    EXPECT_FLOAT_EQ(MinimumExposure(), 0.0065f);
}

TEST_F(AcqTimingCalculatorTest, CalculatorKeepsItsClockWhenAnotherIsBuiltMeanwhile) {
    // Calculators are built without the SDK lock (image information, BMP saving): one built on
    // another thread with a microsecond clock must not re-round this one's times.
    TAcqTimingCalculator millisecondCalculator(*mAcqData, nullptr);
    mAcqData->MultiTrackMode = -1;
    const TAcqTimingCalculator microsecondCalculator(*mAcqData, nullptr);
    TAcqTimings timings;
    millisecondCalculator.Calculate(timings);
    ExpectTimings(timings, {.Exposure = 0.013f,
                            .Delay = 0.035f,
                            .RoundedExposure = 0.013f,
                            .AccumulateCycle = 0.035f,
                            .KineticCycle = 0.035f});
}

TEST_F(AcqTimingCalculatorTest, IntensifiedCycleIsExtendedByKeepCleansForTheIOCReset) {
    // Full vertical binning with a 10 ms exposure: the cycle is 10 ms. Without row clear the
    // keep-clean cycle is the image clear, 50 x 40 us = 2 ms; 10 + 3 x 2 ms passes 10 + 5 ms.
    mAcqData->Quell = 1;
    mAcqData->readout_mode = 0;
    mAcqData->RegisterMode = 1;
    mAcqData->dummy_v_shift_speed = 4e-5f;
    mAcqData->exposure_time = 0.010f;
    const TAcqTimings extended = Calculate();
    EXPECT_FLOAT_EQ(extended.Delay, 0.016f);
    EXPECT_FLOAT_EQ(extended.AccumulateCycle, 0.016f);
    EXPECT_FLOAT_EQ(extended.KineticCycle, 0.016f);

    TAcqTimingCalculator::SetIOCResetCompensationTime(0.0f);
    EXPECT_FLOAT_EQ(Calculate().AccumulateCycle, 0.010f);
}

TEST_F(AcqTimingCalculatorTest, FastKineticsExposureRoundsToMicroseconds) {
    mAcqData->mode = 4;
    mAcqData->FKRows = 10;
    mAcqData->FKVerticalShift = 1.6e-5f;  // 10 rows: 160 us; with settle and 5 us: 175 us
    struct Case {
        uint8_t trigger;
        float exposure;
        float expected;
    };
    for (const Case& c :
         {Case{1, 1e-6f, 5e-6f}, Case{1, 1.2345e-5f, 1.3e-5f}, Case{0, 1e-6f, 1.6e-4f},
          Case{0, 1.65e-4f, 1.75e-4f}, Case{0, 2e-4f, 2e-4f}}) {
        mAcqData->trigger_source = c.trigger;
        mAcqData->FKExposureTime = c.exposure;
        ExpectTimings(Calculate(), {.FastKineticsExposure = c.expected});
    }
}

TEST_F(AcqTimingCalculatorTest, ExposureTicksCountBeyondTheReadoutAndTheFirstRow) {
    // 1 MHz clock; the image starts at row 11, so 10 rows are dumped first:
    //   skip  = 10 x 100 us + 10 us + 104 pixels = 1.114 ms
    //   first row (without pixels) = 10 + 10 us = 20 us
    //   readout = 1.114 ms + 40 x 130 us = 6.314 ms
    mAcqData->MultiTrackMode = -1;
    SetRegion(1, 50, 100, 11);
    TAcqTimingCalculator calculator(*mAcqData, nullptr);
    // Exposure 12.3 ms = 12300 ticks; readout less the skip = 5.2 ms = 5200 ticks.
    EXPECT_EQ(calculator.GetExposureTicks(), 7100);
    // 12.3 ms - (1.134 ms - 1.114 ms) = 12.28 ms.
    EXPECT_EQ(calculator.GetExposureTicksAdjusted(), 12280);
}

TEST_F(AcqTimingCalculatorTest, KeepCleanCyclesFillTheIdlePartOfEachCycle) {
    mAcqData->no_of_accumulations = 3;
    mAcqData->accumulate_cycle_time = 0.05f;
    TAcqTimingCalculator calculator(*mAcqData, nullptr);
    // Accumulate: (53 - 34.5) / 5.12 + 1 = 4.6; delay: (35 - 34.5) / 5.12 + 1 = 1.1; kinetic
    // gap after the last accumulation: 141 - 2 x 53 = 35 ms, as the delay.
    EXPECT_EQ(calculator.GetAccumulateCycles(), 4);
    EXPECT_EQ(calculator.GetDelayCycles(), 1);
    EXPECT_EQ(calculator.GetKineticCycles(), 1);
}

TEST_F(AcqTimingCalculatorTest, AccumulationCountOfZeroCountsAsOne) {
    mAcqData->no_of_accumulations = 0;
    EXPECT_FLOAT_EQ(Calculate().KineticCycle, 0.035f);
    TAcqTimingCalculator calculator(*mAcqData, nullptr);
    EXPECT_TRUE(calculator.SetNumberAccumulations(0));
    TAcqTimings timings;
    calculator.Calculate(timings);
    EXPECT_FLOAT_EQ(timings.KineticCycle, 0.035f);
}

TEST_F(AcqTimingCalculatorTest, RowFactorBelowOneTimesAsOne) {
    const TAcqTimings once = Calculate();
    for (const int32_t factor : {0, -3}) {
        mAcqData->FakeSlowVerticalSpeedFactor = factor;
        ExpectTimings(Calculate(), once);
        EXPECT_EQ(mAcqData->sub_images[0].top, 50);  // the settings' regions are left alone
    }
}

TEST_F(AcqTimingCalculatorTest, RowFactorShiftsEveryRowThatManyTimes) {
    // Factor 2: 50 output rows of two row shifts each, 140 us a row = 7 ms; image clear 10 ms;
    // cycle 13 + 10 + 7 + 10 = 40 ms.
    mAcqData->FakeSlowVerticalSpeedFactor = 2;
    mAcqData->exposure_time = 0.013f;
    EXPECT_FLOAT_EQ(Calculate().AccumulateCycle, 0.040f);
    EXPECT_EQ(mAcqData->sub_images[0].vertical_bin, 1);
}

TEST_F(AcqTimingCalculatorTest, KeepCleanTimeOfZeroNeverStallsStretchingOrIOCExtension) {
    // No dummy row time and no row clear: a keep-clean cycle takes no time. The cycle is
    // 13 + 10 + 6.5 + 0 = 29.5 ms.
    mAcqData->dummy_v_shift_speed = 0.0f;
    mAcqData->RegisterMode = 1;
    mAcqData->accumulate_cycle_time = 0.05f;
    const TAcqTimings stretched = Calculate();
    EXPECT_FLOAT_EQ(stretched.Delay, 0.030f);
    EXPECT_FLOAT_EQ(stretched.AccumulateCycle, 0.05f);  // met exactly

    // Intensified: the 5 ms compensation is added as it is.
    mAcqData->Quell = 1;
    mAcqData->accumulate_cycle_time = 0.0f;
    EXPECT_FLOAT_EQ(Calculate().AccumulateCycle, 0.035f);

    TAcqTimingCalculator calculator(*mAcqData, nullptr);
    EXPECT_EQ(calculator.GetAccumulateCycles(), 0);
    EXPECT_EQ(calculator.GetDelayCycles(), 0);
    EXPECT_EQ(calculator.GetKineticCycles(), 0);
}

TEST_F(AcqTimingCalculatorTest, IOCExtensionOfALongCycleByATinyKeepCleanEnds) {
    // A 10000 s cycle to which a 50 ns keep-clean cycle adds nothing in single precision.
    mAcqData->Quell = 1;
    mAcqData->readout_mode = 0;
    mAcqData->RegisterMode = 1;
    mAcqData->dummy_v_shift_speed = 1e-9f;
    mAcqData->exposure_time = 10000.0f;
    EXPECT_NEAR(Calculate().AccumulateCycle, 10000.005f, 0.002f);
}

TEST_F(AcqTimingCalculatorTest, RefusedOrMissingReadoutDescriptionTakesNoTime) {
    // Binning 0 is refused by the description builder: no readout time, and nothing of the
    // refused buffer is walked. Cycle = 13 + 10 + 0 + 5 ms.
    SetRegion(1, 50, 100, 1, 1, 0);
    EXPECT_FLOAT_EQ(Calculate().AccumulateCycle, 0.028f);

    // Frame transfer without regions: the minimum exposure is the (empty) readout, not a time
    // left over from an unset first row.
    mAcqData->sub_images.clear();
    mAcqData->no_subimages = 0;
    mAcqData->mode = 6;
    EXPECT_FLOAT_EQ(MinimumExposure(), 0.0f);
    // A region count beyond the regions held reads only those held.
    mAcqData->no_subimages = 5;
    EXPECT_FLOAT_EQ(MinimumExposure(), 0.0f);
}

TEST_F(AcqTimingCalculatorTest, SequencerTimesComeFromTheProgramRoundedToTheSequencerClock) {
    MakeSequencerHead();
    mAcqData->no_of_accumulations = 3;
    // 100 kHz: 1.234 ms -> 1.24 ms; 705 us -> 710 us; 5.0004 ms keeps 5 ms; 3 x 4.003 ms =
    // 12.009 ms -> 12.01 ms.
    ExpectTimings(Calculate(&mProgram), {.Exposure = 0.00124f,
                                         .WaitTime = 0.00071f,
                                         .Delay = 0.005f,
                                         .RoundedExposure = 0.00124f,
                                         .AccumulateCycle = 0.005f,
                                         .KineticCycle = 0.01201f});

    // External trigger: a longer user kinetic cycle wins.
    mAcqData->trigger_source = 1;
    mAcqData->kinetic_cycle_time = 0.05f;
    EXPECT_FLOAT_EQ(Calculate(&mProgram).KineticCycle, 0.05f);
}

TEST_F(AcqTimingCalculatorTest, SequencerTrackShiftTimeLengthensTheCycles) {
    MakeSequencerHead();
    mProgram.trackShift = 0.001f;
    const TAcqTimings image = Calculate(&mProgram);
    EXPECT_FLOAT_EQ(image.Exposure, 0.00124f);
    EXPECT_FLOAT_EQ(image.AccumulateCycle, 0.006f);
    EXPECT_FLOAT_EQ(image.KineticCycle, 0.00501f);
    // Frame transfer with internal trigger: the exposure as well.
    mAcqData->mode = 6;
    EXPECT_FLOAT_EQ(Calculate(&mProgram).Exposure, 0.00224f);
}

TEST_F(AcqTimingCalculatorTest, SequencerExternalImageSchemeAddsTheUserExposure) {
    MakeSequencerHead();
    mAcqData->mSRDumpCapability = 1;
    mAcqData->trigger_source = 1;
    // Exposure 1.234 + 2 - 0.1 (CURLFIX) = 3.134 ms -> 3.14 ms; cycles + 2 ms.
    ExpectTimings(Calculate(&mProgram), {.Exposure = 0.00314f,
                                         .WaitTime = 0.00071f,
                                         .Delay = 0.007f,
                                         .RoundedExposure = 0.00314f,
                                         .AccumulateCycle = 0.007f,
                                         .KineticCycle = 0.00601f});
}

TEST_F(AcqTimingCalculatorTest, SequencerSRNSchemeKeepsTheExposureUnrounded) {
    MakeSequencerHead();
    mAcqData->mSRNSupportLevel = 1;
    mAcqData->mode = 5;
    mAcqData->trigger_source = 10;
    TAcqTimingCalculator calculator(*mAcqData, &mProgram);
    calculator.SetNumberAccumulations(1);
    TAcqTimings timings;
    calculator.Calculate(timings);
    ExpectTimings(timings, {.Exposure = 0.003134f,
                            .WaitTime = 0.0f,
                            .Delay = 0.007f,
                            .RoundedExposure = 0.00314f,
                            .AccumulateCycle = 0.007f,
                            .KineticCycle = 0.00601f});

    // The program's minimum bounds the exposure and stands for a shorter user exposure.
    mAcqData->exposure_time = 0.0f;
    mProgram.minimumExposure = 0.002f;
    const TAcqTimings bounded = Calculate(&mProgram);
    EXPECT_FLOAT_EQ(bounded.Exposure, 0.002f);
    EXPECT_FLOAT_EQ(bounded.AccumulateCycle, 0.007f);
}

TEST_F(AcqTimingCalculatorTest, SequencerFastKineticsIsTimedOnThe100MHzGrid) {
    MakeSequencerHead();
    mAcqData->mode = 4;
    mProgram.exposure = 1.234e-6f;
    mProgram.accumulate = 5.0004e-6f;
    mProgram.kinetic = 4.003e-6f;
    ExpectTimings(
        Calculate(&mProgram),
        {.AccumulateCycle = 5e-6f, .KineticCycle = 4.01e-6f, .FastKineticsExposure = 1.24e-6f});
}

TEST_F(AcqTimingCalculatorTest, SequencerWithoutProgramGetsOnePeriodEverywhere) {
    MakeSequencerHead();
    ExpectTimings(Calculate(nullptr), {.Exposure = 1e-5f,
                                       .WaitTime = 1e-5f,
                                       .Delay = 1e-5f,
                                       .RoundedExposure = 1e-5f,
                                       .AccumulateCycle = 1e-5f,
                                       .KineticCycle = 1e-5f});
    TAcqTimingCalculator calculator(*mAcqData, nullptr);
    EXPECT_EQ(calculator.GetAccumulateCycles(), 1);
    EXPECT_FLOAT_EQ(calculator.RecomputeCachedTime(), 0.0f);
}

TEST_F(AcqTimingCalculatorTest, SequencerMinimumExposureFollowsTheReadoutScheme) {
    MakeSequencerHead();
    mProgram.programExposure = 3e-5f;
    mProgram.minimumExposure = 2e-5f;
    TAcqTimingCalculator plain(*mAcqData, &mProgram);
    EXPECT_FLOAT_EQ(plain.RecomputeCachedTime(), 3e-5f);

    mAcqData->mSRDumpCapability = 1;
    mAcqData->trigger_source = 1;
    TAcqTimingCalculator external(*mAcqData, &mProgram);
    EXPECT_FLOAT_EQ(external.RecomputeCachedTime(), 2e-5f);
}
