// The first settings of a camera at initialisation, applied largely through the API's own
// functions so that every value passes the same checks as an application's.
#include <memory>
#include <span>

#include "api/CameraInformation.h"
#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/CoolerControl.h"
#include "api/HeadAccessEntryPoints.h"
#include "api/InitialSettings.h"
#include "api/IntensifiedPreparation.h"
#include "api/SpeedSelection.h"
#include "api/orvelsdk.h"
#include "ddg/DDGControlFactory.h"
#include "head/HeadData.h"
#include "head/IntensifierRecord.h"
#include "head/IntensifierRecordAccessor.h"
#include "head/Micro.h"
#include "settings/CountConvert.h"
#include "settings/NoiseFilter.h"
#include "util/ProductVersion.h"
#include "util/ResultCodes.h"

namespace {

constexpr uint32_t kReadoutProgramNotLoaded = 20006;
constexpr uint32_t kHeadDescriptionNotLoaded = 20990;
constexpr uint32_t kGainConfigurationFailed = 20049;
constexpr uint32_t kGainConfigurationState2 = 20052;
constexpr uint32_t kGainConfigurationState1 = 20055;
constexpr int32_t kStructureNotRecognised = THeadData::kStructureNotRecognised;

// Intensifier record items of the tube: the Strobex setting, Gen II, filmless.
constexpr int32_t kStrobexItem = 33;
constexpr int32_t kGenIIItem = 34;
constexpr int32_t kFilmlessItem = 35;
// The integrate-on-chip minimum period and period of a head whose intensifier record was read.
constexpr uint64_t kIntensifierIOCPeriod = 20000000;  // picoseconds

// The Vexa Ultra's own processing at start-up: mode 3, level 16, over the whole sensor width.
constexpr int32_t kFrontEndProcessingMode = 3;
constexpr int32_t kFrontEndProcessingLevel = 16;

// A lone USB camera with product id 0 in debug mode goes on as if its description loaded.
bool LoneUnidentifiedUSBCamera(Micro& micro, bool debug) {
    if (!debug || GetNumberOfCameraSystems() != 1 || GetNumberOfUSBSystems() != 1) {
        return false;
    }
    int32_t productId = -1;
    micro.GetProductID(productId);
    return productId == 0;
}

// The fastest readout of the camera, selected.
void SelectFastestReadout() {
    int32_t channel = 0;
    int32_t amplifier = 0;
    int32_t index = 0;
    float speed = 0.0f;
    if (ovsys_GetFastestHSSpeed(&channel, &amplifier, &index, &speed) != kResultSuccess) {
        return;
    }
    SetADChannel(channel);
    SetHSSpeed(amplifier, index);
}

// The highest pre-amplifier gain available at the selected speed; none when none is.
void SelectHighestAvailablePreAmpGain(const TAcqData& settings) {
    const int32_t combined = settings.readout_index;
    const int32_t channel = combined >= 0 && combined < TAcqData::kMaxCombinedSpeeds
                                ? settings.readout_channel[combined]
                                : 0;
    int channelSpeed = 0;
    ovsys_MapToChannelSpeedIndex(channel, settings.mAmplifier, combined, &channelSpeed);
    for (int gain = settings.mNumPreAmpGains - 1; gain >= 0; --gain) {
        int status = 0;
        IsPreAmpGainAvailable(channel, settings.mAmplifier, channelSpeed, gain, &status);
        if (status > 0) {
            SetPreAmpGain(gain);
            return;
        }
    }
}

// A gain configuration the head refused, as a result code (20002 when it succeeded).
uint32_t GainConfigurationResult(const Micro& micro) {
    switch (micro.GetSetupStatus()) {
        case 1:
            return kGainConfigurationState1;
        case 2:
            return kGainConfigurationState2;
        default:
            return micro.GetSetupStatus() > 0 ? kGainConfigurationFailed : kResultSuccess;
    }
}

// What a loaded head description sets in the head and the settings.
uint32_t ApplyLoadedDescription(std::size_t slot, Micro& micro, TAcqData& settings,
                                const THeadData& headData, bool debug) {
    const THeadDescription& d = headData.Description;
    micro.InitialiseTemperatureRange(static_cast<uint32_t>(d.Cooling), d.MinTemp, d.MaxTemp,
                                     d.TemperatureOffset[1], true, gSlotTemperature[slot]);
    SelectFastestReadout();
    SelectHighestAvailablePreAmpGain(settings);
    settings.MultiTrackHEnd = settings.no_horizontal_pixels;
    micro.SetControllerCardCode(d.Headboard);
    micro.WritePreAmpGainToHead(settings);
    micro.SetupAcquisition(settings);
    uint32_t result = kResultSuccess;
    if (!debug) {
        result = GainConfigurationResult(micro);
    }
    if (micro.IsUSB()) {
        micro.ResetHeadInterface(settings);
    }
    int lines = 0;
    if (GetNumberIO(&lines) == kResultSuccess) {
        SetIODirection(0, settings.mIODirection[0]);
    }
    return result;
}

// One byte item of the slot's intensifier record into `field`, which keeps its value when the
// record cannot give the item.
void CopyIntensifierByte(const TIntensifierRecordAccessor& accessor, int32_t item, int32_t& field) {
    uint8_t value = 0;
    if (accessor.GetItem(item, std::span(&value, 1)) == TIntensifierRecordAccessor::kItemCopied) {
        field = value;
    }
}

// Replaces the slot's intensifier record with one read from the head now. A record that could
// not be read is dropped: the slot then has none, and the settings stay as they were.
void ReadIntensifierRecord(std::size_t slot, Micro& micro, TAcqData& settings) {
    gSlotIntensifierRecord[slot].reset();
    gSlotIntensifierAccessor[slot].reset();
    auto record = std::make_unique<TIntensifierRecord>(micro, settings);
    if (record->Read() != TIntensifierRecord::kRead) {
        return;
    }
    gSlotIntensifierRecord[slot] = std::move(record);
    gSlotIntensifierAccessor[slot] =
        std::make_unique<TIntensifierRecordAccessor>(gSlotIntensifierRecord[slot].get());
    const TIntensifierRecordAccessor& accessor = *gSlotIntensifierAccessor[slot];
    // Item 33 is the Strobex setting; the integrate-on-chip rules read it as the tube's MCP
    // gating too.
    CopyIntensifierByte(accessor, kStrobexItem, settings.mVudurezuviv);
    CopyIntensifierByte(accessor, kStrobexItem, settings.MCPType);
    CopyIntensifierByte(accessor, kGenIIItem, settings.mbGenII);
    CopyIntensifierByte(accessor, kFilmlessItem, settings.mbFilmless);
    // A tube without Strobex times its gate by the first calibration table.
    if (settings.mVudurezuviv == 0) {
        settings.mDDGSettings.SetTimeCalibrationMode(false);
        settings.b_insertionDelay = 1;
    }
    TDDGIOC& ioc = settings.mDDGSettings.GetIOC();
    ioc.SetMinimumPeriod(kIntensifierIOCPeriod);
    ioc.SetPeriod(kIntensifierIOCPeriod);
}

// The intensifier of a USB Quell head, or of an intensified head on a PCI card.
void PrepareIntensifier(std::size_t slot, Micro& micro, TAcqData& settings) {
    if (micro.IsUSBQuell()) {
        settings.mVudurezuviv = 1;
        settings.MCPType = 1;
        ovsys_PrepareQuell(nullptr, nullptr, 0);
        return;
    }
    if (settings.Quell == 0) {
        return;
    }
    ovsys_PrepareQuell(nullptr, nullptr, 0);
    micro.SetDelayGeneratorType(-1, 0, "DDG");
    micro.SetupFrontEndMode(settings);
    ReadIntensifierRecord(slot, micro, settings);
}

// The status events the camera can raise: 1 with Features bit 26, 2 with bit 25.
uint32_t StatusEventMask(const TCameraCapabilities* capabilities) {
    if (capabilities == nullptr) {
        return 0;
    }
    return (capabilities->FeatureBit26() ? 1u : 0u) | (capabilities->FeatureBit25() ? 2u : 0u);
}

// The program's own version as one word: major, minor, revision and build in its four bytes.
uint32_t ProductVersionWord() {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t revision = 0;
    int32_t build = 0;
    GetProductVersionNumbers(&major, &minor, &revision, &build);
    return (static_cast<uint32_t>(major) << 24) + (static_cast<uint32_t>(minor) << 16) +
           (static_cast<uint32_t>(revision) << 8) + static_cast<uint32_t>(build);
}

void StartTemperatureMonitor(std::size_t slot, const Micro& micro) {
    TTemperatureThreadSlot& monitor = gTemperatureThreads[slot];
    // A monitor still running (a slot left open) is ended before it is replaced.
    if (monitor.mThread) {
        StopTemperatureMonitor(slot);
    }
    monitor.mStopFlag.store(0);
    monitor.mWakeEvent.Reset();
    if (micro.IsEMCCDHead()) {
        monitor.mThread = std::make_unique<TTemperatureThread>(static_cast<int32_t>(slot));
    }
}

// The settings that need a camera that came up so far.
void ApplyWorkingCameraSettings(std::size_t slot, Micro& micro, TAcqData& settings) {
    PrepareIntensifier(slot, micro, settings);
    const TCameraCapabilities* const capabilities = gSlotCapabilities[slot].get();
    if (capabilities == nullptr || !capabilities->CanSetBaselineClamp()) {
        settings.mBaselineClamp = 0;
    }
    micro.SetDeviceTimingCode();
    ApplyFanMode(0);
    SetFanMode(0);
    SetMetaData(1);
    SetEMCCDGain(0);
    SetCameraStatusEnable(StatusEventMask(capabilities));
    if (TCountConvert* countConvert = settings.GetCountConvert()) {
        countConvert->LoadSensitivityFile(settings.mHeadModel.c_str());
    }
    int vsIndex = 0;
    float vsSpeed = 0.0f;
    if (GetFastestRecommendedVSSpeed(&vsIndex, &vsSpeed) == kResultSuccess) {
        SetVSSpeed(vsIndex);
    }
    StartTemperatureMonitor(slot, micro);
}

// The settings made whatever the initialisation gave so far.
void ApplyUnconditionalSettings(std::size_t slot, Micro& micro, TAcqData& settings) {
    if (!gSlotCameraI2c[slot]) {
        gSlotCameraI2c[slot] = std::make_unique<TCameraI2c>(micro);
    }
    int32_t productId = 0;
    micro.GetProductID(productId);
    settings.SetNoiseFilter(
        TNoiseFilter::Create(static_cast<uint32_t>(productId), settings.mHeadModel.c_str()));
    int amplitude = 0;
    if (GetVSAmplitudeFromString("Normal", &amplitude) == kResultSuccess) {
        settings.VertClockAmp = amplitude;
    }
    if (!gSlotCameraEntryList[slot]) {
        gSlotCameraEntryList[slot] = std::make_unique<TCameraEntryList>(*gSlotCameraI2c[slot]);
    }
    settings.mProductVersionWord = ProductVersionWord();
    const TCameraCapabilities* const capabilities = gSlotCapabilities[slot].get();
    settings.mbTrackSetUp = capabilities != nullptr && capabilities->ReadModeBit5() ? 1 : 0;
    RestoreCoolerState();
    if (micro.IsVexaUltra()) {
        ovsys_SetFrontEndProcessing(kFrontEndProcessingMode, kFrontEndProcessingLevel,
                                    settings.no_horizontal_pixels);
    }
}

}  // namespace

