// PrepareAcquisition: checks the stored combination of modes, binning and gating, re-applies
// changed settings to the head, computes the pixels of one image and lets the head controller
// set up its acquisition memory and device side. Under filter mode 2 an accumulation is acquired
// as a series here, and data retrieval turns it back.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "api/AcquisitionPreparation.h"
#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/ApiGuards.h"
#include "api/CameraSlots.h"
#include "api/FilterMode.h"
#include "api/GateSequenceCheck.h"
#include "api/ImageSize.h"
#include "api/IntensifiedPreparation.h"
#include "api/SlotReadoutRegions.h"
#include "api/SlotTemperatureState.h"
#include "api/orvelsdk.h"
#include "device/Device.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "pattern/RandomTrackCheck.h"

namespace {

constexpr uint32_t kNoImageSize = 20004;
constexpr uint32_t kFilterUnsuited = 20079;
constexpr uint32_t kIOCOutOfRange = 20090;
constexpr uint32_t kBinningNotMultiple = 20099;
constexpr int32_t kTemperatureStabilised = 20036;
constexpr int32_t kDDGGateMode = 5;
constexpr int32_t kStartingQuellMode = 4;
constexpr uint8_t kFrontEndModeE = 'e';
constexpr double kPicosecondsPerSecond = 1e12;

// The settings an accumulation had before filter mode 2 turned it into a series, so a
// preparation that fails afterwards can put them back.
struct TAccumulationSettings {
    uint8_t mode = 0;
    int32_t accumulations = 0;
    int32_t series = 0;
    float kineticCycle = 0.0f;
    float userKineticCycle = 0.0f;
};

std::size_t Slot() {
    return CurrentSlotIndex();
}

uint32_t PassOrCode(bool pass, uint32_t code) {
    return pass ? kResultSuccess : code;
}

// A settings record without a count converter converts nothing.
uint32_t CheckCountConversion(const TAcqData& s) {
    const TCountConvert* const converter = s.GetCountConvert();
    if (converter == nullptr) {
        return kResultSuccess;
    }
    const uint32_t code = IsCountConvertModeAvailable(converter->GetMode());
    return code == kResultNotSupported ? kResultSuccess : code;
}

uint32_t CheckTriggerMode(const TAcqData& s, const TCameraCapabilities* capabilities) {
    if (s.trigger_source == 9 && (s.readout_mode != 0 || s.mode == 1 || s.mAmplifier != 0 ||
                                  s.mbAllVerticalPatternBlocks == 0)) {
        return kResultTriggerModeUnavailable;
    }
    const bool featureBit13 = capabilities != nullptr && capabilities->FeatureBit13();
    if (!featureBit13 && (s.trigger_source == 7 || s.trigger_source == 11) && s.mode != 5 &&
        s.mode != 7) {
        return kResultTriggerModeUnavailable;
    }
    return kResultSuccess;
}

uint32_t CheckRandomTracks(TAcqData& s, Micro& micro) {
    if (s.bVexa == 0 || s.readout_mode != 2) {
        return kResultSuccess;
    }
    std::vector<TTrackRows> rows;
    const auto count = static_cast<std::size_t>(std::max(s.RandomTrack.noTracks, 0));
    for (std::size_t k = 0; k < count && k < s.RandomTrack.Tracks.size(); ++k) {
        rows.push_back({s.RandomTrack.Tracks[k].bottom, s.RandomTrack.Tracks[k].top});
    }
    return micro.CheckRandomTrackPattern(s, rows);
}

// True when the columns first to last (inclusive) are a whole number of bins; a binning below 1
// never is.
bool IsWholeBins(int32_t first, int32_t last, int32_t binning) {
    return binning >= 1 && (int64_t{last} - first + 1) % binning == 0;
}

uint32_t CheckTrackReadModes(const TAcqData& s) {
    if (s.bVexa == 0) {
        return kResultSuccess;
    }
    if (s.readout_mode == 1) {
        return PassOrCode(IsWholeBins(s.MultiTrackHStart, s.MultiTrackHEnd, s.MultiTrackHBin),
                          kBinningNotMultiple);
    }
    if (s.readout_mode == 6) {
        const TReadMode6Tracks& t = s.mReadMode6Tracks;
        return Micro::ValidateMultiAreaReadout(
            s, t.mTrackHeight, t.mTrackCount, t.mLeftColumn, t.mRightColumn, t.mHorizontalBinning,
            t.mVerticalBinning, t.mGap, t.mOffset, t.mStep, t.mNumberOfSteps);
    }
    return kResultSuccess;
}

uint32_t CheckColumnBinning(const TAcqData& s) {
    if (s.bVexa == 0) {
        return kResultSuccess;
    }
    if (s.readout_mode == 0) {
        const bool crop = s.crop.IsCropModeEnabled() && s.miFrameTransferChip == 1;
        const bool whole = crop ? IsWholeBins(s.crop.GetCropXStart(), s.crop.GetCropXEnd(),
                                              s.crop.GetVerticalBinning())
                                : IsWholeBins(1, s.no_horizontal_pixels, s.mFVBHBin);
        return PassOrCode(whole, kBinningNotMultiple);
    }
    if (s.readout_mode == 3) {
        return PassOrCode(IsWholeBins(1, s.no_horizontal_pixels, s.SingleTrackHBin),
                          kBinningNotMultiple);
    }
    return kResultSuccess;
}

// A USB head whose temperature has just stabilised gets its head interface reset once.
void WatchTemperature(TAcqData& s, Micro& micro) {
    if (gSlotTemperature[Slot()].miCoolerOn != 1) {
        return;
    }
    int32_t& lastSeen = gSlotTemperatureState[Slot()].PreparedTemperatureStatus;
    const int32_t status = micro.GetTemperatureStatusCode();
    if (status == lastSeen) {
        return;
    }
    if (status == kTemperatureStabilised && micro.IsUSB()) {
        micro.ResetHeadInterface(s);
    }
    lastSeen = status;
}

int PrepareQuellMode() {
    return gSlotStartingAcquisition[Slot()].load() == 1 ? kStartingQuellMode : 0;
}

bool DrivesIOCTrain(const TAcqData& s, const TCameraCapabilities* capabilities) {
    return capabilities != nullptr && capabilities->SetFunctionBit18() &&
           s.mDDGSettings.GetIOC().IsEnabled();
}

uint32_t CheckIOCFrequency(const TAcqData& s, const TCameraCapabilities* capabilities,
                           const Micro& micro) {
    if (s.mDDGSettings.GetGateMode() != kDDGGateMode || !DrivesIOCTrain(s, capabilities) ||
        !(micro.IsUSBQuell() || s.trigger_source == 0 ||
          micro.GetFrontEndModeByte() == kFrontEndModeE)) {
        return kResultSuccess;
    }
    const uint64_t period = s.mDDGSettings.GetIOC().GetPulsePeriod();
    if (period == 0) {
        return kIOCOutOfRange;
    }
    double minimum = 0.0;
    double maximum = 0.0;
    if (ovsys_GetDDGIOCFrequencyRange(&minimum, &maximum) != kResultSuccess) {
        return kResultSuccess;
    }
    return PassOrCode(kPicosecondsPerSecond / static_cast<double>(period) <= maximum,
                      kIOCOutOfRange);
}

// Filter mode 1 cannot clean fast kinetics; filter mode 2 needs a series or an accumulation of
// at least two frames. A refusal switches the filter off.
uint32_t CheckFilterMode(const TAcqData& s) {
    const int32_t filter = GetFilterMode();
    const bool refused =
        (filter == 1 && s.mode == 4) ||
        (filter == 2 && ((s.mode == 2 && s.no_of_accumulations < 2) ||
                         (s.mode == 3 && s.no_of_accumulations > 1) || s.mode == 1 || s.mode == 4));
    if (!refused) {
        return kResultSuccess;
    }
    SetFilterMode(0);
    return kFilterUnsuited;
}

// An accumulation under filter mode 2 is acquired as a series of its frames.
std::optional<TAccumulationSettings> ConvertAccumulation(TAcqData& s) {
    std::atomic<int32_t>& saved = gSlotSavedAcquisitionMode[Slot()];
    if (GetFilterMode() != 2 || s.mode != 2) {
        // A series converted by an earlier preparation and not yet retrieved stays recorded.
        if (!(saved.load() == 2 && s.mode == 3)) {
            saved.store(0);
        }
        return std::nullopt;
    }
    const TAccumulationSettings before{s.mode, s.no_of_accumulations, s.number_in_series,
                                       s.kinetic_cycle_time, s.mUserTimes.KineticCycle};
    saved.store(2);
    s.mode = 3;
    s.kinetic_cycle_time = s.accumulate_cycle_time;
    s.mUserTimes.KineticCycle = s.accumulate_cycle_time;
    s.number_in_series = s.no_of_accumulations;
    s.no_of_accumulations = 1;
    RebuildReadoutRegions();
    return before;
}

void RestoreAccumulation(TAcqData& s, const std::optional<TAccumulationSettings>& before) {
    if (!before) {
        return;
    }
    s.mode = before->mode;
    s.no_of_accumulations = before->accumulations;
    s.number_in_series = before->series;
    s.kinetic_cycle_time = before->kineticCycle;
    s.mUserTimes.KineticCycle = before->userKineticCycle;
    gSlotSavedAcquisitionMode[Slot()].store(0);
    RebuildReadoutRegions();
}

// Acquisition mode 9: the caller's series, with one leading image more (dropped by retrieval)
// on heads without the Vexa flag.
uint32_t ApplyMode9Series(TAcqData& s) {
    if (s.mode != 9) {
        return kResultSuccess;
    }
    const int64_t requested = gSlotRequestedKinetics[Slot()].load();
    if (s.bVexa != 0) {
        s.number_in_series = static_cast<int32_t>(requested);
        SetTriggerMode(0);
        return kResultSuccess;
    }
    if (requested + 1 > std::numeric_limits<int32_t>::max()) {
        return kNoImageSize;
    }
    s.number_in_series = static_cast<int32_t>(requested + 1);
    SetTriggerMode(1);
    return kResultSuccess;
}

uint32_t StoreImageSize(const TAcqData& s, Micro& micro) {
    const std::optional<int32_t> pixels = PixelsPerImageOf(s);
    if (!pixels) {
        return kNoImageSize;
    }
    int64_t size = *pixels;
    if (s.mode == 4) {
        size *= s.FKTracks;
        if (size > std::numeric_limits<int32_t>::max()) {
            return kNoImageSize;
        }
    }
    gSlotPixelsPerImage[Slot()].store(static_cast<int32_t>(size));
    micro.SetImageSize(0, static_cast<int32_t>(size));
    OrvelDevice::StoreShared(OrvelDevice::Words(static_cast<uint32_t>(Slot())).acquisitionStatus,
                             uint16_t{0});
    return kResultSuccess;
}

// What a preparation decides for the next acquisition: the settings' readout regions, the slot's
// pixels per image and the head controller's prepared image (with the reading data retrieval will
// use). A preparation that is refused puts them back as it found them, with the settings-changed
// flag, so the next preparation builds the regions and applies the settings again. The last
// acquisition's images read by the series the head controller stored, which only a memory set-up
// that succeeds replaces.
class TPreparationRollback {
public:
    TPreparationRollback(TAcqData& settings, Micro& micro, bool changedAtEntry)
        : mSettings(settings),
          mMicro(micro),
          mRegions(settings.sub_images),
          mRegionCount(settings.no_subimages),
          mPixels(gSlotPixelsPerImage[Slot()].load()),
          mPrepared(micro.GetPreparedImage()),
          mChanged(changedAtEntry) {}
    ~TPreparationRollback() {
        if (!mKept) {
            mSettings.sub_images = std::move(mRegions);
            mSettings.no_subimages = mRegionCount;
            gSlotPixelsPerImage[Slot()].store(mPixels);
            mMicro.RestorePreparedImage(mPrepared);
            if (mChanged) {
                SetCurrentSettingsChanged(true);
            }
        }
    }
    TPreparationRollback(const TPreparationRollback&) = delete;
    TPreparationRollback& operator=(const TPreparationRollback&) = delete;
    // The preparation succeeded: what it decided stays.
    void Keep() { mKept = true; }

private:
    TAcqData& mSettings;
    Micro& mMicro;
    std::vector<TTrackArea> mRegions;
    int32_t mRegionCount;
    int32_t mPixels;
    Micro::TPreparedImage mPrepared;
    bool mChanged;
    bool mKept = false;
};

// The head controller's memory set-up (every time, except on a Vexa head already prepared),
// then its device preparation while the set-up is not valid. A failed memory set-up is the
// result: the device preparation does not run over it. A camera whose link is lost is not
// prepared: it answers the device's code, as its start would. The preparation's transfers to a
// USB head are not examined, so it would otherwise answer success for a camera that took none
// of them.
uint32_t PrepareHeadController(TAcqData& s, Micro& micro, bool changedAtEntry) {
    if (IsLinkLost(micro)) {
        return Device::kNotOpen;
    }
    uint32_t result = kResultSuccess;
    if (!micro.IsEMCCDHead() || !micro.IsAcquisitionPrepared()) {
        result = micro.PrepareAcquisition(s, changedAtEntry);
        if (result != kResultSuccess) {
            return result;
        }
    }
    if (!micro.IsAcquisitionPrepared()) {
        result = micro.PrepareAcquisitionMemory();
    }
    return result;
}

// Steps that may refuse before anything is rewritten for the acquisition itself (the mode
// rewrite of frame-transfer modes and the temperature watch stay, as their order requires).
uint32_t RunChecks(TAcqData& s, Micro& micro, const TCameraCapabilities* capabilities) {
    // The checks read the mode the preparation runs; ApplySettingsAsRun fits the rest after them.
    s.mode = AcquisitionModeAsRun(s);
    uint32_t code = IsAmplifierAvailable(s.mAmplifier);
    if (code == kResultSuccess) {
        code = CheckCountConversion(s);
    }
    if (code == kResultSuccess) {
        code = CheckTriggerMode(s, capabilities);
    }
    if (code == kResultSuccess) {
        code = CheckRandomTracks(s, micro);
    }
    if (code == kResultSuccess) {
        code = CheckTrackReadModes(s);
    }
    if (code == kResultSuccess) {
        code = CheckColumnBinning(s);
    }
    if (code != kResultSuccess) {
        return code;
    }
    WatchTemperature(s, micro);
    code = ovsys_PrepareQuell(nullptr, nullptr, PrepareQuellMode());
    if (code != kResultSuccess && code != kResultNotSupported) {
        return code;
    }
    code = ApplySettingsAsRun(s, capabilities, Slot());
    if (code == kResultSuccess) {
        code = CheckIOCFrequency(s, capabilities, micro);
    }
    return code;
}

// The re-application of the settings (skipped for an unchanged single scan); the accumulation
// converted here is put back when a later step fails.
uint32_t ApplySettings(TAcqData& s, Micro& micro, std::optional<TAccumulationSettings>& before) {
    RebuildReadoutRegions();
    uint32_t code = CheckFilterMode(s);
    if (code != kResultSuccess) {
        return code;
    }
    before = ConvertAccumulation(s);
    code = ApplyMode9Series(s);
    if (code == kResultSuccess) {
        code = StoreImageSize(s, micro);
    }
    if (code != kResultSuccess) {
        return code;
    }
    micro.PlanSeriesReading(SeriesReadingOf(s, gSlotSavedAcquisitionMode[Slot()].load() == 2));
    if (CurrentSettingsChanged()) {
        micro.SetupAcquisition(s);
        SetCurrentSettingsChanged(false);
    }
    return kResultSuccess;
}

}  // namespace

