// The closing phase of the acquisition preparation: the set-up record the spoolers and savers
// copy, the pixel width of the data path, and the acquisition memory's configuration. Sizes are
// worked in 64 bits; the manager's 32-bit file size saturates.
#include <algorithm>
#include <iterator>
#include <limits>
#include <span>

#include "acquisition/AcqMem.h"
#include "device/Device.h"
#include "files/InstaImageData.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "settings/AcqData.h"
#include "settings/CameraCapabilities.h"
#include "settings/CameraI2CEntryPoints.h"
#include "settings/CountConvert.h"
#include "settings/NoiseFilter.h"
#include "settings/PhotonCounting.h"
#include "settings/PreAmpGainTable.h"
#include "util/ProductVersion.h"
#include "util/SystemTime.h"

namespace {

// SetPixelDepth sends this register number to the control device, followed by the code for the bit
// depth.
constexpr uint8_t kBitDepthRegister = 241;
// The floor for the multi-image file size worked out in FillAcquisitionRecord: 30 x 1024 x 1024.
constexpr uint64_t kMinimumFileSize = 31457280;

// The head bus of one head controller as the strategies' camera: they write their registers
// through it when the head applies a conversion or filter itself.
class TMicroHeadBus final : public ICameraI2CEntryPoints {
public:
    explicit TMicroHeadBus(Micro& micro) : mMicro(micro) {}
    // Reports selection 0, the one selection EnableExternalI2CBus accepts, so a caller that saves
    // the selection and restores it later succeeds.
    uint32_t IsExternalI2CBusEnabled(int32_t& selected) override {
        selected = 0;
        return kSuccess;
    }
    // Nothing is switched here: selection 0 is already in force, and any other value is refused
    // with 20066.
    uint32_t EnableExternalI2CBus(uint32_t selection) override {
        return selection == 0 ? kSuccess : 20066;
    }
    uint32_t I2CBurstWrite(uint8_t device, std::span<const uint8_t> bytes) override {
        return mMicro.I2CBlockWrite(device, bytes);
    }

private:
    // Not owned: the head must outlive this object, which holds because FillAcquisitionRecord
    // makes it as a local from *this.
    Micro& mMicro;
};

// Both edge rows count, hence the + 1, and each area is divided by its own bin before summing, so
// leftover rows are dropped per area. Top 10, bottom 1 and bin 4 give 10 / 4 = 2 rows. The bin
// must not be zero.
int32_t SumOfBinnedRows(const std::vector<TTrackArea>& regions) {
    int64_t rows = 0;
    for (const TTrackArea& area : regions) {
        rows += (int64_t{area.top} - area.bottom + 1) / area.vertical_bin;
    }
    // A negative total, as from areas with top below bottom, becomes 0, and one too large for 32
    // bits becomes the largest int32_t instead of wrapping.
    return static_cast<int32_t>(std::clamp<int64_t>(rows, 0, std::numeric_limits<int32_t>::max()));
}

// Clearing the whole field first removes what a longer earlier text left behind. At most N - 1
// characters are copied, so the last one stays zero and the text is always terminated; longer text
// is cut.
template <std::size_t N>
void CopyText(std::array<char, N>& field, const std::string& text) {
    field.fill('\0');
    text.copy(field.data(), N - 1);
}

}  // namespace

void Micro::GetProductVersion(int32_t& major, int32_t& minor, int32_t& revision, int32_t& build) {
    std::array<int32_t, 4>& v = mProductVersion;
    // A sum of zero marks the cached numbers as not yet read, so later calls skip the lookup. The
    // sum is taken in 64 bits so that large parts cannot overflow.
    if (int64_t{v[0]} + v[1] + v[2] + v[3] == 0) {
        GetProductVersionNumbers(&v[0], &v[1], &v[2], &v[3]);
    }
    major = v[0];
    minor = v[1];
    revision = v[2];
    build = v[3];
}

// The pre-amplifier gain the set-up record names: per-speed heads their gain's index, heads
// with per-channel gains the gain of their list, other heads the settings' gain table entry.
float Micro::RecordedPreAmpGain(const TAcqData& settings) {
    if (HasPerSpeedPreAmpGains()) {
        // The index itself is recorded here, not a gain factor, so readers must know the kind of
        // head to interpret the value.
        return static_cast<float>(settings.mPreAmpGainIndex);
    }
    if (HasPerChannelPreAmpGains(0)) {
        return mp_preAmpGainTable != nullptr
                   ? mp_preAmpGainTable->GetGain(settings.mPreAmpGainRequestIndex)
                   : 0.0f;
    }
    const int32_t index = settings.mPreAmpGainIndex;
    // The index is checked against both ends of the table, and one outside it records 0.0 instead
    // of reading past the array.
    return index >= 0 && index < std::ssize(settings.mPreAmpGain) ? settings.mPreAmpGain[index]
                                                                  : 0.0f;
}