THeadDescriptionOutcome ApplyHeadDescription(std::size_t slot, Micro& micro, TAcqData& settings,
                                             bool debug, uint32_t result) {
    // The information's head data refers to the head controller and settings: it goes first.
    gSlotCameraInformation[slot].reset();
    auto headData = std::make_unique<THeadData>(micro, settings);
    THeadDescriptionOutcome outcome{headData->Load(true), result};
    if (outcome.status == THeadData::kLoaded) {
        micro.WriteHeadStrings(settings);
    }
    if (outcome.status == THeadData::kLoaded || LoneUnidentifiedUSBCamera(micro, debug)) {
        outcome.result = ApplyLoadedDescription(slot, micro, settings, *headData, debug);
    } else {
        outcome.result = outcome.status == kStructureNotRecognised || debug
                             ? kReadoutProgramNotLoaded
                             : kHeadDescriptionNotLoaded;
    }
    gSlotCameraInformation[slot] =
        std::make_unique<TCameraInformation>(std::move(headData), settings);
    return outcome;
}

void ApplyFirstSettings(std::size_t slot, Micro& micro, TAcqData& settings, uint32_t result) {
    if (SetSensorPortMode(1) == kResultSuccess) {
        SetFullImage(1, 1);
        SetSensorPortMode(0);
    }
    if (result == kResultSuccess) {
        ApplyWorkingCameraSettings(slot, micro, settings);
    }
    ApplyUnconditionalSettings(slot, micro, settings);
}

void CreateDelayGeneratorInterface(std::size_t slot, Micro& micro, TAcqData& settings) {
    // The slot's old object never outlives a new initialisation; the new one is built whole
    // before the entry holds it, so a failure leaves the entry empty.
    gSlotDDGControl[slot].reset();
    if (OrvelUtility::TOrvelCriticalSection* const cameraLock = gSlotCriticalSection[slot].get()) {
        gSlotDDGControl[slot] =
            CreateDDGControlInterface(micro, settings, *cameraLock, gSlotSettingsChanged[slot]);
    }
    if (micro.IsUSBQuell() || micro.IsUSBIntensifiedHead()) {
        micro.SetUSBConnected(true);
    }
}