// Frame-transfer modes 6 and 7 of a Vexa head read in full vertical binning become their plain
// modes, unless crop mode on a frame-transfer sensor keeps them. An accumulation stays one: as a
// kinetic series it would be read once per image of an earlier SetNumberKinetics.
uint8_t AcquisitionModeAsRun(const TAcqData& s) {
    if (s.bVexa == 0 || s.readout_mode != 0 ||
        (s.crop.IsCropModeEnabled() && s.miFrameTransferChip == 1)) {
        return s.mode;
    }
    if (s.mode == 6) {
        return s.TimeScanAcqMode == 0 ? 2 : 3;
    }
    if (s.mode == 7) {
        return 5;
    }
    return s.mode;
}

uint32_t ApplySettingsAsRun(TAcqData& s, const TCameraCapabilities* capabilities,
                            std::size_t slot) {
    s.mode = AcquisitionModeAsRun(s);
    return CheckGateSequence(s, capabilities, slot);
}

std::unique_ptr<TAcqData> SettingsAsRun(const TAcqData& s, const TCameraCapabilities* capabilities,
                                        std::size_t slot) {
    std::unique_ptr<TAcqData> asRun = s.CopyValues();
    // A gate sequence the preparation would refuse is still worked out as far as it goes: the
    // timings of such settings are asked for before the preparation says why it refuses them.
    ApplySettingsAsRun(*asRun, capabilities, slot);
    return asRun;
}

