// Per-acquisition gate timing over a settings record: the worked cases of the gate limits, the
// pulse span, the exposure fit and the pulse train, and the sums that must saturate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "ddg/GateTiming.h"
#include "settings/AcqData.h"

namespace {

// Each test fills a settings record, runs TGateTiming over it and checks both the returned figures
// and what was written back. The calculation raises gate delays, widens outputs and lengthens
// exposures in the record itself, so a second run starts from the first one's results unless the
// test sets the inputs again. Times are picoseconds in 64-bit integers, while exposures are
// seconds in single precision, which explains the odd trailing digits in some expectations. The
// later tests choose a pulse period and count from the same record, then push the sums to their
// numeric limits.
class GateTimingTest : public ::testing::Test {
protected:
    void SetUp() override {
        acq.mode = 1;
        acq.readout_mode = 4;
        acq.trigger_source = 0;
        // 0.25 has an exact float form, so it converts to exactly 250,000,000,000 ps and slack can
        // be compared without a tolerance.
        acq.exposure_time = 0.25f;
        acq.mUserTimes.Exposure = 0.25f;
    }
    TDDGChannelTiming& Gate() { return acq.mDDGSettings.GetGate().GetTimes(); }
    TDDGChannelTiming& Output(uint32_t i) { return acq.mDDGSettings.GetOutputs().GetItem(i); }
    TDDGIOC& IOC() { return acq.mDDGSettings.GetIOC(); }
    void SetGate(uint64_t delay, uint64_t width) {
        Gate().delay = TDDGTime(delay);
        Gate().width = TDDGTime(width);
    }
    void SetOutput(uint32_t i, bool enabled, uint64_t delay, uint64_t width) {
        acq.mDDGSettings.GetOutputs().SetEnabled(i, enabled ? 1 : 0);
        Output(i).delay = TDDGTime(delay);
        Output(i).width = TDDGTime(width);
    }
    // The calculator is temporary; what lasts between calls is only what it wrote into acq.
    TGateTimings Calculate() { return TGateTiming(acq, nullptr).CalculateGateTimings(); }

