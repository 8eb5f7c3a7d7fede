// The gate-step series entry points over a simulated USB Quell head (camera type 15): the series
// bound, whether a running series needs commands at every kinetic, and the per-kinetic upload,
// also as the head controller's device asks for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/ApiFixture.h"
#include "api/DDGStepSeries.h"
#include "api/RecordingCommandGenerator.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Writes = std::vector<Bytes>;

constexpr uint64_t kMillisecond = 1'000'000'000;
constexpr uint64_t kSecond = 1'000'000'000'000;
constexpr uint8_t kControlDevice = 112;

class ApiDDGStepSeriesTest : public OrvelTest::ApiUsbTest {
protected:
    void SetUp() override {
        OrvelTest::ApiUsbTest::SetUp();
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        AttachCamera(OrvelTest::MicroUsbCamera(15), options);
        Micro& micro = PutCameraInSlot(TSlotState::initialised);
        ASSERT_EQ(micro.OpenDevice(false), 20002u);
        micro.SetModelNameFromProductID();
        ASSERT_EQ(BuildCapabilities().GetCameraType(), 15);
        // A kinetic series gated by the delay generator, 1 ms gate.
        Settings().mode = 3;
        Ddg().SetGateMode(5);
        Ddg().GetGate().GetTimes().width = TDDGTime(kMillisecond);
        Head().Bus().Log().Clear();
    }
    TAcqData& Settings() { return *gSlotAcqData[0]; }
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
        Settings().trigger_source = 1;
        Ddg().GetIOC().SetEnabled(1);
    }
    Writes ControlWrites() {
        const Writes writes = OrvelTest::WritesTo(Traffic(), kControlDevice);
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
        Settings().trigger_source = c.lifted ? 1 : 0;
        Ddg().GetIOC().SetEnabled(c.lifted ? 1 : 0);
        EXPECT_EQ(Allowed(c.requested), c.allowed) << c.step << " " << c.requested;
    }
}

TEST_F(ApiDDGStepSeriesTest, OtherSeriesKeepTheRequestedCount) {
    ConstantWidthSteps(1e12);
    Settings().mode = 1;
    EXPECT_EQ(Allowed(20000), 20000);
    Settings().mode = 3;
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
    const auto triggeredSeries = [this] {
        ExternalTriggerWithIOC();
        Ddg().GetIOC().SetTriggerSource(1);
        Settings().mIOCStepLock = 0;
        Settings().mode = 3;
        Settings().number_in_series = 5;
        ConstantWidthSteps(1e9);
    };
    triggeredSeries();
    EXPECT_EQ(ovsys_IsFrameDDGUpdateNeeded(0), 1u);
    const std::vector<std::pair<const char*, std::function<void(TAcqData&)>>> breaks = {
        {"internal trigger", [](TAcqData& s) { s.trigger_source = 0; }},
        {"step lock", [](TAcqData& s) { s.mIOCStepLock = 1; }},
        {"no IOC", [](TAcqData& s) { s.mDDGSettings.GetIOC().SetEnabled(0); }},
        {"IOC source 0", [](TAcqData& s) { s.mDDGSettings.GetIOC().SetTriggerSource(0); }},
        {"single scan", [](TAcqData& s) { s.mode = 1; }},
        {"one kinetic", [](TAcqData& s) { s.number_in_series = 1; }},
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
    OrvelTest::RecordingGenerator generator;
    generator.mWidthSteps = {"AW 1n;IN ;", "AW 2n;IN ;"};
    generator.mDelaySteps = {"AD 1n;IN ;", "AD 2n;IN ;"};
    EXPECT_NE(ovsys_SendFrameDDGCommands(0, 2), 0u);
    gSlotDDGControl[0] = std::make_unique<OrvelTest::ControlWith>(nullptr);
    EXPECT_NE(ovsys_SendFrameDDGCommands(0, 2), 0u);
    EXPECT_NE(ovsys_SendFrameDDGCommands(8, 2), 0u);
    EXPECT_TRUE(ControlWrites().empty());

    gSlotDDGControl[0] = std::make_unique<OrvelTest::ControlWith>(&generator);
    EXPECT_EQ(ovsys_SendFrameDDGCommands(0, 2), 0u);
    EXPECT_EQ(generator.mCalls, (std::vector<std::string>{"width 2", "delay 2"}));
    // One chunk through the delay generator's register window, then the closing value.
    const std::string chunk = "AW 2n;IN ;AD 2n;IN \r";
    Bytes data{220};
    data.insert(data.end(), chunk.begin(), chunk.end());
    EXPECT_EQ(ControlWrites(),
              (Writes{{224, 224}, {222, 19, 0}, data, {225, 4, 0}, {224, 3}, {223}, {224, 128}}));
    // Beyond the prepared kinetics: no text, the reset all the same.
    EXPECT_EQ(ovsys_SendFrameDDGCommands(0, 9), 0u);
    EXPECT_EQ(ControlWrites(), (Writes{{224, 128}}));
    gSlotDDGControl[0].reset();
}

// The head controller answers its device's questions through the API's slot tables.
TEST_F(ApiDDGStepSeriesTest, HeadControllerStepsThroughItsSlot) {
    OrvelTest::RecordingGenerator generator;
    gSlotDDGControl[0] = std::make_unique<OrvelTest::ControlWith>(&generator);
    Micro& micro = *gSlotMicro[0];
    EXPECT_FALSE(micro.IsKineticGateStepping());
    ExternalTriggerWithIOC();
    Ddg().GetIOC().SetTriggerSource(1);
    Settings().number_in_series = 5;
    ConstantWidthSteps(1e9);
    EXPECT_TRUE(micro.IsKineticGateStepping());
    micro.ApplyKineticGateStep(3);
    EXPECT_EQ(generator.mCalls, (std::vector<std::string>{"width 3", "delay 3"}));
    EXPECT_EQ(ControlWrites(), (Writes{{224, 128}}));
    gSlotDDGControl[0].reset();
}

}  // namespace
