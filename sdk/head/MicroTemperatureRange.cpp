// The settable temperature range of a camera by its cooling type and head, the set-point scale
// that goes with it, and the cooler switch of heads that have one on their control device.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

#include "head/Micro.h"
#include "head/MicroSlotTables.h"
#include "head/TemperatureRecord.h"
#include "settings/AcqData.h"

namespace {

struct TCoolingTypeRange {
    uint32_t coolingType;
    int32_t maximum;
    int32_t minimum;
};

// Cooling types with fixed limits; type 5 takes its maximum from the head's offset.
constexpr std::array<TCoolingTypeRange, 3> kFixedCoolingRanges{{
    {0, 28, -30},
    {1, 20, -60},
    {4, 20, -120},
}};
constexpr uint32_t kOffsetCoolingType = 5;
constexpr double kOffsetCoolingBase = 26.54;
constexpr int32_t kOffsetCoolingMinimum = -50;

// Every other cooling type: by head family and model.
constexpr int32_t kDefaultMaximum = 20;
constexpr int32_t kDefaultMinimum = -100;
constexpr int32_t kDeepCoolingMinimum = -120;
constexpr std::array<std::string_view, 2> kDeepCoolingModelPrefixes{"QU4", "QV4"};
constexpr int32_t kTirelPemrinMaximum = 25;
constexpr int32_t kTirelPemrinMinimum = -20;
constexpr int32_t kTirel285YsoMaximum = 20;
constexpr int32_t kTirel285YsoMinimum = -40;

// The scale of heads whose range the head description or the new firmware sets.
constexpr int32_t kWideScaleMaximum = 20;
constexpr int32_t kWideScaleMinimum = -120;
constexpr int32_t kUSBQuellHighestTarget = 20;
// Heads with the new head firmware.
constexpr int32_t kNewFirmwareQSMaximum = -40;
constexpr int32_t kNewFirmwareMaximum = -10;
constexpr int32_t kNewFirmwareMinimum = -120;

// Bit 0 of the cooler register runs the cooler; the head reads it back as its on flag.
constexpr uint8_t kCoolerRegister = 0xB0;
constexpr uint8_t kCoolerOn = 1;
constexpr uint8_t kCoolerOff = 0;

std::optional<TCoolingTypeRange> FixedCoolingRange(uint32_t coolingType) {
    for (const TCoolingTypeRange& range : kFixedCoolingRanges) {
        if (range.coolingType == coolingType) {
            return range;
        }
    }
    return std::nullopt;
}

// What the range rules read of the slot's settings record.
struct THeadModel {
    std::string_view text;
    bool newFirmware = false;

    bool Contains(std::string_view part) const { return text.find(part) != std::string_view::npos; }
    bool StartsWithAny(const std::array<std::string_view, 2>& prefixes) const {
        for (const std::string_view prefix : prefixes) {
            if (text.starts_with(prefix)) {
                return true;
            }
        }
        return false;
    }
};

THeadModel HeadModelOfSlot(int32_t cameraIndex) {
    IMicroSlotTables* const tables = GetMicroSlotTables();
    const TAcqData* const settings = tables != nullptr ? tables->GetSettings(cameraIndex) : nullptr;
    if (settings == nullptr) {
        return {};
    }
    return {
        std::string_view(settings->szHead, ::strnlen(settings->szHead, sizeof settings->szHead)),
        settings->mHeadNewFirmware != 0};
}

// A Tirel or Pemrin head keeps its family's range whatever its front end reports: the Tirel
// set-point byte (153.56 - 3.4222 x T) codes only about -29 to +44 degrees, so the new firmware's
// colder targets would wrap to warm ones and the head would heat where it was asked to cool.
bool TakesNewFirmwareRange(const THeadModel& model, uint32_t coolingType, bool tirelOrPemrin) {
    return model.newFirmware && coolingType != kOffsetCoolingType && !tirelOrPemrin;
}

}  // namespace

void Micro::InitialiseTemperatureRange(uint32_t coolingType, int16_t minimum, int16_t maximum,
                                       int8_t offset, bool resetTarget,
                                       TTemperatureRecord& record) {
    const THeadModel model = HeadModelOfSlot(miCameraIndex);
    if (const auto fixed = FixedCoolingRange(coolingType)) {
        record.miMaxTemperature = fixed->maximum;
        record.miMinTemperature = fixed->minimum;
    } else if (coolingType == kOffsetCoolingType) {
        record.miMaxTemperature = static_cast<int32_t>(std::trunc(kOffsetCoolingBase + offset));
        record.miMinTemperature = kOffsetCoolingMinimum;
    } else if (IsTirelOrPemrin()) {
        const bool tirel285Yso = IsTirel285() && model.Contains("YSO");
        record.miMaxTemperature = tirel285Yso ? kTirel285YsoMaximum : kTirelPemrinMaximum;
        record.miMinTemperature = tirel285Yso ? kTirel285YsoMinimum : kTirelPemrinMinimum;
    } else {
        record.miMaxTemperature = kDefaultMaximum;
        record.miMinTemperature =
            model.StartsWithAny(kDeepCoolingModelPrefixes) ? kDeepCoolingMinimum : kDefaultMinimum;
    }
    record.miHeadMaxTemperature = record.miMaxTemperature;
    record.miHeadMinTemperature = record.miMinTemperature;
    if (resetTarget) {
        record.miTargetTemperature = 0;
    }

    if (HasI2CCooler()) {
        record.miMaxTemperature = maximum;
        record.miMinTemperature = minimum;
        if (resetTarget) {
            record.miTargetTemperature = record.miMaxTemperature;
        }
        if (IsUSBQuell()) {
            record.miHeadMaxTemperature = record.miMaxTemperature;
            record.miHeadMinTemperature = record.miMinTemperature;
            if (resetTarget) {
                record.miTargetTemperature =
                    std::min(record.miMaxTemperature, kUSBQuellHighestTarget);
            }
        } else {
            record.miHeadMaxTemperature = kWideScaleMaximum;
            record.miHeadMinTemperature = kWideScaleMinimum;
        }
    } else if (TakesNewFirmwareRange(model, coolingType, IsTirelOrPemrin())) {
        record.miMaxTemperature =
            model.Contains("QS") ? kNewFirmwareQSMaximum : kNewFirmwareMaximum;
        record.miMinTemperature = kNewFirmwareMinimum;
        if (resetTarget) {
            record.miTargetTemperature = record.miMaxTemperature;
        }
        record.miHeadMaxTemperature = kWideScaleMaximum;
        record.miHeadMinTemperature = kWideScaleMinimum;
    }

    if (IsVexaUltra()) {
        SetCoolerOn(false);
    }
}

uint32_t Micro::SetCoolerOn(bool on) {
    if (!HasI2CCooler()) {
        return kSuccess;
    }
    return I2CWrite(kFrontEndDevice, kCoolerRegister, on ? kCoolerOn : kCoolerOff);
}
