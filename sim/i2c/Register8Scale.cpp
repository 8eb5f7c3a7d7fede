// Conversions and set-point decoding of the 8-bit temperature controller's head families.
#include "sim/i2c/Register8Scale.h"

#include <algorithm>
#include <cmath>

namespace OrvelSim {
namespace {

// More counts than any target of the scale asks for.
constexpr int32_t kMostCounts = 32;

// The thermistor divider: 2200-ohm thermistor at 25 degrees (B 3950) against 48 kilo-ohm.
constexpr double kBeta = 3950.0;
constexpr double kKelvinOffset = 273.0;
constexpr double kReferenceKelvin = 298.0;
constexpr double kThermistorOhms = 2200.0;
constexpr double kDividerOhms = 48000.0;
constexpr double kFullScale = 255.0;
constexpr double kOffScale = -273.0;

double ThermistorCode(double celsius) {
    const double ratio =
        std::exp(kBeta * (1.0 / (kKelvinOffset + celsius) - 1.0 / kReferenceKelvin));
    const double thermistor = kThermistorOhms * ratio;
    return kFullScale * thermistor / (kDividerOhms + thermistor);
}

double ThermistorCelsius(double code) {
    if (code <= 0.0 || code >= kFullScale) {
        return kOffScale;
    }
    const double ratio = kDividerOhms * code / (kThermistorOhms * (kFullScale - code));
    return kBeta / (std::log(ratio) + kBeta / kReferenceKelvin) - kKelvinOffset;
}

// The unregulated heads' thermistor: degrees = kLogZeroCelsius - kLogDegrees x ln(code).
constexpr double kLogZeroCelsius = 119.19544;
constexpr double kLogDegrees = 30.97691;

// The nearest code, 0..255 (0 for no number).
uint8_t NearestCode(double code) {
    if (std::isnan(code)) {
        return 0;
    }
    return static_cast<uint8_t>(std::clamp(std::round(code), 0.0, kFullScale));
}

}  // namespace

int32_t SetPointCounts::At(double celsius) const {
    constexpr double kColdRuleFrom = -70.0;
    const double target = std::round(celsius);
    if (coldRule8285 && target <= kColdRuleFrom) {
        return static_cast<int32_t>(std::trunc((target + 60.0) * -0.2 + 3.1));
    }
    return above;
}

uint8_t Register8Scale::Encode(double celsius) const {
    switch (law) {
        case Register8Law::Thermistor:
            if (!std::isfinite(celsius) || celsius <= -kKelvinOffset) {
                return 0;
            }
            return NearestCode(ThermistorCode(celsius));
        case Register8Law::Unregulated:
            return NearestCode(std::exp((kLogZeroCelsius - celsius) / kLogDegrees));
        case Register8Law::Linear:
            break;
    }
    return static_cast<uint8_t>(codec.Encode(celsius));
}

double Register8Scale::Decode(double code) const {
    switch (law) {
        case Register8Law::Thermistor:
            return ThermistorCelsius(code);
        case Register8Law::Unregulated:
            return code <= 0.0 ? kOffScale : kLogZeroCelsius - kLogDegrees * std::log(code);
        case Register8Law::Linear:
            break;
    }
    return codec.offset + codec.slope * code;
}

// The counts depend on the target they encode. More counts decode warmer, and a warmer target
// asks for no more counts: the first count that asks for no more than itself is the host's.
double Register8Scale::SetPointCelsius(uint32_t code) const {
    if (law == Register8Law::Unregulated) {
        return kOffScale;
    }
    const auto decode = [this, code](int32_t added) {
        return Decode(static_cast<double>(code) - added);
    };
    int32_t added = counts.above;
    while (added < kMostCounts && counts.At(decode(added)) > added) {
        ++added;
    }
    return decode(added);
}

}  // namespace OrvelSim
