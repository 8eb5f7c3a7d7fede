// The gate-step series entry points over a simulated USB Quell head (camera type 15) brought up by
// Initialize: the series bound, whether a running series needs commands at every kinetic, and the
// per-kinetic upload, also as the head controller's device asks for them; the gate sequence as the
// preparation fits it and as the timing query works it out.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "api/DDGStepSeries.h"
#include "api/IntensifiedPreparation.h"
#include "api/RecordingCommandGenerator.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<Bytes>;

constexpr uint64_t kMillisecond = 1'000'000'000;
constexpr uint64_t kSecond = 1'000'000'000'000;
constexpr uint8_t kControlDevice = 112;
constexpr int32_t kKinetics = 5;

// The USB intensified camera (product 15) of usb-intensified.ini, brought up by Initialize. The
// gate mode, the step laws and the IOC switches are inputs no entry point carries: the tests set
// them in the slot's settings.
class ApiDDGStepSeriesTest : public OrvelTest::ApiChosenUsbCameraTest {
protected:
    void SetUp() override {
        ApiChosenUsbCameraTest::SetUp();
        InitializeUsbCamera(OrvelTest::ShippedCamera("usb-intensified.ini"));
        ASSERT_EQ(gSlotCapabilities[0]->GetCameraType(), 15);
        ASSERT_NE(gSlotDDGControl[0], nullptr);
        // A kinetic series gated by the delay generator, 1 ms gate.
        ASSERT_EQ(SetAcquisitionMode(3), 20002u);
        Ddg().SetGateMode(5);
        ASSERT_EQ(gSlotDDGControl[0]->SetGateTime(0, kMillisecond), 20002u);
        Head().Bus().Log().Clear();
    }
    TDDGSettings& Ddg() { return Settings().mDDGSettings; }
    void ConstantWidthSteps(double picoseconds) {
        Ddg().GetWidthSteps().SetMode(TDDGStepSequence::kModeConstant);
        Ddg().GetWidthSteps().SetCoefficients(TDDGStepSequence::kModeConstant, picoseconds, 0.0);
    }
    static int32_t Allowed(int32_t count) {
        int32_t allowed = -7;
        EXPECT_EQ(ovsys_LimitDDGStepCount(count, &allowed), 20002u);
        return allowed;
    }
    // Lifts the cap to 2147483647.
    void ExternalTriggerWithIOC() {
        ASSERT_EQ(SetTriggerMode(1), 20002u);
        Ddg().GetIOC().SetEnabled(1);
    }
    OrvelSim::T564DelayGenerator& T564() { return *Head().T564(); }
    // Kinetic `kinetic`'s gate (delay, width) in picoseconds: the 1 ms gate with delays stepping
    // by 0.5 ns and widths by 1 ns a kinetic.
    static OrvelSim::T564ChannelTimes KineticGate(int kinetic) {
        const auto steps = static_cast<uint64_t>(kinetic - 1);
        return {steps * 500, kMillisecond + steps * 1000};
    }
    OrvelSim::T564ChannelTimes GateOnTheBoard() {
        return T564().Channels().Times()[OrvelSim::T564Channels::kChannelA];
    }
    // A series of kKinetics kinetics, triggered externally with integrate-on-chip pulses started
    // by the trigger, whose gate steps a kinetic; the preparation sends its script to the board
    // and keeps the per-kinetic commands.
    void PrepareSteppedSeries() {
        ExternalTriggerWithIOC();
        Ddg().GetIOC().SetTriggerSource(1);
        ASSERT_EQ(SetNumberKinetics(kKinetics), 20002u);
        ConstantWidthSteps(1000.0);
        Ddg().GetDelaySteps().SetMode(TDDGStepSequence::kModeConstant);
        Ddg().GetDelaySteps().SetCoefficients(TDDGStepSequence::kModeConstant, 500.0, 0.0);
        ASSERT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), 20002u);
        ASSERT_NE(Head().T564(), nullptr);
        ASSERT_EQ(GateOnTheBoard(), KineticGate(1));
        T564().ClearRecord();
        Head().Bus().Log().Clear();
    }
    // The control device's writes but for the one-byte read pointers of the status polls the
    // camera makes at any time.
    Writes ControlWrites() {
        Writes writes;
        for (Bytes& write : OrvelTest::WritesTo(Traffic(), kControlDevice)) {
            if (write.size() > 1) {
                writes.push_back(std::move(write));
            }
        }
        Head().Bus().Log().Clear();
        return writes;
    }
};

