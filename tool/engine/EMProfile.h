// TEMProfile: one measured EM gain profile (gain against EM gain setting for one readout
// configuration at one temperature), its exponential fit, its temperature shift against a
// partner profile and its text form in the calibration report.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

struct TEMProfilePoint {
    double mTemperature = 0.0;  // sensor temperature when measured, degrees Celsius
    double mDAC = 0.0;          // EM gain setting
    double mCount = 0.0;        // mean difference of the acquisition, counts
    double mTrueGain = 0.0;     // count divided by the zero EM gain level
};

// One fit with its temperature shift; a plain value copied whole.
struct TEMFitRecord {
    bool mbCalculated = false;
    double mCoefficientA = 0.0;
    double mCoefficientB = 0.0;
    double mCoefficientC = 0.0;
    double mCoefficientD = 0.0;
    double mResidual = 0.0;
    bool mbShiftCalculated = false;
    double mShiftFactor = 0.0;  // DAC units per degree
    int32_t mShiftTemperatureCompared = 0;
    double mShiftedResidual = 0.0;
};

// gain(x) = exp(A * exp(B / (x + C))). Throws TOrvelException 103 on a non-finite intermediate
// value or an overflow of exp; an underflow gives 0.
double ExpGainModel(const double* parameters, double x);

// The gain window of every gain fit of the engine.
inline constexpr double kMinFitGain = 10.0;
inline constexpr double kMaxFitGain = 1000.0;
// The DAC window of the profile fits.
inline constexpr double kMinFitDAC = 10.0;
inline constexpr double kMaxFitDAC = 4095.0;
// Stop tolerance, pass limit and runs of every gain fit of the engine.
inline constexpr double kFitTolerance = 0.000001;
inline constexpr uint32_t kFitIterations = 1000;
inline constexpr uint32_t kFitRuns = 5;
// Points a profile needs before it is fitted.
inline constexpr uint32_t kMinProfilePoints = 50;

class TEMProfile {
public:
    TEMProfile(int32_t serial, int32_t adChannel, int32_t temperature, int32_t hsSpeedIndex,
               float hsSpeed, int32_t vsSpeedIndex, float vsSpeed);

    // Appends a copy and makes every fit stale (the four flags cleared); returns 0.
    int AddPoint(const TEMProfilePoint& point);
    // Removes up to `count` points from the end; the flags are kept; returns 0.
    int RemoveLastPoints(uint32_t count);
    uint32_t GetPointCount() const { return static_cast<uint32_t>(mPoints.size()); }
    // Copies point k and returns 0; -1 and nothing copied past the end.
    int GetPoint(uint32_t k, TEMProfilePoint& point) const;

    int32_t GetSerial() const { return mSerial; }
    int32_t GetADChannel() const { return mADChannel; }
    int32_t GetHSSpeedIndex() const { return mHSSpeedIndex; }
    float GetHSSpeedValue() const { return mHSSpeed; }
    int32_t GetVSSpeedIndex() const { return mVSSpeedIndex; }
    float GetVSSpeedValue() const { return mVSSpeed; }
    int32_t GetTemperature() const { return mTemperature; }

    bool IsExpFitCalculated() const { return mExpFit.mbCalculated; }
    // Copy the whole record; 0 when its calculated flag is set, else -1.
    int GetExpFit(TEMFitRecord& record) const;
    int GetCubicFit(TEMFitRecord& record) const;
    // Replaces the exponential record; returns 0.
    int SetExpFit(const TEMFitRecord& record);
    double GetExpShiftFactor() const { return mExpFit.mShiftFactor; }

    // Fits ExpGainModel to the points inside the DAC and gain windows and stores A, B, C and
    // the residual; returns 0. Throws 10000 below 50 points or when no valid fit results (no
    // point inside the windows, a non-finite residual), leaving the record unchanged; 103
    // passes from the model.
    int CalculateExpFit();

    // Finds how far the partner's points lie along the DAC axis from this profile's fitted
    // curve and stores that shift per degree of temperature difference. Returns 0, or -1 with
    // nothing changed when this profile has no fit, the temperatures are equal, or no shift was
    // found (no partner point inside the windows, the walk left its limits). 103 passes.
    int CalculateShift(const TEMProfile& partner);

    friend std::ostream& operator<<(std::ostream& stream, const TEMProfile& profile);

private:
    void PointArrays(std::vector<double>& x, std::vector<double>& y) const;

    int32_t mSerial;
    int32_t mADChannel;
    int32_t mHSSpeedIndex;
    float mHSSpeed;
    int32_t mVSSpeedIndex;
    float mVSSpeed;
    int32_t mTemperature;
    std::vector<TEMProfilePoint> mPoints;
    TEMFitRecord mCubicFit;
    TEMFitRecord mExpFit;
};

// The engine's profile lists: ordered, owning.
using TEMProfileList = std::vector<std::unique_ptr<TEMProfile>>;
