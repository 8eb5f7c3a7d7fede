// The record of what an acquisition is made with, one per head controller: readout area and
// regions with their binning, times, modes, gains, identity texts and processing settings. The
// spooler controls and file writers keep copies of it for their file headers.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/DDGImageRecord.h"
#include "files/ImageArea.h"

class TAcquisitionSetup {
public:
    static constexpr std::size_t kTextSize = 260;
    static constexpr int32_t kMaxThresholds = 4;

    TAcquisitionSetup();
    TAcquisitionSetup(const TAcquisitionSetup& other);
    // A deep copy; the regions and binnings follow the source's count, and only the source's
    // valid thresholds (at most four) are copied.
    TAcquisitionSetup& operator=(const TAcquisitionSetup& other);
    ~TAcquisitionSetup() = default;

    // Each makes its array anew with `count` unset entries; a negative count is refused (-1,
    // nothing changed). The region count field is not changed.
    int32_t SetNumberSubImages(int32_t count);
    int32_t AllocateHBinArray(int32_t count);
    int32_t AllocateVBinArray(int32_t count);

    std::unique_ptr<TImageArea> mImageArea;
    std::vector<TImageArea> mSubImages;
    float mExposureTime = 0.0f;
    float mTemperature = -999.0f;
    float mReadoutTime = 0.0f;
    int32_t mDataType = 1;
    int32_t mAcquisitionMode = 0;
    int32_t mReadMode = 0;
    std::array<float, 4> mXCalibration{0.0f, 1.0f, 0.0f, 0.0f};
    int32_t mXType = 1;
    int32_t mXUnit = 0;
    std::vector<int32_t> mHBin;
    std::vector<int32_t> mVBin;
    int32_t mTriggerMode = 0;
    int32_t mTimeStamp = 0;
    std::array<char, kTextSize> mUserText{};
    int32_t mSeriesLength = 0;
    std::array<char, kTextSize> mHeadModel{};
    float mAccumulateCycleTime = 0.0f;
    float mKineticCycleTime = 0.0f;
    int32_t mNumberAccumulations = 0;
    int32_t mOperationMode = 0;
    int32_t mEMGain = 0;
    int32_t mVSAmplitude = 0;
    float mVSSpeed = 0.0f;
    int32_t mOutputAmplifier = 0;
    float mPreAmpGain = 0.0f;
    int32_t mSerialNumber = 0;
    float mUnstableTemperature = -999.0f;
    int32_t mBaselineClamp = 0;
    int32_t mPrecan = 0;
    int32_t mbEMTrueMult = 0;
    int32_t mBaselineOffset = 0;
    int32_t mPackedVersion = 0;
    std::array<int32_t, 4> mVersion{};
    int32_t mbFlipX = 0;
    int32_t mbFlipY = 0;
    float mSensitivity = 0.0f;
    float mWavelength = 0.0f;
    int32_t mCountConvertMode = 0;
    int32_t mbCountConvert = 0;
    float mThreshold = 0.0f;
    int32_t mSpuriousNoiseFilter = 0;
    std::array<float, kMaxThresholds> mPhotonCountingThresholds{};
    int32_t mNumberThresholds = 0;
    int32_t mPhotonCountingMode = 0;
    int32_t mAveragingFilterMode = 0;
    int32_t mAveragingFactor = 0;
    int32_t mFrameCount = 0;
    TDDGImageRecord mDDGRecord;
    int32_t mNumberSubImages = 0;
    int32_t mFKHeight = 0;
    int32_t mReserved = -1;
    std::string mHeadText;
    std::string mSecondText;
};
