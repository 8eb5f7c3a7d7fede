// TCoefficientCalculation: pairing of fit- and shift-temperature profiles and the cross-profile
// fit over the process's fit work data.
#include "engine/CoefficientCalculation.h"

#include "engine/CrossProfileFitData.h"
#include "engine/DownhillSimplex.h"
#include "engine/EngineErrors.h"
#include "engine/Logger.h"
#include "engine/RunState.h"
#include "util/OrvelException.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace {

// Releases the process's fit work data on every way out of a fit.
class TScopedFitData {
public:
    // The capacity is in gain points: FitSpeed passes the total of all the profiles it pools.
    explicit TScopedFitData(uint32_t capacity) { AllocateFitData(capacity); }
    ~TScopedFitData() { FreeFitData(); }
    // A copy's destructor would free the process's data while the first owner's fit still uses it.
    TScopedFitData(const TScopedFitData&) = delete;
    TScopedFitData& operator=(const TScopedFitData&) = delete;
};

}  // namespace

TCoefficientCalculation::TCoefficientCalculation(TEMProfileList& fitProfiles,
                                                 const TEMProfileList& shiftProfiles,
                                                 const THSSpeedTable& hsSpeeds,
                                                 int32_t fitTemperature, TRunState& runState,
                                                 TLogger* logger)
    : mFitProfiles(fitProfiles),
      mShiftProfiles(shiftProfiles),
      mHSSpeeds(hsSpeeds),
      mFitTemperature(fitTemperature),
      mRunState(runState),
      mpLogger(logger) {}

// A result of -1 means that at least one fit profile found no partner; the others are still
// paired. For an MSTRX2 camera the pairing is left out and the result stays 0.
int TCoefficientCalculation::CalculateCoefficients(bool mstrx2Camera, bool crossProfileFit) {
    int result = 0;
    if (!mstrx2Camera) {
        for (const std::unique_ptr<TEMProfile>& fitProfile : mFitProfiles) {
            if (fitProfile) {
                PairWithShiftProfile(*fitProfile, result);
            }
        }
    }
    if (crossProfileFit) {
        FitAcrossProfiles();
    }
    return result;
}

const TEMProfile* TCoefficientCalculation::FindPartner(const TEMProfile& fitProfile) const {
    // Searched from the back, so of two shift profiles with the same channel and speed the later
    // one in the list is taken.
    for (auto it = mShiftProfiles.rbegin(); it != mShiftProfiles.rend(); ++it) {
        const TEMProfile* candidate = it->get();
        // The speeds are compared exactly, with no tolerance, so both profiles must hold the
        // identical value.
        if (candidate != nullptr && candidate->GetADChannel() == fitProfile.GetADChannel() &&
            candidate->GetHSSpeedValue() == fitProfile.GetHSSpeedValue()) {
            return candidate;
        }
    }
    return nullptr;
}

void TCoefficientCalculation::PairWithShiftProfile(TEMProfile& fitProfile, int& result) {
    std::ostringstream text;
    if (const TEMProfile* partner = FindPartner(fitProfile)) {
        fitProfile.CalculateShift(*partner);
    } else {
        text << "Error - shift profile not calculated for AD Chan " << fitProfile.GetADChannel()
             << " and HS Speed " << fitProfile.GetHSSpeedValue();
        result = -1;
    }
    if (mpLogger != nullptr) {
        mpLogger->Log(text.str().c_str());
    }
}

int TCoefficientCalculation::FitAcrossProfiles() {
    int code = 0;
    for (const std::vector<float>& channelSpeeds : mHSSpeeds) {
        // FitSpeed selects by speed alone, whatever the AD channel, so a speed listed under two
        // channels is fitted twice over the same pool.
        for (const float hsSpeed : channelSpeeds) {
            code = FitSpeed(hsSpeed);
        }
    }
    return code;
}

// The run state goes to idle before the throw, so the caller that catches it does not find the run
// still marked as active. The exception also ends the fits of the remaining speeds.
void TCoefficientCalculation::Fail(const char* text) {
    mRunState.SetState(TRunState::kIdle);
    throw TOrvelException(text, kNoProfileData);
}