    TAcqData acq;
};

TEST_F(GateTimingTest, DefaultSettingsGiveTheMarginAsSpanAndTheWholeExposureAsSlack) {
    const TGateTimings t = Calculate();
    // With a gate of zero width the span is just the fixed 80,000 ps margin added to the pulses.
    EXPECT_EQ(t.maximumSpan, 80000);
    EXPECT_EQ(t.earliestStart, 0);
    EXPECT_EQ(t.slack, 250'000'000'000u);
    for (uint32_t i = 0; i < 3; ++i) {
        // Disabled outputs are still raised to the 2000 ps minimum width.
        EXPECT_EQ(Output(i).width.Get(), 2000) << i;
        EXPECT_EQ(Output(i).delay.Get(), 0) << i;
    }
    EXPECT_EQ(Gate().delay.Get(), 0);
    EXPECT_EQ(Gate().width.Get(), 0);
    EXPECT_EQ(acq.exposure_time, 0.25f);
}

TEST_F(GateTimingTest, ReadOutAllowanceOfFullVerticalBinningUnlessExternallyTriggered) {
    acq.readout_mode = 0;
    acq.data_v_shift_speed = 1.6e-5f;
    acq.no_vertical_pixels = 512;
    // 512 rows at 16 us take 8.192 ms, leaving 241,808,000,000 ps. The extra 21 arise because
    // 1.6e-5f lies slightly below 1.6e-5, which makes the allowance 8,191,999,979 ps.
    EXPECT_EQ(Calculate().slack, 241'808'000'021u);
    acq.trigger_source = 1;
    EXPECT_EQ(Calculate().slack, 250'000'000'000u);
}

TEST_F(GateTimingTest, ShutterClosingTimeCountsOnlyWithTheAllowanceFlag) {
    acq.shutter.SetClosingTime(0.01f);
    EXPECT_EQ(Calculate().slack, 250'000'000'000u);
    acq.mShutterAllowance = 1;
    // Widening the float before scaling reproduces its rounding: 0.01f gives 9,999,999,776 ps, not
    // ten thousand million.
    const uint64_t closing = static_cast<uint64_t>(double{0.01f} * 1e12);
    EXPECT_EQ(Calculate().slack, 250'000'000'000u - closing);
}

TEST_F(GateTimingTest, TooShortAnExposureIsLengthenedToTheLatestEnd) {
    acq.exposure_time = 0.0f;
    acq.mUserTimes.Exposure = 0.0f;
    SetGate(5000, 3000);
    const TGateTimings t = Calculate();
    // The span is the 3000 ps width plus the margin. The exposure must reach the gate's end, 5000
    // + 3000 = 8000 ps or 8 ns, and does not include the margin.
    EXPECT_EQ(t.maximumSpan, 83000);
    EXPECT_EQ(t.slack, 3000u) << "the widest width";
    EXPECT_EQ(acq.exposure_time, 8e-9f);
    // The user's copy of the exposure is raised along with the working one, so the two stay equal.
    EXPECT_EQ(acq.mUserTimes.Exposure, 8e-9f);
}

TEST_F(GateTimingTest, FastKineticsFitsItsOwnExposureWithoutAllowances) {
    acq.mode = 4;
    acq.readout_mode = 0;
    acq.FKExposureTime = 0.0f;
    SetGate(5000, 3000);
    Calculate();
    EXPECT_EQ(acq.FKExposureTime, 8e-9f);
    EXPECT_EQ(acq.mUserTimes.FKExposure, 8e-9f);
    // In mode 4 the fit applies to FKExposureTime, and the ordinary exposure must stay as it was.
    EXPECT_EQ(acq.exposure_time, 0.25f);
}

TEST_F(GateTimingTest, NegativeDelayStepsRaiseTheGateDelay) {
    acq.mode = 3;
    acq.number_in_series = 4;
    ASSERT_TRUE(acq.mDDGSettings.GetDelaySteps().SetMode(TDDGStepSequence::kModeConstant));
    ASSERT_TRUE(acq.mDDGSettings.GetDelaySteps().SetCoefficients(0, -1000.0, 0.0));
    SetGate(1000, 0);
    // Four frames mean three steps, so the last gate is shifted by -3000 ps. Raising the stored
    // delay from 1000 to 3000 lets that frame start exactly at 0.
    const TGateTimings t = Calculate();
    EXPECT_EQ(Gate().delay.Get(), 3000);
    EXPECT_EQ(t.earliestStart, 0);
}

TEST_F(GateTimingTest, PulseTrainNeedsTwentyNanosecondsOfGateDelay) {
    struct Case {
        uint32_t pulses;
        int64_t delay;
    };
    for (const Case c : {Case{2, 20000}, Case{1, 5000}}) {
        IOC().SetEnabled(1);
        IOC().SetNumberPulses(c.pulses);
        // Set again on each pass because the two-pulse case leaves 20,000 in the stored delay,
        // which would hide the single-pulse result.
        SetGate(5000, 0);
        Calculate();
        EXPECT_EQ(Gate().delay.Get(), c.delay) << c.pulses << " pulses";
    }
}

TEST_F(GateTimingTest, EnabledOutputsWidenTheSpanAndDisabledOnesAreOnlyClamped) {
    acq.exposure_time = 0.0f;
    SetGate(100'000, 50'000);
    SetOutput(0, true, 120'000, 200'000);  // ends at 320,000, after the gate's 150,000
    SetOutput(1, false, 1'000'000, 1000);  // would end last, but is off
    const TGateTimings t = Calculate();
    // The span runs from the gate's start at 100,000 to the output's end at 320,000, plus the
    // margin.
    EXPECT_EQ(t.maximumSpan, 220'000 + 80'000);
    EXPECT_EQ(t.earliestStart, 100'000);
    EXPECT_EQ(acq.exposure_time, static_cast<float>(320'000 * 1e-12));
    // Slack falls back to the widest single pulse, 200,000, not to the 220,000 between the
    // earliest start and the latest end.
    EXPECT_EQ(t.slack, 200'000u) << "the output is the widest";
    EXPECT_EQ(Output(1).width.Get(), 2000) << "clamped all the same";
}

// Each gate rule tests the delay as stored, so the train's 20 ns wins over the step limit and
// the first frame's gate can start before the trigger.
TEST_F(GateTimingTest, TrainMinimumOverridesTheStepLimitSoTheGateMayStartBeforeTheTrigger) {
    IOC().SetEnabled(1);
    IOC().SetNumberPulses(2);
    acq.mode = 3;
    acq.number_in_series = 3;
    ASSERT_TRUE(acq.mDDGSettings.GetDelaySteps().SetMode(TDDGStepSequence::kModeConstant));
    ASSERT_TRUE(acq.mDDGSettings.GetDelaySteps().SetCoefficients(0, -25'000.0, 0.0));
    SetGate(0, 1000);
    const TGateTimings t = Calculate();
    // Three frames shift the last gate by -50,000 ps. The stored delay of 0 is below both
    // minimums, and the train's 20,000 is the one kept, so the last frame starts at 20,000 -
    // 50,000 = -30,000.
    EXPECT_EQ(Gate().delay.Get(), 20'000);
    EXPECT_EQ(t.earliestStart, -30'000);

    SetGate(60'000, 1000);  // above both limits: stays
    EXPECT_EQ(Calculate().earliestStart, 10'000);
    EXPECT_EQ(Gate().delay.Get(), 60'000);
}

TEST_F(GateTimingTest, TriggerSourceFollowsTheRequestOnlyForAnExternallyTriggeredTrain) {
    IOC().SetEnabled(1);
    IOC().SetRequestedTriggerSource(7);
    acq.trigger_source = 1;
    Calculate();
    EXPECT_EQ(IOC().GetTriggerSource(), 7);

    acq.mIOCStepLock = 1;  // both step sequences active under the lock: no train trigger
    // Mode 0 counts as an active step sequence; only kModeOff turns one off, as the width steps
    // show below.
    ASSERT_TRUE(acq.mDDGSettings.GetDelaySteps().SetMode(0));
    ASSERT_TRUE(acq.mDDGSettings.GetWidthSteps().SetMode(0));
    Calculate();
    EXPECT_EQ(IOC().GetTriggerSource(), 0);
    ASSERT_TRUE(acq.mDDGSettings.GetWidthSteps().SetMode(TDDGStepSequence::kModeOff));
    Calculate();
    // The requested source was not set again, so the 0 in between replaced only the effective
    // source and left the request stored.
    EXPECT_EQ(IOC().GetTriggerSource(), 7);

    acq.trigger_source = 0;
    Calculate();
    EXPECT_EQ(IOC().GetTriggerSource(), 0);
}

TEST_F(GateTimingTest, FrequencyIsLimitedByTheSpanAndThePeriodRoundedToTwentyNanoseconds) {
    SetGate(0, 2'010'000);  // span 2,090,000
    TGateTiming timing(acq, nullptr);
    const TIOCTrain train = timing.CalculateIOCFrequency(500'000.0, 500'000.0);
    // 500 kHz asks for 2,000,000 ps, which is shorter than the 2,090,000 span. The span wins and
    // is rounded up to the next multiple of 20,000, and the frequency is then derived from that
    // rounded period.
    EXPECT_EQ(train.period, 2'100'000u);
    EXPECT_DOUBLE_EQ(train.frequency, 1e12 / 2'100'000.0);
    EXPECT_NEAR(train.frequency, 476'190.476, 1e-3);
}

TEST_F(GateTimingTest, SetIOCFrequencyKeepsThePeriodChosen) {
    IOC().SetEnabled(1);
    IOC().SetMinimumPeriod(0);
    IOC().SetPeriod(2'960'000);
    IOC().SetRequestedPulses(3);
    TGateTiming(acq, nullptr).SetIOCFrequency(1e9);
    // 2,960,000 is already 148 steps of 20,000. Deriving it again from a floating-point frequency
    // could land a hair above and round up to 2,980,000.
    EXPECT_EQ(IOC().GetPulsePeriod(), 2'960'000u) << "not rounded up once more";
    EXPECT_EQ(IOC().GetNumberPulses(), 3u);
}

TEST_F(GateTimingTest, RequestedPulsesAreLimitedToWhatFitsAndZeroAsksForAllThatFit) {
    IOC().SetEnabled(1);
    IOC().SetMinimumPeriod(0);
    IOC().SetPeriod(2'000'000);
    acq.exposure_time = 1e-3f;
    const uint64_t exposure = static_cast<uint64_t>(double{1e-3f} * 1e12);
    struct Case {
        uint32_t requested;
        uint32_t pulses;
    };
    const Case cases[] = {
        {0, static_cast<uint32_t>(exposure / 2'000'000 + 1)},  // no train: no 20 ns gate delay
        {1'000'000, static_cast<uint32_t>((exposure - 20'000) / 2'000'000 + 1)},
        {3, 3},
    };
    for (const Case& c : cases) {
        // A train raises the stored gate delay to 20,000, and without this reset the next case
        // would inherit it.
        SetGate(0, 0);
        IOC().SetRequestedPulses(c.requested);
        TGateTiming(acq, nullptr).SetIOCFrequency(1e9);
        EXPECT_EQ(IOC().GetNumberPulses(), c.pulses) << c.requested;
    }
}

TEST_F(GateTimingTest, DisabledTrainKeepsItsPeriodAndTheRequestedCount) {
    IOC().SetPulsePeriod(1234);
    IOC().SetRequestedPulses(9);
    TGateTiming(acq, nullptr).SetIOCFrequency(1e9);
    // 1234 is not a multiple of 20,000, so its survival shows that no rounding is applied while
    // the train is off. The requested count is still copied over.
    EXPECT_EQ(IOC().GetPulsePeriod(), 1234u);
    EXPECT_EQ(IOC().GetNumberPulses(), 9u);
}

TEST_F(GateTimingTest, PulseCountSaturatesInsteadOfWrapping) {
    IOC().SetEnabled(1);
    IOC().SetRequestedPulses(0);
    IOC().SetMinimumPeriod(0);
    IOC().SetPeriod(2'000'000);
    acq.exposure_time = 10'000.0f;  // 5 * 10^9 pulses of 2 us
    TGateTiming(acq, nullptr).SetIOCFrequency(1e9);
    // The count passes 4,294,967,295, the largest uint32_t, and a plain cast would leave a small,
    // plausible number instead.
    EXPECT_EQ(IOC().GetNumberPulses(), std::numeric_limits<uint32_t>::max());
}

TEST_F(GateTimingTest, PeriodNearTheTopOfSixtyFourBitsNeverWrapsToZero) {
    acq.exposure_time = 1e30f;  // the lowest frequency gives a period past 2^64
    const TIOCTrain train = TGateTiming(acq, nullptr).CalculateIOCFrequency(1e9, 0.0);
    // Rounding up to a multiple of 20,000 close to 2^64 can overflow to a tiny value or zero, and
    // the period is a divisor for the frequency and the pulse count.
    EXPECT_GT(train.period, 0u);
    EXPECT_EQ(train.period % 20'000, 0u);
    EXPECT_GE(train.numberPulses, 1u);
}

TEST_F(GateTimingTest, ExposureThatIsNotANumberCountsAsNoTime) {
    // NaN compares false with everything, so a bare check for an exposure that is too short would
    // leave it in place. Counted as zero, it is lengthened to 8 ns like any short exposure.
    acq.exposure_time = std::nanf("");
    SetGate(5000, 3000);
    const TGateTimings t = Calculate();
    EXPECT_EQ(t.slack, 3000u);
    EXPECT_EQ(acq.exposure_time, 8e-9f);
}

TEST_F(GateTimingTest, ExtremeStepsSaturate) {
    acq.mode = 3;
    acq.number_in_series = 3;
    ASSERT_TRUE(acq.mDDGSettings.GetDelaySteps().SetMode(0));
    ASSERT_TRUE(acq.mDDGSettings.GetDelaySteps().SetCoefficients(0, 1e30, 0.0));
    ASSERT_TRUE(acq.mDDGSettings.GetWidthSteps().SetMode(0));
    ASSERT_TRUE(acq.mDDGSettings.GetWidthSteps().SetCoefficients(0, 1e30, 0.0));
    SetGate(1000, 1000);
    const TGateTimings t = Calculate();
    EXPECT_EQ(t.earliestStart, 1000);
    // The span is the largest found within a single frame, not the distance from the first frame
    // to the last. Frame 0 gives 1000, and the saturated frames give nothing.
    EXPECT_EQ(t.maximumSpan, 1000 + 80'000) << "later frames start and end at the top together";
    // Half of the unsigned maximum is 2^63 - 1, the top of the signed type that stored times use.
    // In seconds that is about 9.223372e6, the exposure expected below.
    EXPECT_EQ(t.slack, std::numeric_limits<uint64_t>::max() / 2) << "the widest width";
    EXPECT_FLOAT_EQ(acq.exposure_time, 9.223372e6f) << "lengthened to the saturated end";
}

TEST_F(GateTimingTest, LongSeriesAreWalkedOnce) {
    acq.mode = 3;
    acq.number_in_series = 1'000'000;
    ASSERT_TRUE(acq.mDDGSettings.GetDelaySteps().SetMode(0));
    ASSERT_TRUE(acq.mDDGSettings.GetDelaySteps().SetCoefficients(0, -1.0, 0.0));
    ASSERT_TRUE(acq.mDDGSettings.GetWidthSteps().SetMode(0));
    ASSERT_TRUE(acq.mDDGSettings.GetWidthSteps().SetCoefficients(0, 2.0, 0.0));
    SetGate(0, 100);
    const TGateTimings t = Calculate();
    // The last of the million frames is shifted by -999,999 ps, so the delay rises to that value.
    // The same frame is the widest, 100 + 2 × 999,999 = 2,000,098 ps, and sets the span.
    EXPECT_EQ(Gate().delay.Get(), 999'999);
    EXPECT_EQ(t.maximumSpan, 100 + 2 * 999'999 + 80'000);
}

}  // namespace
