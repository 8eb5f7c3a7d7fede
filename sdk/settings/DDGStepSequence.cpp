// Step laws of gate-step series; see DDGStepSequence.h.
#include "settings/DDGStepSequence.h"

#include <cmath>
#include <limits>

namespace {

// The laws and the tolerant equality lean on IEEE infinities and NaN (e^1000, ln 0, x / 0): a
// series gives its saturated times there, so its math is the plain kind, not the throwing one.
static_assert(std::numeric_limits<double>::is_iec559);

constexpr double kCoefficientTolerance = 1e-12;

// 2^63 as a double: the first sum that no longer fits a signed 64-bit time. (2^63 - 1 itself
// rounds to this value in a double, so the cap must include it or it would wrap to -2^63.)
constexpr double kTwoToThe63 = 9223372036854775808.0;

// Difference of coefficient `mine` from `theirs`: absolute when `mine` is 0, else relative to
// `theirs`. A NaN difference is a match.
bool CoefficientsMatch(double mine, double theirs) {
    const double difference =
        mine == 0.0 ? std::fabs(mine - theirs) : std::fabs((mine - theirs) / theirs);
    return !(difference > kCoefficientTolerance);
}

int64_t ToPicoseconds(double sum) {
    if (std::isnan(sum) || sum < -kTwoToThe63) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(sum);  // truncation toward zero; the caller capped the top
}

}  // namespace

bool TDDGStepSequence::SetMode(int32_t mode) {
    if (!HasPair(mode) && mode != kModeOff) {
        return false;
    }
    mMode = mode;
    return true;
}

void TDDGStepSequence::GetCoefficients(int32_t mode, double& first, double& second) const {
    if (!HasPair(mode)) {
        return;
    }
    first = mCoefficients[mode][0];
    second = mCoefficients[mode][1];
}

bool TDDGStepSequence::SetCoefficients(int32_t mode, double first, double second) {
    if (!HasPair(mode)) {
        return false;
    }
    mCoefficients[mode][0] = first;
    mCoefficients[mode][1] = second;
    return true;
}

bool TDDGStepSequence::IsActive() const {
    if (!HasPair(mMode)) {
        return false;
    }
    const double first = mCoefficients[mMode][0];
    const double second = mCoefficients[mMode][1];
    if (mMode == kModeLinear) {
        return !(first == 0.0 && second == 0.0);
    }
    return !(first == 0.0);
}

double TDDGStepSequence::StepOf(uint32_t step) const {
    const double k = static_cast<double>(step);
    const double c1 = mCoefficients[mMode][0];
    const double c2 = mCoefficients[mMode][1];
    switch (mMode) {
        case kModeConstant:
            return c1;
        case kModeExponential:
            return c1 * std::exp(k * c2);
        case kModeLogarithmic:
            return c1 * std::log(k * c2);
        case kModeLinear:
            return c1 + k * c2;
        default:
            return 0.0;
    }
}

int64_t TDDGStepSequence::GetCumulativeStep(uint32_t frame) const {
    TDDGCumulativeSteps steps(*this);
    int64_t cumulative = steps.Next();
    for (uint32_t next = 2; next <= frame && next != 0; ++next) {
        cumulative = steps.Next();
    }
    return cumulative;
}

bool TDDGStepSequence::operator==(const TDDGStepSequence& other) const {
    if (mMode != other.mMode) {
        return false;
    }
    for (int law = 0; law < kLaws; ++law) {
        for (int coefficient = 0; coefficient < 2; ++coefficient) {
            if (!CoefficientsMatch(mCoefficients[law][coefficient],
                                   other.mCoefficients[law][coefficient])) {
                return false;
            }
        }
    }
    return true;
}

int64_t TDDGCumulativeSteps::Next() {
    if (mbSaturated) {
        return std::numeric_limits<int64_t>::max();
    }
    // Frame n holds the steps 1 to n - 1: frame 1 none, each later frame one more.
    if (mFrame > 0 && TDDGStepSequence::HasPair(mSequence.mMode)) {
        mSum += mSequence.StepOf(mFrame);
        if (mSum >= kTwoToThe63) {
            mbSaturated = true;
            return std::numeric_limits<int64_t>::max();
        }
    }
    ++mFrame;
    return ToPicoseconds(mSum);
}
