// The settings record's predicates over its stored modes: count conversion, frame transfer,
// the frames of an acquisition, the delay-generator output clamps and the port converter.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "settings/AcqData.h"

#include "settings/DDGTimeArithmetic.h"

namespace {

constexpr int32_t kKineticSeriesMode = 3;
constexpr int32_t kFastKineticsMode = 4;
constexpr int32_t kFrameTransferSensor = 1;
constexpr int32_t kImageReadMode = 4;
constexpr int32_t kMinimumCountConvertGain = 10;
constexpr int32_t kMinimumCountConvertGainVexaUltra = 20;

bool IsFrameTransferAcquisitionMode(int32_t mode) {
    return mode == 6 || mode == 7;
}

bool IsCountConvertGainMode(int32_t gainMode) {
    return gainMode == 2 || gainMode == 3;
}

}  // namespace

bool TAcqData::CanUseCountConvertMode(bool cropAllowed, int32_t countConvertMode) const {
    if (countConvertMode == 0) {
        return true;
    }
    const TPhotonCounting* const photonCounting = GetPhotonCounting();
    const bool divisionMode = photonCounting != nullptr && photonCounting->IsDivisionMode();
    if (!IsBaselineReadyForCountConvert(cropAllowed) || divisionMode) {
        return false;
    }
    switch (GetAmplifierType(mAmplifier)) {
        case kConventionalAmplifier:
        case kOvidaFirstAmplifier:
            return true;
        case kEMAmplifier:
            return (mPreAmpGainIndex > 0 || mbCountConvertAlways != 0) &&
                   IsCountConvertGainMode(mEMGainMode) && Gain >= GetCountConvertMinimumGain();
        default:
            return false;
    }
}

bool TAcqData::IsBaselineReadyForCountConvert(bool cropAllowed) const {
    if (crop.IsCropModeEnabled() && !cropAllowed) {
        return false;
    }
    return mBaselineClamp != 0;
}

int32_t TAcqData::GetCountConvertMinimumGain() const {
    return HeadNameContains("Vexa Ultra") ? kMinimumCountConvertGainVexaUltra
                                          : kMinimumCountConvertGain;
}

int32_t TAcqData::GetReadoutChannel() const {
    const int32_t speed = readout_index;
    return speed >= 0 && speed < kMaxCombinedSpeeds
               ? std::clamp(readout_channel[speed], 0, kChannels - 1)
               : 0;
}

bool TAcqData::IsCropFrameTransferMode() const {
    return crop.IsCropModeEnabled() && ChipType == kFrameTransferSensor &&
           IsFrameTransferAcquisitionMode(mode) &&
           (readout_mode == 0 || readout_mode == kImageReadMode);
}

bool TAcqData::IsRegisterBlockReadout() const {
    return mSchemeValues.mbRegisterBlock == 1 && ChipType == kFrameTransferSensor &&
           !crop.IsCropModeEnabled() && (trigger_source == 0 || trigger_source == 6) &&
           IsFrameTransferAcquisitionMode(mode) && readout_mode == kImageReadMode;
}

bool TAcqData::IsExpertFrameTransferImage() const {
    return Expert == 1 && ChipType == kFrameTransferSensor && !crop.IsCropModeEnabled() &&
           (trigger_source == 0 || trigger_source == 6) && IsFrameTransferAcquisitionMode(mode) &&
           readout_mode == kImageReadMode;
}

int32_t TAcqData::GetNumberOfFrames() const {
    if (mode == kKineticSeriesMode) {
        return number_in_series;
    }
    if (mode == kFastKineticsMode) {
        return FKTracks;
    }
    return 1;
}

void TAcqData::GetGateStepRange(const TDDGStepSequence& steps, int64_t& maximum,
                                int64_t& minimum) const {
    maximum = 0;
    minimum = 0;
    const int32_t frames = GetNumberOfFrames();
    // Running sums: recomputing every frame's step from frame 1 would hold the caller's locks
    // for hours on long series.
    TDDGCumulativeSteps cumulative(steps);
    for (int32_t frame = 1; frame <= frames; ++frame) {
        const int64_t step = cumulative.Next();
        maximum = std::max(maximum, step);
        minimum = std::min(minimum, step);
    }
}

void TAcqData::ClampDDGOutputs(int64_t minimumDelayStep, int64_t minimumWidthStep) {
    TDDGOutputList& outputs = mDDGSettings.GetOutputs();
    const TDDGIOC& ioc = mDDGSettings.GetIOC();
    const bool pulseTrain = ioc.IsEnabled() && ioc.GetNumberPulses() > 1;
    for (uint32_t i = 0; i < outputs.GetCount(); ++i) {
        TDDGChannelTiming& timing = outputs.GetItem(i);
        const bool stepped = mDDGSettings.GetOutputStepEnabled(i);

        // Each delay rule tests the delay the rules before it left, so a stepped delay raised to
        // cover the lowest step is not lowered again by the pulse train's rule.
        if (timing.delay.Get() < 0) {
            timing.delay = TDDGTime(0);
        }
        if (stepped && DDGTime::Sum(timing.delay.Get(), minimumDelayStep) < 0) {
            timing.delay =
                TDDGTime(static_cast<uint64_t>(DDGTime::Difference(0, minimumDelayStep)));
        }
        if (pulseTrain && timing.delay.Get() < kMinimumPulseTrainDelay) {
            timing.delay = TDDGTime(kMinimumPulseTrainDelay);
        }

        if (static_cast<uint64_t>(timing.width.Get()) < kMinimumOutputWidth) {
            timing.width = TDDGTime(kMinimumOutputWidth);
        }
        // Widths carry no sign: one past 2^63 counts as the longest, which no step undoes.
        const int64_t width = timing.width.Get() < 0 ? DDGTime::kLatest : timing.width.Get();
        if (stepped && DDGTime::Sum(width, minimumWidthStep) < kMinimumOutputWidth) {
            timing.width = TDDGTime(
                static_cast<uint64_t>(DDGTime::Difference(kMinimumOutputWidth, minimumWidthStep)));
        }
    }
}

bool TAcqData::CreatePortConverter() {
    if (mPortConverter) {
        return false;
    }
    mConvertPortData.numberOfSubImages = no_subimages;
    mConvertPortData.subImages = sub_images.empty() ? nullptr : sub_images.data();
    mConvertPortData.portMode = mPortMode;
    mConvertPortData.sensorPort = mSensorPort;
    // A count beyond the areas held would have the converter read and restore past them.
    if (no_subimages > 0 && static_cast<std::size_t>(no_subimages) > sub_images.size()) {
        return false;
    }
    // A converter that refuses the geometry (or cannot be allocated) leaves it as it is: the
    // program is then built for the whole sensor. TPortMode holds no mode but these three, so
    // false here always means a refused geometry.
    try {
        if (mPortMode.IsAllPorts()) {
            mPortConverter = std::make_unique<TConvertAllPorts>(
                mConvertPortData, &no_horizontal_pixels, &no_vertical_pixels);
        } else if (mPortMode.IsSinglePort()) {
            mPortConverter = std::make_unique<TConvertSinglePort>(
                mConvertPortData, no_horizontal_pixels, no_vertical_pixels);
        } else if (mPortMode.IsDualPort()) {
            mPortConverter = std::make_unique<TConvertDualPort>(
                mConvertPortData, &no_horizontal_pixels, &no_vertical_pixels);
        }
    } catch (...) {
        mPortConverter.reset();
        return false;
    }
    return mPortConverter != nullptr;
}

void TAcqData::ReleasePortConverter() {
    mPortConverter.reset();
}