int TCoefficientCalculation::FitSpeed(float hsSpeed) {
    TCrossProfileFitData& data = CrossProfileFitData();
    // The fit data belongs to the process and the start values are summed in place below, so those
    // of the speed before must be cleared first.
    data.StartParameters().fill(0.0);
    data.SetFitTemperature(mFitTemperature);

    std::vector<TEMProfile*> fitOfSpeed;
    std::vector<const TEMProfile*> pooled;
    // Summed in 64 bits, so the total cannot wrap before it is checked against the 32-bit limit.
    uint64_t pointCount = 0;
    for (const std::unique_ptr<TEMProfile>& profile : mFitProfiles) {
        if (profile && profile->GetHSSpeedValue() == hsSpeed) {
            fitOfSpeed.push_back(profile.get());
            pooled.push_back(profile.get());
            pointCount += profile->GetPointCount();
        }
    }
    // Checked before the shift profiles join the pool: they cannot stand in for a fit profile,
    // since the result is stored in one.
    if (fitOfSpeed.empty()) {
        Fail(kNoDataForSpeedText);
    }
    for (const std::unique_ptr<TEMProfile>& profile : mShiftProfiles) {
        if (profile && profile->GetHSSpeedValue() == hsSpeed) {
            pooled.push_back(profile.get());
            pointCount += profile->GetPointCount();
        }
    }
    if (pointCount < kMinProfilePoints) {
        Fail(kNotEnoughPointsText);
    }
    // Must come before the narrowing cast; the largest count let through is 4294967294.
    if (pointCount > std::numeric_limits<uint32_t>::max() - 1) {
        Fail(kNoFitText);
    }
    const auto n = static_cast<uint32_t>(pointCount);

    // Made after the count checks, and released by its destructor on each return and each throw
    // from here on.
    TScopedFitData scopedData(n);
    std::array<double, TCrossProfileFitData::kParameterCount>& start = data.StartParameters();
    uint32_t fitted = 0;
    TEMFitRecord record;
    for (const TEMProfile* profile : pooled) {
        data.AddProfile(*profile);
        // A profile without a fit still adds its points to the pool but not to the start values.
        // With coefficients A of 2.0 and 4.0 and a third profile unfitted, the start is 6.0 / 2 =
        // 3.0.
        if (profile->GetExpFit(record) == 0) {
            start[0] += record.mCoefficientA;
            start[1] += record.mCoefficientB;
            start[2] += record.mCoefficientC;
            start[3] += record.mShiftFactor;
            ++fitted;
        }
    }
    TEMProfile& first = *fitOfSpeed.front();
    TEMFitRecord scratch;
    // Takes the first profile's own record, so that fields not assigned after the fit go back as
    // they were read.
    first.GetExpFit(scratch);
    // Has to precede the averaging, which divides by this count.
    if (fitted == 0) {
        Fail(kNoFitText);
    }
    for (double& value : start) {
        value /= fitted;
    }

    TDownhillSimplex fitter(ShiftedGainModel, TCrossProfileFitData::kParameterCount, start.data(),
                            data.GetInitialSteps().data(), data.GetIndexArray(),
                            data.GetGainArray(), n, kFitTolerance, kFitIterations, kFitRuns);
    // The x values are point indexes; 25 points give a window from 0 to 26.
    fitter.SetXWindow(0.0, static_cast<double>(n) + 1.0);
    fitter.SetYWindow(GetMinFitGain(), GetMaxFitGain());
    // A nonzero code goes back to the caller without an exception, and the profile keeps its old
    // record.
    const int code = fitter.Minimise();
    if (code != 0) {
        return code;
    }
    if (!fitter.HasValidResult()) {
        Fail(kNoFitText);
    }
    // Same order as the start values: the three coefficients, then the shift factor.
    const double* parameters = fitter.GetParameters();
    scratch.mCoefficientA = parameters[0];
    scratch.mCoefficientB = parameters[1];
    scratch.mCoefficientC = parameters[2];
    scratch.mResidual = fitter.GetBestResidual();
    scratch.mShiftFactor = parameters[3];
    scratch.mbCalculated = true;
    scratch.mbShiftCalculated = true;
    // Only the first fit profile of the speed receives the common result; the others keep their
    // own records.
    first.SetExpFit(scratch);
    return 0;
}
