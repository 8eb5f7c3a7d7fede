// The FITS spooler control's set-up over the FITS writer's record setters.
#include "files/FitsSpoolerSetup.h"

#include <fitsio.h>

#include <algorithm>
#include <exception>

#include "util/Log.h"

namespace {

// Builds a ready spooler from an acquisition set-up: it claims a record, checks the frame geometry
// and the file budget, copies the settings, then constructs the spooler and opens its first file.
// The geometry check must come before the copying, which reads the image area and the first
// sub-image without testing them. Ownership of the record passes to the spooler once its
// constructor succeeds. Failures before that release the record here; a later one leaves it to the
// spooler's destructor.
constexpr int32_t kUserDefinedTracks = 2;
constexpr int32_t kAccumulate = 2;
constexpr int32_t kKinetics = 3;
constexpr int32_t kFastKinetics = 4;
constexpr int32_t kFrameTransfer = 6;
constexpr int32_t kInternalTrigger = 0;

// Returns 64 bits so that the frame size in FitsFramesPerFile is multiplied without 32-bit
// overflow.
int64_t BytesPerPixel(int32_t fitsDataType) {
    return fitsDataType == 0 || fitsDataType == 2 ? 2 : 4;
}

// Needs a set-up for which FitsPixelsPerFrame gave at least 1: that proves the image area is
// present and that element 0 of the sub-images and binnings exists.
void FillRecord(TFitsWriterRecord* r, const TAcquisitionSetup& s) {
    FitsSetImageAreas(r, *s.mImageArea, s.mSubImages[0]);
    if (s.mReadMode == kUserDefinedTracks) {
        for (int32_t i = 1; i <= s.mNumberSubImages; ++i) {
            // Tracks are numbered from 1 but stored from 0: three sub-images become tracks 1, 2
            // and 3 from elements 0, 1 and 2.
            FitsAddTrack(r, i, s.mSubImages[static_cast<std::size_t>(i - 1)]);
        }
    }
    FitsSetExposureTime(r, s.mExposureTime);
    FitsSetTemperature(r, s.mTemperature);
    FitsSetPixelReadoutTime(r, s.mReadoutTime);
    FitsSetDataType(r, s.mDataType);
    FitsSetAcquisitionMode(r, s.mAcquisitionMode);
    FitsSetReadMode(r, s.mReadMode);
    FitsSetCalibrationCoefficients(r, s.mXCalibration.data());
    FitsSetCalibrationType(r, s.mXType);
    FitsSetCalibrationUnits(r, s.mXUnit);
    // Only the first sub-image's binning is recorded, although each sub-image has its own.
    FitsSetHorizontalBinning(r, s.mHBin[0]);
    FitsSetVerticalBinning(r, s.mVBin[0]);
    FitsSetTriggerMode(r, s.mTriggerMode);
    FitsSetStartTime(r, s.mTimeStamp);
    FitsSetUserText(r, s.mUserText.data());
    FitsSetHeadModel(r, s.mHeadModel.data());
    FitsSetSystemType(r, s.mOperationMode);
    FitsSetGain(r, s.mEMGain);
    FitsSetVerticalClockAmplitude(r, s.mVSAmplitude);
    FitsSetVerticalShiftSpeed(r, s.mVSSpeed);
    FitsSetOutputAmplifier(r, s.mOutputAmplifier);
    FitsSetPreAmpGain(r, s.mPreAmpGain);
    FitsSetSerialNumber(r, s.mSerialNumber);
    FitsSetUnstabilisedTemperature(r, s.mUnstableTemperature);
    FitsSetBaselineClamp(r, s.mBaselineClamp);
    FitsSetPrescans(r, s.mPrecan);
    FitsSetNumberTracks(r, s.mNumberSubImages);
    FitsSetSoftwareVersion(r, s.mVersion.data());
    FitsSetTrueMultGain(r, s.mbEMTrueMult);
    FitsSetFlipX(r, s.mbFlipX);
    FitsSetFlipY(r, s.mbFlipY);
    FitsSetDetectionWavelength(r, s.mWavelength);
    FitsSetSensitivity(r, s.mSensitivity);
    FitsSetCountConvert(r, s.mbCountConvert);
    FitsSetCountConvertMode(r, s.mCountConvertMode);
    FitsSetThreshold(r, s.mThreshold);
    FitsSetSpuriousNoiseFilterMode(r, s.mSpuriousNoiseFilter);
    FitsSetPhotonCountingEnabled(r, s.mPhotonCountingMode);
    FitsSetNumberPhotonCountingThresholds(r, s.mNumberThresholds);
    // The count is stored as given, but the copy is held to the array: a count of -1 copies
    // nothing, and one above kMaxThresholds stops there.
    const int32_t thresholds =
        std::clamp(s.mNumberThresholds, 0, TAcquisitionSetup::kMaxThresholds);
    for (int32_t i = 0; i < thresholds; ++i) {
        FitsSetPhotonCountingThreshold(r, i,
                                       s.mPhotonCountingThresholds[static_cast<std::size_t>(i)]);
    }
    FitsSetAveragingFilterMode(r, s.mAveragingFilterMode);
    FitsSetAveragingFactor(r, s.mAveragingFactor);
    FitsSetFrameCount(r, s.mFrameCount);
    // These three do not come from the set-up; each file gets the same fixed value.
    FitsSetElectronicShutteringMode(r, -1);
    FitsSetPortReadoutMode(r, -1);
    FitsSetReadoutDirection(r, -1);
    // One frame is the starting value; FillModeFields replaces it for kinetics and frame transfer,
    // so it has to run after this function.
    FitsSetNumberKinetics(r, 1);
}

void FillModeFields(TFitsWriterRecord* r, const TAcquisitionSetup& s) {
    // Cycle times are stored only for the internal trigger. Otherwise the record keeps the
    // defaults it was given when claimed.
    const bool internal = s.mTriggerMode == kInternalTrigger;
    switch (s.mAcquisitionMode) {
        case kAccumulate:
            if (internal) {
                FitsSetAccumulateCycleTime(r, s.mAccumulateCycleTime);
            }
            FitsSetNumberAccumulations(r, s.mNumberAccumulations);
            break;
        case kKinetics:
        case kFrameTransfer:
            if (internal) {
                FitsSetAccumulateCycleTime(r, s.mAccumulateCycleTime);
                FitsSetKineticCycleTime(r, s.mKineticCycleTime);
            }
            FitsSetNumberAccumulations(r, s.mNumberAccumulations);
            FitsSetNumberKinetics(r, s.mSeriesLength);
            break;
        case kFastKinetics:
            FitsSetFastKineticsHeight(r, s.mFKHeight);
            // The series length goes into the fast kinetics field, which sets how many frames
            // FitsWriteSeries takes from one buffer; the kinetics number stays 1.
            FitsSetFastKineticsLength(r, s.mSeriesLength);
            break;
        default:
            break;
    }
}

void LogRefusal(const char* why) {
    if (OrvelLog::Record record{OrvelLog::Severity::error}) {
        record << "FITS spooler not created: " << why;
    }
}

}  // namespace

