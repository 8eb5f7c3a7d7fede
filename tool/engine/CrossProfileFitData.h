// The work data of the cross-profile fit: the pooled points of every profile of one HS speed,
// indexed by position so that the model, which sees only a parameter vector and an abscissa,
// can reach each point's DAC and temperature. One instance serves the process; the single
// calibration thread runs at most one such fit at a time.
#pragma once

#include "engine/EMProfile.h"

#include <array>
#include <cstdint>
#include <vector>

class TCrossProfileFitData {
public:
    static constexpr uint32_t kParameterCount = 4;  // A, B, C and the shift factor S

    // Releases the arrays, then makes four of `capacity` values. Returns 0.
    int Allocate(uint32_t capacity);
    // Point count and capacity 0, arrays released. Returns 0.
    int Free();
    // Appends every point of `profile`; returns 0, or -1 when the capacity cut it short.
    int AddProfile(const TEMProfile& profile);

    // gain = exp(A * exp(B / (DAC_k + (T_fit - T_k) * S + C))) for point k = trunc(x). Throws
    // TOrvelException 103 for an index outside the points and for a non-finite intermediate.
    double Model(const double* parameters, double x) const;

    uint32_t GetPointCount() const { return mPointCount; }
    uint32_t GetCapacity() const { return static_cast<uint32_t>(mIndex.size()); }
    const double* GetIndexArray() const { return mIndex.data(); }
    const double* GetGainArray() const { return mGain.data(); }

    void SetFitTemperature(int32_t temperature) { mFitTemperature = temperature; }
    std::array<double, kParameterCount>& StartParameters() { return mStartParameters; }
    const std::array<double, kParameterCount>& GetStartParameters() const {
        return mStartParameters;
    }
    const std::array<double, kParameterCount>& GetInitialSteps() const { return kInitialSteps; }

private:
    static constexpr std::array<double, kParameterCount> kInitialSteps = {10.0, 30.0, 3.0,
                                                                          0.000001};

    uint32_t mPointCount = 0;
    std::vector<double> mIndex;
    std::vector<double> mGain;
    std::vector<double> mDAC;
    std::vector<double> mTemperature;
    std::array<double, kParameterCount> mStartParameters{};
    int32_t mFitTemperature = 0;
};

// The process's one instance.
TCrossProfileFitData& CrossProfileFitData();

// The model and helpers of the cross-profile fit, over the process's instance.
double ShiftedGainModel(const double* parameters, double x);
int AddProfileToFitData(const TEMProfile& profile);
int AllocateFitData(uint32_t capacity);
int FreeFitData();
inline int GetMinFitGain() {
    return static_cast<int>(kMinFitGain);
}
inline int GetMaxFitGain() {
    return static_cast<int>(kMaxFitGain);
}
