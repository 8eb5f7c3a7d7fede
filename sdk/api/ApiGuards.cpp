// The guard predicates over the current slot's tables.
#include "api/ApiGuards.h"

#include "api/CameraSlots.h"
#include "api/DetectorIni.h"
#include "api/orvelsdk.h"
#include "device/Device.h"
#include "head/Micro.h"
#include "settings/ReadoutSchemeSelector.h"
#include "util/ResultCodes.h"
#include "util/SystemSettings.h"

namespace {

// Answers the checks that API calls make before touching the camera, from the current slot's
// state, settings record, capability record and head controller. Nothing is cached here, so an
// answer describes only the moment of the call. IsSettingChangeAllowed tries its exceptions in
// turn once the slot is acquiring, and the last of them is the scheme test that
// CurrentCameraUsesSRNScheme builds through ReadoutSchemeOf.
constexpr int32_t kDebugCameraType = 1;
constexpr int32_t kProductID18 = 18;

bool IsDebugAcquisitionMode(int32_t mode) {
    return mode == 5 || mode == 7;
}

// Camera type 1 in debug mode lets the acquisition modes 5 and 7 change settings.
bool DebugAllowsChange(const TAcqData& acqData) {
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    if (capabilities == nullptr || capabilities->GetCameraType() != kDebugCameraType) {
        return false;
    }
    // Built only once the camera type has matched, so other cameras never depend on detector.ini
    // here.
    const TSystemSettings settings(GetDetectorIniPath());
    return settings.IsDebug() && IsDebugAcquisitionMode(acqData.mode);
}

}  // namespace

bool IsAcquiring() {
    if (CurrentSlotState() != TSlotState::acquiring) {
        return false;
    }
    int status = 0;
    GetStatus(&status);
    // The state is read again because GetStatus may have changed it; the status value itself is
    // not used.
    return CurrentSlotState() == TSlotState::acquiring;
}

bool IsSettingChangeAllowed() {
    if (CurrentSlotState() != TSlotState::acquiring) {
        return true;
    }
    const TAcqData* acqData = CurrentAcqData();
    if (acqData != nullptr && DebugAllowsChange(*acqData)) {
        return true;
    }
    const Micro* micro = CurrentMicro();
    if (micro != nullptr && micro->IsUSBAndNotProductID1()) {
        return true;
    }
    return CurrentCameraUsesSRNScheme();
}

TReadoutSchemeSelector ReadoutSchemeOf(const TAcqData& settings) {
    // The arguments are matched by position, and several share a type, so two swapped ones would
    // still compile.
    return TReadoutSchemeSelector(settings.mSRDumpCapability != 0, settings.GetSRNSupport(),
                                  settings.mode, settings.trigger_source, settings.readout_mode,
                                  settings.mSRNPermitted, settings.mSRDump != 0,
                                  settings.IsCropFrameTransferMode());
}

bool CurrentCameraUsesSRNScheme() {
    const TAcqData* acqData = CurrentAcqData();
    if (CurrentSlotState() == TSlotState::none || acqData == nullptr) {
        return false;
    }
    return ReadoutSchemeOf(*acqData).UsesSRNScheme();
}

bool IsLinkLost(const Micro& micro) {
    Device* const device = micro.GetDevice();
    int32_t lost = 0;
    // A missing device or a failed query also gives false, so false does not prove that the link
    // is up.
    return device != nullptr && device->IsLinkLost(lost) == kResultSuccess && lost != 0;
}

bool IsProductID18Camera() {
    Micro* micro = CurrentMicro();
    if (micro == nullptr) {
        return false;
    }
    // Starting from 0 means a query that writes nothing compares unequal to 18.
    int32_t productId = 0;
    micro->GetProductID(productId);
    return productId == kProductID18;
}