// The cases must stay in step with the switch in TFitsSpooler::Convert: one picks the type the
// buffer is converted to, the other the type CFITSIO is told to read.
int32_t FitsPixelDataTypeOf(int32_t fitsDataType) {
    switch (fitsDataType) {
        case 0:
            return TUSHORT;
        case 1:
            return TULONG;
        case 2:
            return TSHORT;
        case 3:
            return TLONG;
        default:
            return TFLOAT;
    }
}

int64_t FitsPixelsPerFrame(const TAcquisitionSetup& setup) {
    const int32_t count = setup.mNumberSubImages;
    // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
    // size.
    const auto size = static_cast<std::size_t>(std::max(count, 0));
    if (count < 1 || setup.mSubImages.size() < size || setup.mHBin.size() < size ||
        setup.mVBin.size() < size || !setup.mImageArea) {
        return 0;
    }
    int64_t pixels = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const TImageArea& area = setup.mSubImages[i];
        const int64_t binning = int64_t{setup.mHBin[i]} * setup.mVBin[i];
        // Tested before the division below, so neither a zero nor a negative binning reaches it.
        if (setup.mHBin[i] < 1 || setup.mVBin[i] < 1) {
            return 0;
        }
        // Both edges belong to the area, hence the + 1. Left 1, right 1024, bottom 1, top 256
        // gives 1024 x 256 = 262144 pixels, and 2 x 2 binning leaves 65536.
        const int64_t width = int64_t{area.right} - area.left + 1;
        const int64_t height = int64_t{area.top} - area.bottom + 1;
        // An area inverted in one direction has a negative product and counts as 0 instead of
        // reducing the sum.
        pixels += std::max<int64_t>(width * height, 0) / binning;
    }
    return pixels;
}