TEST_F(ApiDDGStepSeriesTest, ConstantWidthStepsEndTheSeriesAtTenSeconds) {
    struct Case {
        double step;  // picoseconds per frame
        bool lifted;  // external trigger with integrate-on-chip
        int32_t requested;
        int32_t allowed;
    };
    const Case cases[] = {
        {1e9, false, 20000, 8192},            // 1 ms: frame 10000 would still fit
        {1e9, true, 20000, 10000},            // ... and without the cap it does
        {1e12, false, 20000, 10},             // 1 s: frame 11 needs just over 10 s
        {1e12, false, 5, 5},                  // fewer asked than fit
        {-1e8, true, 20000, 11},              // shrinking: frame 12 would be below 0
        {1.0, true, 2147483647, 2147483647},  // the lifted cap answers at once
        {1e12, false, 0, 0},
        {1e12, false, -3, 0},
    };
    for (const Case& c : cases) {
        ConstantWidthSteps(c.step);
        ASSERT_EQ(SetTriggerMode(c.lifted ? 1 : 0), 20002u);
        Ddg().GetIOC().SetEnabled(c.lifted ? 1 : 0);
        EXPECT_EQ(Allowed(c.requested), c.allowed) << c.step << " " << c.requested;
    }
}

TEST_F(ApiDDGStepSeriesTest, OtherSeriesKeepTheRequestedCount) {
    ConstantWidthSteps(1e12);
    ASSERT_EQ(SetAcquisitionMode(1), 20002u);
    EXPECT_EQ(Allowed(20000), 20000);
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    Ddg().SetGateMode(4);
    EXPECT_EQ(Allowed(20000), 20000);
    Ddg().SetGateMode(5);
    Ddg().GetWidthSteps().SetMode(TDDGStepSequence::kModeOff);
    EXPECT_EQ(Allowed(20000), 20000);
    // Delay steps alone make the series a stepped one, bounded by the cap only.
    Ddg().GetDelaySteps().SetMode(TDDGStepSequence::kModeConstant);
    Ddg().GetDelaySteps().SetCoefficients(TDDGStepSequence::kModeConstant, 1e12, 0.0);
    EXPECT_EQ(Allowed(20000), 8192);
    EXPECT_EQ(Allowed(100), 100);
    ExternalTriggerWithIOC();
    EXPECT_EQ(Allowed(2147483647), 2147483647);
    int32_t untouched = 3;
    EXPECT_EQ(ovsys_LimitDDGStepCount(10, nullptr), 20067u);
    EXPECT_EQ(untouched, 3);
}

TEST_F(ApiDDGStepSeriesTest, WidestGateSteppedOutputSetsTheBound) {
    ConstantWidthSteps(1e12);
    TDDGOutputList& outputs = Ddg().GetOutputs();
    ASSERT_GE(outputs.GetCount(), 2u);
    outputs.SetEnabled(1, 1);
    outputs.GetItem(1).width = TDDGTime(5 * kSecond);
    Ddg().SetOutputStepEnabled(1, 0);
    EXPECT_EQ(Allowed(100), 10);  // an output that does not follow the steps is not looked at
    Ddg().SetOutputStepEnabled(1, 1);
    EXPECT_EQ(Allowed(100), 6);  // 5 s + 5 steps of 1 s
    outputs.SetEnabled(1, 0);
    EXPECT_EQ(Allowed(100), 10);
    // A gate that is already too long, or that would wrap when stepped, allows nothing.
    Ddg().GetGate().GetTimes().width = TDDGTime(~uint64_t{0});
    EXPECT_EQ(Allowed(100), 0);
}

// Laws whose sums are not exact whole picoseconds are walked frame by frame with the values
// GetCumulativeStep gives.
TEST_F(ApiDDGStepSeriesTest, OtherLawsStopWhereTheCumulativeStepsSayTheyDo) {
    struct Law {
        int32_t mode;
        double first;
        double second;
    };
    const Law laws[] = {{TDDGStepSequence::kModeConstant, 1.5e9 + 0.25, 0.0},
                        {TDDGStepSequence::kModeLinear, 1e9, 2e8},
                        {TDDGStepSequence::kModeExponential, 1e8, 0.01},
                        {TDDGStepSequence::kModeLogarithmic, 2e9, 1.0}};
    for (const Law& law : laws) {
        TDDGStepSequence& steps = Ddg().GetWidthSteps();
        steps.SetMode(law.mode);
        steps.SetCoefficients(law.mode, law.first, law.second);
        int32_t expected = 0;
        while (expected < 8192 && kMillisecond + static_cast<uint64_t>(steps.GetCumulativeStep(
                                                     static_cast<uint32_t>(expected + 1))) <=
                                      10 * kSecond) {
            ++expected;
        }
        ASSERT_LT(expected, 8192) << law.mode;
        EXPECT_EQ(Allowed(20000), expected) << law.mode;
    }
}

