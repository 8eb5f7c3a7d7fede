// Building and filling the image record of the current acquisition: its geometry from the
// readout regions and orientation, its header from the settings and the head controller.
#include "api/ImageInformation.h"

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

#include "api/CameraSlots.h"
#include "api/DiagnosticEntryPoints.h"
#include "api/orvelsdk.h"
#include "files/OrvelImage.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/CountConvert.h"
#include "settings/NoiseFilter.h"
#include "settings/PatternGeneratorTimings.h"
#include "settings/PhotonCounting.h"
#include "util/ProductVersion.h"
#include "util/ResultCodes.h"
#include "util/SystemTime.h"

namespace {

constexpr int32_t kFloatPixels = 2;
constexpr uint8_t kFastKinetics = 4;
constexpr uint8_t kKineticSeries = 3;
constexpr uint8_t kFrameTransferSeries = 6;
constexpr uint8_t kImageReadMode = 4;
constexpr uint8_t kReadMode6 = 6;
constexpr int32_t kIntensifiedOperation = 5;
constexpr int32_t kUSBQuellCamera = 15;
// Marks whichever of the record's two temperature fields does not apply; FillTemperatures writes
// it into exactly one of them.
constexpr float kNoTemperature = -999.0f;
constexpr int kPreAmpTextLength = 260;
constexpr const char* kUserType = "User Type";

// Tests the lowest bit alone, so a flag byte of 2 counts as off.
bool Bit0(uint8_t flag) {
    return (flag & 1u) != 0;
}

// Fast kinetics takes one track whatever the readout mode says. For the modes not listed, LayoutOf
// takes the number of tracks from `no_subimages`.
bool HasSingleTrack(const TAcqData& settings) {
    return settings.mode == kFastKinetics || settings.readout_mode == 0 ||
           settings.readout_mode == 3 || settings.readout_mode == kImageReadMode;
}

// One image unless the mode and store type ask for a series. Mode 3 with `number_in_series` 50
// gives 50 images for store type 0 but a single image for store type 1. Fast kinetics ignores the
// store type and counts `FKTracks` when storage mode 1 or a time scan is set.
uint32_t ImageCount(const TAcqData& settings, uint16_t storeType) {
    int32_t count = 1;
    if (settings.mode == kFastKinetics) {
        if (settings.miFastKineticsStorageMode == 1 || settings.miFastKineticsTimeScanMode != 0) {
            count = settings.FKTracks;
        }
    } else if ((settings.mode == kKineticSeries ||
                (settings.mode == kFrameTransferSeries && settings.TimeScanAcqMode == 1)) &&
               storeType == 0) {
        count = settings.number_in_series;
    }
    // A negative count from the settings holds no image rather than billions of them.
    return static_cast<uint32_t>(std::max(count, 0));
}

TImageArea SensorArea(const TAcqData& settings, const std::vector<TTrackArea>& tracks) {
    int32_t width = settings.no_horizontal_pixels;
    int32_t height = settings.no_vertical_pixels;
    // A quarter turn exchanges the sides: a sensor 1024 wide and 256 high is recorded as 256 wide
    // and 1024 high.
    if (Bit0(settings.mbImageClock) || Bit0(settings.mbImageAntiClock)) {
        std::swap(width, height);
    }
    TImageArea area(1, height, width, 1);
    // `front()` needs at least one track; LayoutOf gives fast kinetics exactly one, so the list is
    // not empty here.
    if (settings.mode == kFastKinetics) {
        area.top = tracks.front().top;
    }
    return area;
}

// The status decides which field is filled. On success or when stable, the record gets the set
// temperature rather than the reading; with any other status it gets the reading as unstabilised,
// which is 0 if the call wrote nothing.
void FillTemperatures(TInstaImage& image, const TAcqData& settings) {
    float measured = 0.0f;
    const uint32_t status = GetTemperatureF(&measured);
    if (status == kResultSuccess || status == kTemperatureStable) {
        image.SetUnstabilisedTemperature(kNoTemperature);
        image.SetTemperature(static_cast<float>(settings.set_temperature));
    } else {
        image.SetUnstabilisedTemperature(measured);
        image.SetTemperature(kNoTemperature);
    }
}

void FillShutter(TInstaImage& image, const TShutterSettings& shutter) {
    image.mShutter.SetClosingTime(shutter.GetClosingTime());
    image.mShutter.SetType(static_cast<uint8_t>(shutter.GetType()));
    image.mShutter.SetMode(static_cast<signed char>(shutter.GetMode()));
    image.mShutter.SetExtType(static_cast<uint8_t>(shutter.GetExtType()));
    image.mShutter.SetExtMode(static_cast<uint8_t>(shutter.GetExtMode()));
    image.mShutter.SetSecondaryMode(static_cast<uint8_t>(shutter.GetSecondaryMode()));
    image.mShutter.SetCustomBgMode(static_cast<uint8_t>(shutter.GetCustomBgMode()));
}

// The dynamic cast gives the calculator a null pointer when the current pattern generator lacks
// the timing interface. Fast kinetics uses its own exposure for both exposure and kinetic cycle,
// yet still takes the delay and accumulate cycle from the calculator.
void FillTimings(TInstaImage& image, const TAcqData& settings) {
    TAcqTimings timings;
    TAcqTimingCalculator(settings,
                         dynamic_cast<IPatternGeneratorTimings*>(CurrentPatternGenerator()))
        .Calculate(timings);
    image.SetTitle("Acquisition");
    if (settings.mode == kFastKinetics) {
        image.SetExposureTime(settings.FKExposureTime);
        image.SetKineticCycleTime(settings.FKExposureTime);
        image.SetReadMode(static_cast<uint8_t>(settings.FKReadMode));
    } else {
        image.SetExposureTime(timings.Exposure);
        image.SetKineticCycleTime(timings.KineticCycle);
        image.SetReadMode(settings.readout_mode);
    }
    image.SetDelay(timings.Delay);
    image.SetAccumulateCycleTime(timings.AccumulateCycle);
}

// Answers -1 when the camera has no such port choice or no port is selected, 0 for all ports, else
// the 1-based number of the first selected port. With ports 2 and 3 selected, the search stops at
// position 2 and the answer is 3.
int32_t ReadoutPort(const TAcqData& settings, const TCameraCapabilities* capabilities) {
    if (capabilities == nullptr || !capabilities->IsKolmXL()) {
        return -1;
    }
    if (settings.mPortMode.IsAllPorts()) {
        return 0;
    }
    const TSensorPort& port = settings.mSensorPort;
    const std::array<bool, 4> selected{port.IsPort0(), port.IsPort1(), port.IsPort2(),
                                       port.IsPort3()};
    const auto first = std::find(selected.begin(), selected.end(), true);
    return first == selected.end() ? -1 : static_cast<int32_t>(first - selected.begin()) + 1;
}

void FillGate(TInstaImage& image, const TAcqData& settings) {
    // The two branches read different settings fields for delay and width, and here the step comes
    // from the width step coefficients, of which the second is dropped.
    if (settings.Quell != 0) {
        double step = 0.0;
        double unused = 0.0;
        settings.mDDGSettings.GetWidthSteps().GetCoefficients(0, step, unused);
        image.SetGateDelay(static_cast<float>(settings.mClassicGateDelay));
        image.SetGateWidth(static_cast<float>(settings.mClassicGateWidth));
        image.SetGateStep(static_cast<float>(step));
    } else {
        image.SetGateDelay(settings.gate_delay);
        image.SetGateWidth(settings.gate_width);
        image.SetGateStep(settings.gate_step);
    }
    if (settings.SystemOperation == kIntensifiedOperation) {
        image.SetGateMode(settings.mDDGSettings.GetGate().GetGateMode());
    }
}

// The channel owning the current horizontal speed (0 when the index lies outside the list).
int32_t CurrentChannel(const TAcqData& settings) {
    const int32_t index = settings.readout_index;
    return index >= 0 && index < TAcqData::kMaxCombinedSpeeds ? settings.readout_channel[index] : 0;
}

// Stores the pre-amplifier gain and returns the pre-amplifier index its text and sensitivity use.
int32_t FillPreAmpGain(TInstaImage& image, const TAcqData& settings, const Micro& micro,
                       int32_t channel) {
    int32_t index = settings.mPreAmpGainIndex;
    // With per-speed gains the record stores the slot number itself as the gain, and the same slot
    // becomes the index for the text and the sensitivity. The per-channel branch asks the API for
    // the gain value but leaves the returned index at `mPreAmpGainIndex`. An index outside the
    // table leaves the record's gain unwritten.
    if (micro.HasPerSpeedPreAmpGains()) {
        image.SetPreAmpGain(static_cast<float>(settings.mPreAmpGainSlot));
        index = settings.mPreAmpGainSlot;
    } else if (micro.HasPerChannelPreAmpGains(channel)) {
        float gain = 0.0f;
        GetPreAmpGain(settings.mPreAmpGainRequestIndex, &gain);
        image.SetPreAmpGain(gain);
    } else if (index >= 0 && index < static_cast<int32_t>(std::size(settings.mPreAmpGain))) {
        image.SetPreAmpGain(settings.mPreAmpGain[index]);
    }
    // Zeroed so that the text is an empty string if the call writes nothing; its result is not
    // looked at.
    std::array<char, kPreAmpTextLength> text{};
    GetPreAmpGainText(index, text.data(), kPreAmpTextLength);
    image.SetPreAmpGainText(text.data());
    return index;
}

// The horizontal shift index the sensitivity table knows the current speed by: the entries of
// the channel after the current one that are slower than the amplifier's limit.
int32_t SensitivitySpeedIndex(const TAcqData& settings, int32_t channel) {
    const float limit = settings.mAmplifier == 0 ? settings.mMaxLSSpeed : settings.mMaxHSSpeed;
    // Capped at the array size so the loop stays inside the lists. With no speeds `last` is -1,
    // the loop does not run and the answer is 0.
    const int32_t last = std::min(settings.number_readout_speeds, TAcqData::kMaxCombinedSpeeds) - 1;
    int32_t count = 0;
    // Counts down to just above the current entry. With the current index at 1, a limit of 4 and
    // entries 2 to 4 of the same channel at speeds 5, 3 and 1, two are below the limit and the
    // answer is 2.
    for (int32_t i = last; i > settings.readout_index && i >= 0; --i) {
        if (settings.readout_channel[i] == channel && settings.readout_speed[i] < limit) {
            ++count;
        }
    }
    return count;
}

// The steps depend on one another: the channel selects the kind of pre-amplifier gain, and channel
// and pre-amplifier index together select the sensitivity. A gain that is not in use is recorded
// as 0, and so is a sensitivity the call does not write.
void FillGainsAndSensitivity(TInstaImage& image, const TAcqData& settings, const Micro& micro) {
    const bool emGainShown =
        settings.mEMGainActive != 0 || settings.SystemOperation == kIntensifiedOperation;
    image.SetEMGain(emGainShown ? settings.Gain : 0);
    image.SetEMTrueMultGain(settings.mEMGainMode == 2 || settings.mEMGainMode == 3 ? 1 : 0);
    image.SetOutputAmplifier(settings.mAmplifier);
    const int32_t channel = CurrentChannel(settings);
    const int32_t preAmpIndex = FillPreAmpGain(image, settings, micro, channel);
    float sensitivity = 0.0f;
    GetSensitivity(channel, SensitivitySpeedIndex(settings, channel), settings.mAmplifier,
                   preAmpIndex, &sensitivity);
    image.SetSensitivity(sensitivity);
}

// The three parts treat absence differently. Without a count conversion or photon counting object
// the record's fields stay as they were, while a missing noise filter is written as mode 0 with
// threshold 0.
void FillProcessing(TInstaImage& image, const TAcqData& settings) {
    if (const TCountConvert* convert = settings.GetCountConvert(); convert != nullptr) {
        image.SetDetectionWavelength(convert->GetWavelength());
        image.SetCountConvert(convert->IsLoaded() ? 1 : 0);
        image.SetCountConvertMode(convert->GetMode());
    }
    if (const TPhotonCounting* counting = settings.GetPhotonCounting(); counting != nullptr) {
        image.SetPhotonCounting(counting->IsDivisionMode() ? 1 : 0);
    }
    int32_t filterMode = 0;
    float threshold = 0.0f;
    if (const TNoiseFilter* filter = settings.GetNoiseFilter(); filter != nullptr) {
        filter->GetMode(&filterMode);
        filter->GetThreshold(&threshold);
    }
    image.SetNoiseFilterMode(filterMode);
    image.SetNoiseFilterThreshold(threshold);
}

// Per-image times, when the device kept metadata for the acquisition (its answer 0 for image 0):
// its start replaces the time of the call, and each image gets its time from the start and its
// frame time stamp (0 when the device has none for it).
void FillImageTimes(TInstaImage& image, Micro& micro) {
    TSystemTime start;
    float fromStart = 0.0f;
    // This call reports success as 0, not 20002. On any other answer the time stamp the caller
    // stored earlier stays in the record.
    if (micro.GetMetaDataInfo(start, fromStart, 0) != 0) {
        image.SetMetaDataPresent(0);
        return;
    }
    image.SetMetaDataPresent(1);
    image.SetTimeStamp(SystemTimeToTimeT(start));
    // Read from the image, so its accumulation count must have been set before this call. The
    // lower bound of 1 keeps a count of 0 from mapping every image to frame 0.
    const uint64_t accumulations =
        static_cast<uint64_t>(std::max(image.GetNumberAccumulations(), 1));
    const uint32_t images = image.GetNumberOfFrames();
    for (uint32_t i = 0; i < images && i < image.mFrameTimes.size(); ++i) {
        uint64_t nanoseconds = 0;
        // Each image is timed by its first accumulation: with 10 accumulations, image 3 uses frame
        // 30. The product is formed in 64 bits, so an index the 32-bit calls cannot take is
        // noticed and gives 0 instead of the time of a wrong frame.
        const uint64_t index = uint64_t{i} * accumulations;
        if (index > UINT32_MAX ||
            micro.GetRelativeImageTimes(nanoseconds, static_cast<uint32_t>(index)) != 0) {
            nanoseconds = 0;
        }
        // Scales by a thousandth and drops the fraction, so 2500900 becomes 2500. Going through 64
        // bits keeps the low 32 bits of a large value; converting an out-of-range double straight
        // to 32 bits would be undefined.
        image.mFrameTimes[i] =
            static_cast<uint32_t>(static_cast<uint64_t>(static_cast<double>(nanoseconds) * 0.001));
        // The stamp list is bounded separately because its length need not match that of the time
        // list.
        if (i < image.mFrameTimeStamps.size()) {
            uint32_t stamped = 0;
            uint64_t stamp = 0;
            if (index > UINT32_MAX ||
                ovsys_GetFrameTimeStamp(&stamped, &stamp, static_cast<uint32_t>(index)) !=
                    kResultSuccess) {
                stamp = 0;
            }
            image.mFrameTimeStamps[i] = stamp;
        }
    }
}

// The tracks and image count a record of the current settings holds.
struct TSeriesLayout {
    std::vector<TTrackArea> tracks;
    uint32_t images = 0;
};

TSeriesLayout LayoutOf(const TAcqData& settings, uint16_t storeType) {
    const std::size_t trackCount =
        HasSingleTrack(settings) ? 1 : static_cast<std::size_t>(std::max(settings.no_subimages, 0));
    // Guards both `front()` and the range copy below. A track count of 0 still needs one region in
    // the settings, although the layout then holds no tracks.
    if (settings.sub_images.size() < std::max<std::size_t>(trackCount, 1)) {
        throw std::invalid_argument("no readout regions");
    }
    TSeriesLayout layout;
    layout.images = ImageCount(settings, storeType);
    // Regions are turned into the image's orientation in image read mode alone; the other modes
    // copy them as the settings hold them.
    if (settings.readout_mode == kImageReadMode) {
        layout.tracks.push_back(OrientTrack(settings.sub_images.front(), settings));
    } else {
        layout.tracks.assign(settings.sub_images.begin(),
                             settings.sub_images.begin() + static_cast<std::ptrdiff_t>(trackCount));
    }
    return layout;
}

// Reports a missing record by exception, not by result code, so callers of CreateImageInformation
// must be ready for `std::invalid_argument`.
TAcqData& CurrentSettings() {
    TAcqData* const settings = CurrentAcqData();
    if (settings == nullptr) {
        throw std::invalid_argument("no settings record");
    }
    return *settings;
}

}  // namespace

