// Integrate-on-chip pulse train: the limits and alignment of the requested period, the pulse
// period from a frequency, and which fields take part in equality.
#include "settings/DDGIOC.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// The top of the 64-bit range, used where a period or its next multiple would not fit.
constexpr uint64_t kLargestPeriod = std::numeric_limits<uint64_t>::max();

}  // namespace

TEST(DDGIOC, NewTrainIsOffAtTheMinimumPeriod) {
    const TDDGIOC ioc;
    EXPECT_FALSE(ioc.IsEnabled());
    EXPECT_EQ(ioc.GetRequestedPulses(), 1u);
    EXPECT_EQ(ioc.GetNumberPulses(), 1u);
    EXPECT_EQ(ioc.GetRequestedTriggerSource(), 1);
    EXPECT_EQ(ioc.GetTriggerSource(), 0);
    EXPECT_EQ(ioc.GetMinimumPeriod(), 2000000u);
    EXPECT_EQ(ioc.GetPeriod(), 2000000u);
    EXPECT_EQ(ioc.GetPulsePeriod(), 2000000u);
    // Periods are in picoseconds, so the frequency is 10^12 / 2,000,000 = 500,000 Hz.
    EXPECT_DOUBLE_EQ(ioc.GetFrequency(), 500000.0);
}

TEST(DDGIOC, RequestedPeriodIsKeptWithinTheLimitsButNotAligned) {
    const struct {
        uint64_t requested;
        uint64_t stored;
    } cases[] = {
        {1, 2000000},
        {1999999, 2000000},
        {3000001, 3000001},
        {100000000000000, 100000000000000},
        {1000000000000000, 100000000000000},
    };
    for (const auto& c : cases) {
        TDDGIOC ioc;
        ioc.SetPeriod(c.requested);
        EXPECT_EQ(ioc.GetPeriod(), c.stored) << c.requested;
        // The pulse period is a field of its own, and a new requested period must not change it.
        EXPECT_EQ(ioc.GetPulsePeriod(), 2000000u) << c.requested;
    }
}

// The maximum is tested first and settles the matter: 7 is above 5, so 5 is stored and not lifted
// to the minimum. 3 is not above 5, so the minimum raises it to 10.
TEST(DDGIOC, MaximumWinsWhenTheLimitsCross) {
    TDDGIOC ioc;
    ioc.SetMinimumPeriod(10);
    ioc.SetMaximumPeriod(5);
    ioc.SetPeriod(7);
    EXPECT_EQ(ioc.GetPeriod(), 5u);
    ioc.SetPeriod(3);
    EXPECT_EQ(ioc.GetPeriod(), 10u);
}

TEST(DDGIOC, PeriodStepMovesThePeriodUpToItsNextMultiple) {
    TDDGIOC ioc;
    // 2,000,000 leaves 20 when divided by 30, so the period moves up by 10. The second call finds
    // a multiple and changes nothing.
    ioc.SetPeriodStep(30);
    EXPECT_EQ(ioc.GetPeriod(), 2000010u);
    ioc.SetPeriodStep(30);
    EXPECT_EQ(ioc.GetPeriod(), 2000010u);

    // The next multiple lies above the maximum, which is stored although it is no multiple.
    TDDGIOC limited;
    // The maximum must be set before the step, because setting the step aligns the period at once.
    // The next multiple of 30 would be 2,000,010.
    limited.SetMaximumPeriod(2000005);
    limited.SetPeriodStep(30);
    EXPECT_EQ(limited.GetPeriod(), 2000005u);
}

TEST(DDGIOC, PeriodStepBeyondSixtyFourBitsStoresTheMaximumInsteadOfWrapping) {
    TDDGIOC ioc;
    // Raised first, since SetPeriod would otherwise cut the huge value to the default maximum of
    // 10^14.
    ioc.SetMaximumPeriod(kLargestPeriod);
    ioc.SetPeriod(kLargestPeriod - 4);  // 11 above a multiple of 20; the next one does not fit
    // The next multiple lies 9 higher, 5 past the largest value, and a plain 64-bit addition would
    // wrap round to 4.
    ioc.SetPeriodStep(20);
    EXPECT_EQ(ioc.GetPeriod(), kLargestPeriod);
}

TEST(DDGIOC, PeriodStepOfZeroAlignsNothing) {
    TDDGIOC ioc;
    ioc.SetPeriod(3000001);
    // Zero has to be caught before a remainder is taken, as dividing by zero is undefined.
    ioc.SetPeriodStep(0);
    EXPECT_EQ(ioc.GetPeriod(), 3000001u);
}

