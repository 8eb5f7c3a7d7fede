// Step law of a gate-step series: how much a gate (or output) delay or width grows from frame
// to frame. Frame 1 uses the stored time; frame n adds GetCumulativeStep(n) picoseconds.
#pragma once

#include <cstdint>

class TDDGStepSequence {
public:
    static constexpr int32_t kModeConstant = 0;     // c1 per frame
    static constexpr int32_t kModeExponential = 1;  // c1 * e^(k * c2) for step k
    static constexpr int32_t kModeLogarithmic = 2;  // c1 * ln(k * c2) for step k
    static constexpr int32_t kModeLinear = 3;       // c1 + k * c2 for step k
    static constexpr int32_t kModeOff = 100;

    int32_t GetMode() const { return mMode; }
    // Stores a mode of 0 to 3 or 100; returns false and keeps the mode for any other value.
    bool SetMode(int32_t mode);

    // Writes the pair kept for `mode` (not necessarily the current mode). For any mode other
    // than 0 to 3 (mode 100 included) both outputs are left untouched.
    void GetCoefficients(int32_t mode, double& first, double& second) const;
    // Stores the pair of `mode`; returns false and stores nothing for a mode other than 0 to 3.
    bool SetCoefficients(int32_t mode, double first, double second);

    // True when the sequence steps at all: mode 3 with a non-zero coefficient, or mode 0, 1 or
    // 2 with a non-zero first coefficient (NaN counts as non-zero).
    bool IsActive() const;

    // Total increment of frame `frame` (counted from 1), in picoseconds: the sum of the steps
    // 1 to frame - 1. A sum that reaches 2^63 stops at once at 2^63 - 1; one below -2^63, or
    // not a number, gives -2^63. Recomputed from frame 1 on every call: a caller that walks the
    // frames of a series uses TDDGCumulativeSteps instead.
    int64_t GetCumulativeStep(uint32_t frame) const;

    // Equal when the modes are equal and all eight coefficients match within a relative
    // 1e-12 (measured against the other sequence's coefficient; see the .cpp). Not symmetric.
    bool operator==(const TDDGStepSequence& other) const;

private:
    friend class TDDGCumulativeSteps;
    static constexpr int kLaws = 4;

    static bool HasPair(int32_t mode) { return mode >= 0 && mode < kLaws; }
    double StepOf(uint32_t step) const;

    int32_t mMode = kModeOff;
    // One (first, second) coefficient pair per step law 0 to 3.
    double mCoefficients[kLaws][2] = {};
};

// GetCumulativeStep of frames 1, 2, 3, ... of one sequence in turn, each in constant time, with
// the same values (the same sums in the same order, the same saturation).
class TDDGCumulativeSteps {
public:
    // `sequence` must outlive the walker and stay unchanged while it is used.
    explicit TDDGCumulativeSteps(const TDDGStepSequence& sequence) : mSequence(sequence) {}

    // GetCumulativeStep of the next frame: frame 1 on the first call.
    int64_t Next();

private:
    const TDDGStepSequence& mSequence;
    uint32_t mFrame = 0;  // frames answered so far
    double mSum = 0.0;
    bool mbSaturated = false;
};
