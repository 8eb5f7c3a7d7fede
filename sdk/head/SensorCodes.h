// Sensor codes of USB-platform heads: the EM sensors among them, found by plain substring tests
// of the head's sensor code text, and the bounded copy of that text into the settings record.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace SensorCodes {

namespace Detail {

inline constexpr std::array<std::string_view, 6> kEMSensors{"713", "736", "724",
                                                            "761", "762", "797"};
inline constexpr std::array<std::string_view, 5> kEMSensorsForHeadFlag{"713", "736", "724", "785",
                                                                       "797"};

template <std::size_t N>
constexpr bool ContainsAny(std::string_view text, const std::array<std::string_view, N>& codes) {
    return std::ranges::any_of(
        codes, [text](std::string_view code) { return text.find(code) != std::string_view::npos; });
}

}  // namespace Detail

}  // namespace SensorCodes

// True when `sensorCode` contains one of the EM sensor codes "713", "736", "724", "761", "762"
// or "797".
constexpr bool IsEMSensorCode(std::string_view sensorCode) {
    return SensorCodes::Detail::ContainsAny(sensorCode, SensorCodes::Detail::kEMSensors);
}

// True when `sensorCode` contains "713", "736", "724", "785" or "797": the EM sensors whose head
// counts as a frame-transfer head.
constexpr bool IsEMSensorCodeForHeadFlag(std::string_view sensorCode) {
    return SensorCodes::Detail::ContainsAny(sensorCode, SensorCodes::Detail::kEMSensorsForHeadFlag);
}

// Copies `source` into `destination`, cut to fit with its terminator.
template <std::size_t N>
void CopySensorCode(char (&destination)[N], std::string_view source) {
    static_assert(N > 0);
    const std::size_t length = std::min(source.size(), N - 1);
    std::copy_n(source.begin(), length, destination);
    destination[length] = '\0';
}
