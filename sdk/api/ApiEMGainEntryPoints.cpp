// The internal entry points over the current camera's EM gain calibration: the coefficient row
// that the head controller's gain conversion reads, the calculation mode and fit temperature, the
// full-range and register-override flags, and the amplifier-restore tables. They write no log
// records; the setters hold the global SDK lock.
#include <algorithm>
#include <bit>
#include <cstdint>

#include "api/ApiCall.h"
#include "api/ApiCallChecks.h"
#include "api/CameraSlots.h"
#include "api/DetectorIni.h"
#include "api/orvelsdk.h"
#include "util/SystemSettings.h"

namespace {

constexpr int32_t kCoefficientRows = 16;
constexpr uint32_t kFourCoefficients = 4;
constexpr uint32_t kFiveCoefficients = 5;

// The words one row takes in the current calculation mode.
uint32_t CoefficientWords(const TAcqData& settings) {
    return settings.mEMGainCalcMode == 0 ? kFourCoefficients : kFiveCoefficients;
}

// The row of the current readout entry (the one the gain conversion reads), or null when the
// entry lies outside the table.
float* CurrentCoefficientRow(TAcqData& settings) {
    const int32_t row = settings.readout_index;
    return row >= 0 && row < kCoefficientRows ? settings.mEMGainCoefficients[row] : nullptr;
}

// Slot state 0, or a slot without its records: 20075.
bool RequireSlotWithRecords(TApiCall& call) {
    return call.RequireSlotSetUp() && call.RequireSlotRecords();
}

}  // namespace

unsigned int ovsys_GetEMFitTemp(int8_t* temperature) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (RequireSlotWithRecords(call) && call.RequireParameter(1, temperature != nullptr)) {
            *temperature = CurrentAcqData()->mEMFitTemperature;
        }
        return call.GetResult();
    });
}

unsigned int ovsys_SetEMCalculationMode(int mode) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (RequireSlotWithRecords(call) && call.RequireParameter(1, mode == 0 || mode == 1)) {
            call.LockSDK();
            CurrentAcqData()->mEMGainCalcMode = mode;
        }
        return call.GetResult();
    });
}

unsigned int ovsys_SetEMGainCoefficients(const uint32_t* words, uint32_t count) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (!RequireSlotWithRecords(call) || !call.RequireParameter(1, words != nullptr)) {
            return call.GetResult();
        }
        call.LockSDK();
        TAcqData& settings = *CurrentAcqData();
        float* const row = CurrentCoefficientRow(settings);
        if (call.RequireParameter(2, count == CoefficientWords(settings)) &&
            RequireCheck(call, row != nullptr, kResultError)) {
            // In mode 0 the fifth coefficient keeps its value.
            std::transform(words, words + count, row,
                           [](uint32_t word) { return std::bit_cast<float>(word); });
        }
        return call.GetResult();
    });
}

unsigned int ovsys_GetEMGainCoefficients(uint32_t* words, uint32_t* count) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (!RequireSlotWithRecords(call) || !call.RequireParameter(1, words != nullptr) ||
            !call.RequireParameter(2, count != nullptr)) {
            return call.GetResult();
        }
        TAcqData& settings = *CurrentAcqData();
        const uint32_t needed = CoefficientWords(settings);
        const float* const row = CurrentCoefficientRow(settings);
        if (call.RequireParameter(2, *count >= needed) &&
            RequireCheck(call, row != nullptr, kResultError)) {
            *count = needed;
            std::transform(row, row + needed, words,
                           [](float value) { return std::bit_cast<uint32_t>(value); });
        }
        return call.GetResult();
    });
}

unsigned int ovsys_EnableFullEMRange() {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (RequireSlotWithRecords(call)) {
            call.LockSDK();
            CurrentAcqData()->mbFullEMRange = 1;
        }
        return call.GetResult();
    });
}

unsigned int ovsys_EnableRegisterOverride(int value) {
    return TApiCall::Guarded([&](TApiCall& call) {
        const bool debug = TSystemSettings(GetDetectorIniPath()).IsDebug();
        if (!RequireCheck(call, debug, kResultStartUpFailed) || !call.RequireSlotRecords()) {
            return call.GetResult();
        }
        call.LockSDK();
        TAcqData& settings = *CurrentAcqData();
        const uint8_t wanted = value != 0 ? 1 : 0;
        if (call.RequireParameter(1, settings.mbRegisterOverride != wanted)) {
            settings.mbRegisterOverride = wanted;
        }
        return call.GetResult();
    });
}

unsigned int ovsys_SetAmpRestoreValues(int column, int row, int32_t first, int32_t second,
                                       int32_t third) {
    return TApiCall::Guarded([&](TApiCall& call) {
        if (RequireSlotWithRecords(call) &&
            call.RequireParameter(1, column >= 0 && column < TChannelRecord::kSpeedPositions) &&
            call.RequireParameter(2, row >= 0 && row < TChannelRecord::kPreAmpGains)) {
            call.LockSDK();
            TChannelRecord& channel = CurrentAcqData()->mADChannel[0];
            channel.mGainTableA[row][column] = first;
            channel.mGainTableB[row][column] = second;
            channel.mGainTableC[row][column] = third;
        }
        return call.GetResult();
    });
}