TTrackArea OrientTrack(const TTrackArea& track, const TAcqData& settings) {
    const int32_t width = settings.no_horizontal_pixels;
    const int32_t height = settings.no_vertical_pixels;
    TTrackArea oriented = track;
    // Coordinates are 1-based and inclusive, hence the `+ 1`. On a width of 1024, columns 1 to 100
    // become 925 to 1024; left and right trade places so that left stays the smaller.
    if (Bit0(settings.mbImageFlipX)) {
        oriented.left = width - track.right + 1;
        oriented.right = width - track.left + 1;
    }
    if (Bit0(settings.mbImageFlipY)) {
        oriented.top = height - track.bottom + 1;
        oriented.bottom = height - track.top + 1;
    }
    // Rows become columns and columns become rows counted from the far edge. On a 1024 by 256
    // sensor, columns 1 to 100 and rows 1 to 20 become columns 1 to 20 and rows 925 to 1024, with
    // top still the larger row.
    if (Bit0(settings.mbImageClock)) {
        oriented.left = track.bottom;
        oriented.right = track.top;
        oriented.top = width - track.left + 1;
        oriented.bottom = width - track.right + 1;
    }
    // The opposite turn counts the new columns from the far edge instead: the same track becomes
    // columns 237 to 256 and rows 1 to 100.
    if (Bit0(settings.mbImageAntiClock)) {
        oriented.left = height - track.top + 1;
        oriented.right = height - track.bottom + 1;
        oriented.top = track.right;
        oriented.bottom = track.left;
    }
    return oriented;
}

