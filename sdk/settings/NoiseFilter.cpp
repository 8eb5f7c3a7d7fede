// The noise-filter strategies: factory, mode names, supported modes and the head programming of
// the Vexa Ultra heads.
#include "settings/NoiseFilter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "settings/HeadProducts.h"

namespace {

// The chosen mode and threshold are checked and stored in the base class, and nothing reaches the
// head until ApplyToHead runs. The Vexa Ultra strategy then compares both with what it last wrote
// successfully and sends registers for the differences, remembering a value once its write has
// succeeded. Whether a mode is supported is a separate question: SetMode accepts every named mode,
// so a caller has to ask IsModeSupported itself.
constexpr std::array<const char*, 5> kModeNames{"None", "Median", "Level Above",
                                                "Interquartile Range", "Noise Threshold"};

// Heads whose model text contains this support no filter mode.
constexpr const char* kUnfilteredSensor = "8285";
constexpr uint32_t kLastGenericMode = TNoiseFilter::kModeLevelAbove;
constexpr uint32_t kLastVexaUltraMode = TNoiseFilter::kModeInterquartileRange;

struct TThresholdRegister {
    int32_t mode;
    uint8_t reg;
};

// Modes missing from this table fall back to kRegisterOtherThreshold in GetThresholdRegister, so a
// mode with a register of its own needs an entry here.
constexpr std::array kThresholdRegisters{
    TThresholdRegister{TNoiseFilter::kModeMedian, TVexaUltraFilter::kRegisterMedianThreshold},
    TThresholdRegister{TNoiseFilter::kModeLevelAbove,
                       TVexaUltraFilter::kRegisterLevelAboveThreshold},
};

// True when `headModelText` (may be null) contains `part`.
bool ModelTextContains(const char* headModelText, const char* part) {
    return headModelText != nullptr && std::strstr(headModelText, part) != nullptr;
}

}  // namespace

std::unique_ptr<TNoiseFilter> TNoiseFilter::Create(uint32_t productId, const char* headModelText) {
    if (HeadProducts::IsVexaUltra(static_cast<int32_t>(productId))) {
        return std::make_unique<TVexaUltraFilter>();
    }
    return std::make_unique<TGenericFilter>(headModelText);
}

// What the Vexa Ultra filter remembers of its last writes stays as it is, so the next ApplyToHead
// still sees a change and switches a running head filter off.
void TNoiseFilter::Reset() {
    mMode = kModeNone;
    mThreshold = 0.0f;
}

bool TNoiseFilter::SetMode(int32_t mode) {
    // The sign is tested before the cast, which would turn -1 into 4294967295.
    if (mode < 0 || !IsModeValid(static_cast<uint32_t>(mode))) {
        return false;
    }
    mMode = mode;
    return true;
}

bool TNoiseFilter::SetThreshold(float threshold) {
    if (!std::isfinite(threshold)) {
        return false;
    }
    mThreshold = threshold;
    return true;
}

bool TNoiseFilter::GetMode(int32_t* mode) const {
    if (mode == nullptr) {
        return false;
    }
    *mode = mMode;
    return true;
}

bool TNoiseFilter::GetThreshold(float* threshold) const {
    if (threshold == nullptr) {
        return false;
    }
    *threshold = mThreshold;
    return true;
}

uint32_t TNoiseFilter::GetNumberModes() {
    return static_cast<uint32_t>(kModeNames.size());
}

const char* TNoiseFilter::GetModeName(uint32_t mode) {
    return mode < kModeNames.size() ? kModeNames[mode] : "";
}

bool TGenericFilter::IsModeSupported(uint32_t mode) const {
    // The model text is searched on each call, so the answer follows later changes to the caller's
    // text.
    return mode <= kLastGenericMode && !ModelTextContains(mpHeadModelText, kUnfilteredSensor);
}

bool TVexaUltraFilter::IsModeSupported(uint32_t mode) const {
    return mode <= kLastVexaUltraMode;
}

uint8_t TVexaUltraFilter::GetThresholdRegister(int32_t mode) {
    const auto* found =
        std::find_if(kThresholdRegisters.begin(), kThresholdRegisters.end(),
                     [mode](const TThresholdRegister& entry) { return entry.mode == mode; });
    return found != kThresholdRegisters.end() ? found->reg : kRegisterOtherThreshold;
}

uint8_t TVexaUltraFilter::ThresholdByte(float threshold) {
    if (std::isnan(threshold)) {
        return 0;
    }
    // Saturate into the integer range first: converting a float outside it is undefined.
    constexpr double kLowest = std::numeric_limits<int32_t>::min();
    constexpr double kHighest = std::numeric_limits<int32_t>::max();
    // For example, 300.7 becomes 300 and is sent as 44, and -1.5 becomes -1 and is sent as 255.
    // The clamp works in double because a float cannot represent the upper limit 2147483647
    // exactly.
    const double truncated =
        std::clamp(std::trunc(static_cast<double>(threshold)), kLowest, kHighest);
    return static_cast<uint8_t>(static_cast<int32_t>(truncated) & 0xFF);
}

uint32_t TVexaUltraFilter::WriteModeRegisters(ICameraI2CEntryPoints& camera, int32_t mode) {
    const uint8_t enable = mode != kModeNone ? kEnableOn : kEnableOff;
    // If this write fails, the mode register is left alone and ApplyToHead keeps its old
    // miLastMode, so the next call repeats both writes.
    const uint32_t result = camera.WriteRegister(kHeadDevice, kRegisterEnable, {enable});
    if (result != ICameraI2CEntryPoints::kSuccess) {
        return result;
    }
    return camera.WriteRegister(kHeadDevice, kRegisterMode, {static_cast<uint8_t>(mode & 0xFF)});
}

uint32_t TVexaUltraFilter::WriteThresholdRegister(ICameraI2CEntryPoints& camera, int32_t mode,
                                                  float threshold) {
    return camera.WriteRegister(kHeadDevice, GetThresholdRegister(mode),
                                {ThresholdByte(threshold)});
}

uint32_t TVexaUltraFilter::ApplyToHead(ICameraI2CEntryPoints& camera) {
    const TScopedHeadBusSelection headBus(camera);
    uint32_t result = ICameraI2CEntryPoints::kSuccess;
    int32_t mode = kModeNone;
    GetMode(&mode);
    // miLastMode starts at -1, which SetMode never stores, so the first call writes the mode
    // registers even for mode 0.
    if (mode != miLastMode) {
        result = WriteModeRegisters(camera, mode);
        if (result == ICameraI2CEntryPoints::kSuccess) {
            miLastMode = mode;
        }
    }
    float threshold = 0.0f;
    GetThreshold(&threshold);
    // A threshold that is not a number never equals the last one.
    if (mode != kModeNone && !(threshold == mLastThreshold)) {
        // This is tried even when the mode registers failed, since the two are tracked separately.
        const uint32_t thresholdResult = WriteThresholdRegister(camera, mode, threshold);
        if (thresholdResult == ICameraI2CEntryPoints::kSuccess) {
            mLastThreshold = threshold;
        } else if (result == ICameraI2CEntryPoints::kSuccess) {
            // An earlier mode failure takes precedence over the threshold's code.
            result = thresholdResult;
        }
    }
    return result;
}