TEST(DDGIOC, NewLimitsDoNotMoveTheStoredPeriod) {
    TDDGIOC ioc;
    ioc.SetMinimumPeriod(20000000);
    EXPECT_EQ(ioc.GetMinimumPeriod(), 20000000u);
    EXPECT_EQ(ioc.GetPeriod(), 2000000u);
    ioc.SetPeriod(20000000);
    EXPECT_EQ(ioc.GetPeriod(), 20000000u);

    // Limits act when a period is set, so the stored 20,000,000 stays although it is now above the
    // maximum.
    ioc.SetMaximumPeriod(10000000);
    EXPECT_EQ(ioc.GetPeriod(), 20000000u);
}

TEST(DDGIOC, FrequencySetsThePulsePeriodRoundedUpAndLeavesTheRequestedPeriod) {
    const struct {
        double frequency;
        uint64_t pulsePeriod;
    } cases[] = {
        {500000.0, 2000000},
        {3.0, 333333333334},
        {1.0, 1000000000000},
        {1e-9, kLargestPeriod},  // 10^21 ps does not fit 64 bits
    };
    for (const auto& c : cases) {
        TDDGIOC ioc;
        ioc.SetPeriod(3000000);
        EXPECT_TRUE(ioc.SetFrequency(c.frequency)) << c.frequency;
        EXPECT_EQ(ioc.GetPulsePeriod(), c.pulsePeriod) << c.frequency;
        EXPECT_EQ(ioc.GetPeriod(), 3000000u) << c.frequency;
        // The frequency read back comes from the requested period and not from the pulse period
        // just set, so it stays the same for all four cases.
        EXPECT_DOUBLE_EQ(ioc.GetFrequency(), 1e12 / 3000000.0) << c.frequency;
    }
}

TEST(DDGIOC, FrequencyThatIsNoPositiveNumberChangesNothing) {
    for (double frequency : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        TDDGIOC ioc;
        ioc.SetPulsePeriod(123456);
        EXPECT_FALSE(ioc.SetFrequency(frequency)) << frequency;
        EXPECT_EQ(ioc.GetPulsePeriod(), 123456u) << frequency;
    }
}

TEST(DDGIOC, EnableFlagKeepsTheLowestBit) {
    TDDGIOC ioc;
    ioc.SetEnabled(3);
    EXPECT_TRUE(ioc.IsEnabled());
    // 2 is not zero, yet its lowest bit is clear, so it switches the train off.
    ioc.SetEnabled(2);
    EXPECT_FALSE(ioc.IsEnabled());
}

TEST(DDGIOC, EqualityIgnoresTheLimitsAndTheStep) {
    TDDGIOC base;
    // Moves the trigger source off its default of 0, so that setting it to 0 below is a real
    // change.
    base.SetTriggerSource(1);

    TDDGIOC limits = base;
    limits.SetMinimumPeriod(1000);
    limits.SetMaximumPeriod(5000000);
    limits.SetPeriodStep(20);  // 2,000,000 is a multiple already: the period stays
    EXPECT_TRUE(limits == base);

    TDDGIOC copy;
    copy = base;
    EXPECT_TRUE(copy == base);
    EXPECT_FALSE(copy != base);

    // Applies one change to a new copy of the base and tells whether the comparison notices it, so
    // each field is tested alone.
    const auto differs = [&](auto change) {
        TDDGIOC changed = base;
        change(changed);
        return changed != base;
    };
    EXPECT_TRUE(differs([](TDDGIOC& ioc) { ioc.SetTriggerSource(0); }));
    EXPECT_TRUE(differs([](TDDGIOC& ioc) { ioc.SetRequestedTriggerSource(0); }));
    EXPECT_TRUE(differs([](TDDGIOC& ioc) { ioc.SetEnabled(1); }));
    EXPECT_TRUE(differs([](TDDGIOC& ioc) { ioc.SetRequestedPulses(0); }));
    EXPECT_TRUE(differs([](TDDGIOC& ioc) { ioc.SetNumberPulses(4); }));
    EXPECT_TRUE(differs([](TDDGIOC& ioc) { ioc.SetPeriod(3000000); }));
    EXPECT_TRUE(differs([](TDDGIOC& ioc) { ioc.SetPulsePeriod(3000000); }));
}

TEST(DDGIOC, CopiesCarryTheLimits) {
    TDDGIOC source;
    source.SetMinimumPeriod(20000000);
    source.SetMaximumPeriod(30000000);

    TDDGIOC target;
    target = source;
    // A request of 1 is lifted to the source's minimum, not the default one, which shows that the
    // limits came over with the assignment.
    target.SetPeriod(1);
    EXPECT_EQ(target.GetPeriod(), 20000000u);
    target.SetPeriod(40000000);
    EXPECT_EQ(target.GetPeriod(), 30000000u);
}
