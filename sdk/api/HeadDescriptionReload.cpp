// The head description reload after a commit of the head data: settings record, temperature
// range, head registers and capability record follow the description the head now holds.
#include "api/HeadDescriptionReload.h"

#include <memory>

#include "api/CameraSlots.h"
#include "api/DetectorIni.h"
#include "api/ProcessFrame.h"
#include "api/orvelsdk.h"
#include "head/HeadData.h"
#include "pattern/PatternFileQueries.h"
#include "util/CriticalSection.h"
#include "util/ResultCodes.h"
#include "util/SystemSettings.h"

namespace {

// What the head is told once the settings follow the new description. During an acquisition
// the settings are only flagged, so the next preparation applies them.
void ApplyToHead(std::size_t slot, Micro& micro, TAcqData& settings, const THeadData& headData) {
    const THeadDescription& d = headData.Description;
    // The target temperature set now stays in force.
    micro.InitialiseTemperatureRange(static_cast<uint32_t>(d.Cooling), d.MinTemp, d.MaxTemp,
                                     d.TemperatureOffset[1], false, gSlotTemperature[slot]);
    settings.MultiTrackHEnd = settings.no_horizontal_pixels;
    micro.WritePreAmpGainToHead(settings);
    micro.WriteHeadStrings(settings);
    micro.SetControllerCardCode(d.Headboard);
    if (gSlotState[slot].load() == TSlotState::acquiring) {
        gSlotSettingsChanged[slot].store(1);
        return;
    }
    micro.SetupAcquisition(settings);
}

}  // namespace

uint32_t ReloadHeadDescription() {
    const std::size_t slot = CurrentSlotIndex();
    Micro* const micro = gSlotMicro[slot].get();
    TAcqData* const settings = gSlotAcqData[slot].get();
    if (micro == nullptr || settings == nullptr) {
        return kResultSuccess;
    }
    // API calls of other threads read the settings and the capability record: they see either
    // the old state or the whole new one.
    OrvelUtility::TAutoOrvelCriticalSection lock(&GetGlobalSDKLock());
    THeadData headData(*micro, *settings);
    const int32_t loaded = headData.Load(true);
    if (loaded != THeadData::kLoaded && !TSystemSettings(GetDetectorIniPath()).IsDebug()) {
        return kResultSuccess;
    }
    const int32_t derived = UpdateAcqData(&headData, settings);
    // Refused on heads without EM gain; the reload goes on either way.
    SetEMGainMode(0);
    if (derived == 0) {
        ApplyToHead(slot, *micro, *settings, headData);
    }
    auto capabilities =
        std::make_unique<TCameraCapabilities>(*micro, *settings, TPatternFileQueries());
    gSlotCapabilities[slot] = std::move(capabilities);
    return kResultSuccess;
}
