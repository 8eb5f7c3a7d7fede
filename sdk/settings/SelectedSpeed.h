// The settings' selected horizontal readout speed with its owning AD channel, found only when the
// selection and the channel lie inside the settings' lists, so no caller indexes past them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class TAcqData;

struct TSelectedSpeed {
    int32_t index = 0;    // position in the combined speed list
    float speed = 0.0f;   // MHz
    int32_t channel = 0;  // owning AD channel
};

// The selection, or nothing when the index or its owning channel is out of range.
std::optional<TSelectedSpeed> SelectedSpeed(const TAcqData& settings);

// The owning channel's readout code, exactly its first two characters (fewer when the name is
// shorter).
std::string ReadoutCodeOf(const TAcqData& settings, int32_t channel);

// `code` followed by `speed` as "%g" prints it in the C locale ("2C10", "2C0.1").
std::string FormatSpeedKeyText(std::string code, float speed);
