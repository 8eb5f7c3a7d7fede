// Integrate-on-chip pulse train; see DDGIOC.h.
#include "settings/DDGIOC.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kPicosecondsPerSecond = 1e12;

// 2^64 as a double: the first period that no longer fits 64 bits.
constexpr double kTwoToThe64 = 18446744073709551616.0;

}  // namespace

TDDGIOC::TDDGIOC() {
    // The limits must come before the period: both start at 0, and SetPeriod would cut any value
    // down to a maximum of 0.
    SetMinimumPeriod(kDefaultMinimumPeriod);
    SetMaximumPeriod(kDefaultMaximumPeriod);
    SetPeriodStep(kDefaultPeriodStep);
    SetPeriod(kDefaultMinimumPeriod);
    SetPulsePeriod(kDefaultMinimumPeriod);
}

void TDDGIOC::SetPeriod(uint64_t period) {
    if (period > mMaximumPeriod) {
        period = mMaximumPeriod;
    } else if (period < mMinimumPeriod) {
        period = mMinimumPeriod;
    }
    mPeriod = TDDGTime(period);
}

void TDDGIOC::SetPeriodStep(uint64_t step) {
    mPeriodStep = step;
    if (step == 0) {
        return;
    }
    const uint64_t period = GetPeriod();
    const uint64_t remainder = period % step;
    if (remainder == 0) {
        return;
    }
    // The next multiple may lie beyond 64 bits, and so beyond any maximum.
    const uint64_t rise = step - remainder;
    // Compares the rise with the room left below 2^64, because the sum itself could wrap. With
    // step 20, a period of 2000010 has remainder 10 and rises by 10 to 2000020.
    const bool fits = rise <= std::numeric_limits<uint64_t>::max() - period;
    // When the sum does not fit, the largest value is passed on and SetPeriod brings it down to
    // the maximum.
    SetPeriod(fits ? period + rise : std::numeric_limits<uint64_t>::max());
}

void TDDGIOC::SetMinimumPeriod(uint64_t period) {
    mMinimumPeriod = period;
    mMaximumFrequency = kPicosecondsPerSecond / static_cast<double>(period);
}

double TDDGIOC::GetFrequency() const {
    return kPicosecondsPerSecond / static_cast<double>(GetPeriod());
}

bool TDDGIOC::SetFrequency(double frequency) {
    // Written as a negation so that NaN, for which every comparison is false, is refused too.
    if (!(frequency > 0.0)) {
        return false;
    }
    // Rounding up keeps the train from running faster than asked: 3 Hz gives 333333333334 ps.
    const double period = std::ceil(kPicosecondsPerSecond / frequency);
    // Converting a double of 2^64 or more to uint64_t is undefined, so the range is tested before
    // the cast.
    SetPulsePeriod(period >= kTwoToThe64 ? std::numeric_limits<uint64_t>::max()
                                         : static_cast<uint64_t>(period));
    return true;
}

bool TDDGIOC::operator==(const TDDGIOC& other) const {
    return mRequestedPulses == other.mRequestedPulses && mPeriod == other.mPeriod &&
           IsEnabled() == other.IsEnabled() && mNumberPulses == other.mNumberPulses &&
           mPulsePeriod == other.mPulsePeriod &&
           mRequestedTriggerSource == other.mRequestedTriggerSource &&
           mTriggerSource == other.mTriggerSource;
}
