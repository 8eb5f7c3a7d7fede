/*
 * Checks how TAcqData answers questions about its own settings and corrects them: count
 * conversion, frame transfer, frame count and gate steps, delay-generator output limits, the
 * auto-save suffix and the port converter. The tests set the object's public fields directly and
 * compare the answers, without loading settings from a file. Table tests for the predicates build
 * a new object for each row, so no row inherits another's change. The clamp tests share one
 * fixture object per test instead, and set an output's times again before a call that depends on
 * them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <string>

#include "settings/AcqData.h"

namespace {

// Sets the base's division flag from the derived constructor, so a test picks the mode without
// loading any photon counting settings.
class TestPhotonCounting : public TPhotonCounting {
public:
    explicit TestPhotonCounting(bool divisionMode) { mbDivisionMode = divisionMode; }
};

void SetHeadName(TAcqData& acq, const char* name) {
    // The last byte of the field is not written, so a name that fills it ends properly only if
    // that byte is already zero.
    std::strncpy(acq.szHead, name, sizeof(acq.szHead) - 1);
}

// A two-amplifier EM head ready for count conversion on the EM amplifier.
void PrepareCountConversion(TAcqData& acq) {
    // Every row of the mode table starts from this state, so each value must pass its own rule.
    // Gain 10 is the lowest that passes for an ordinary head name; 9 is refused.
    acq.mNumAmplifiers = 2;
    acq.mAmplifier = 0;
    acq.mPreAmpGainIndex = 1;
    acq.mEMGainMode = 3;
    acq.Gain = 10;
    acq.mBaselineClamp = 1;
}

}  // namespace

TEST(AcqDataCountConvert, ModeZeroIsAlwaysUsable) {
    TAcqData acq;
    acq.mBaselineClamp = 0;
    acq.crop.SetCropModeEnabled(true);
    // Clamp off, crop on and division mode each refuse mode 2 in the table below. Mode 0 passes
    // with all three present, while mode 1 on the same object does not.
    acq.SetPhotonCounting(std::make_unique<TestPhotonCounting>(true));
    EXPECT_TRUE(acq.CanUseCountConvertMode(false, 0));
    EXPECT_FALSE(acq.CanUseCountConvertMode(false, 1));
}

TEST(AcqDataCountConvert, OtherModesFollowBaselineAmplifierAndGain) {
    struct Case {
        const char* what;
        // Applied after PrepareCountConversion, so a row states only its difference from the ready
        // state. The lambdas capture nothing, which is what lets them convert to a plain function
        // pointer.
        void (*change)(TAcqData&);
        bool usable;
    };
    const Case cases[] = {
        {"ready", [](TAcqData&) {}, true},
        {"baseline clamp off", [](TAcqData& a) { a.mBaselineClamp = 0; }, false},
        {"crop mode", [](TAcqData& a) { a.crop.SetCropModeEnabled(true); }, false},
        {"division mode",
         [](TAcqData& a) { a.SetPhotonCounting(std::make_unique<TestPhotonCounting>(true)); },
         false},
        {"photon counting without division",
         [](TAcqData& a) { a.SetPhotonCounting(std::make_unique<TestPhotonCounting>(false)); },
         true},
        {"first pre-amp gain", [](TAcqData& a) { a.mPreAmpGainIndex = 0; }, false},
        {"first pre-amp gain, always",
         [](TAcqData& a) {
             // Index 0 alone is refused in the row above; the flag lifts that rule, so both must
             // be set here to show it.
             a.mPreAmpGainIndex = 0;
             a.mbCountConvertAlways = 1;
         },
         true},
        {"gain mode 2", [](TAcqData& a) { a.mEMGainMode = 2; }, true},
        {"gain mode 1", [](TAcqData& a) { a.mEMGainMode = 1; }, false},
        {"gain below 10", [](TAcqData& a) { a.Gain = 9; }, false},
        {"Vexa Ultra at gain 10", [](TAcqData& a) { SetHeadName(a, "Vexa Ultra 888"); }, false},
        {"Vexa Ultra at gain 20",
         [](TAcqData& a) {
             // This head needs more gain than others: 10, enough in the ready row, is refused for
             // it and 20 is accepted.
             SetHeadName(a, "Vexa Ultra 888");
             a.Gain = 20;
         },
         true},
        {"conventional amplifier",
         [](TAcqData& a) {
             // On amplifier 1 neither the gain nor the pre-amp index counts. Both are set to
             // values that amplifier 0 would not accept, to show that they are not tested.
             a.mAmplifier = 1;
             a.Gain = 0;
             a.mPreAmpGainIndex = 0;
         },
         true},
        {"Ovida first amplifier",
         [](TAcqData& a) {
             SetHeadName(a, "Ovida");
             a.Gain = 0;
         },
         true},
        {"Ovida second amplifier",
         [](TAcqData& a) {
             // Gain and pre-amp index keep their ready values here, so the refusal comes from the
             // amplifier alone.
             SetHeadName(a, "Ovida");
             a.mAmplifier = 1;
         },
         false},
    };
    for (const Case& c : cases) {
        TAcqData acq;
        PrepareCountConversion(acq);
        c.change(acq);
        EXPECT_EQ(acq.CanUseCountConvertMode(false, 2), c.usable) << c.what;
    }
}

// The argument lifts only the refusal due to crop mode; with the clamp off the answer is false
// whatever is passed. No head name is set, so the minimum gain is the ordinary 10.
TEST(AcqDataCountConvert, CropAllowedKeepsTheBaselineAnswer) {
    TAcqData acq;
    acq.crop.SetCropModeEnabled(true);
    EXPECT_FALSE(acq.IsBaselineReadyForCountConvert(false));
    EXPECT_TRUE(acq.IsBaselineReadyForCountConvert(true));
    acq.mBaselineClamp = 0;
    EXPECT_FALSE(acq.IsBaselineReadyForCountConvert(true));
    EXPECT_EQ(acq.GetCountConvertMinimumGain(), 10);
}

// Both predicates are asked for every row, because they share most of their inputs. In these rows
// each needs chip type 1 and mode 6 or 7. The crop predicate accepts read modes 4 and 0, the
// expert one only 4, with trigger 0 or 6 and Expert exactly 1. Where crop is on and Expert is 1
// too, only the crop predicate holds.
TEST(AcqDataFrameTransfer, CropAndExpertPredicates) {
    struct Case {
        bool crop;
        int32_t chipType;
        uint8_t mode;
        uint8_t readMode;
        uint8_t trigger;
        int32_t expert;
        bool cropFrameTransfer;
        bool expertImage;
    };
    const Case cases[] = {
        {true, 1, 6, 4, 0, 0, true, false},   {true, 1, 7, 0, 0, 0, true, false},
        {true, 1, 5, 4, 0, 0, false, false},  {true, 0, 6, 4, 0, 0, false, false},
        {true, 1, 6, 3, 0, 0, false, false},  {false, 1, 6, 4, 0, 0, false, false},
        {false, 1, 6, 4, 0, 1, false, true},  {false, 1, 7, 4, 6, 1, false, true},
        {false, 1, 7, 4, 1, 1, false, false}, {false, 1, 7, 0, 0, 1, false, false},
        {true, 1, 7, 4, 0, 1, true, false},   {false, 1, 3, 4, 0, 1, false, false},
        {false, 0, 6, 4, 0, 1, false, false}, {false, 1, 6, 4, 0, 2, false, false},
    };
    for (const Case& c : cases) {
        TAcqData acq;
        acq.crop.SetCropModeEnabled(c.crop);
        acq.ChipType = c.chipType;
        acq.mode = c.mode;
        acq.readout_mode = c.readMode;
        acq.trigger_source = c.trigger;
        acq.Expert = c.expert;
        // Rows have no names, so a failure prints the row's position. The loop must bind by
        // reference for this: the address of a copy would not lie within the array.
        const std::string what = std::to_string(&c - cases);
        EXPECT_EQ(acq.IsCropFrameTransferMode(), c.cropFrameTransfer) << what;
        EXPECT_EQ(acq.IsExpertFrameTransferImage(), c.expertImage) << what;
    }
}

TEST(AcqDataFrames, NumberOfFramesByAcquisitionMode) {
    TAcqData acq;
    // The two counts differ, so each answer shows which field it came from: mode 3 uses the series
    // length, mode 4 FKTracks, and mode 5 neither.
    acq.number_in_series = 12;
    acq.FKTracks = 5;
    acq.mode = 3;
    EXPECT_EQ(acq.GetNumberOfFrames(), 12);
    acq.mode = 4;
    EXPECT_EQ(acq.GetNumberOfFrames(), 5);
    acq.mode = 5;
    EXPECT_EQ(acq.GetNumberOfFrames(), 1);
}

TEST(AcqDataFrames, GateStepRangeSpansZeroAndEveryFramesStep) {
    TAcqData acq;
    acq.mode = 3;
    acq.number_in_series = 4;
    TDDGStepSequence steps;
    ASSERT_TRUE(steps.SetMode(TDDGStepSequence::kModeConstant));
    ASSERT_TRUE(steps.SetCoefficients(TDDGStepSequence::kModeConstant, -100.0, 0.0));
    // Start values that no correct answer gives, so both results must really be written.
    int64_t maximum = -1;
    int64_t minimum = 1;
    acq.GetGateStepRange(steps, maximum, minimum);
    // Frame 0 has step 0 and frame 3, the last of four, has 3 * -100 = -300. With a positive
    // coefficient the ends swap: 3 * 250 = 750 becomes the maximum and 0 the minimum.
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(minimum, -300);

    ASSERT_TRUE(steps.SetCoefficients(TDDGStepSequence::kModeConstant, 250.0, 0.0));
    acq.GetGateStepRange(steps, maximum, minimum);
    EXPECT_EQ(maximum, 750);
    EXPECT_EQ(minimum, 0);

    acq.number_in_series = -5;  // no frames: the range stays at 0
    // The maximum still holds 750 from the call before, so leaving the results alone when there
    // are no frames would fail here.
    acq.GetGateStepRange(steps, maximum, minimum);
    EXPECT_EQ(maximum, 0);
    EXPECT_EQ(minimum, 0);
}

namespace {

// Delay-generator output 0 with the given times, following the gate steps or not.
class DDGOutputClamp : public ::testing::Test {
protected:
    void SetOutput(int64_t delay, int64_t width, bool relativeToGate) {
        // TDDGTime is built from an unsigned value. The cast keeps the bit pattern of a negative
        // time, so -300 reads back as -300 through Get, and the clamp has to recognise it as below
        // zero.
        TDDGChannelTiming& timing = acq.mDDGSettings.GetOutputs().GetItem(0);
        timing.delay = TDDGTime(static_cast<uint64_t>(delay));
        timing.width = TDDGTime(static_cast<uint64_t>(width));
        acq.mDDGSettings.SetOutputStepEnabled(0, relativeToGate ? 1 : 0);
    }
    int64_t Delay() const { return acq.mDDGSettings.GetOutputs().GetItem(0).delay.Get(); }
    int64_t Width() const { return acq.mDDGSettings.GetOutputs().GetItem(0).width.Get(); }
    // A train needs the IOC enabled and more than one pulse; two is the smallest number that
    // counts.
    void StartPulseTrain() {
        acq.mDDGSettings.GetIOC().SetEnabled(1);
        acq.mDDGSettings.GetIOC().SetNumberPulses(2);
    }

    // New for each test, but shared by all rows within one, so SetOutput writes both times and the
    // step flag on every pass.
    TAcqData acq;
};

}  // namespace

TEST_F(DDGOutputClamp, DelaysAreNotNegativeAndSteppedDelaysCoverTheLowestStep) {
    struct Case {
        int64_t delay;
        bool stepped;
        int64_t minimumDelayStep;
        int64_t expected;
    };
    // A stepped delay must stay at or above 0 after the lowest step: 1000 - 5000 is negative, so
    // it rises to 5000, while 9000 - 5000 = 4000 needs no change. An output that is not stepped
    // ignores the step and is only kept from going below 0.
    const Case cases[] = {
        {-300, false, 0, 0},       {1000, true, -5000, 5000}, {1000, false, -5000, 1000},
        {-300, true, -5000, 5000}, {9000, true, -5000, 9000}, {0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SetOutput(c.delay, 5000, c.stepped);
        acq.ClampDDGOutputs(c.minimumDelayStep, 0);
        EXPECT_EQ(Delay(), c.expected)
            << c.delay << (c.stepped ? " stepped " : " ") << c.minimumDelayStep;
        // 5000 is above the minimum width, so any change would mean that the delay rule had
        // touched the width.
        EXPECT_EQ(Width(), 5000);
    }
}

TEST_F(DDGOutputClamp, WidthsAreAtLeastTwoNanosecondsAlsoAfterTheLowestStep) {
    struct Case {
        int64_t width;
        bool stepped;
        int64_t minimumWidthStep;
        int64_t expected;
    };
    // The minimum of 2000 must still hold after the lowest step, so a stepped width needs 2000
    // minus that step. For -5000 this is 7000, which raises 100 and 4000 but leaves 9000.
    const Case cases[] = {
        {100, false, 0, 2000},
        {100, true, -5000, 7000},
        {100, false, -5000, 2000},
        {4000, true, -5000, 7000},
        {9000, true, -5000, 9000},
        {2000, true, 0, 2000},
        {2000, true, -1'000'000, 1'002'000},
    };
    for (const Case& c : cases) {
        SetOutput(5000, c.width, c.stepped);
        acq.ClampDDGOutputs(0, c.minimumWidthStep);
        EXPECT_EQ(Width(), c.expected)
            << c.width << (c.stepped ? " stepped " : " ") << c.minimumWidthStep;
        EXPECT_EQ(Delay(), 5000);
    }
}

TEST_F(DDGOutputClamp, PulseTrainNeedsTwentyNanosecondDelaysOverTheStepLimit) {
    StartPulseTrain();
    // The step rule comes first and raises 100 to 50000, where the lowest step just reaches 0. The
    // train's rule then sees 50000 and has nothing to add.
    SetOutput(100, 5000, true);
    acq.ClampDDGOutputs(-50000, 0);
    EXPECT_EQ(Delay(), 50000) << "the train's rule tests the delay the step rule raised";

    SetOutput(30000, 5000, true);
    acq.ClampDDGOutputs(-5000, 0);
    EXPECT_EQ(Delay(), 30000);

    acq.mDDGSettings.GetIOC().SetNumberPulses(1);  // a single pulse is no train
    SetOutput(100, 5000, false);
    acq.ClampDDGOutputs(0, 0);
    EXPECT_EQ(Delay(), 100);
}

TEST_F(DDGOutputClamp, EveryOutputIsClamped) {
    // The other clamp tests look at output 0 only. The count is asserted first, since the loops
    // would pass without checking anything on an empty list.
    TDDGOutputList& outputs = acq.mDDGSettings.GetOutputs();
    ASSERT_EQ(outputs.GetCount(), 3u);
    for (uint32_t i = 0; i < outputs.GetCount(); ++i) {
        outputs.GetItem(i).width = TDDGTime(0);
    }
    acq.ClampDDGOutputs(0, 0);
    for (uint32_t i = 0; i < outputs.GetCount(); ++i) {
        EXPECT_EQ(outputs.GetItem(i).width.Get(), TAcqData::kMinimumOutputWidth) << i;
    }
}

TEST_F(DDGOutputClamp, ExtremeStepsSaturateInsteadOfWrapping) {
    constexpr int64_t kLowest = std::numeric_limits<int64_t>::min();
    constexpr int64_t kHighest = std::numeric_limits<int64_t>::max();
    // The step needed would be the negation of the lowest 64-bit value, which does not fit in the
    // type. The result has to stop at the highest value, as a wrapped one would turn negative.
    SetOutput(1000, 100, true);
    acq.ClampDDGOutputs(kLowest, kLowest);
    EXPECT_EQ(Width(), kHighest);
    EXPECT_EQ(Delay(), kHighest);

    SetOutput(kHighest, kHighest, true);  // sums past the top stay positive: nothing to raise
    acq.ClampDDGOutputs(kHighest, kHighest);
    EXPECT_EQ(Width(), kHighest);
    EXPECT_EQ(Delay(), kHighest);
}

namespace {

// Filled by hand rather than through mktime, so the expected text depends neither on the clock nor
// on the time zone.
std::tm SampleTime() {
    std::tm time{};
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;  // March
    time.tm_mday = 5;
    time.tm_wday = 2;  // Tuesday
    time.tm_hour = 9;
    time.tm_min = 7;
    time.tm_sec = 3;
    return time;
}

std::string HostName() {
    // The zeroed array and the size less one keep the name terminated even if gethostname cuts it
    // short. The fallback text has to equal the one in the suffix, or the test would fail on a
    // machine without a name.
    std::array<char, 256> name{};
    if (gethostname(name.data(), name.size() - 1) != 0 || name[0] == '\0') {
        return "Unknown computer";
    }
    return name.data();
}

}  // namespace

TEST(AcqDataAutoSaveSuffix, NothingSwitchedOnGivesAnEmptySuffix) {
    const TAcqData acq;
    EXPECT_EQ(acq.BuildAutoSaveSuffix(SampleTime()), "");
    // The overload without a time can be checked exactly only because no part is switched on.
    EXPECT_EQ(acq.BuildAutoSaveSuffix(), "");
}

TEST(AcqDataAutoSaveSuffix, IncrementIsZeroPaddedToTheFieldWidth) {
    TAcqData acq;
    acq.bAutoIncrement = 1;
    acq.increment = 7;
    acq.miIncrementFieldWidth = 3;
    EXPECT_EQ(acq.BuildAutoSaveSuffix(SampleTime()), "_007");

    acq.miIncrementFieldWidth = -4;  // no padding rather than trailing blanks
    EXPECT_EQ(acq.BuildAutoSaveSuffix(SampleTime()), "_7");
    // The width is capped at kMaxIncrementFieldWidth, so the number gets that many characters in
    // all: zeros for all but the last, then the 7.
    acq.miIncrementFieldWidth = 100000;
    EXPECT_EQ(acq.BuildAutoSaveSuffix(SampleTime()),
              "_" + std::string(TAcqData::kMaxIncrementFieldWidth - 1, '0') + "7");
}

TEST(AcqDataAutoSaveSuffix, PartsFollowInOrderEachAfterTheSeparator) {
    TAcqData acq;
    // Every part is on, so one string fixes the whole order. The day is padded with a blank to two
    // characters, and the time uses dots instead of colons.
    acq.bOperator = acq.bComputerName = acq.bHead = acq.bDate = acq.bTime = 1;
    acq.bAutoIncrement = 1;
    acq.Operator = "Ann";
    acq.mHeadModel = "DU897";
    acq.increment = 12;
    acq.cSeparator = '-';
    EXPECT_EQ(acq.BuildAutoSaveSuffix(SampleTime()),
              "-Ann-" + HostName() + "-DU897-Tue Mar  5 2024-09.07.03-12");

    acq.bComputerName = 0;
    std::tm late = SampleTime();
    // tm_wday is left at 2, so the text still says Tue: the weekday is taken from the field, not
    // worked out from the date.
    late.tm_mday = 25;
    late.tm_hour = 23;
    EXPECT_EQ(acq.BuildAutoSaveSuffix(late), "-Ann-DU897-Tue Mar 25 2024-23.07.03-12");
}

TEST(AcqDataPortConverter, ConverterMatchesThePortModeOverASnapshot) {
    TAcqData acq;
    acq.sub_images.resize(1);
    acq.no_subimages = 1;
    acq.mPortMode.Set(2);
    ASSERT_TRUE(acq.CreatePortConverter());
    EXPECT_NE(dynamic_cast<TConvertDualPort*>(acq.GetPortConverter()), nullptr);
    EXPECT_EQ(acq.mConvertPortData.numberOfSubImages, 1);
    // The snapshot points into the vector's own storage, so a resize that reallocates would leave
    // the pointer dangling while a converter is held.
    EXPECT_EQ(acq.mConvertPortData.subImages, acq.sub_images.data());
    EXPECT_TRUE(acq.mConvertPortData.portMode.IsDualPort());

    acq.mPortMode.Set(0);  // a held converter stays, with its snapshot
    EXPECT_FALSE(acq.CreatePortConverter());
    EXPECT_NE(dynamic_cast<TConvertDualPort*>(acq.GetPortConverter()), nullptr);
    EXPECT_TRUE(acq.mConvertPortData.portMode.IsDualPort());

    // Release has to come before a changed port mode takes effect. Mode 0 then gives the
    // single-port converter, and mode 1 the one for all ports.
    acq.ReleasePortConverter();
    EXPECT_EQ(acq.GetPortConverter(), nullptr);
    ASSERT_TRUE(acq.CreatePortConverter());
    EXPECT_NE(dynamic_cast<TConvertSinglePort*>(acq.GetPortConverter()), nullptr);
    acq.ReleasePortConverter();
    acq.mPortMode.Set(1);
    ASSERT_TRUE(acq.CreatePortConverter());
    EXPECT_NE(dynamic_cast<TConvertAllPorts*>(acq.GetPortConverter()), nullptr);
}

TEST(AcqDataPortConverter, RefusedGeometryCreatesNothingAndSaysSo) {
    TAcqData acq;
    acq.sub_images.resize(2);
    acq.no_subimages = 2;
    acq.mPortMode.Set(1);  // all ports read exactly one area
    // False is also the answer while a converter is already held; a null GetPortConverter tells a
    // refusal from that. The snapshot is filled in even when the geometry is refused.
    EXPECT_FALSE(acq.CreatePortConverter());
    EXPECT_EQ(acq.GetPortConverter(), nullptr);
    EXPECT_EQ(acq.mConvertPortData.numberOfSubImages, 2);
    acq.ReleasePortConverter();  // nothing held: nothing to do
}
