// The engine's base signal, time budget, temperature stabilisation and coefficient writing over
// simulated cameras reached through the C API, on a scaled SDK clock.
#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "RecordingLogger.h"
#include "api/orvelsdk.h"
#include "engine/BrixelEEPROMData.h"
#include "engine/EMCalibrate.h"
#include "support/ScopedTimeScale.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace engine_test {
namespace {

// Each row runs one StepVSDAC call on a fresh engine. The level moves by the incoming step first,
// and the step halves afterwards when the direction differs from the previous one: 2048 with step
// 512 goes up to 2560 and leaves 256 for the next call. A negative step turns the move round, so
// going down by -3 from 10 gives 13.
TEST(EMCalibrateVSStep, StepsHalveToggleAndCutBackAsTheRuleSays) {
    // The first group of numbers is the state before the call, the want group the state after it.
    // A direction of 1 adds the step and 0 subtracts it; a previous of -1 means no step has been
    // taken yet, which counts as a change of direction and therefore halves the step.
    struct Case {
        const char* what;
        uint32_t cameraType;
        int32_t level, channel, step, limitHits, previous;
        float meanDifference;
        int32_t wantLevel, wantChannel, wantStep, wantLimitHits, wantDirection, wantResult;
    };
    // Halving truncates towards zero, so -3 becomes -1, and a step that would reach 0 is set to 1
    // so that the search keeps moving. Passing 0 flips the channel and the sign: 3 - 8 = -5 is
    // held at 0 and the step becomes -8. Passing the top, 4090 + 16 = 4106, is held at 4095 and
    // adds a limit hit; the fifth hit returns -2.
    const std::vector<Case> cases{
        {"first step up halves", 1, 2048, 1, 512, 0, -1, 200.0f, 2560, 1, 256, 0, 1, 0},
        {"first step down halves", 1, 2048, 1, 512, 0, -1, 50.0f, 1536, 1, 256, 0, 0, 0},
        {"same direction keeps the step", 1, 100, 1, 8, 0, 0, 50.0f, 92, 1, 8, 0, 0, 0},
        {"-3 halves to -1", 1, 10, 2, -3, 0, 1, 50.0f, 13, 2, -1, 0, 0, 0},
        {"-1 halves to 0 and becomes 1", 1, 10, 2, -1, 0, 1, 50.0f, 11, 2, 1, 0, 0, 0},
        {"below 0 toggles 1 to 2", 1, 3, 1, 8, 0, 0, 50.0f, 0, 2, -8, 0, 0, 0},
        {"below 0 toggles 2 to 1", 1, 3, 2, 8, 0, 0, 50.0f, 0, 1, -8, 0, 0, 0},
        {"above the top is cut back", 1, 4090, 1, 16, 2, 1, 200.0f, 4095, 1, 16, 3, 1, 0},
        {"the fifth cut-back gives up", 1, 4090, 1, 16, 4, 1, 200.0f, 4095, 1, 16, 5, 1, -2},
        {"at the target counts as above", 1, 100, 1, 4, 0, 1, 125.0f, 104, 1, 4, 0, 1, 0},
        {"type 21 is unbounded", 21, 250, 3, 16, 4, 1, 500.0f, 266, 3, 16, 4, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TEngineProbe engine(nullptr, nullptr, nullptr);
        engine.mCapabilities.CameraType = c.cameraType;
        // Type 21 has its own target and top. Its row goes from 250 to 266, beyond the top of 255,
        // and still expects no cut-back and an unchanged count of 4 hits, where another type would
        // have given up.
        engine.miRequiredBaseSignal = c.cameraType == 21 ? 400 : 125;
        engine.miVSDacMax = c.cameraType == 21 ? 255 : 4095;
        engine.miVSDacLevel = c.level;
        engine.miVSDacChannel = c.channel;
        int32_t step = c.step;
        int32_t limitHits = c.limitHits;
        int32_t previous = c.previous;
        int32_t direction = -1;
        EXPECT_EQ(engine.StepVSDAC(c.meanDifference, step, limitHits, previous, direction),
                  c.wantResult);
        EXPECT_EQ(engine.GetVSDacLevel(), c.wantLevel);
        EXPECT_EQ(engine.GetVSDacChannel(), c.wantChannel);
        EXPECT_EQ(step, c.wantStep);
        EXPECT_EQ(limitHits, c.wantLimitHits);
        EXPECT_EQ(direction, c.wantDirection);
        // The direction just taken is handed back as the previous one, so a caller can pass the
        // same variables again and the next call sees whether the search has turned round.
        EXPECT_EQ(previous, c.wantDirection);
    }
}

// Both ends saturate. Taking 2000 from 1500 leaves 0 instead of a huge unsigned value, and adding
// 100 to 0xFFFFFFF0 would wrap to 84 in 32 bits, so the budget stops at 0xFFFFFFFF.
TEST(EMCalibrateTimeLeft, TheBudgetNeverGoesBelowZeroNorWrapsAbove) {
    TEngineProbe engine(nullptr, nullptr, nullptr);
    engine.AddTimeLeft(1500);
    engine.ConsumeTimeLeft(0);
    EXPECT_EQ(engine.GetTimeLeftMs(), 1500u);
    engine.ConsumeTimeLeft(2000);
    EXPECT_EQ(engine.GetTimeLeftMs(), 0u);
    engine.AddTimeLeft(0xFFFFFFF0u);
    engine.AddTimeLeft(100);
    EXPECT_EQ(engine.GetTimeLeftMs(), 0xFFFFFFFFu);
}

TEST(EMCalibrateZeroLevel, OnlyAFinitePositiveLevelGivesTrueGains) {
    // NAN needs a row of its own because each ordered comparison with it is false: a check written
    // as "reject when level <= 0" would let it through. Infinity passes a plain "greater than 0"
    // check in the same way.
    for (const float level : {0.0f, -3.0f, NAN, INFINITY}) {
        EXPECT_FALSE(TEMCalibrate::IsUsableZeroGainLevel(level)) << level;
    }
    EXPECT_TRUE(TEMCalibrate::IsUsableZeroGainLevel(125.0f));
}

// Connects a probe engine to the simulated camera and puts it in the running state, so that a test
// can call single engine steps without a whole calibration run. Derived fixtures swap the camera
// by overriding SystemFile.
class EngineBaseTest : public EnginePciTest {
protected:
    void SetUp() override {
        EnginePciTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before the engine touches a camera that may not be there.
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(Connect(mEngine), 0);
        mEngine.SetState(TRunState::kRunning);
    }
    void TearDown() override {
        // The engine lets go of the camera before the base fixture takes its surroundings down.
        // GoogleTest also calls TearDown after a skipped or failed SetUp, so Detach has to cope
        // with an engine that was not connected.
        mEngine.Detach();
        EnginePciTest::TearDown();
    }
    // Matches a whole message, including a trailing newline: "Voltages set successfully" would not
    // find the text logged with "\n" at its end.
    bool Logged(const std::string& text) const {
        return std::find(mLogger.mTexts.begin(), mLogger.mTexts.end(), text) !=
               mLogger.mTexts.end();
    }

    // The order of these members matters. The engine holds a pointer to the logger, so the logger
    // is built before it and destroyed after it, and the time scale outlives both.
    OrvelTest::ScopedTimeScale mScale{2000.0};
    TRecordingLogger mLogger;
    TEngineProbe mEngine{&mLogger, nullptr, nullptr};
};

// Recomputes the budget from the camera's own kinetic time and compares it to the millisecond.
// Verification lengthens the non-linear schedule from 172 to 214 frames but changes nothing for
// the linear one, which stays at 42.
TEST_F(EngineBaseTest, FramesPerProfileAndBudgetFollowTheSchedules) {
    mEngine.miTotalHSSpeeds = 3;
    struct Case {
        bool linear, verification;
        int32_t frames;
    };
    for (const Case c : {Case{true, false, 42}, Case{false, false, 172}, Case{false, true, 214},
                         Case{true, true, 42}}) {
        mEngine.SetVerifyProfiles(c.verification);
        ASSERT_EQ(mEngine.EstimateTimeLeft(1, c.linear), 0);
        EXPECT_EQ(mEngine.GetFramesPerProfile(), c.frames);
        float exposure = 0, accumulation = 0, kinetic = 0;
        ASSERT_EQ(GetAcquisitionTimings(&exposure, &accumulation, &kinetic), kSuccess);
        // The camera reports seconds and the budget is in milliseconds. For k = 100 the linear
        // case gives t1 = 11000, p = 400 * 42 + 16100 + 11000 = 43900 and a budget of (43900 +
        // 17030) * 2 = 121860.
        const double k = 1000.0 * kinetic;
        const int64_t t1 = static_cast<int64_t>((k + 1000) * 10.0);
        const bool verifying = !c.linear && c.verification;
        // The casts drop fractions at fixed points of the sum. Moving one can shift the result by
        // some milliseconds and break the exact comparison below.
        int64_t p = static_cast<int64_t>((k + 300) * c.frames +
                                         static_cast<double>(static_cast<int64_t>(k + 16000)));
        p += verifying ? 2 * t1 : t1;
        int64_t budget = (p + 5030 + 1000 + 11000) * 2;
        budget += verifying ? (1000 + 11000) * 2 : 0;
        // An exact match on each pass also shows that an estimate replaces the budget of the pass
        // before and does not add to it.
        EXPECT_EQ(mEngine.GetTimeLeftMs(), static_cast<uint32_t>(budget));
    }
    // Modes 3 and 7 succeed with an empty budget, which also clears the amount left by the loop
    // above.
    ASSERT_EQ(mEngine.EstimateTimeLeft(3, false), 0);
    EXPECT_EQ(mEngine.GetTimeLeftMs(), 0u);
    ASSERT_EQ(mEngine.EstimateTimeLeft(7, false), 0);
    EXPECT_EQ(mEngine.GetTimeLeftMs(), 0u);
}

// A record whose slots alternate channel and speed in an order the profile list does not share.
TEST_F(EngineBaseTest, EachSlotTakesItsOwnProfileAndTheCountGoesOn) {
    ASSERT_FALSE(mEngine.GetSlotHSSpeeds().empty());
    std::vector<int32_t> used;
    for (int32_t slot = 0; slot < static_cast<int32_t>(mEngine.GetSlotHSSpeeds().size()); ++slot) {
        if (mEngine.IsCoefficientSlotUsed(slot)) {
            used.push_back(slot);
        }
    }
    ASSERT_FALSE(used.empty());
    // Profiles listed in ascending slot order while the write walks the slots from the top: a
    // slot that took the next profile of the list rather than its own channel and speed would
    // carry another slot's fit.
    for (const int32_t slot : used) {
        // The channel and speed come from the slot's own entries in the engine's tables, since
        // these are what the write has to match on.
        auto profile = std::make_unique<TEMProfile>(
            1, mEngine.GetSlotADChannels()[static_cast<std::size_t>(slot)], -65, 0,
            mEngine.GetSlotHSSpeeds()[static_cast<std::size_t>(slot)], 0, 1.0f);
        TEMFitRecord fit;
        fit.mbCalculated = true;
        // Each number is derived from the slot, so a swapped fit shows up: slot 2 carries 3, -4, 5
        // and 2.5. Small whole and half numbers are exact in float, which allows the plain
        // equality checks further down.
        fit.mCoefficientA = 1.0 + slot;
        fit.mCoefficientB = -2.0 - slot;
        fit.mCoefficientC = 3.0 + slot;
        fit.mbShiftCalculated = true;
        fit.mShiftFactor = 0.5 + slot;
        profile->SetExpFit(fit);
        mEngine.mFitProfiles.push_back(std::move(profile));
    }
    const uint8_t stored = mEngine.GetBrixelWrites();
    ASSERT_EQ(mEngine.WriteCoefficients(), 0);
    EXPECT_TRUE(Logged("Coefficients successfully written to EEPROM"));

    // Read back from the EEPROM into a new record, so the checks see what was stored and not what
    // the engine holds in memory.
    TBrixelEEPROMData record;
    ASSERT_EQ(record.Read(), 0);
    // Three kinds of slot are expected: those past the end of the speed table hold zeros, used
    // ones hold their fit, and unused ones inside the table hold fixed filler values.
    for (int32_t slot = 0; slot < 16; ++slot) {
        SCOPED_TRACE(slot);
        TBrixelEEPROMData::TSlot values;
        record.GetSlot(static_cast<uint32_t>(slot), values);
        if (slot >= static_cast<int32_t>(mEngine.GetSlotHSSpeeds().size())) {
            EXPECT_EQ(values.mCoefficientA, 0.0f);
            EXPECT_EQ(values.mShiftFactor, 0.0f);
        } else if (mEngine.IsCoefficientSlotUsed(slot)) {
            EXPECT_EQ(values.mCoefficientA, 1.0f + slot);
            EXPECT_EQ(values.mCoefficientB, -2.0f - slot);
            EXPECT_EQ(values.mCoefficientC, 3.0f + slot);
            EXPECT_EQ(values.mShiftFactor, 0.5f + slot);
        } else {
            EXPECT_EQ(values.mCoefficientA, 50000.0f);
            EXPECT_EQ(values.mCoefficientB, -100000.0f);
            EXPECT_EQ(values.mCoefficientC, 10000.0f);
            EXPECT_EQ(values.mShiftFactor, 10.0f);
        }
    }
    EXPECT_EQ(record.GetMaximumGain(), 1000);
    EXPECT_EQ(record.GetFitTemperature(), mEngine.GetFitTemperature());
    // The counter is a single byte. The cast makes 255 + 1 come out as 0, as the stored counter
    // does, where the plain int sum would be 256.
    EXPECT_EQ(record.GetWriteCounter(), static_cast<uint8_t>(stored + 1));
    EXPECT_EQ(mEngine.GetBrixelWrites(), static_cast<uint8_t>(stored + 1));
}

TEST_F(EngineBaseTest, AFailingEEPROMWriteReturnsMinusOneAfterTheTable) {
    AddFittedProfiles(mEngine, [](int32_t) {
        TEMFitRecord fit;
        fit.mbCalculated = true;
        return fit;
    });
    Head().Faults().eepromWriteFails = true;
    EXPECT_EQ(mEngine.WriteCoefficients(), -1);
    // The fault is lifted straight after the call, so it cannot affect whatever still uses the
    // EEPROM, tear-down included.
    Head().Faults().eepromWriteFails = false;
    EXPECT_TRUE(
        InOrder<std::string>(mLogger.mTexts, {"Error while writing out coefficients to EEPROM"}));
    // Guards the index below: with fewer than two messages, size() - 2 would wrap round and read
    // out of bounds.
    ASSERT_GE(mLogger.mTexts.size(), 2u);
    EXPECT_TRUE(
        mLogger.mTexts[mLogger.mTexts.size() - 2].starts_with("Writing Brixel Coefficients...\n"));
}

// No profiles are added, so the first used slot finds no fit. The write has to be refused as a
// whole: both the coefficients and the write counter must be the same before and after.
TEST_F(EngineBaseTest, AUsedSlotWithoutItsProfileWritesNothing) {
    TBrixelEEPROMData before;
    ASSERT_EQ(before.Read(), 0);
    EXPECT_EQ(mEngine.WriteCoefficients(), -1);
    EXPECT_TRUE(Logged("Coefficients or shift factor not calculated for all profiles."));
    TBrixelEEPROMData after;
    ASSERT_EQ(after.Read(), 0);
    EXPECT_EQ(after.CoefficientArea(), before.CoefficientArea());
    EXPECT_EQ(after.GetWriteCounter(), before.GetWriteCounter());
}

// The missing profile is noticed before the backup is taken, so the SDK log holds no request for
// the current coefficients.
TEST_F(EngineBaseTest, ProgrammingWithoutAMatchingProfileCallsNothing) {
    EXPECT_EQ(mEngine.ProgramSDKCoefficients(0, 123.0f, false), -1);
    EXPECT_TRUE(Log().RecordsOf("ovsys_GetEMGainCoefficients").empty());
}

// default.ini's camera with its head cooled through its 8-bit controller.
class EngineCoolingTest : public EnginePciTest {
protected:
    const char* SystemFile() const override { return "pci-cooled.ini"; }
    void SetUp() override {
        EnginePciTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(Connect(mEngine), 0);
        mEngine.SetState(TRunState::kRunning);
    }
    void TearDown() override {
        mEngine.Detach();
        EnginePciTest::TearDown();
    }

    // The engine judges drift over windows of seconds of camera time, which no simulated device
    // holds the clock for: slow enough that a loaded machine's polls still sample them.
    OrvelTest::ScopedTimeScale mScale{500.0};
    TRecordingLogger mLogger;
    TEngineProbe mEngine{&mLogger, nullptr, nullptr};
    bool Logged(const std::string& text) const {
        return std::find(mLogger.mTexts.begin(), mLogger.mTexts.end(), text) !=
               mLogger.mTexts.end();
    }
};

TEST_F(EngineCoolingTest, StabilisingFromAmbientLearnsARateAndLogsInOrder) {
    // Starts from the uncooled head, so the engine has to follow the whole approach and replace
    // the cooling rate of 0.2 with one it has measured.
    EXPECT_EQ(mEngine.StabiliseTemperature(-65), 0);
    EXPECT_TRUE(InOrder<std::string>(
        mLogger.mTexts,
        {"Stabilising temperature to -65", "Checking Stability", "Temperature stabilised"}));
    EXPECT_NE(mEngine.GetCoolingRate(), 0.2);
    float temperature = 0;
    GetTemperatureF(&temperature);
    EXPECT_NEAR(temperature, -65.0f, 3.0f);

    // Already there: one window.
    mLogger.mTexts.clear();
    EXPECT_EQ(mEngine.StabiliseTemperature(-65), 0);
    // The engine logs "Checking Stability" once per window, so counting the message counts the
    // windows.
    int checks = 0;
    for (const std::string& text : mLogger.mTexts) {
        checks += text == "Checking Stability";
    }
    EXPECT_EQ(checks, 1);
}

// The state is checked before anything else: the call returns -1 without even logging its opening
// message.
TEST_F(EngineCoolingTest, StabilisingNeedsARunningEngine) {
    mEngine.SetState(TRunState::kIdle);
    mLogger.mTexts.clear();
    EXPECT_EQ(mEngine.StabiliseTemperature(-65), -1);
    EXPECT_TRUE(mLogger.mTexts.empty());
}

TEST_F(EngineCoolingTest, AStepNearTheTargetTakesAnotherWindow) {
    ASSERT_EQ(mEngine.StabiliseTemperature(-65), 0);
    mLogger.mTexts.clear();
    // The reading starts 2.5 degrees off the target, which gives the first window 25 s, and the
    // step falls inside it: 5 s of SDK time after the start, which a slower clock keeps ahead of
    // the first reading even on a loaded machine.
    const OrvelTest::ScopedTimeScale slower(100.0);
    const uint64_t stepAt = OrvelUtility::SdkClock::Microseconds() + 5000000;
    // The jump from -2.5 to -1.0 puts 1.5 degrees of change into the first window, so that one is
    // rejected and the second, now steady, is accepted. The start time is captured by value
    // because the simulated head keeps the function after this test body has returned.
    Head().Thermal().SetDisturbance([stepAt](uint64_t now) { return now >= stepAt ? -1.0 : -2.5; });
    EXPECT_EQ(mEngine.StabiliseTemperature(-65), 0);
    EXPECT_EQ(std::count(mLogger.mTexts.begin(), mLogger.mTexts.end(), "Checking Stability"), 2);
}

// A sawtooth rising 0.1 degree a second from 2.8 below the target to 2.8 above it, every 56 s:
// the reading stays within 3 degrees, so the limit of the approach never applies, and any window
// of 10 to 46 s sees at least 1 degree of change. The engine's windows take 10 s per degree off
// the target, at most 28 s, so a loaded machine may hold its thread back for 18 s of SDK time
// (0.7 s at this clock) in a window, or before its first reading, and the drift still shows. The
// windows are waited for past 900 s until the run is stopped.
TEST_F(EngineCoolingTest, DriftNearTheTargetIsWaitedForUntilStopped) {
    ASSERT_EQ(mEngine.StabiliseTemperature(-65), 0);
    mLogger.mTexts.clear();
    const OrvelTest::ScopedTimeScale slower(25.0);
    constexpr double kHalfSwing = 2.8;
    constexpr double kPeriodSeconds = 56.0;
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    Head().Thermal().SetDisturbance([start](uint64_t now) {
        // The min keeps the unsigned subtraction from wrapping if the clock value passed in lies
        // before the start; such a time counts as 0 seconds. At 14 s the phase is 0.25 and the
        // offset 5.6 * 0.25 - 2.8 = -1.4 degrees.
        const double seconds = static_cast<double>(now - std::min(now, start)) / 1e6;
        const double phase = seconds / kPeriodSeconds;
        return 2.0 * kHalfSwing * (phase - std::floor(phase)) - kHalfSwing;
    });
    // 99 stands for "still running", as it is none of the results the engine is expected to give.
    // It is atomic because the worker writes it while this thread polls.
    std::atomic<int> result{99};
    std::thread worker([&] { result = mEngine.StabiliseTemperature(-65); });
    // The wait also ends if the worker returns early, which saves waiting out the 950 s; an early
    // 0 or -2 then fails the check on the result.
    const bool pastTheLimit = OrvelTest::WaitUntil([&] {
        return result.load() != 99 || OrvelUtility::SdkClock::Microseconds() - start >= 950000000u;
    });
    // Stop comes before join, since the worker would otherwise go on waiting for a stable
    // temperature. The log is read after the join, when the worker can no longer be adding to it.
    mEngine.Stop();
    worker.join();
    EXPECT_TRUE(pastTheLimit);
    EXPECT_EQ(result.load(), -1);
    EXPECT_FALSE(Logged("Temperature stabilised"));
    for (const std::string& text : mLogger.mTexts) {
        EXPECT_FALSE(text.starts_with("Error - Could not stabilise")) << text;
    }
}

TEST_F(EngineCoolingTest, AStopDuringAWindowEndsWithMinusOne) {
    // A ramp of 20 degrees every 66 s, about 0.3 degree a second, keeps the reading from settling,
    // so the run is still busy when Stop arrives.
    Head().Thermal().SetDisturbance([](uint64_t now) {
        const double seconds = static_cast<double>(now) / 1e6;
        return 20.0 * (seconds / 66.0 - std::floor(seconds / 66.0)) - 10.0;
    });
    std::atomic<int> result{99};
    std::thread worker([&] { result = mEngine.StabiliseTemperature(-65); });
    OrvelUtility::SdkClock::Sleep(400000);
    mEngine.Stop();
    worker.join();
    EXPECT_EQ(result.load(), -1);
    EXPECT_FALSE(Logged("Temperature stabilised"));
}

class EngineCoolingFloorTest : public EngineCoolingTest {
protected:
    const char* SystemFile() const override { return "pci-cooling-floor.ini"; }
};

// The floor of -40 is 25 degrees from the target, far outside the 3 degrees within which drift is
// waited for, so here the 900 s limit applies and the result is -2. At the inherited scale of 500
// that takes about 1.8 s of real time.
TEST_F(EngineCoolingFloorTest, AnUnreachableTargetEndsAfterNineHundredSeconds) {
    const uint64_t start = OrvelUtility::SdkClock::Microseconds();
    EXPECT_EQ(mEngine.StabiliseTemperature(-65), -2);
    const uint64_t elapsed = OrvelUtility::SdkClock::Microseconds() - start;
    EXPECT_GE(elapsed, 900000000u);
    ASSERT_FALSE(mLogger.mTexts.empty());
    // The sensor rests at the floor (-40) within the reading's noise.
    const std::string prefix = "Error - Could not stabilise temperature to -65 - Current = [ ";
    const std::string& line = mLogger.mTexts.back();
    ASSERT_TRUE(line.starts_with(prefix)) << line;
    // stod reads the number at the start of the remaining text and ignores what follows it, so the
    // end of the message needs no parsing.
    EXPECT_NEAR(std::stod(line.substr(prefix.size())), -40.0, 1.0) << line;
}

// Two profiles of one channel and speed: the backup is taken once, before either is programmed.
TEST_F(EngineBaseTest, ProgrammingBacksUpTheSDKsCoefficientsOnceAndRestoresThem) {
    std::array<uint32_t, 5> original{};
    uint32_t count = 5;
    ASSERT_EQ(ovsys_GetEMGainCoefficients(original.data(), &count), kSuccess);
    const int32_t channel = mEngine.GetADChannel();
    // The speed is taken from the engine's own table for the selected channel, so that the
    // profiles below match the pair passed to ProgramSDKCoefficients.
    const float speed = mEngine.GetHSSpeeds()
                            .at(static_cast<std::size_t>(channel))
                            .at(static_cast<std::size_t>(mEngine.miHSSpeed));
    // Both profiles match, and the later one wins, so A ends up as 3.0. Had the backup been taken
    // again before the second, the restore would bring back the first profile's 2.0 instead of the
    // original.
    for (const double a : {2.0, 3.0}) {
        auto profile = std::make_unique<TEMProfile>(1, channel, -65, 0, speed, 0, 1.0f);
        TEMFitRecord fit;
        fit.mbCalculated = true;
        fit.mCoefficientA = a;
        fit.mCoefficientB = -700.0;
        fit.mCoefficientC = 100.0;
        profile->SetExpFit(fit);
        mEngine.mFitProfiles.push_back(std::move(profile));
    }
    ASSERT_EQ(mEngine.ProgramSDKCoefficients(channel, speed, false), 0);
    std::array<uint32_t, 5> programmed{};
    count = 5;
    ASSERT_EQ(ovsys_GetEMGainCoefficients(programmed.data(), &count), kSuccess);
    float a = 0.0f;
    // Starts at 1 so that the expected 0 can only come from the programmed words. The SDK hands
    // floats over as raw 32-bit words, and memcpy reinterprets the bits without breaking the
    // aliasing rules.
    float shift = 1.0f;
    std::memcpy(&a, &programmed[0], sizeof a);
    std::memcpy(&shift, &programmed[3], sizeof shift);
    EXPECT_EQ(a, 3.0f);
    EXPECT_EQ(shift, 0.0f) << "no shift calculated";

    mEngine.RestoreSDKCoefficients(false);
    std::array<uint32_t, 5> restored{};
    count = 5;
    ASSERT_EQ(ovsys_GetEMGainCoefficients(restored.data(), &count), kSuccess);
    // Compares the first four words; the fifth is left out of the check.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + 4, restored.begin()));
}

class EngineNoLEDsTest : public EngineBaseTest {
protected:
    const char* SystemFile() const override { return "pci-no-leds.ini"; }
};

TEST_F(EngineNoLEDsTest, TheVSSetUpBringsTheZeroLevelToTheTarget) {
    ASSERT_FALSE(mEngine.HasLEDs());
    ASSERT_EQ(mEngine.SetUpVSBaseSignal(), 0);
    EXPECT_TRUE(Logged("Voltages set successfully\n"));
    // The accepted band is 15 percent either side of 125, from 106.25 to 143.75.
    EXPECT_NEAR(mEngine.GetZeroGainLevel(), 125.0f, 125.0f * 0.15f);
    EXPECT_TRUE(TEMCalibrate::IsUsableZeroGainLevel(mEngine.GetZeroGainLevel()));
}

class EngineWeakChargeTest : public EngineBaseTest {
protected:
    const char* SystemFile() const override { return "pci-no-leds-weak-charge.ini"; }
};

TEST_F(EngineWeakChargeTest, AnUnreachableVSTargetThrowsAndLeavesTheEngineIdle) {
    // Stays 0 if nothing is thrown, so a set-up that returns normally fails the check for 10003
    // below.
    int code = 0;
    try {
        mEngine.SetUpVSBaseSignal();
    } catch (const TOrvelException& e) {
        code = e.GetCode();
        EXPECT_STREQ(e.GetText(), "Could not set up camera for EM Calibration");
    }
    EXPECT_EQ(code, 10003);
    // The engine was running before the call, so idle here shows that the failure path resets the
    // state before the exception reaches the caller.
    EXPECT_EQ(mEngine.GetState(), TRunState::kIdle);
    EXPECT_TRUE(Logged("Could not set vertical shift voltage within margin\n"));
}

}  // namespace
}  // namespace engine_test
