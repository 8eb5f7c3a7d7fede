// The stability criterion of a slot's head, shared by the temperature monitor and the internal
// entry points that report it.
#include "api/TemperatureStability.h"

#include <cmath>

#include "api/CameraSlots.h"
#include "api/DetectorIni.h"
#include "util/SystemSettings.h"

namespace {

constexpr float kRegulatedBand = 2.5f;
constexpr float kUnregulatedBand = 1.5f;
constexpr float kFixedToleranceBand = 0.0001f;

}  // namespace

TTemperatureStabilityCriterion TemperatureStabilityCriterion(std::size_t slot) {
    TTemperatureStabilityCriterion criterion;
    const Micro* micro = slot < gSlotMicro.size() ? gSlotMicro[slot].get() : nullptr;
    if (micro == nullptr || gSlotState[slot].load() == TSlotState::none) {
        criterion.result = 20075;
        return criterion;
    }
    if (!micro->IsTemperatureRegulated()) {
        criterion.mode = 0;
        criterion.band = kUnregulatedBand;
    }
    if (TSystemSettings(GetDetectorIniPath()).GetFixedTemperatureTolerance()) {
        criterion.band = kFixedToleranceBand;
    }
    return criterion;
}

bool IsInTemperatureBand(float band, float reading, float reference) {
    return band > std::fabs(reading - reference);
}