unsigned int PrepareAcquisition() {
    return TApiCall::GuardedOnRestoredHead([&](TApiCall& call) {
        // Every step, from the flag read here to the head's set-up, under the lock that the
        // settings calls change the settings under.
        call.LockSDK();
        const bool changedAtEntry = CurrentSettingsChanged();
        if (!call.RequireSlotSetUp() || !call.RequireNotAcquiring() ||
            !RequireNotDeviceOnly(call) || !call.RequireSlotRecords()) {
            return call.GetResult();
        }
        TAcqData& settings = *CurrentAcqData();
        Micro& micro = *CurrentMicro();
        // The head controller refuses a new store while its device acquires: refused here, the
        // preparation touches nothing.
        if (!RequireCheck(call, !micro.IsAcquiring(), kResultAcquiring)) {
            return call.GetResult();
        }
        // The device's event handler may still be ending the last series (stopping the card,
        // closing the shutter, reading the series' records): nothing is written until it is
        // done, and a handler that stays busy refuses the preparation with nothing changed.
        const uint32_t handlerIdle = micro.WaitForEventHandler();
        if (!RequireCheck(call, handlerIdle == kResultSuccess, handlerIdle)) {
            return call.GetResult();
        }
        TPreparationRollback rollback(settings, micro, changedAtEntry);
        const TCameraCapabilities* capabilities = CurrentCapabilities();
        uint32_t code = RunChecks(settings, micro, capabilities);
        std::optional<TAccumulationSettings> before;
        const bool skip = !changedAtEntry && settings.mode == 1;
        if (code == kResultSuccess && skip) {
            gSlotSavedAcquisitionMode[Slot()].store(0);
        } else if (code == kResultSuccess) {
            code = ApplySettings(settings, micro, before);
        }
        if (code != kResultSuccess) {
            RestoreAccumulation(settings, before);
            call.SetResult(code);
            return call.GetResult();
        }
        gSlotAcquisitionEvent[Slot()].Reset();
        if (micro.IsUSBQuell()) {
            code = ovsys_PrepareQuell(nullptr, nullptr, PrepareQuellMode());
            if (code != kResultSuccess) {
                RestoreAccumulation(settings, before);
                call.SetResult(code);
                return call.GetResult();
            }
        }
        call.SetResult(PrepareHeadController(settings, micro, changedAtEntry));
        if (call.GetResult() != kResultSuccess) {
            RestoreAccumulation(settings, before);
        } else {
            rollback.Keep();
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
