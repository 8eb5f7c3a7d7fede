// Copying the acquisition set-up record: the owned area, regions and binnings are copied deeply.
#include "files/AcquisitionSetup.h"

#include <algorithm>

namespace {

// Copies the acquisition record field by field and resizes its three arrays. The copy constructor
// first builds a default record, so that the image area exists, and then runs the assignment. The
// assignment writes into the area already owned instead of replacing the pointer. The array
// methods share one helper that refuses negative counts.
constexpr int32_t kRefused = -1;

template <typename T>
int32_t Reallocate(std::vector<T>& entries, int32_t count) {
    if (count < 0) {
        return kRefused;
    }
    // Old entries are dropped even when the count stays the same; a count of 0 leaves the array
    // empty.
    entries.assign(static_cast<std::size_t>(count), T{});
    return 0;
}

}  // namespace

TAcquisitionSetup::TAcquisitionSetup() : mImageArea(std::make_unique<TImageArea>()) {}

// Delegating to the default constructor matters: the assignment dereferences mImageArea, which
// would still be null without it.
TAcquisitionSetup::TAcquisitionSetup(const TAcquisitionSetup& other) : TAcquisitionSetup() {
    *this = other;
}

// Both records need a non-null mImageArea. A field added to the class has to be added here too, or
// copies will not carry it.
TAcquisitionSetup& TAcquisitionSetup::operator=(const TAcquisitionSetup& other) {
    if (this == &other) {
        return *this;
    }
    *mImageArea = *other.mImageArea;
    // The vector takes the source's real size, whatever its mNumberSubImages says.
    mSubImages = other.mSubImages;
    mExposureTime = other.mExposureTime;
    mTemperature = other.mTemperature;
    mReadoutTime = other.mReadoutTime;
    mDataType = other.mDataType;
    mAcquisitionMode = other.mAcquisitionMode;
    mReadMode = other.mReadMode;
    mXCalibration = other.mXCalibration;
    mXType = other.mXType;
    mXUnit = other.mXUnit;
    mHBin = other.mHBin;
    mVBin = other.mVBin;
    mTriggerMode = other.mTriggerMode;
    mTimeStamp = other.mTimeStamp;
    mUserText = other.mUserText;
    mSeriesLength = other.mSeriesLength;
    mHeadModel = other.mHeadModel;
    mAccumulateCycleTime = other.mAccumulateCycleTime;
    mKineticCycleTime = other.mKineticCycleTime;
    mNumberAccumulations = other.mNumberAccumulations;
    mOperationMode = other.mOperationMode;
    mEMGain = other.mEMGain;
    mVSAmplitude = other.mVSAmplitude;
    mVSSpeed = other.mVSSpeed;
    mOutputAmplifier = other.mOutputAmplifier;
    mPreAmpGain = other.mPreAmpGain;
    mSerialNumber = other.mSerialNumber;
    mUnstableTemperature = other.mUnstableTemperature;
    mBaselineClamp = other.mBaselineClamp;
    mPrecan = other.mPrecan;
    mbEMTrueMult = other.mbEMTrueMult;
    mBaselineOffset = other.mBaselineOffset;
    mPackedVersion = other.mPackedVersion;
    mVersion = other.mVersion;
    mbFlipX = other.mbFlipX;
    mbFlipY = other.mbFlipY;
    mSensitivity = other.mSensitivity;
    mWavelength = other.mWavelength;
    mCountConvertMode = other.mCountConvertMode;
    mbCountConvert = other.mbCountConvert;
    mThreshold = other.mThreshold;
    mSpuriousNoiseFilter = other.mSpuriousNoiseFilter;
    // Only the valid thresholds travel; the count is held to the four the record has.
    const int32_t thresholds = std::clamp(other.mNumberThresholds, 0, kMaxThresholds);
    // Entries past the count keep this record's earlier values: with two valid thresholds in the
    // source, indexes 2 and 3 stay as they were.
    std::copy_n(other.mPhotonCountingThresholds.begin(), thresholds,
                mPhotonCountingThresholds.begin());
    // The clamped count is stored, so a source count of 7 arrives as 4 and -1 as 0.
    mNumberThresholds = thresholds;
    mPhotonCountingMode = other.mPhotonCountingMode;
    mAveragingFilterMode = other.mAveragingFilterMode;
    mAveragingFactor = other.mAveragingFactor;
    mFrameCount = other.mFrameCount;
    mNumberSubImages = other.mNumberSubImages;
    mDDGRecord = other.mDDGRecord;
    mFKHeight = other.mFKHeight;
    mReserved = other.mReserved;
    mHeadText = other.mHeadText;
    mSecondText = other.mSecondText;
    return *this;
}

// Only the array changes; the caller sets mNumberSubImages itself to keep the two in step.
int32_t TAcquisitionSetup::SetNumberSubImages(int32_t count) {
    return Reallocate(mSubImages, count);
}

int32_t TAcquisitionSetup::AllocateHBinArray(int32_t count) {
    return Reallocate(mHBin, count);
}

int32_t TAcquisitionSetup::AllocateVBinArray(int32_t count) {
    return Reallocate(mVBin, count);
}