TEST_F(ApiDDGStepSeriesTest, UpdateIsNeededOnlyForAStepLockFreeTriggeredSeries) {
    // The step lock and the IOC trigger source have no entry point.
    const auto triggeredSeries = [this] {
        ExternalTriggerWithIOC();
        Ddg().GetIOC().SetTriggerSource(1);
        Settings().mIOCStepLock = 0;
        ASSERT_EQ(SetAcquisitionMode(3), 20002u);
        ASSERT_EQ(SetNumberKinetics(5), 20002u);
        ConstantWidthSteps(1e9);
    };
    triggeredSeries();
    EXPECT_EQ(ovsys_IsFrameDDGUpdateNeeded(0), 1u);
    const std::vector<std::pair<const char*, std::function<void(TAcqData&)>>> breaks = {
        {"internal trigger", [](TAcqData&) { ASSERT_EQ(SetTriggerMode(0), 20002u); }},
        {"step lock", [](TAcqData& s) { s.mIOCStepLock = 1; }},
        {"no IOC", [](TAcqData& s) { s.mDDGSettings.GetIOC().SetEnabled(0); }},
        {"IOC source 0", [](TAcqData& s) { s.mDDGSettings.GetIOC().SetTriggerSource(0); }},
        {"single scan", [](TAcqData&) { ASSERT_EQ(SetAcquisitionMode(1), 20002u); }},
        {"one kinetic", [](TAcqData&) { ASSERT_EQ(SetNumberKinetics(1), 20002u); }},
        {"no steps",
         [](TAcqData& s) { s.mDDGSettings.GetWidthSteps().SetMode(TDDGStepSequence::kModeOff); }},
    };
    for (const auto& [name, breakIt] : breaks) {
        triggeredSeries();
        breakIt(Settings());
        EXPECT_EQ(ovsys_IsFrameDDGUpdateNeeded(0), 0u) << name;
    }
    triggeredSeries();
    for (const int32_t slot : {-1, 1, 8}) {
        EXPECT_EQ(ovsys_IsFrameDDGUpdateNeeded(slot), 0u) << slot;
    }
}

TEST_F(ApiDDGStepSeriesTest, KineticUploadSendsWidthThenDelayAndTheReset) {
    PrepareSteppedSeries();
    EXPECT_NE(ovsys_SendFrameDDGCommands(8, 2), 0u);
    {
        // A control without a generator is no state Initialize leaves; the guard is for it.
        std::unique_ptr<IDDGControlInterface> real = std::move(gSlotDDGControl[0]);
        EXPECT_NE(ovsys_SendFrameDDGCommands(0, 2), 0u);
        gSlotDDGControl[0] = std::make_unique<OrvelTest::ControlWith>(nullptr);
        EXPECT_NE(ovsys_SendFrameDDGCommands(0, 2), 0u);
        gSlotDDGControl[0] = std::move(real);
    }
    EXPECT_TRUE(ControlWrites().empty());
    EXPECT_TRUE(T564().Chunks().empty());

    EXPECT_EQ(ovsys_SendFrameDDGCommands(0, 3), 0u);
    // One chunk, the width before the delay, then the closing value.
    const std::vector<OrvelSim::T564DelayGenerator::Chunk> chunks = T564().Chunks();
    ASSERT_EQ(chunks.size(), 1u);
    const std::string& text = chunks.front().text;
    ASSERT_NE(text.find("AW"), std::string::npos) << text;
    ASSERT_NE(text.find("AD"), std::string::npos) << text;
    EXPECT_LT(text.find("AW"), text.find("AD")) << text;
    EXPECT_EQ(T564().EndsOfText(), 1u);
    EXPECT_EQ(GateOnTheBoard(), KineticGate(3));
    // Beyond the prepared kinetics: no text, the reset all the same.
    T564().ClearRecord();
    EXPECT_EQ(ovsys_SendFrameDDGCommands(0, kKinetics + 1), 0u);
    EXPECT_TRUE(T564().Chunks().empty());
    EXPECT_EQ(T564().EndsOfText(), 1u);
    EXPECT_EQ(GateOnTheBoard(), KineticGate(3));
}

// The head controller answers its device's questions through the API's slot tables.
TEST_F(ApiDDGStepSeriesTest, HeadControllerStepsThroughItsSlot) {
    Micro& micro = *gSlotMicro[0];
    EXPECT_FALSE(micro.IsKineticGateStepping());
    PrepareSteppedSeries();
    EXPECT_TRUE(micro.IsKineticGateStepping());
    micro.ApplyKineticGateStep(4);
    EXPECT_EQ(T564().Chunks().size(), 1u);
    EXPECT_EQ(T564().EndsOfText(), 1u);
    EXPECT_EQ(GateOnTheBoard(), KineticGate(4));
}

constexpr int64_t kDelayStep = -50'000;  // each kinetic's delay 50 ns earlier
constexpr int64_t kTrainDelay = 20'000;  // the shortest delay of an output under a pulse train

