// TCoefficientCalculation: turns the measured profiles into calibration coefficients. Each
// fit-temperature profile computes its temperature shift against its shift-temperature partner;
// with the cross-profile switch on, one temperature-aware model is refitted per HS speed through
// the points of every profile of that speed.
#pragma once

#include "engine/EMProfile.h"

#include <cstdint>
#include <vector>

class TLogger;
class TRunState;

// Per AD channel, the EM-amplifier horizontal shift speeds in MHz, in the order the SDK lists them.
using THSSpeedTable = std::vector<std::vector<float>>;

class TCoefficientCalculation {
public:
    // All references are borrowed for the calculation's life; `logger` may be null.
    TCoefficientCalculation(TEMProfileList& fitProfiles, const TEMProfileList& shiftProfiles,
                            const THSSpeedTable& hsSpeeds, int32_t fitTemperature,
                            TRunState& runState, TLogger* logger);

    // Pairs every fit-temperature profile with its partner (skipped for "mstrx2" cameras), then
    // fits across profiles when `crossProfileFit` is set. 0 when every profile found a partner,
    // -1 otherwise; exceptions of the fits pass through.
    int CalculateCoefficients(bool mstrx2Camera, bool crossProfileFit);

    // One pooled fit per AD channel and HS speed, stored in the first fit-temperature profile of
    // that speed. Returns the code of the last fit. Throws 10000 (run state 2 first) when a speed
    // has no profile, fewer than 50 points, no fitted profile to start from, or no valid fit; 103
    // passes from the model.
    int FitAcrossProfiles();

private:
    void PairWithShiftProfile(TEMProfile& fitProfile, int& result);
    const TEMProfile* FindPartner(const TEMProfile& fitProfile) const;
    int FitSpeed(float hsSpeed);
    [[noreturn]] void Fail(const char* text);

    TEMProfileList& mFitProfiles;
    const TEMProfileList& mShiftProfiles;
    const THSSpeedTable& mHSSpeeds;
    int32_t mFitTemperature;
    TRunState& mRunState;
    TLogger* mpLogger;
};
