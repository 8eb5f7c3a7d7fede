// TCrossProfileFitData: the pooled points of the cross-profile fit and its temperature-aware model.
#include "engine/CrossProfileFitData.h"

#include "engine/EngineErrors.h"
#include "util/OrvelException.h"

#include <cmath>

// Makes room before the first AddProfile, which never grows the arrays. Points of an earlier fit
// are dropped, while the start parameters and the fit temperature stay as they were.
int TCrossProfileFitData::Allocate(uint32_t capacity) {
    Free();
    mIndex.assign(capacity, 0.0);
    mGain.assign(capacity, 0.0);
    mDAC.assign(capacity, 0.0);
    mTemperature.assign(capacity, 0.0);
    return 0;
}

int TCrossProfileFitData::Free() {
    mPointCount = 0;
    for (std::vector<double>* array : {&mIndex, &mGain, &mDAC, &mTemperature}) {
        array->clear();
        array->shrink_to_fit();
    }
    return 0;
}

int TCrossProfileFitData::AddProfile(const TEMProfile& profile) {
    TEMProfilePoint point;
    for (uint32_t k = 0; k < profile.GetPointCount(); ++k) {
        // A cut-short profile keeps what fitted: with capacity 100 and 90 points pooled, a profile
        // of 15 adds 10 and returns -1.
        if (mPointCount >= GetCapacity()) {
            return -1;
        }
        profile.GetPoint(k, point);
        const uint32_t c = mPointCount;
        // The abscissa is the point's own position, which lets Model get back from x to k.
        mIndex[c] = c;
        mGain[c] = point.mTrueGain;
        mDAC[c] = point.mDAC;
        mTemperature[c] = point.mTemperature;
        mPointCount = c + 1;
    }
    return 0;
}

double TCrossProfileFitData::Model(const double* parameters, double x) const {
    const double index = std::trunc(x);
    // Negated so that a NaN index fails too; it must not reach the cast below.
    if (!(index >= 0.0 && index < mPointCount)) {
        throw TOrvelException(kMathErrorText, kMathErrorCode);
    }
    const auto k = static_cast<uint32_t>(index);
    // Moves the point's DAC to the fit temperature: at fit temperature 50, a point taken at 30
    // with DAC 200 and S = 0.1 counts as 202.
    const double dac = mDAC[k] + (mFitTemperature - mTemperature[k]) * parameters[3];
    const double g = CheckedModelValue(parameters[1] / (dac + parameters[2]));
    const double h = CheckedModelValue(parameters[0] * OrvelMath::Exp(g));
    return OrvelMath::Exp(h);
}

TCrossProfileFitData& CrossProfileFitData() {
    static TCrossProfileFitData data;
    return data;
}

// Takes no object, so the points must be pooled in the shared instance before a fit calls it; with
// none pooled it throws.
double ShiftedGainModel(const double* parameters, double x) {
    return CrossProfileFitData().Model(parameters, x);
}

int AddProfileToFitData(const TEMProfile& profile) {
    return CrossProfileFitData().AddProfile(profile);
}

int AllocateFitData(uint32_t capacity) {
    return CrossProfileFitData().Allocate(capacity);
}

int FreeFitData() {
    return CrossProfileFitData().Free();
}
