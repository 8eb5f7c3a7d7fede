// InitializeDevice: brings the current slot to the device-only state (settings record, head
// controller, detector.ini, strategies, USB firmware, open device, head start-up), which
// Initialize then completes.
#include <cstdint>
#include <memory>
#include <optional>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/DetectorIni.h"
#include "api/DiagnosticEntryPoints.h"
#include "api/ProcessFrame.h"
#include "api/SlotCameras.h"
#include "api/orvelsdk.h"
#include "device/CypressCombo.h"
#include "device/DevicePCI.h"
#include "device/DeviceUSB.h"
#include "head/Micro.h"
#include "head/PreAmpGainMap.h"
#include "settings/CCDVoltageAdjust.h"
#include "settings/CountConvert.h"
#include "settings/PhotonCounting.h"
#include "util/CriticalSection.h"
#include "util/Log.h"
#include "util/SystemSettings.h"

namespace {

constexpr uint32_t kStrategyMissing = 1;
constexpr uint32_t kFirmwareDownloadFailed = 20096;
constexpr uint32_t kNotOnHighSpeedLink = 20089;
constexpr uint32_t kHighSpeedPacketSize = 512;
constexpr uint8_t kImageReadMode = 4;

// The INI's "plogSeverity", when above 0, becomes the log's maximum (a value that is no
// severity is refused).
void ApplyIniLogSeverity(const char* iniPath) {
    const uint32_t severity = TSystemSettings(iniPath).GetPlogSeverity();
    if (severity > 0 && severity <= static_cast<uint32_t>(INT32_MAX)) {
        ovsys_SetLogSeverity(static_cast<int32_t>(severity));
    }
}

TAcqData& SlotSettings(std::size_t slot) {
    std::unique_ptr<TAcqData>& settings = gSlotAcqData[slot];
    if (!settings) {
        settings = std::make_unique<TAcqData>();
        settings->sub_images.clear();
        settings->no_subimages = 0;
    }
    return *settings;
}

Micro& SlotMicro(std::size_t slot, const char* iniPath, const TCameraDevice& device) {
    std::unique_ptr<Micro>& micro = gSlotMicro[slot];
    if (!micro) {
        InstallApiSlotTables();
        micro = std::make_unique<Micro>(iniPath, static_cast<int32_t>(slot), nullptr, device);
    }
    return *micro;
}

// A driver device that cannot be opened leaves the camera's device closed, which the caller is
// told as such: the driver's own code names nothing a program knows.
uint32_t OpenSlotDevice(Micro& micro) {
    const uint32_t result = micro.OpenDevice(false);
    return result == DevicePCI::kDriverDeviceNotOpened ? Device::kNotOpen : result;
}

// The count convert and, with it, the photon counting of the product; false when either is
// missing.
bool CreateStrategies(TAcqData& settings, int32_t productId) {
    const auto product = static_cast<uint32_t>(productId);
    if (settings.SetCountConvert(TCountConvert::Create(product, nullptr))) {
        return false;
    }
    return !settings.SetPhotonCounting(TPhotonCounting::Create(product, nullptr));
}

// The USB camera's firmware, model name, voltage adjustment and link check. 20002, 20096 when
// the firmware could not be downloaded, 20089 on a full-speed link.
uint32_t PrepareUSBCamera(Micro& micro, TAcqData& settings, std::size_t slot, int32_t productId) {
    IPatternGeneratorProgram* generator = gSlotPatternGenerator[slot].get();
    if (generator != nullptr) {
        generator->Release();
        generator->Allocate(static_cast<int32_t>(slot));
    }
    settings.mbUSBActive = 1;
    settings.readout_mode = kImageReadMode;
    if (!micro.LoadFirmware()) {
        return kFirmwareDownloadFailed;
    }
    CypressCombo::GetInstance().Initialise();
    micro.SetModelNameFromProductID();
    settings.mCCDVoltageAdjust = TCCDVoltageAdjust::Create(productId);
    micro.ReadHeadRecordValue(settings);
    if (micro.GetMaxPacketSize() < kHighSpeedPacketSize) {
        return kNotOnHighSpeedLink;
    }
    micro.SetUSB(1);
    return kResultSuccess;
}

// Opens the device and starts the head; the front-end id, temperature device, frame-counter
// flag and gain map are made whatever the open did.
uint32_t OpenAndStartHead(Micro& micro, TAcqData& settings, std::size_t slot) {
    uint32_t result = OpenSlotDevice(micro);
    if (result == kResultSuccess) {
        result = micro.RunHeadInitialisationSteps();
    }
    micro.ReadFrontEndBoardId();
    micro.CreateTemperatureDevice();
    settings.mbFrameCounterWrap = micro.UpdateFirmwareFeatureFlag() ? 1 : 0;
    auto map = std::make_unique<TPreAmpGainMap>(micro, settings);
    micro.SetPreAmpGainMap(map.get());
    gSlotPreAmpGainMap[slot] = std::move(map);
    if (result == kResultSuccess) {
        micro.ReadInstrumentSerialNumber();
        result = micro.ReadHeadProductFlag();
    }
    if (result == kResultSuccess) {
        result = micro.LoadHeadRecord();
    }
    return result;
}

// The USB camera the slot started is the slot's from now on, unless it is another camera than the
// one the slot stands for, or another slot stands for it.
bool StartedAsItsSlotsCamera(const Micro& micro, TUSBCameraStartUp& startUp) {
    const auto* const usb = dynamic_cast<const DeviceUSB*>(micro.GetDevice());
    if (usb == nullptr) {
        return true;
    }
    int32_t serial = 0;
    micro.GetCameraSerialNumber(serial);
    return startUp.Started(usb->UsbHandle(), serial);
}

// A start-up that reached a camera the slot does not stand for keeps nothing of it: its device
// closes, so the next Initialize looks for the slot's own camera again. The gain map, the head
// controller and the slot state go as one unit for every other API call, as at ShutDown. The
// device's threads end first, without the lock: a link check that finds the link back takes it.
void DiscardStartUp(std::size_t slot) {
    if (Micro* const micro = gSlotMicro[slot].get()) {
        micro->StopEventThread();
    }
    const OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
    if (Micro* const micro = gSlotMicro[slot].get()) {
        micro->SetPreAmpGainMap(nullptr);
    }
    gSlotPreAmpGainMap[slot].reset();
    gSlotMicro[slot].reset();
    SetCurrentSlotState(TSlotState::none);
}

// One start-up of the current slot within `call`; `anotherCamera` tells that it reached another
// USB camera than the slot's and kept nothing (the call is not finished then).
unsigned int StartUpCurrentSlot(TApiCall& call, const char* dir, bool& anotherCamera) {
    const TSlotState state = CurrentSlotState();
    if (state == TSlotState::initialised || state == TSlotState::acquiring) {
        return kResultSuccess;
    }
    const std::size_t slot = CurrentSlotIndex();
    // The camera the slot stands for, reached as it is attached now; a slot set up already
    // keeps the device it has.
    std::optional<TCameraDevice> device;
    if (!gSlotMicro[slot]) {
        device = StartUpDeviceOfSlot(static_cast<int32_t>(slot));
        if (!device) {
            return kResultUnresolvedSystem;
        }
    }
    // A USB camera's firmware download takes it off the bus and brings it back under another
    // key on some back ends: no handle is issued for a USB camera until it is found again.
    std::optional<TUSBCameraStartUp> usbStartUp;
    if ((device && device->IsUSB()) || (gSlotMicro[slot] && gSlotMicro[slot]->IsUSB())) {
        usbStartUp.emplace(static_cast<int32_t>(slot));
    }
    if (!gSlotCriticalSection[slot]) {
        gSlotCriticalSection[slot] = std::make_unique<OrvelUtility::TOrvelCriticalSection>();
    }
    TAcqData& settings = SlotSettings(slot);
    ComposeDetectorIniPath(dir);
    TellIfDetectorIniMissing();
    const char* const iniPath = GetDetectorIniPath();
    settings.SetIniFileName(iniPath);
    ApplyIniLogSeverity(iniPath);
    Micro& micro = SlotMicro(slot, iniPath, device.value_or(TCameraDevice{}));
    SetCurrentSlotState(TSlotState::deviceOnly);
    ReadDetectorIni();
    int32_t productId = 0;
    micro.GetProductID(productId);
    if (!CreateStrategies(settings, productId)) {
        call.SetResult(kStrategyMissing);
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    }
    if (micro.IsDemoMode()) {
        if (productId > 0) {
            micro.SetModelNameFromProductID();
            settings.mbUSBActive = 1;
        }
    } else if (micro.IsUSB() && micro.IsUSBLibraryLoaded()) {
        const uint32_t usb = PrepareUSBCamera(micro, settings, slot, productId);
        if (usb != kResultSuccess) {
            return usb;
        }
    }
    micro.SetEMCCDHead(settings.bVexa != 0);
    micro.SetIniPath(iniPath);
    call.SetResult(OpenAndStartHead(micro, settings, slot));
    if (call.GetResult() == kResultSuccess && usbStartUp &&
        !StartedAsItsSlotsCamera(micro, *usbStartUp)) {
        DiscardStartUp(slot);
        anotherCamera = true;
        call.SetResult(kResultUnresolvedSystem);
        return kResultUnresolvedSystem;
    }
    return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
}

}  // namespace

// A USB camera away from its place is looked for among the attached cameras: a start-up that
// reached another one has learned that camera's serial number, so the next start-up tries the
// next camera, until none is left (the slot's own camera is not attached: 20089).
unsigned int InitializeDevice(const char* dir) {
    return TApiCall::GuardedOwner([&](TApiCall& call) {
        call.Params("Params: dir[ %s ]\n", dir != nullptr ? dir : "");
        for (int32_t attempt = 0; attempt < kCameraSlotCount; ++attempt) {
            bool anotherCamera = false;
            const unsigned int result = StartUpCurrentSlot(call, dir, anotherCamera);
            if (!anotherCamera) {
                return result;
            }
        }
        return call.Finish("Result: ui ret[ %u ]\n", call.GetResult());
    });
}
