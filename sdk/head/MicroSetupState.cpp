// What the settings derivation, the capability record and the camera devices hand to the head
// controller or ask of it. The operations of the acquisition set-up and the acquisition start are
// filled by their own code; until then they change nothing and answer that the operation is not
// supported, so no caller mistakes them for done.
#include <algorithm>
#include <cstdint>

#include "device/Device.h"
#include "head/HeadData.h"
#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "head/ReadoutCapabilityProbe.h"
#include "settings/AcqData.h"
#include "settings/HeadProducts.h"
#include "util/CriticalSection.h"
#include "util/GlobalSDKLockSource.h"

namespace {

constexpr uint32_t kNotSupported = 20991;
constexpr uint32_t kSuccess = 20002;
constexpr uint32_t kHeadDataNotLoaded = 20075;

}  // namespace

IPatternGeneratorProgram* Micro::GetPatternGenerator() {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    return tables != nullptr ? tables->GetPatternGenerator(miCameraIndex) : nullptr;
}

bool Micro::IsKineticGateStepping() {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    return tables != nullptr && tables->IsKineticGateStepping(miCameraIndex);
}

void Micro::ApplyKineticGateStep(int32_t imageNumber) {
    if (IMicroSlotTables* const tables = GetMicroSlotTables()) {
        tables->ApplyKineticGateStep(miCameraIndex, imageNumber);
    }
}

uint32_t Micro::QueryDeviceFeature(uint32_t& value) {
    return mp_device ? mp_device->GetFeatureSupport(value) : kNotReachable;
}

bool Micro::HasFastReadout() const {
    return miFastReadout != 0;
}

uint8_t Micro::GetFrontEndBoardId() const {
    if (miGaterOption != 0 && !IsUSBIntensifiedHead()) {
        return miFrontEndModeByte;
    }
    return static_cast<uint8_t>(miFrontEndBoardId);
}

uint32_t Micro::ReloadHeadData() {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    THeadData* const headData = tables != nullptr ? tables->GetHeadData(miCameraIndex) : nullptr;
    if (headData == nullptr) {
        return kNotSupported;
    }
    OrvelUtility::TAutoOrvelCriticalSection lock(InstalledGlobalSDKLock());
    return headData->Load(true) == THeadData::kLoaded ? kSuccess : kHeadDataNotLoaded;
}

void Micro::MarkLinkReturned() {
    if (IMicroSlotTables* const tables = GetMicroSlotTables()) {
        tables->MarkHeadRestorePending(miCameraIndex);
    }
}

uint32_t Micro::RestoreHeadAfterLinkReturn() {
    OrvelUtility::TAutoOrvelCriticalSection lock(InstalledGlobalSDKLock());
    const uint32_t reloaded = ReloadHeadData();
    RestorePreAmpGain();
    RestoreHeadInterface();
    MarkSettingsChanged();
    return reloaded;
}
