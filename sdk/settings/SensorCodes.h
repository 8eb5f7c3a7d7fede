// Sensor codes of camera heads: the substring tests on a head's model code that sort heads into
// sensor groups (EM sensors, EM sensors for the frame-transfer flag, large sensors), and the
// bounded copy of a model code into the settings record. The per-camera dud-column state that
// the head controller keeps beside them comes with this header.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "settings/DudColumnState.h"

namespace SensorCodes {

namespace Detail {

inline constexpr std::array<std::string_view, 6> kEMSensors{"713", "736", "724",
                                                            "761", "762", "797"};
inline constexpr std::array<std::string_view, 5> kEMSensorsForHeadFlag{"713", "736", "724", "785",
                                                                       "797"};
inline constexpr std::array<std::string_view, 2> kLargeSensors{"786", "784"};

template <std::size_t N>
constexpr bool ContainsAny(std::string_view text, const std::array<std::string_view, N>& codes) {
    return std::ranges::any_of(
        codes, [text](std::string_view code) { return text.find(code) != std::string_view::npos; });
}

// A model code given as a C text; a missing one is empty.
constexpr std::string_view TextOf(const char* code) {
    return code != nullptr ? std::string_view(code) : std::string_view();
}

}  // namespace Detail

}  // namespace SensorCodes

// True when `sensorCode` contains one of the EM sensor codes "713", "736", "724", "761", "762"
// or "797" anywhere (exact characters); false for an empty or missing code.
constexpr bool IsEMSensorCode(std::string_view sensorCode) {
    return SensorCodes::Detail::ContainsAny(sensorCode, SensorCodes::Detail::kEMSensors);
}
constexpr bool IsEMSensorCode(const char* sensorCode) {
    return IsEMSensorCode(SensorCodes::Detail::TextOf(sensorCode));
}

// True when `sensorCode` contains "713", "736", "724", "785" or "797": the EM sensors whose head
// counts as a frame-transfer head.
constexpr bool IsEMSensorCodeForHeadFlag(std::string_view sensorCode) {
    return SensorCodes::Detail::ContainsAny(sensorCode, SensorCodes::Detail::kEMSensorsForHeadFlag);
}
constexpr bool IsEMSensorCodeForHeadFlag(const char* sensorCode) {
    return IsEMSensorCodeForHeadFlag(SensorCodes::Detail::TextOf(sensorCode));
}

// True when `sensorCode` contains "786" or "784": the large sensors.
constexpr bool IsLargeSensorCode(std::string_view sensorCode) {
    return SensorCodes::Detail::ContainsAny(sensorCode, SensorCodes::Detail::kLargeSensors);
}
constexpr bool IsLargeSensorCode(const char* sensorCode) {
    return IsLargeSensorCode(SensorCodes::Detail::TextOf(sensorCode));
}

// Copies `source` into `destination`, cut to fit with its terminator.
template <std::size_t N>
void CopySensorCode(char (&destination)[N], std::string_view source) {
    static_assert(N > 0);
    const std::size_t length = std::min(source.size(), N - 1);
    std::copy_n(source.begin(), length, destination);
    destination[length] = '\0';
}