// Tells both ends of the data path: the device gets the bytes per pixel, the head the bit depth.
// The head is written even without a device, and the returned result is that of the head write
// alone.
uint32_t Micro::SetPixelDepth(int32_t bytesPerPixel, int32_t bitsPerPixel) {
    if (mp_device) {
        mp_device->SetBytesPerPixel(static_cast<uint32_t>(bytesPerPixel));
    }
    // 18 bits gives code 1 and 20 bits code 2; every other depth, 16 included, gives 0.
    const uint8_t code = bitsPerPixel == 18 ? 1 : bitsPerPixel == 20 ? 2 : 0;
    const uint8_t bytes[] = {kBitDepthRegister, code};
    return I2CBlockWrite(kControlDevice, 2, bytes);
}

// Reads mLayout, mAcquisitionPlan, mReadoutRows and the timings, so these must be settled before
// the call. The set-up record comes first; the pixel width and memory configuration follow and
// need the acquisition memory.
void Micro::FillAcquisitionRecord(TAcqData& settings) {
    TAcquisitionSetup& setup = mAcquisitionSetup;
    const std::vector<TTrackArea>& regions = settings.sub_images;
    const auto count = static_cast<int32_t>(regions.size());
    const int32_t acquisitionMode = settings.mode;
    // The count and the bin arrays must be set before the loop below, which writes entries 0 to
    // count - 1.
    setup.SetNumberSubImages(count);
    setup.AllocateHBinArray(count);
    setup.AllocateVBinArray(count);
    setup.mNumberSubImages = count;
    setup.mImageArea =
        std::make_unique<TImageArea>(1, acquisitionMode == 4 ? mLayout.fkHeight : mReadoutRows,
                                     settings.no_horizontal_pixels, 1);
    for (int32_t i = 0; i < count; ++i) {
        const TTrackArea& area = regions[static_cast<std::size_t>(i)];
        setup.mSubImages[static_cast<std::size_t>(i)].Assign(area.left, area.top, area.right,
                                                             area.bottom);
        setup.mHBin[static_cast<std::size_t>(i)] = area.horizontal_bin;
        setup.mVBin[static_cast<std::size_t>(i)] = area.vertical_bin;
    }
    setup.mExposureTime = mExposureTime;
    setup.mReadoutTime = settings.data_h_shift_speed;
    setup.mDataType = 1;
    setup.mAcquisitionMode = acquisitionMode;
    setup.mReadMode = acquisitionMode == 4 ? settings.FKReadMode : mLayout.readMode;
    setup.mXType = 1;
    setup.mXUnit = 0;
    setup.mTriggerMode = settings.trigger_source;
    TSystemTime now{};
    GetCurrentSystemTime(&now);
    setup.mTimeStamp = SystemTimeToTimeT(now);
    // In mode 4 the length counts sub-frames from the layout; otherwise it is the planned number
    // of images.
    setup.mSeriesLength = acquisitionMode == 4
                              ? mLayout.fkSubFrames
                              : static_cast<int32_t>(mAcquisitionPlan.numberOfImages);
    if (acquisitionMode == 4) {
        setup.mFKHeight = mLayout.fkHeight;
    }
    CopyText(setup.mHeadModel, settings.mHeadModel);
    setup.mHeadText = settings.mHeadModel;
    if (mTimings) {
        setup.mAccumulateCycleTime = mTimings->AccumulateCycle;
        setup.mKineticCycleTime = mTimings->KineticCycle;
    }
    setup.mNumberAccumulations = settings.no_of_accumulations;
    setup.mOperationMode = settings.SystemOperation;
    const bool emGainOn = settings.mEMGainActive != 0;
    // Operation mode 5 records the gain even when EM gain is off; in other modes a gain that is
    // off is recorded as 0.
    setup.mEMGain = emGainOn || settings.SystemOperation == 5 ? settings.Gain : 0;
    setup.mVSAmplitude = settings.VertClockAmp;
    setup.mVSSpeed = settings.data_v_shift_speed;
    setup.mOutputAmplifier = settings.mAmplifier;
    setup.mPreAmpGain = RecordedPreAmpGain(settings);
    GetCameraSerialNumber(setup.mSerialNumber);
    setup.mBaselineClamp = settings.mBaselineClamp;
    setup.mPrecan = settings.mPrescans;
    setup.mbEMTrueMult = settings.mEMGainMode == 2 || settings.mEMGainMode == 3;
    setup.mBaselineOffset = settings.mBaselineOffset;
    setup.mPackedVersion = static_cast<int32_t>(settings.mProductVersionWord);
    GetProductVersion(setup.mVersion[0], setup.mVersion[1], setup.mVersion[2], setup.mVersion[3]);
    setup.mbFlipX = mbFlipX;
    setup.mbFlipY = mbFlipY;
    setup.mThreshold = 0.0f;
    setup.mSpuriousNoiseFilter = 0;
    if (const TPhotonCounting* const counting = settings.GetPhotonCounting()) {
        setup.mPhotonCountingMode = counting->IsDivisionMode() ? 1 : 0;
        // The clamp keeps the loop's index below kMaxThresholds, and a negative count copies
        // nothing.
        const int32_t thresholds =
            std::clamp(counting->GetNumberThresholds(), 0, TAcquisitionSetup::kMaxThresholds);
        setup.mNumberThresholds = thresholds;
        for (int32_t i = 0; i < thresholds; ++i) {
            setup.mPhotonCountingThresholds[static_cast<std::size_t>(i)] =
                static_cast<float>(counting->GetThreshold(static_cast<uint32_t>(i)));
        }
    } else {
        setup.mPhotonCountingMode = 0;
    }
    if (IsUSBQuell()) {
        setup.mDDGRecord.SetFromSettings(settings.mDDGSettings);
        setup.mDDGRecord.SetSettingsFlag((settings.mbDDGRecordFlag & 1) != 0);
    }

    // Acquisition memory and pixel width.
    if (!mp_acqMem) {
        // Leaving here also skips the pixel depth, the count conversion and the dud column state.
        return;
    }
    // Works on a copy of the current configuration, so fields not set below keep their values; the
    // memory sees the changes only at SetConfig.
    TAcqMemConfig config = mp_acqMem->GetConfig();
    config.Compression = settings.mAcqMemConfig.Compression != 0;
    config.MultiImageFiles = settings.mAcqMemConfig.MultiImageFiles != 0;
    config.MultiImageFilesPerDirectory = settings.mAcqMemConfig.MultiImageFilesPerDirectory;
    config.miMemorySizeMB = mMemorySizeMB;
    config.miReserved = 0;
    const int32_t width = mLayout.imageWidth;
    const int32_t rows = SumOfBinnedRows(regions);
    if (HasFPGAImageSizeRegister()) {
        // In mode 4 the FPGA is told the rows of all sub-frames together, while the configuration
        // keeps those of one: 10 rows and 100 sub-frames send 1000 but store 10. The product is
        // formed in 64 bits and then capped.
        const int64_t sentRows = acquisitionMode == 4 ? int64_t{rows} * mLayout.fkSubFrames : rows;
        writeImageSizeToFPGA(width, static_cast<int32_t>(std::min<int64_t>(sentRows, INT32_MAX)));
    }
    config.miImageWidth = width;
    config.miImageHeight = rows;
    config.miReadMode = settings.readout_mode;
    TMicroHeadBus headBus(*this);
    // The head is offered the filter first; the memory receives its mode and threshold only when
    // the head did not apply it.
    if (TNoiseFilter* const filter = settings.GetNoiseFilter();
        filter != nullptr && filter->ApplyToHead(headBus) != kSuccess) {
        filter->GetMode(&config.miNoiseFilterMode);
        filter->GetThreshold(&config.mNoiseThreshold);
    }
    config.miAveragingFilterMode = settings.mAveragingMode;
    config.miNumberAccumulations = settings.no_of_accumulations;
    config.miBaseline = settings.mBaselineClamp != 0
                            ? settings.mBaselineClampLevel
                            : settings.mBaseline + settings.mBaselineOffset;
    // Here a gain not in use is 1, unlike the 0 in the set-up record, and only amplifier 0 counts
    // as having one.
    config.miEMGain = emGainOn && settings.mAmplifier == 0 ? settings.Gain : 1;

    const int32_t speed = settings.readout_index;
    const int32_t channel = settings.GetReadoutChannel();
    // Two bytes is the starting width; a conversion done in the head or a deep channel can raise
    // it to four below.
    uint32_t bytesPerPixel = 2;
    uint32_t applied = TCountConvert::kHeadDoesNotConvert;
    float sensitivity = 0.0f;
    float quantumEfficiency = 100.0f;
    TCountConvert* const convert = settings.GetCountConvert();
    if (convert != nullptr) {
        convert->Interpolate(convert->GetWavelength(), IsOvida() ? settings.mAmplifier : 0,
                             &quantumEfficiency);
        // Electrons per count of the current readout speed, at the pre-amp gain the set-up
        // selected for its channel.
        sensitivity = convert->GetSensitivity(speed, GetPreAmpGainBlockIndex(settings, channel),
                                              settings.mAmplifier);
        const bool emAmplifier =
            settings.GetAmplifierType(settings.mAmplifier) == TAcqData::kEMAmplifier;
        // A gain of 1 leaves the sensitivity unchanged in the divisions below when no EM gain
        // applies.
        const float gain = emAmplifier && emGainOn ? static_cast<float>(settings.Gain) : 1.0f;
        applied = convert->ApplyToHead(headBus, sensitivity, static_cast<int32_t>(gain),
                                       quantumEfficiency);
        const int32_t boardId = GetFrontEndBoardId();
        // The wider pixel is considered only if the head itself converts and its board is above 5,
        // or is board 5 from revision 15 on. The gain test also keeps the divisor above zero.
        if (applied == kSuccess && (boardId > 5 || (boardId == 5 && GetFrontEndRevision() >= 15)) &&
            gain > 0.0f) {
            const int32_t mode = convert->GetMode();
            // In mode 1 a quotient above 1 makes converted values larger than the raw counts, so
            // they get four bytes: sensitivity 12 with gain 4 gives 3 and widens, with gain 300 it
            // gives 0.04 and does not.
            if ((mode == 1 && sensitivity / gain > 1.0f) ||
                (mode == 2 && sensitivity / gain / quantumEfficiency > 1.0f)) {
                bytesPerPixel = 4;
            }
        }
    }
    // Both the channel and the chosen depth must exceed 16 bits: an 18-bit channel set to 16 bits
    // does not widen the pixel here. This applies with or without count conversion.
    if (settings.mADChannel[channel].mBitDepth > 16 && settings.mBitsPerPixel > 16) {
        bytesPerPixel = 4;
    }
    // Has to follow both width decisions above, since the device is told the final number of
    // bytes.
    SetPixelDepth(static_cast<int32_t>(bytesPerPixel), settings.mBitsPerPixel);
    // The head did not convert, so the memory's configuration and the set-up record are given what
    // the conversion needs.
    if (convert != nullptr && applied != kSuccess) {
        // The manager keeps the quantum efficiency as a fraction.
        config.mQuantumEfficiency = quantumEfficiency / 100.0f;
        config.miCountConvertMode = convert->GetMode();
        config.mSensitivity = sensitivity;
        setup.mSensitivity = sensitivity;
        setup.mWavelength = convert->GetWavelength();
        setup.mCountConvertMode = convert->GetMode();
        setup.mbCountConvert = convert->IsLoaded() ? 1 : 0;
    }
    config.miFrameCount = settings.mAveragingFrameCount;
    config.miAveragingFactor = settings.mAveragingFactor;
    // Widening before the multiplication keeps a large product from wrapping at 32 bits. A count
    // of 1000000 at 2 bytes gives 2000000, which is raised to the floor of 31457280.
    const uint64_t fileSize =
        std::max<uint64_t>(uint64_t{GetTotalImageCount()} * bytesPerPixel, kMinimumFileSize);
    config.MultiImageFileSize = fileSize;
    settings.mAcqMemConfig.MultiImageFileSize =
        static_cast<int32_t>(std::min<uint64_t>(fileSize, std::numeric_limits<int32_t>::max()));
    mp_acqMem->SetConfig(config);
    setup.mAveragingFilterMode = settings.mAveragingMode;
    setup.mAveragingFactor = settings.mAveragingFactor;
    setup.mFrameCount = settings.mAveragingFrameCount;

    // Dud columns of a mirrored amplifier.
    IMicroSlotTables* const tables = GetMicroSlotTables();
    const TCameraCapabilities* const capabilities =
        tables != nullptr ? tables->GetCapabilities(miCameraIndex) : nullptr;
    // Set on every pass that gets this far, and to false when there are no tables or capabilities,
    // so a mirrored state from an earlier set-up does not linger.
    mDudColumnState.SetMirrored(capabilities != nullptr &&
                                capabilities->CheckAmplifierForType(settings.mAmplifier));
}
