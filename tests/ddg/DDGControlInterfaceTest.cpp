// The USB intensified camera's and the classic intensified head's delay-generator control objects
// over a settings record: normalised times, index checks, what each stores and reads back.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ddg/ICCDClassicDDGControlInterface.h"
#include "ddg/USBQuellDDGControlInterface.h"
#include "settings/AcqData.h"
#include "support/ResultCodes.h"
#include "util/CriticalSection.h"

namespace {

// Exercises two delay-generator control objects, each built over its own TAcqData and lock, by
// setting a value and reading it back through the same object or from the record itself. The USB
// control normalises times as it stores them, while the classic one keeps them as floating-point
// values and raises an atomic flag that its owner can poll. Output parameters are preloaded with
// odd values, so a refused or partial call shows up as a value left alone. Fixture members are
// declared before the control because it is built from references to them and must be destroyed
// first.
constexpr uint32_t kBadIndex = 20066;
constexpr uint32_t kNotSupported = 20991;
constexpr uint64_t kTenSeconds = 10'000'000'000'000;

class USBQuellControlTest : public ::testing::Test {
protected:
    TAcqData acq;
    OrvelUtility::TOrvelCriticalSection lock;
    TUSBQuellDDGControlInterface control{acq, lock};
};

// Gate times are cut down to a 10 ps grid, so 12,345 becomes 12,340, and are capped at ten
// seconds. A gate width of 0 is kept, but an output width has a floor: 1999 comes back as 2000,
// not 1990.
TEST_F(USBQuellControlTest, TimesAreNormalisedToTheGridAndLimits) {
    struct Case {
        bool gate;
        uint64_t delay, width;
        uint64_t storedDelay, storedWidth;
    };
    const Case cases[] = {
        {true, 12'345, 678'901, 12'340, 678'900},
        {true, 20'000'000'000'000, 20'000'000'000'000, kTenSeconds, kTenSeconds},
        {true, kTenSeconds + 5, 0, kTenSeconds, 0},
        {false, 5, 1999, 0, 2000},
        {false, 7, 20'000'000'000'005, 0, kTenSeconds},
    };
    for (const Case& c : cases) {
        // Starting from 1 keeps an expected 0 from passing when the getter wrote nothing.
        uint64_t delay = 1;
        uint64_t width = 1;
        if (c.gate) {
            ASSERT_EQ(control.SetGateTime(c.delay, c.width), kSuccess);
            ASSERT_EQ(control.GetGateTime(delay, width), kSuccess);
        } else {
            ASSERT_EQ(control.SetExternalOutputTime(0, c.delay, c.width), kSuccess);
            ASSERT_EQ(control.GetExternalOutputTime(0, delay, width), kSuccess);
        }
        EXPECT_EQ(delay, c.storedDelay) << c.delay;
        EXPECT_EQ(width, c.storedWidth) << c.width;
    }
    // The last gate case left ten seconds here; the output cases that ran after it must not have
    // touched the gate.
    EXPECT_EQ(acq.mDDGSettings.GetGate().GetTimes().delay.Get(), static_cast<int64_t>(kTenSeconds));
}

TEST_F(USBQuellControlTest, OutputIndexBeyondTheSettingsOutputsIsRefusedUntouched) {
    uint32_t count = 0;
    ASSERT_EQ(control.GetNumberExternalOutputs(count), kSuccess);
    EXPECT_EQ(count, 3u);
    uint8_t flag = 7;
    uint64_t delay = 7;
    uint64_t width = 7;
    int32_t polarity = 7;
    // With three outputs the valid indices are 0 to 2, so 3 is the first one refused.
    EXPECT_EQ(control.SetExternalOutputEnabled(3, 1), kBadIndex);
    EXPECT_EQ(control.GetExternalOutputEnabled(3, flag), kBadIndex);
    EXPECT_EQ(control.SetExternalOutputTime(3, 1, 1), kBadIndex);
    EXPECT_EQ(control.GetExternalOutputTime(3, delay, width), kBadIndex);
    EXPECT_EQ(control.GetExternalOutputPolarity(3, polarity), kBadIndex);
    EXPECT_EQ(control.GetExternalOutputStepEnabled(3, flag), kBadIndex);
    // The 7s loaded above must survive, since a getter that refuses an index may not write its
    // output.
    EXPECT_EQ(flag, 7);
    EXPECT_EQ(delay, 7u);
    EXPECT_EQ(polarity, 7);
}

TEST_F(USBQuellControlTest, WordsAreKeptAsGivenAndFlagsByTheirLowestBit) {
    int32_t word = 0;
    // 7 is stored without a range check, unlike the flags below, which are reduced to one bit.
    ASSERT_EQ(control.SetExternalOutputPolarity(2, 7), kSuccess);
    ASSERT_EQ(control.GetExternalOutputPolarity(2, word), kSuccess);
    EXPECT_EQ(word, 7);
    ASSERT_EQ(control.SetExternalTriggerTermination(7), kSuccess);
    ASSERT_EQ(control.GetExternalTriggerTermination(word), kSuccess);
    EXPECT_EQ(word, 7);

    uint8_t flag = 9;
    // 0xFE is non-zero but has its lowest bit clear, so it reads back as 0; a plain test for
    // non-zero would give 1. In the same way 3 reads back as 1.
    ASSERT_EQ(control.SetExternalOutputEnabled(1, 0xFE), kSuccess);
    ASSERT_EQ(control.GetExternalOutputEnabled(1, flag), kSuccess);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(control.SetExternalOutputStepEnabled(1, 0), kSuccess);
    ASSERT_EQ(control.GetExternalOutputStepEnabled(1, flag), kSuccess);
    EXPECT_EQ(flag, 0);
    ASSERT_EQ(control.SetOpticalWidthEnabled(3), kSuccess);
    ASSERT_EQ(control.GetOpticalWidthEnabled(flag), kSuccess);
    EXPECT_EQ(flag, 1);
    EXPECT_NE(control.GetCommandGenerator(), nullptr);
}

class ClassicControlTest : public ::testing::Test {
protected:
    TAcqData acq;
    OrvelUtility::TOrvelCriticalSection lock;
    std::atomic<uint8_t> changed{0};
    TICCDClassicDDGControlInterface control{lock, changed, acq};
};

TEST_F(ClassicControlTest, GateTimesReadBackExactlyAndMarkTheSettingsChanged) {
    // 2^53 - 1 needs all 53 significant bits of a double, so storing the delay in a narrower
    // floating type, or scaling it inexactly, would break the exact read-back.
    const uint64_t large = (uint64_t{1} << 53) - 1;
    ASSERT_EQ(control.SetGateTime(large, 123'456'789), kSuccess);
    EXPECT_EQ(changed.load(), 1);
    uint64_t delay = 0;
    uint64_t width = 0;
    ASSERT_EQ(control.GetGateTime(delay, width), kSuccess);
    EXPECT_EQ(delay, large);
    EXPECT_EQ(width, 123'456'789u);
}

// The front end counts the output delay in nanoseconds: 1 us must reach it as 1000, not 10^6.
TEST_F(ClassicControlTest, OutputDelayIsKeptInNanosecondsAndReadBackInPicoseconds) {
    // 123,457 ps is stored as 123.457 ns, which has no exact binary form, so the conversion back
    // must still land on 123,457 rather than one below it.
    for (const uint64_t delay : {uint64_t{1'000'000}, uint64_t{1}, uint64_t{123'457}}) {
        // Clearing the flag on each pass proves that this call raised it, not an earlier one.
        changed.store(0);
        ASSERT_EQ(control.SetExternalOutputTime(0, delay, 99), kSuccess);
        EXPECT_DOUBLE_EQ(acq.mClassicOutputDelay, static_cast<double>(delay) / 1000.0);
        EXPECT_EQ(changed.load(), 1);
        uint64_t readDelay = 0;
        uint64_t width = 42;
        ASSERT_EQ(control.GetExternalOutputTime(0, readDelay, width), kSuccess);
        EXPECT_EQ(readDelay, delay);
        EXPECT_EQ(width, 42u) << "the width output is not written";
    }
}

TEST_F(ClassicControlTest, StoredTimesBeyondSixtyFourBitsOrNotANumberReadAsTheLimits) {
    // The fields are written directly because the setter takes unsigned integers and could not
    // produce these values. Converting a NaN or an out-of-range double to uint64_t is undefined in
    // C++, so the getter has to bound the value first: 1e30 gives the maximum, NaN and -5 give 0.
    acq.mClassicGateDelay = 1e30;
    acq.mClassicGateWidth = std::nan("");
    uint64_t delay = 1;
    uint64_t width = 1;
    ASSERT_EQ(control.GetGateTime(delay, width), kSuccess);
    EXPECT_EQ(delay, std::numeric_limits<uint64_t>::max());
    EXPECT_EQ(width, 0u);
    acq.mClassicGateDelay = -5.0;
    ASSERT_EQ(control.GetGateTime(delay, width), kSuccess);
    EXPECT_EQ(delay, 0u);
}

TEST_F(ClassicControlTest, OneOutputAndTheUnsupportedRequests) {
    uint32_t count = 0;
    ASSERT_EQ(control.GetNumberExternalOutputs(count), kSuccess);
    EXPECT_EQ(count, 1u);
    uint64_t delay = 5;
    uint64_t width = 5;
    // The single output has index 0, so 1 is already out of range, and the refused set must leave
    // the changed flag down.
    EXPECT_EQ(control.SetExternalOutputTime(1, 1, 1), kBadIndex);
    EXPECT_EQ(control.GetExternalOutputTime(1, delay, width), kBadIndex);
    EXPECT_EQ(delay, 5u);
    EXPECT_EQ(changed.load(), 0);
    uint8_t flag = 0;
    int32_t word = 0;
    // Index 0 is valid here, so the code returned says that the request itself is unsupported, not
    // that the index is wrong.
    EXPECT_EQ(control.SetExternalOutputEnabled(0, 1), kNotSupported);
    EXPECT_EQ(control.GetExternalOutputPolarity(0, word), kNotSupported);
    EXPECT_EQ(control.SetExternalTriggerTermination(0), kNotSupported);
    EXPECT_EQ(control.GetExternalOutputStepEnabled(0, flag), kNotSupported);
}

TEST_F(ClassicControlTest, OpticalWidthFlagGoesToTheDelayGeneratorSettingsAlone) {
    ASSERT_EQ(control.SetOpticalWidthEnabled(1), kSuccess);
    EXPECT_TRUE(acq.mDDGSettings.GetOpticalWidthEnabled());
    // Unlike the gate and output times, this setting does not raise the changed flag, so code
    // waiting on that flag will not notice it.
    EXPECT_EQ(changed.load(), 0);
    uint8_t flag = 0;
    ASSERT_EQ(control.GetOpticalWidthEnabled(flag), kSuccess);
    EXPECT_EQ(flag, 1);
}

}  // namespace
