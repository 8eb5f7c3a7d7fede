// The calibration engine's exception codes and the texts it shares between its fits.
#pragma once

#include "util/OrvelException.h"

#include <cmath>
#include <cstdint>

inline constexpr int32_t kNoProfileData = 10000;
inline constexpr int32_t kDriverNotInitialised = 51;
inline constexpr int32_t kCameraNotCompatible = 10001;
inline constexpr int32_t kEMGainNotSwitchedOn = 10008;
inline constexpr int32_t kSdkCallFailed = 10009;
inline constexpr int32_t kTemperatureNotStable = 10004;
// TEMCalibrate::StabiliseTemperature's result when the temperature did not settle in time.
inline constexpr int kStabiliseGaveUp = -2;

inline constexpr const char* kNotCompatibleText = "This camera is not Brixel compatible.\n";
inline constexpr const char* kTemperatureNotStableText =
    "Could not stabilise temperature\nEnsure cooler power supply and/or liquid cooling attached";

inline constexpr const char* kMathErrorText = "Mathematic error while approximating gain values";
inline constexpr const char* kNoDataForSpeedText =
    "Cannot create profile - no data for this HS Speed";
inline constexpr const char* kNotEnoughPointsText =
    "Cannot create profile - not enough points measured";
// A fit that stored no finite residual inside its windows.
inline constexpr const char* kNoFitText = "Cannot create profile - no valid fit of the points";

// Passes a gain model's intermediate value on, or throws the math error when it is not finite.
inline double CheckedModelValue(double value) {
    if (!std::isfinite(value)) {
        throw TOrvelException(kMathErrorText, kMathErrorCode);
    }
    return value;
}