int64_t FitsFramesPerFile(const TAcquisitionSetup& setup, int32_t fitsDataType) {
    const int64_t pixelsPerFrame = FitsPixelsPerFrame(setup);
    if (pixelsPerFrame < 1) {
        return 0;
    }
    // Rounds down to whole frames. With no extra keywords, 65536 pixels of 2 bytes take 131072
    // bytes, and 2147472793 / 131072 gives 16383 frames. The test above keeps the divisor from
    // being 0.
    return FitsGetFileByteBudget() / (pixelsPerFrame * BytesPerPixel(fitsDataType));
}

template <typename T>
TFitsSpoolerSetupResult CreateFitsSpooler(const char* fileName, int32_t fitsDataType,
                                          int32_t imagePixels, const TAcquisitionSetup& setup,
                                          std::unique_ptr<TFitsSpooler<T>>& spooler) {
    // Ends any spooler the caller still holds before a record is claimed, so the record it gives
    // back can be used for the new one.
    spooler.reset();
    TFitsWriterRecord* const record = FitsAllocateRecord();
    if (record == nullptr) {
        return TFitsSpoolerSetupResult::kNoRecord;
    }
    if (imagePixels < 1 || FitsPixelsPerFrame(setup) < 1) {
        FitsReleaseRecord(record);
        LogRefusal("the acquisition has no frame");
        return TFitsSpoolerSetupResult::kRefused;
    }
    const int64_t framesPerFile = FitsFramesPerFile(setup, fitsDataType);
    if (framesPerFile < 1) {
        FitsReleaseRecord(record);
        LogRefusal("one frame is larger than a FITS file may hold");
        return TFitsSpoolerSetupResult::kRefused;
    }
    FillRecord(record, setup);
    FillModeFields(record, setup);
    // The header cannot announce more frames than one file holds: a series of 20000 with 16383
    // frames per file is entered as 16383. The budget fits 32 bits, so the casts of framesPerFile
    // lose nothing. Compared as unsigned, a negative series length counts as very large and is
    // capped too.
    if (static_cast<uint32_t>(framesPerFile) < static_cast<uint32_t>(setup.mSeriesLength)) {
        FitsSetNumberKinetics(record, static_cast<int32_t>(framesPerFile));
    }
    try {
        spooler = std::make_unique<TFitsSpooler<T>>(
            record, static_cast<uint32_t>(imagePixels), fileName, fitsDataType,
            static_cast<int32_t>(framesPerFile), FitsPixelDataTypeOf(fitsDataType));
    } catch (const std::exception& error) {
        // Reached when the buffer or the object could not be made; no destructor has run, so the
        // record must be released here.
        FitsReleaseRecord(record);
        LogRefusal(error.what());
        return TFitsSpoolerSetupResult::kRefused;
    }
    // The spooler now owns the record. A second release here could free one that another thread
    // has claimed in the meantime.
    if (!spooler->OpenFirstFile()) {
        spooler.reset();  // its end releases the record
        LogRefusal("the first file could not be created");
        return TFitsSpoolerSetupResult::kRefused;
    }
    return TFitsSpoolerSetupResult::kCreated;
}

template TFitsSpoolerSetupResult CreateFitsSpooler<uint16_t>(
    const char*, int32_t, int32_t, const TAcquisitionSetup&,
    std::unique_ptr<TFitsSpooler<uint16_t>>&);
template TFitsSpoolerSetupResult CreateFitsSpooler<uint32_t>(
    const char*, int32_t, int32_t, const TAcquisitionSetup&,
    std::unique_ptr<TFitsSpooler<uint32_t>>&);
