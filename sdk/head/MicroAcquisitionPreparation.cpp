// The acquisition preparation: the settings record becomes the head's image geometry (command
// 19) and acquisition-parameter block (command 7), the readout configuration, and the plan the
// acquisition memory is built from. Counts and times are worked in 64 bits and saturate, so a
// large series is refused rather than wrapped into another meaning.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>

#include "device/Device.h"
#include "head/ChannelTransferWidth.h"
#include "head/ImageBinningLimits.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "head/SchemeExposures.h"
#include "pattern/PatternGeneratorProgram.h"
#include "settings/AcqData.h"
#include "settings/AcqTimingCalculator.h"
#include "settings/CountConvert.h"
#include "settings/PatternGeneratorTimings.h"
#include "settings/ReadoutSchemeSelector.h"
#include "settings/SensorCodes.h"

namespace {

// Answer of PrepareAcquisition when no image size has been set, that is when imagePixels is 0.
constexpr uint32_t kNoImages = 20004;
// A series the camera cannot run: more frames than the head counts. The caller meets the code of
// a series the acquisition memory cannot hold, the one answer to a series too long to run.
constexpr uint32_t kSeriesTooLong = 20010;
// Answer when HasUsableRegions turns down the sub-images or the vertical speed factor.
constexpr uint32_t kEmptyReadout = 20015;
constexpr uint32_t kGeometryCommand = 19;
constexpr uint32_t kParameterCommand = 7;
// Both sizes follow from the blocks: six words of 4 bytes make 24, and the 30 words of the
// parameter block make 120. A longer block needs its size changed with it.
constexpr uint32_t kGeometryBytes = 24;
constexpr uint32_t kParameterBytes = 120;
// One below the largest int32_t. The count itself still passes; 2147483647 is refused.
constexpr int64_t kLargestCountedSeries = 2147483646;
constexpr uint32_t kWrappingUntilAborted = 65000;
constexpr int32_t kSeriesForAccumulationMode = 99;
constexpr int32_t kGatedOperationMode = 2;
constexpr uint32_t kDriverBuildCountingFrames = 1048;
// Later head firmware counts a 16-bit transfer's pixels in 32-bit words.
constexpr uint16_t kLastWholePixelWordBuild = 150;

// Positions in the 30-word parameter block; word i travels in bytes 4i to 4i + 3. Positions 4, 19
// and 29 have no name and go out as 0, because the block starts zeroed.
enum Word : std::size_t {
    kMode = 0,
    kReadMode = 1,
    kStoreType = 2,
    kTrigger = 3,
    kExposure = 5,
    kDelayCycles = 6,
    kAccumulateCycles = 7,
    kKineticCycles = 8,
    kAccumulations = 9,
    kSeries = 10,
    kDummyVertical = 11,
    kDataVertical = 12,
    kVerticalToHorizontal = 13,
    kDummyHorizontal = 14,
    kDataHorizontal = 15,
    kFKHeight = 16,
    kFKSubFrames = 17,
    kTimeUnit = 18,
    kFrameTransfer = 20,
    kExposureTicks = 21,
    kPipeline = 22,
    kFastPixels = 23,
    kDeviceWordA = 24,
    kDeviceWordB = 25,
    kHeadTime = 26,
    kTransferPixels = 27,
    kFramesPerTransfer = 28,
};

// A non-negative time in head units, truncated toward zero; NaN and negative values give 0 and
// values past the word's range saturate.
uint32_t ToHeadUnits(double value) {
    // Written as a negated comparison so that NaN, for which every comparison is false, also ends
    // here.
    if (!(value > 0.0)) {
        return 0;
    }
    // The range is tested before the cast, because converting a double that does not fit into
    // uint32_t is undefined.
    if (value >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
        return std::numeric_limits<uint32_t>::max();
    }
    // The cast cuts the fraction, so callers that want rounding add 0.5 beforehand: 12.7 + 0.5
    // gives 13.
    return static_cast<uint32_t>(value);
}

uint32_t SaturateToWord(int64_t value) {
    return static_cast<uint32_t>(
        std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

// Operation mode 99 takes an image's accumulations as a kinetic series for one preparation; the
// settings are put back however the preparation ends.
class TSeriesForAccumulation {
public:
    // The three values are copied here, so the object must be built before the settings are
    // changed. It keeps a reference, so the settings must outlive it.
    explicit TSeriesForAccumulation(TAcqData& settings)
        : mSettings(settings),
          mAccumulations(settings.no_of_accumulations),
          mSeries(settings.number_in_series),
          mMode(settings.mode) {}
    ~TSeriesForAccumulation() { Restore(); }
    // May run more than once: after an explicit call the destructor writes the same values again.
    // A change made to these three fields in between would therefore be lost at the end of the
    // scope.
    void Restore() {
        mSettings.no_of_accumulations = mAccumulations;
        mSettings.number_in_series = mSeries;
        mSettings.mode = mMode;
    }
    // A copy would hold the same reference and write the settings back a second time, at the end
    // of its own lifetime.
    TSeriesForAccumulation(const TSeriesForAccumulation&) = delete;
    TSeriesForAccumulation& operator=(const TSeriesForAccumulation&) = delete;

private:
    TAcqData& mSettings;
    int32_t mAccumulations;
    int32_t mSeries;
    uint8_t mMode;
};

// PrepareAcquisition relies on this check later: it takes the front sub-image without asking
// whether there is one, and BinnedWidth divides by the horizontal bin.
bool HasUsableRegions(const TAcqData& settings) {
    if (settings.sub_images.empty() || settings.FakeSlowVerticalSpeedFactor < 1) {
        return false;
    }
    return std::all_of(
        settings.sub_images.begin(), settings.sub_images.end(), [](const TTrackArea& area) {
            // Columns are inclusive, so right equal to left is a valid area one column wide.
            return area.horizontal_bin >= 1 && area.vertical_bin >= 1 && area.right >= area.left;
        });
}

// Both end columns count: 1 to 1024 at bin 4 gives 256. Columns that do not fill a bin are
// dropped, so 1 to 10 at bin 4 gives 2. The 64-bit subtraction cannot overflow.
int32_t BinnedWidth(const TTrackArea& area) {
    return static_cast<int32_t>((int64_t{area.right} - area.left + 1) / area.horizontal_bin);
}

// The pipeline depth of the selected speed: the first listed speed equal to 1 / pixel time in
// whole MHz, its first depth at horizontal bin 1 and its second otherwise; 0 when none matches
// or the pixel time is not positive.
uint32_t PipelineDepth(const TAcqData& settings) {
    const float pixelTime = settings.data_h_shift_speed;
    if (!(pixelTime > 0.0f)) {
        return 0;
    }
    // A pixel time of 0.3 microseconds gives 3.33, which is cut to 3, so a listed speed has to be
    // exactly 3 to match.
    const double speed = std::trunc(static_cast<double>(1.0f / pixelTime * 0.000001f));
    // At most four speeds are looked at whatever the settings claim, which keeps the PipeLine
    // index below within 0 to 7.
    const int32_t count = std::clamp(settings.number_readout_speeds, 0, 4);
    for (int32_t i = 0; i < count; ++i) {
        if (static_cast<double>(settings.readout_speed[i]) == speed) {
            const bool unbinned = settings.sub_images.front().horizontal_bin == 1;
            // The depths lie in pairs, two for each speed: the speed at index 1 has its unbinned
            // depth at 2 and its binned depth at 3. A negative depth becomes 0.
            return SaturateToWord(settings.PipeLine[2 * i + (unbinned ? 0 : 1)]);
        }
    }
    return 0;
}

// In the SRN readout scheme: the shortest exposure the scheme allows, which the exposure writer
// raises each exposure of the ring to, then the ring itself.
void ProgramSRNExposures(Micro& micro, TAcqData& settings, TAcqTimingCalculator& calculator) {
    // A local copy, because the two substitutions below are meant for the scheme selector alone:
    // mode 3 passes as 5 when the dump capability is there, and mode 6 as 7 unless the trigger
    // source is 1. The mode in the settings stays as it is.
    int32_t schemeMode = settings.mode;
    if (schemeMode == 3 && settings.mSRDumpCapability != 0) {
        schemeMode = 5;
    } else if (schemeMode == 6 && settings.trigger_source != 1) {
        schemeMode = 7;
    }
    const TReadoutSchemeSelector selector(
        settings.mSRDumpCapability != 0, settings.GetSRNSupport(), schemeMode,
        settings.trigger_source, settings.readout_mode, settings.mSRNPermitted,
        settings.mSRDump != 0, settings.IsCropFrameTransferMode());
    if (!selector.UsesSRNScheme()) {
        return;
    }
    // The minimum has to be in place before the exposures are written, since the writer raises the
    // ring's exposures to it.
    micro.SetMinimumExposureTime(calculator.RecomputeCachedTime());
    // Only whether the head has SRN support: the keep-clean block of a level-4 head went with the
    // set-up and is not sent again with each preparation.
    WriteSRNExposures(micro, settings, selector, SRNSupportFlag(selector.GetSRNSupportLevel()));
}

// 16-bit packed pixels only when the device delivers them for this transfer width and every
// stored value fits 16 bits: raw counts of one frame from a channel of at most 16 bits.
bool Stores16BitPixels(Device* device, bool sixteenBitTransfer, const TAcqData& settings,
                       uint32_t accumulations) {
    // The device is asked about mode 0 for a 16-bit transfer and mode 1 for a 32-bit one. Without
    // a device the pixels are stored as 32-bit values.
    if (device == nullptr || !device->SupportsAcquisitionMode(sixteenBitTransfer ? 0 : 1)) {
        return false;
    }
    const TCountConvert* const convert = settings.GetCountConvert();
    // Settings without a converter count as mode 0, the only mode that allows 16-bit storage.
    const int32_t countConvertMode = convert != nullptr ? convert->GetMode() : 0;
    const TChannelRecord& channel =
        settings.mADChannel[static_cast<std::size_t>(settings.GetReadoutChannel())];
    // Accumulated frames are excluded because their sum can pass 65535: two frames of 40000 counts
    // make 80000.
    return countConvertMode == 0 && accumulations == 1 && FitsSixteenBitPixels(channel);
}

}  // namespace

// Past build 150 a 16-bit transfer is counted in pairs of pixels, rounded up: 5 pixels give 3
// words. Build 150 itself still counts pixels. Adding the remainder, rather than 1 before halving,
// cannot overflow at the largest pixel count.
uint32_t Micro::TransferPixelsWord(uint32_t pixels, uint16_t firmwareBuild,
                                   bool sixteenBitTransfer) {
    if (sixteenBitTransfer && firmwareBuild > kLastWholePixelWordBuild) {
        return pixels / 2 + pixels % 2;
    }
    return pixels;
}

// A size of zero or less is stored as 0, which PrepareAcquisition then refuses before it talks to
// the head.
void Micro::SetImageSize(int32_t /*unused*/, int32_t pixelsPerImage) {
    mAcquisitionPlan.imagePixels = pixelsPerImage > 0 ? static_cast<uint32_t>(pixelsPerImage) : 0;
}

// A snapshot by value of what a preparation decides about reading its images. The values are
// matched by position, so their order must follow the members of TPreparedImage. CopyAcquiredImage
// reads a stored series through such a record.
Micro::TPreparedImage Micro::GetPreparedImage() const {
    return {mAcquisitionPlan, mLayout, mSeriesReading, mDudColumns, mDudColumnState};
}

// The counterpart of GetPreparedImage; a member added to the snapshot has to be added in both. The
// orientation flags, mFramesPerTransfer and mTimings are not part of it and keep their present
// values.
void Micro::RestorePreparedImage(const TPreparedImage& prepared) {
    mAcquisitionPlan = prepared.plan;
    mLayout = prepared.layout;
    mSeriesReading = prepared.reading;
    mDudColumns = prepared.dudColumns;
    mDudColumnState = prepared.dudColumnState;
}

uint32_t Micro::SendImageGeometry(const std::array<uint32_t, 6>& block) {
    std::array<uint8_t, kGeometryBytes> data{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            // Lowest byte first whatever the byte order of the host: 1024 becomes 0, 4, 0, 0.
            data[4 * i + b] = static_cast<uint8_t>(block[i] >> (8 * b));
        }
    }
    TMailboxRecord reply;
    return ExecuteMailboxCommand({kGeometryCommand, kGeometryBytes, 0, 0}, reply, data);
}

// Only records the options in the plan, and succeeds whatever they are. A null path is stored as
// an empty string, since a std::string must not be built from null, and a longer path keeps its
// first 259 characters.
uint32_t Micro::SetSpoolOptions(bool enabled, int32_t method, const char* path, int32_t active,
                                int32_t option, bool flag) {
    constexpr std::size_t kPathCharacters = 259;
    mAcquisitionPlan.spoolSetting = enabled ? 1 : 0;
    mAcquisitionPlan.spoolType = method;
    mAcquisitionPlan.spoolPath =
        path != nullptr ? std::string(path).substr(0, kPathCharacters) : "";
    (void)active;
    mAcquisitionPlan.spoolSetting3 = option;
    mAcquisitionPlan.spoolToMemory = flag;
    return kSuccess;
}

void Micro::GetPhotonCountingColumnShift(const TAcqData& settings, int32_t& left, int32_t& right) {
    left = 0;
    right = 0;
    // The small addition is 0.1 microsecond, so a pixel time stored slightly short, such as
    // 0.9999999 microseconds, still truncates to 1 and not to 0.
    const double microseconds =
        (static_cast<double>(settings.data_h_shift_speed) + 0.0000001) * 1000000.0;
    const uint32_t n = ToHeadUnits(microseconds);
    const int32_t bin = settings.FullImageHBin;
    // At 1 microsecond, bin 1 gives a shift of -5 on the left and -1 on the right, and bin 2 gives
    // -6 and 0. Pixel times other than 1, 2, 16 and 32 leave both shifts at 0.
    if (n == 1) {
        left = -4 - bin;
        right = bin == 1 ? -1 : 0;
    } else if (n == 2) {
        left = -bin;
    } else if (n == 16 || n == 32) {
        right = -bin;
    }
}

// With the protection off the tripped state is also cleared, so an earlier trip does not outlast
// switching it off.
bool Micro::IsProtectionTripped(uint32_t count) {
    if (!mbEMProtection) {
        mbProtectionTripped = false;
        return false;
    }
    // Trips when the low 24 bits of the count exceed a tenth of the total image count: of 1000
    // images, 100 do not trip it and 101 do. The result is kept in mbProtectionTripped as well as
    // returned.
    mbProtectionTripped = uint64_t{count & 0xFFFFFFu} * 10 > uint64_t{GetTotalImageCount()};
    return mbProtectionTripped;
}

bool Micro::CheckFrameThreshold(uint32_t value) {
    return IsProtectionTripped(value);
}

uint32_t Micro::SetDevicePhotonCounting(int32_t on, int32_t lowerThreshold,
                                        int32_t upperThreshold) {
    return mp_device ? mp_device->SetPhotonCounting(static_cast<uint32_t>(on),
                                                    static_cast<uint32_t>(lowerThreshold),
                                                    static_cast<uint32_t>(upperThreshold))
                     : kNotReachable;
}

// The tests run in a fixed order and the first to fail decides the code. Later tests lean on
// earlier ones: the remainder by hbin, for instance, is taken only once hbin is known to be at
// least 1. The sums are worked in 64 bits.
uint32_t Micro::ValidateMultiAreaReadout(const TAcqData& settings, int32_t height, int32_t number,
                                         int32_t firstColumn, int32_t lastColumn, int32_t hbin,
                                         int32_t vbin, int32_t gap, int32_t offset,
                                         int32_t repeatRows, int32_t repeatCount) {
    const int64_t rows = settings.no_vertical_pixels;
    const int64_t columns = settings.no_horizontal_pixels;
    // An area is at least as wide as the selected channel's pipeline, and one column wide
    // whatever the channel says.
    const int64_t minimumWidth =
        std::max<int64_t>(TImageBinningLimits::SelectedChannelPipeline(settings), 1);
    if (height < 1 || height > rows) {
        return 20066;
    }
    // The areas must fit even without gaps; gaps, offset and repeats are added one at a time
    // further down, each with its own code.
    if (number < 1 || int64_t{number} * height > rows) {
        return 20067;
    }
    if (firstColumn < 1 || firstColumn > columns) {
        return 20068;
    }
    // Both ends count. A last column before the first gives a width of 0 or less, which is always
    // under the minimum of at least 1.
    const int64_t width = int64_t{lastColumn} - firstColumn + 1;
    if (lastColumn < 1 || lastColumn > columns || width < minimumWidth) {
        return 20069;
    }
    // The minimum also holds after binning: with a minimum of 20, 100 columns pass at bin 4, which
    // leaves 25, and fail at bin 10, which leaves 10.
    if (hbin < 1 || hbin > columns || width % hbin != 0 || width / hbin < minimumWidth) {
        return 20076;
    }
    // With horizontal binning an area must be binned to a single row, so height 20 takes only vbin
    // 20. Without it vbin need only divide the height, so 5 is accepted too.
    if (vbin < 1 || (hbin >= 2 && height != vbin) || (hbin == 1 && height % vbin != 0)) {
        return 20077;
    }
    // Rows from the top of the first area to the end of the last: three areas of height 10 with
    // gap 5 take 10 + 2 * 15 = 40. An offset of 20 then makes the total 60.
    const int64_t spread = height + int64_t{number - 1} * (int64_t{height} + gap);
    if (gap < 0 || spread > rows) {
        return 20083;
    }
    const int64_t total = spread + offset;
    if (offset < 0 || total > rows) {
        return 20084;
    }
    // The first repeat is tested alone, so a step that is too large is told apart from too many
    // repeats. With a total of 60, a step of 50 and 4 passes, the second pass ends at row 110 and
    // the last at 210: a sensor of 200 rows passes here and fails the next test.
    if (repeatCount >= 2 && (repeatRows < 0 || total + repeatRows > rows)) {
        return 20085;
    }
    if (repeatCount < 1 || total + int64_t{repeatRows} * (repeatCount - 1) > rows) {
        return 20086;
    }
    return kSuccess;
}

// Sends the geometry, then works out timings, counts and orientation, sends the parameter block
// and last writes the readout configuration. The plan, layout and other members are written along
// the way, so an early return leaves those already set at their new values. settingsChanged forces
// the timings and the generator's programs to be renewed.
uint32_t Micro::PrepareAcquisition(TAcqData& settings, bool settingsChanged) {
    TAcquisitionPlan& plan = mAcquisitionPlan;
    if (plan.imagePixels == 0) {
        return kNoImages;
    }
    if (!HasUsableRegions(settings)) {
        return kEmptyReadout;
    }
    // At least 1 after the check above. It multiplies row counts only: 1024 sensor rows at factor
    // 2 are sent as 2048.
    const int64_t f = settings.FakeSlowVerticalSpeedFactor;

    // Leading row and image geometry.
    mLayout.leadingRow = !mbEMCCDHead && settings.PhotonCountingCCD != 0;
    const int32_t readMode = settings.readout_mode;
    int64_t leftDummy = settings.left_dummy_pixels;
    int64_t rightDummy = settings.right_dummy_pixels;
    int64_t sensorRows = int64_t{settings.no_vertical_pixels} * f;
    if (mLayout.leadingRow) {
        if (readMode == 4) {
            int32_t left = 0;
            int32_t right = 0;
            GetPhotonCountingColumnShift(settings, left, right);
            // The shift can exceed the dummy columns there are, so one is always kept: 3 left
            // dummies with a shift of -5 become 1.
            leftDummy = std::max<int64_t>(leftDummy + left, 1);
            rightDummy = std::max<int64_t>(rightDummy + right, 1);
            // Without full resolution, the rows grow only when the image and one more bin reach
            // past the sensor: with 512 rows, end 512 and bin 2 give 514, while end 256 gives 258
            // and changes nothing.
            const int64_t fullTop = int64_t{settings.FullImageVEnd} + settings.FullImageVBin;
            if (settings.FullResolution != 0) {
                sensorRows += 1;
            } else if (fullTop > settings.no_vertical_pixels) {
                sensorRows = fullTop;
            }
        } else {
            leftDummy += settings.EMCCDRegisterSize;
        }
    }
    // Command 19 takes its words by position, so this order must be kept: bottom, sensor rows,
    // top, left, columns, right.
    const std::array<uint32_t, 6> geometry{
        SaturateToWord(int64_t{settings.bottom_dummy_pixels} * f),
        SaturateToWord(sensorRows),
        SaturateToWord(int64_t{settings.top_dummy_pixels} * f),
        SaturateToWord(leftDummy),
        SaturateToWord(settings.no_horizontal_pixels),
        SaturateToWord(rightDummy)};
    // Sent before the spool path is built, so a failed command does not use up a spool file
    // number.
    if (const uint32_t sent = SendImageGeometry(geometry); sent != kSuccess) {
        return sent;
    }

    if (settings.bSpool != 0) {
        std::string path = settings.mSpoolFolder;
        if (!path.empty() && path.back() != '/') {
            path += '/';
        }
        path += settings.mSpoolFileStem;
        // Spool types 5 and 6 can name each run apart: the automatic suffix, then the next number.
        if ((settings.miSpoolType == 5 || settings.miSpoolType == 6) &&
            settings.mbAppendSpoolFile != 0) {
            path += settings.BuildAutoSaveSuffix();
            // This is not among the settings restored at the end: a refusal further down still
            // leaves the number advanced.
            ++settings.increment;
        }
        SetSpoolOptions(true, settings.miSpoolType, path.c_str(), 0, settings.miSpoolMode,
                        settings.mbSpoolRamDisk != 0);
    } else {
        // Overwrites every spool option, so no path or type of an earlier run stays in the plan.
        SetSpoolOptions(false, 1, nullptr, 0, 0, false);
    }

    // Series for accumulation: the settings are put back on every exit from here on.
    TSeriesForAccumulation restoreSettings(settings);
    const int32_t operationMode = settings.SystemOperation;
    mbSeriesForAccumulation = false;
    if (operationMode == kSeriesForAccumulationMode) {
        mbSeriesForAccumulation = settings.mode != 0 && settings.mAdditionalDataFlags[0] != 0 &&
                                  settings.no_of_accumulations >= 2;
        if (mbSeriesForAccumulation) {
            // The accumulations must move to the series before they are set to 1. Twenty
            // accumulations thus run as a mode 3 series of 20 single frames.
            settings.number_in_series = settings.no_of_accumulations;
            settings.no_of_accumulations = 1;
            settings.mode = 3;
        }
    }
    // Only negative counts are refused; a count of 0 passes and is raised to 1 below.
    if (settings.number_in_series < 0 || settings.no_of_accumulations < 0) {
        return kSeriesTooLong;
    }

    // Frame counts as the head counts them.
    const bool storeCountsSeries = operationMode == kSeriesForAccumulationMode
                                       ? settings.store_type == 0 || settings.store_type == 1
                                       : settings.store_type == 0;
    int64_t seriesLength = storeCountsSeries ? settings.number_in_series : 1;
    seriesLength = std::max<int64_t>(seriesLength, 1);
    const int32_t acquisitionMode = settings.mode;
    int64_t accumulations =
        acquisitionMode == 5 || acquisitionMode == 7 ? 1 : settings.no_of_accumulations;
    accumulations = std::max<int64_t>(accumulations, 1);
    plan.acquisitionMode = acquisitionMode;

    // Device memory.
    mMemorySizeMB = static_cast<uint32_t>(std::min<double>(std::max(miDMASize, 0.0) / 1048576.0,
                                                           std::numeric_limits<uint32_t>::max()));
    const uint64_t transferBytes = mb16BitTransfer ? 2u : 4u;
    // Whole images that fit the device memory: 8 MB holds two images of 1048576 pixels at 4 bytes,
    // or four at 2 bytes. The divisor cannot be 0, because an empty image was refused at the
    // start.
    mBufferImages = static_cast<uint32_t>(std::min<uint64_t>(
        uint64_t{mMemorySizeMB} * 1048576u / (uint64_t{plan.imagePixels} * transferBytes),
        std::numeric_limits<uint32_t>::max()));
    Device* const device = GetDevice();
    if (device != nullptr) {
        // USB devices date their frames' metadata with the head's tick period.
        device->SetTimeStampClockPeriod(settings.mMetadataTickInterval);
    }

    // Timing and pattern.
    IPatternGeneratorProgram* const generator = GetPatternGenerator();
    // Gives null when there is no generator or it offers no timings; the calculator is built with
    // that null.
    auto* const generatorTimings = dynamic_cast<IPatternGeneratorTimings*>(generator);
    TAcqTimingCalculator calculator(settings, generatorTimings);
    // Only mode 1 with unchanged settings reuses the earlier timings, and then the generator and
    // the SRN exposures are left as they are too. The code below dereferences mTimings, so a
    // missing one always leads in here.
    if (acquisitionMode != 1 || settingsChanged || !mTimings) {
        if (!mTimings) {
            mTimings = std::make_unique<TAcqTimings>();
        }
        if (settingsChanged && generator != nullptr) {
            generator->Build(settings);
            generator->BuildLoopPrograms();
        }
        calculator.Calculate(*mTimings);
        ProgramSRNExposures(*this, settings, calculator);
    }
    // The shutter's switch waits on the device threads follow these times.
    NoteAcquisitionTimings(*mTimings);

    // Mode 3 keeps both counts. Mode 2 with 10 accumulations and a series of 50 becomes one image
    // of 10 accumulations, while modes 0, 1 and 4 come down to a single frame.
    switch (acquisitionMode) {
        case 0:
        case 1:
        case 4:
            accumulations = 1;
            seriesLength = 1;
            break;
        case 2:
            seriesLength = 1;
            break;
        case 5:
        case 7:
            seriesLength = GetInfiniteFrameCount();
            break;
        case 6:
            // Frame transfer stands for an accumulation here: one image.
            if (settings.TimeScanAcqMode == 0) {
                seriesLength = 1;
            }
            break;
        default:
            break;
    }
    plan.numberOfImages =
        static_cast<uint32_t>(std::min<int64_t>(seriesLength, kInfiniteFrameCount));
    plan.accumulations =
        static_cast<uint32_t>(std::min<int64_t>(accumulations, kInfiniteFrameCount));

    // Frame grouping sizes its transfers by the stored image, leading row included.
    const TTrackArea& first = settings.sub_images.front();
    // One binned row of the first sub-image: columns 1 to 1024 at bin 2 add 512 pixels. It must be
    // set before WriteFrameGrouping runs.
    plan.extraRowPixels =
        mLayout.leadingRow && readMode == 4 ? static_cast<uint32_t>(BinnedWidth(first)) : 0;
    mFramesPerTransfer = static_cast<int32_t>(
        std::min<uint32_t>(WriteFrameGrouping(*mTimings, settings), INT32_MAX));

    plan.memoryStoreKind = acquisitionMode == 1 || acquisitionMode == 5 || acquisitionMode == 7;
    // Uses the accumulations as settled by the switch above: mode 1 with 10 accumulations set has
    // been reduced to one frame, and so may still be stored in 16 bits.
    plan.store16Bit = Stores16BitPixels(device, mb16BitTransfer, settings, plan.accumulations);

    // Orientation.
    mLayout.readMode = readMode;
    SetPreparedModes(acquisitionMode, readMode);
    const bool otherAmplifier = settings.mAmplifier != 0;
    // USB-platform heads keep their sensor code: an EM sensor's image is read mirrored.
    const bool emSensor = settings.mbUSBPlatformProduct && IsEMSensorCode(settings.mSensorName);
    // The members keep the values of the previous preparation, and a mode handled by neither
    // branch below must end with no turn and no mirror.
    mbFlipX = mbFlipY = mbRotateClockwise = mbRotateAntiClockwise = false;
    if (readMode == 4 && acquisitionMode != 10) {
        mbFlipX = settings.mbImageFlipX != 0;
        mbFlipY = settings.mbImageFlipY != 0;
        mbRotateClockwise = settings.mbImageClock != 0;
        mbRotateAntiClockwise = settings.mbImageAntiClock != 0;
        const int inversions = (otherAmplifier ? 1 : 0) + (emSensor ? 1 : 0);
        for (int i = 0; i < inversions; ++i) {
            // A quarter turn exchanges the axes, so the inversion goes to the vertical flag when
            // one is set. With both the other amplifier and an EM sensor the flag is toggled twice
            // and ends as the settings had it.
            bool& flag = mbRotateClockwise || mbRotateAntiClockwise ? mbFlipY : mbFlipX;
            flag = !flag;
        }
    } else if (readMode >= 0 && readMode <= 3) {
        if (readMode == 0) {
            // The inequality of two flags acts as an exclusive or: a mirror asked for and one
            // caused by the amplifier cancel out. Only read mode 0 exempts heads for which
            // IsProductID1 holds.
            mbFlipX = (settings.mbFVBFlipX != 0) != (otherAmplifier && !IsProductID1());
        } else if (readMode == 3) {
            mbFlipX = (settings.mbSingleTrackFlipX != 0) != otherAmplifier;
        } else {
            mbFlipX = (settings.mbMultiTrackFlipX != 0) != otherAmplifier;
        }
        mbFlipX = mbFlipX != emSensor;
    }

    // Transfer pixels, the first sub-image and the dud columns.
    mLayout.imageArea = first;
    ReadDudPixelList(settings);

    std::array<uint32_t, 30> block{};
    block[kPipeline] = PipelineDepth(settings);
    const float pixelTime = settings.data_h_shift_speed;
    // Set for pixel times under 2.1 microseconds: 2 gives 1, 2.5 gives 0.
    block[kFastPixels] = pixelTime < 0.0000021f ? 1 : 0;
    // Gated operation is tested first, so a gated mode 4 run gets 100 and not 1.
    block[kTimeUnit] = operationMode == kGatedOperationMode ? 100 : acquisitionMode == 4 ? 1 : 1000;
    mLayout.fkHeight = settings.FKRows;
    mLayout.fkSubFrames = settings.FKTracks;
    block[kFKHeight] = static_cast<uint32_t>(mLayout.fkHeight);
    block[kFKSubFrames] = static_cast<uint32_t>(mLayout.fkSubFrames);
    mExposureTime = mTimings->Exposure;
    // Rounded to whole thousandths: an exposure of 0.0127 gives 13.2 and is sent as 13.
    block[kExposure] = ToHeadUnits(0.5 + 1000.0 * mExposureTime);
    block[kFramesPerTransfer] = static_cast<uint32_t>(mFramesPerTransfer);
    if (acquisitionMode == 4) {
        mExposureTime = mTimings->FastKineticsExposure;
        // Mode 4 replaces the exposure with its own, in millionths; the 0.0000005 is half a unit
        // for rounding, so 0.0000127 is sent as 13.
        block[kExposure] = ToHeadUnits((mExposureTime + 0.0000005) * 1000000.0);
    }

    // Cycle words.
    const bool externalTrigger = settings.trigger_source == 1;
    block[kDelayCycles] = externalTrigger ? 1 : SaturateToWord(calculator.GetDelayCycles());
    block[kAccumulateCycles] =
        externalTrigger ? 1 : SaturateToWord(calculator.GetAccumulateCycles());
    block[kKineticCycles] = externalTrigger ? 1 : SaturateToWord(calculator.GetKineticCycles());
    // Must follow the general assignments, as it replaces them: in modes 6 and 7 the exposure
    // words come from the calculator's ticks and the three cycle words are zeroed.
    if (acquisitionMode == 6 || acquisitionMode == 7) {
        block[kExposureTicks] = externalTrigger ? 0 : SaturateToWord(calculator.GetExposureTicks());
        block[kExposure] =
            externalTrigger ? 0 : SaturateToWord(calculator.GetExposureTicksAdjusted());
        block[kDelayCycles] = block[kAccumulateCycles] = block[kKineticCycles] = 0;
    }
    if (device != nullptr) {
        // The device's allowance for the wait before the first frame, in milliseconds.
        device->SetAcquisitionWordC(ToHeadUnits(1000.0 * mTimings->Delay));
    }

    // Mode words and counts.
    block[kMode] = static_cast<uint32_t>(acquisitionMode);
    // Only the word for the head is remapped, 2 to 1 and, in modes 6 and 7, 0 to 3;
    // mLayout.readMode keeps the value from the settings.
    uint32_t sentReadMode = acquisitionMode == 4 ? static_cast<uint32_t>(settings.FKReadMode)
                                                 : static_cast<uint32_t>(readMode);
    if (sentReadMode == 2) {
        sentReadMode = 1;
    }
    if ((acquisitionMode == 6 || acquisitionMode == 7) && sentReadMode == 0) {
        sentReadMode = 3;
    }
    block[kReadMode] = sentReadMode;
    // Going through uint16_t keeps a negative store type from being sign-extended: -1 is sent as
    // 65535.
    block[kStoreType] = static_cast<uint32_t>(static_cast<uint16_t>(settings.store_type));
    block[kTrigger] = settings.trigger_source;
    block[kFrameTransfer] = static_cast<uint32_t>(settings.ChipType);
    // Kept apart from the plan, which goes on counting images and accumulations when the head is
    // told to count frames.
    int64_t accumulationWord = accumulations;
    int64_t seriesWord = seriesLength;
    uint32_t driverVersion = 0;
    if (mbEMCCDHead && GetDriverVersion(driverVersion) == kSuccess &&
        (driverVersion & 0xFFFFu) >= kDriverBuildCountingFrames) {
        const bool seriesOfFrames =
            acquisitionMode == 3 || (acquisitionMode == 6 && settings.TimeScanAcqMode != 0);
        if (acquisitionMode == 2 || (acquisitionMode == 6 && settings.TimeScanAcqMode == 0)) {
            seriesWord = 1;
        } else if (seriesOfFrames) {
            accumulationWord = 1;
            // The head counts frames here: 100 images of 5 accumulations are sent as a series of
            // 500 with one accumulation. The product is taken in 64 bits, so the limit below sees
            // its true size.
            seriesWord = seriesLength * accumulations;
        }
    }
    const bool untilAborted = acquisitionMode == 5 || acquisitionMode == 7;
    if (!untilAborted &&
        (seriesWord > kLargestCountedSeries || accumulationWord > kLargestCountedSeries)) {
        return kSeriesTooLong;
    }
    // A head whose frame registers are 16 bits wide counts 65535 frames, and a USB head one frame
    // of a series of single frames: it would stop there and leave the rest of the series waited
    // for until the series counted as stalled.
    if (mbFramesPastTheHeadsCount) {
        return kSeriesTooLong;
    }
    block[kAccumulations] = static_cast<uint32_t>(accumulationWord);
    block[kSeries] = static_cast<uint32_t>(std::min<int64_t>(seriesWord, kInfiniteFrameCount));

    // The vertical times add only 0.1 and are thus all but truncated, while the horizontal ones
    // below round to nearest: 16.7 microseconds is sent as 16 here and as 17 there.
    block[kDummyVertical] = ToHeadUnits(1000000.0 * settings.dummy_v_shift_speed + 0.1);
    block[kDataVertical] = ToHeadUnits(1000000.0 * settings.data_v_shift_speed + 0.1);
    block[kVerticalToHorizontal] = ToHeadUnits(1000000.0 * settings.vertical_horizontal_time + 0.5);
    block[kDummyHorizontal] = ToHeadUnits(1000000.0 * settings.dummy_h_shift_speed + 0.5);
    block[kDataHorizontal] = ToHeadUnits(1000000.0 * pixelTime + 0.5);
    if (device != nullptr) {
        device->SetAcquisitionWordA(plan.accumulations);
        device->SetAcquisitionWordB(plan.numberOfImages);
        const bool oneMicrosecond =
            block[kDataHorizontal] == 1 && operationMode != kGatedOperationMode;
        device->SetAcquisitionWordD(oneMicrosecond ? 1 : 0);
        device->DriverCall2D8(settings.trigger_source);
        // Both mapped words are copied after the device's words and the driver call have gone out.
        // Without a device they stay 0.
        block[kDeviceWordA] = device->GetMappedBuffer()[0];
        block[kDeviceWordB] = device->GetMappedBuffer()[1];
    }
    block[kHeadTime] = ToHeadUnits(0.5 + 1000000.0 * settings.mSpareFloat);
    // These replace words already written above: the head runs modes 5, 7 and 9 as mode 3, while
    // plan.acquisitionMode keeps the mode that was asked for.
    if (untilAborted) {
        block[kMode] = 3;
        block[kSeries] = mbFrameCounterWrap ? kWrappingUntilAborted : kInfiniteFrameCount;
    } else if (acquisitionMode == 9) {
        block[kMode] = 3;
    }
    uint16_t firmwareVersion = 0;
    // Starts at 0, so a lookup that leaves it alone gives the whole-pixel count of the early
    // builds.
    uint16_t firmwareBuild = 0;
    GetStoredHeadFirmwareVersion(miCameraIndex, firmwareVersion, firmwareBuild);
    block[kTransferPixels] =
        TransferPixelsWord(GetStoredImagePixels(), firmwareBuild, mb16BitTransfer);
    // At least 1, even when the frame grouping gave 0.
    plan.transferBlockCount = std::max(mFramesPerTransfer, 1);
    const bool seriesWithPrescans =
        acquisitionMode == 2 || acquisitionMode == 3 || acquisitionMode == 6;
    plan.preScans = seriesWithPrescans ? std::max(settings.mPrescans, 0) : 0;

    std::array<uint8_t, kParameterBytes> data{};
    for (std::size_t i = 0; i < block.size(); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            data[4 * i + b] = static_cast<uint8_t>(block[i] >> (8 * b));
        }
    }
    TMailboxRecord command;
    TMailboxRecord reply;
    ClearMailboxRecord(command);
    ClearMailboxRecord(reply);
    command = {kParameterCommand, kParameterBytes, 0, 0};
    if (const uint32_t sent = ExecuteMailboxCommand(command, reply, data); sent != kSuccess) {
        return sent;
    }

    // When ended comes back true, the result is returned at once and no acquisition record is
    // filled; otherwise the record is filled whatever the result is.
    bool ended = false;
    const uint32_t result = WriteReadoutConfiguration(settings, ended);
    if (ended) {
        return result;
    }
    // Done by hand before the record is filled, so that FillAcquisitionRecord is given the
    // caller's own mode and counts and not those of the substituted series.
    restoreSettings.Restore();
    FillAcquisitionRecord(settings);
    return result;
}