std::unique_ptr<TInstaImage> CreateImageInformation(uint16_t storeType, bool allocateFrames) {
    TAcqData& settings = CurrentSettings();
    const TSeriesLayout layout = LayoutOf(settings, storeType);
    // Changes the settings as well as building the record: FillImageInformation later picks the
    // data type from this value. It is stored after LayoutOf, so missing regions throw before
    // anything changes. Just the low byte is kept, whereas the image count was decided on the full
    // value.
    settings.store_type = static_cast<int16_t>(storeType & 0xFFu);
    return std::make_unique<TInstaImage>(
        SensorArea(settings, layout.tracks), static_cast<uint32_t>(layout.tracks.size()),
        layout.tracks.data(), layout.images, false, allocateFrames, kFloatPixels);
}

// Expects the settings CreateImageInformation left behind, since the store type is read back here.
// Missing settings or a missing head controller throw before the image is touched; a missing
// capability record is tolerated.
void FillImageInformation(TInstaImage& image) {
    const TAcqData* const found = CurrentAcqData();
    Micro* const micro = CurrentMicro();
    if (found == nullptr || micro == nullptr) {
        throw std::invalid_argument("no settings record or head controller");
    }
    const TAcqData& settings = *found;
    const TCameraCapabilities* const capabilities = CurrentCapabilities();

    // A first value, the time of this call; FillImageTimes replaces it when the device kept
    // metadata, so it has to come earlier.
    image.SetTimeStamp(CurrentCalendarTime());
    image.SetHeadModel(settings.szHead);
    FillTemperatures(image, settings);
    FillShutter(image, settings.shutter);
    image.SetPixelWidth(settings.pixel_width);
    image.SetPixelHeight(settings.pixel_height);
    image.SetXType(static_cast<uint8_t>(settings.x_data_type), kUserType);
    image.SetXUnit(settings.x_unit, kUserType);
    image.SetXCalibration(settings.x_cal[0], settings.x_cal[1], settings.x_cal[2],
                          settings.x_cal[3]);
    FillTimings(image, settings);
    image.SetAcquisitionMode(settings.mode);
    image.SetTriggerMode(settings.trigger_source);
    // Must precede FillImageTimes, which reads the accumulation count back from the image to find
    // each image's frame.
    image.SetNumberAccumulations(settings.no_of_accumulations);
    image.SetReadoutPort(ReadoutPort(settings, capabilities));
    FillGate(image, settings);
    image.SetSystemOperation(settings.SystemOperation);
    image.SetPixelReadoutTime(settings.data_h_shift_speed);
    image.SetCenterRow(settings.center_row);
    image.SetTrackOffset(settings.track_offset);
    image.SetFastKineticsHeight(settings.FKRows);
    image.SetVerticalShiftSpeed(settings.data_v_shift_speed);
    const TDDGIOC& ioc = settings.mDDGSettings.GetIOC();
    image.SetIOCEnabled(ioc.IsEnabled() ? 1 : 0);
    image.SetIOCFrequency(static_cast<float>(ioc.GetFrequency()));
    image.SetGatingOption(settings.mDDGSettings.GetTimeCalibrationMode() ? 1 : 0);
    image.SetInsertionDelay(settings.b_insertionDelay & 1);
    image.SetVerticalClockAmplitude(settings.VertClockAmp);
    image.mDDGRecord.SetSettingsFloat(settings.mDDGRecordValue);
    image.mDDGRecord.SetTriggerMode(settings.mDDGSettings.GetTriggerTermination());
    image.mDDGRecord.SetSettingsFlag(Bit0(settings.mbDDGRecordFlag));
    FillGainsAndSensitivity(image, settings, *micro);
    FillProcessing(image, settings);
    const bool readMode6 = settings.readout_mode == kReadMode6;
    // Outside read mode 6 the record gets the fixed pair 0 and 1, so values left in the settings
    // from an earlier mode do not show up.
    image.SetReadMode6Parameter1(readMode6 ? settings.miReadMode6Value1 : 0);
    image.SetReadMode6Parameter2(readMode6 ? settings.miReadMode6Value2 : 1);
    image.SetPreCropValue(-1);
    // The saved values are not in the order of these calls: entry 0 is the filter mode, entry 1
    // the frame count and entry 2 the averaging factor.
    image.SetAveragingFilterMode(settings.mSavedImageValues[0]);
    image.SetAveragingFactor(settings.mSavedImageValues[2]);
    image.SetFrameCount(settings.mSavedImageValues[1]);
    FillImageTimes(image, *micro);
    // Stays 0 in the record if the head controller writes no number, as the call's result is not
    // checked.
    int32_t serial = 0;
    micro->GetCameraSerialNumber(serial);
    image.SetSerialNumber(serial);
    image.SetIOCNumberPulses(static_cast<int32_t>(ioc.GetNumberPulses()));
    image.SetKineticSeriesFlag(settings.TimeScanAcqMode);
    image.SetBaselineClamp(settings.mBaselineClamp);
    image.SetPrescans(settings.mImageInformationValue);
    image.SetBaselineOffset(settings.mBaselineOffset);
    image.SetFlipX(Bit0(settings.mbImageFlipX) ? 1 : 0);
    image.SetFlipY(Bit0(settings.mbImageFlipY) ? 1 : 0);
    image.SetRotateClockwise(Bit0(settings.mbImageClock) ? 1 : 0);
    image.SetRotateAnticlockwise(Bit0(settings.mbImageAntiClock) ? 1 : 0);
    std::array<int32_t, 4> version{};
    GetProductVersionNumbers(&version[0], &version[1], &version[2], &version[3]);
    image.SetSoftwareVersion(static_cast<uint32_t>(version[0]), static_cast<uint32_t>(version[1]),
                             static_cast<uint32_t>(version[2]), static_cast<uint32_t>(version[3]));
    // Store types 1 and 2 name the data type themselves; any other, 0 included, falls back to the
    // settings' data type. A store type of 0x0102 was reduced to 2 on creation and so gives 2.
    const int32_t dataType = settings.store_type == 1   ? 1
                             : settings.store_type == 2 ? 2
                                                        : settings.data_type;
    image.SetDataType(static_cast<uint8_t>(dataType), kUserType);
    // For other cameras, or without a capability record, the gate record keeps just the float,
    // trigger mode and flag stored above.
    if (capabilities != nullptr && capabilities->GetCameraType() == kUSBQuellCamera) {
        image.mDDGRecord.SetFromSettings(settings.mDDGSettings);
        image.mDDGRecord.SetInsertionDelay(settings.b_insertionDelay & 1);
    }
    image.SetFastKineticsStorageMode(settings.miFastKineticsStorageMode);
    image.SetFastKineticsTimeScanMode(settings.miFastKineticsTimeScanMode);
}

uint64_t ValuesPerImage(const TInstaImage& image) {
    return image.miPixelsPerFrame;
}

uint64_t ValuesPerSeries(const TInstaImage& image) {
    // Widened before multiplying: 4194304 values per image times 2000 images is 8388608000, more
    // than 32 bits can hold.
    return uint64_t{image.miPixelsPerFrame} * image.GetNumberOfFrames();
}
