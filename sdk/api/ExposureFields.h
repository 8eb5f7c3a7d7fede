// The exposure fields of a settings record taken together, so a call that stored a new exposure
// can put every one of them back when the head refused it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "settings/AcqData.h"

class TExposureFields {
public:
    explicit TExposureFields(const TAcqData& settings)
        : mExposure(settings.exposure_time),
          mUserExposure(settings.mUserTimes.Exposure),
          mCount(settings.mNumRingExposures),
          mRange{settings.mRingExposureValues[0], settings.mRingExposureValues[1]} {
        std::copy(std::begin(settings.mRingExposureTimes), std::end(settings.mRingExposureTimes),
                  mRequested.begin());
        std::copy(std::begin(settings.mRingExposureTimes2), std::end(settings.mRingExposureTimes2),
                  mAdjusted.begin());
    }

    void RestoreInto(TAcqData& settings) const {
        settings.exposure_time = mExposure;
        settings.mUserTimes.Exposure = mUserExposure;
        settings.mNumRingExposures = mCount;
        settings.mRingExposureValues[0] = mRange[0];
        settings.mRingExposureValues[1] = mRange[1];
        std::copy(mRequested.begin(), mRequested.end(), std::begin(settings.mRingExposureTimes));
        std::copy(mAdjusted.begin(), mAdjusted.end(), std::begin(settings.mRingExposureTimes2));
    }

private:
    float mExposure;
    float mUserExposure;
    int32_t mCount;
    std::array<float, 2> mRange;
    std::array<float, 16> mRequested{};
    std::array<float, 16> mAdjusted{};
};