// What the preparation may fit to the gate sequence, and the fields beside it.
struct GateFields {
    uint8_t mode;
    float exposure;
    float userExposure;
    float fkExposure;
    float userFKExposure;
    uint8_t triggerSource;
    int32_t series;
    TDDGChannelTiming gate;
    TDDGOutputList outputs;
    TDDGIOC ioc;
    TDDGStepSequence delaySteps;
    TDDGStepSequence widthSteps;

    explicit GateFields(TAcqData& s)
        : mode(s.mode),
          exposure(s.exposure_time),
          userExposure(s.mUserTimes.Exposure),
          fkExposure(s.FKExposureTime),
          userFKExposure(s.mUserTimes.FKExposure),
          triggerSource(s.trigger_source),
          series(s.number_in_series),
          gate(s.mDDGSettings.GetGate().GetTimes()),
          outputs(s.mDDGSettings.GetOutputs()),
          ioc(s.mDDGSettings.GetIOC()),
          delaySteps(s.mDDGSettings.GetDelaySteps()),
          widthSteps(s.mDDGSettings.GetWidthSteps()) {}
    bool operator==(const GateFields&) const = default;
};

std::ostream& operator<<(std::ostream& out, const GateFields& f) {
    return out << "mode " << int{f.mode} << ", exposure " << f.exposure << ", trigger "
               << int{f.triggerSource} << ", output 0 delay " << f.outputs.GetItem(0).delay.Get()
               << ", IOC trigger " << f.ioc.GetTriggerSource();
}

// The gated series of three kinetics, externally triggered with a train of two pulses, whose
// output 0 follows delay steps of -50 ns from 100 ps: what the preparation fits to the gate
// sequence, and what the timing query works out without changing any setting.
class ApiGateSettingsAsRunTest : public ApiDDGStepSeriesTest {
protected:
    void SetUp() override {
        ApiDDGStepSeriesTest::SetUp();
        ASSERT_EQ(SetNumberKinetics(3), kSuccess);
        ASSERT_EQ(SetExposureTime(0.00001f), kSuccess);
        ExternalTriggerWithIOC();
        Ddg().GetIOC().SetNumberPulses(2);
        Ddg().GetIOC().SetRequestedPulses(2);
        Ddg().GetIOC().SetRequestedTriggerSource(1);  // the train follows the external trigger
        Ddg().GetDelaySteps().SetMode(TDDGStepSequence::kModeConstant);
        Ddg().GetDelaySteps().SetCoefficients(TDDGStepSequence::kModeConstant,
                                              static_cast<double>(kDelayStep), 0.0);
        TDDGOutputList& outputs = Ddg().GetOutputs();
        outputs.SetEnabled(0, 1);
        outputs.GetItem(0).delay = TDDGTime(100);
        outputs.GetItem(0).width = TDDGTime(5000);
        Ddg().SetOutputStepEnabled(0, 1);
    }
    // The lowest cumulative delay step of the series.
    int64_t LowestDelayStep() {
        int64_t highest = 0;
        int64_t lowest = 0;
        Settings().GetGateStepRange(Ddg().GetDelaySteps(), highest, lowest);
        return lowest;
    }
};

// The pulse train's 20 ns would start the output 30 ns before the trigger at the lowest step.
TEST_F(ApiGateSettingsAsRunTest, SteppedOutputUnderATrainStartsAtTheTriggerAtTheLowestStep) {
    const int64_t lowest = LowestDelayStep();
    ASSERT_LT(lowest, -kTrainDelay);
    PrepareAcquisition();
    EXPECT_EQ(Ddg().GetOutputs().GetItem(0).delay.Get(), -lowest);
}

// The gate set-up on its own fits the sequence once (its integrate-on-chip timing), with no
// later fit to correct it, and leaves the fitted outputs in the settings.
TEST_F(ApiGateSettingsAsRunTest, GateSetUpAloneStartsTheSteppedOutputAtTheTrigger) {
    const int64_t lowest = LowestDelayStep();
    ASSERT_EQ(ovsys_PrepareQuell(nullptr, nullptr, 0), kSuccess);
    EXPECT_EQ(Ddg().GetOutputs().GetItem(0).delay.Get(), -lowest);
}

TEST_F(ApiGateSettingsAsRunTest, TimingQueryLeavesEverySettingAsItWasSet) {
    const GateFields before(Settings());
    float exposure = 0.0f;
    float accumulate = 0.0f;
    float kinetic = 0.0f;
    ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), kSuccess);
    EXPECT_EQ(GateFields(Settings()), before);
    const float first = exposure;
    ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulate, &kinetic), kSuccess);
    EXPECT_EQ(exposure, first) << "a second query finds the same settings";
    EXPECT_EQ(GateFields(Settings()), before);
}

}  // namespace
