// The readout area each sensor port mode of a Kolm-XL remembers: which mode is in force, and
// storing or restoring its area in the settings record.
#include <algorithm>

#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "head/ReadoutAreaRecord.h"
#include "settings/AcqData.h"
#include "settings/CameraCapabilities.h"

namespace {

constexpr int32_t kSinglePortArea = 0;
constexpr int32_t kAllPortsArea = 1;
constexpr int32_t kDualPortArea = 2;

// The port mode of a Kolm-XL slot's settings, or none for any other slot.
const TPortMode* KolmXLPortMode(int32_t slot) {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    if (tables == nullptr) {
        return nullptr;
    }
    const TCameraCapabilities* const capabilities = tables->GetCapabilities(slot);
    const TAcqData* const settings = tables->GetSettings(slot);
    if (capabilities == nullptr || settings == nullptr || !capabilities->IsKolmXL()) {
        return nullptr;
    }
    return &settings->mPortMode;
}

}  // namespace

// The head controller's own slot: the API asks only the current camera's controller, so this is
// the current slot there, and a controller never reads another camera's records.
bool Micro::IsMultiPortReadout() const {
    const TPortMode* const mode = KolmXLPortMode(miCameraIndex);
    return mode != nullptr && mode->IsAllPorts();
}

bool Micro::IsDualPortReadout() const {
    const TPortMode* const mode = KolmXLPortMode(miCameraIndex);
    return mode != nullptr && mode->IsDualPort();
}

TReadoutAreaRecord* Micro::PortModeAreaInForce() const {
    const int32_t mode = IsMultiPortReadout()  ? kAllPortsArea
                         : IsDualPortReadout() ? kDualPortArea
                                               : kSinglePortArea;
    return GetPortModeArea(mode);
}

void Micro::SetReadoutArea(int32_t hbin, int32_t vbin, int32_t hstart, int32_t hend, int32_t vstart,
                           int32_t vend) {
    if (TReadoutAreaRecord* const area = PortModeAreaInForce()) {
        area->Set(hbin, vbin, hstart, hend, vstart, vend);
    }
}

void Micro::ApplySensorPortMode() {
    if (const TReadoutAreaRecord* const area = PortModeAreaInForce()) {
        area->Apply();
    }
}

// The head has at most eight outputs a byte can select; a count of 0 selects none.
void Micro::GetPortOutputMasks(const TAcqData& settings, uint8_t& first, uint8_t& second) const {
    first = 0;
    second = 0;
    const int32_t outputs = std::min<int32_t>(settings.mPortsAvailablePerSensorHalf, 8);
    if (outputs <= 0) {
        return;
    }
    const auto top = static_cast<uint8_t>(1u << (outputs - 1));
    const auto all = static_cast<uint8_t>(top | (top - 1));
    const auto pair = static_cast<uint8_t>(top + 1);
    const TPortMode& mode = settings.mPortMode;
    const TSensorPort& port = settings.mSensorPort;
    if (mode.IsAllPorts()) {
        first = all;
        second = all;
    } else if (mode.IsDualPort()) {
        (settings.miDualPortSelector == 0 ? first : second) = pair;
    } else if (port.IsPort0()) {
        first = 1;
    } else if (port.IsPort1()) {
        first = top;
    } else if (port.IsPort2()) {
        second = 1;
    } else {
        second = top;
    }
}
