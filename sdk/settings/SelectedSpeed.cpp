// The selected readout speed and the texts built from it.
#include "settings/SelectedSpeed.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "settings/AcqData.h"

namespace {

// "%g": six significant digits.
constexpr int kSpeedDigits = 6;
constexpr std::size_t kReadoutCodeLength = 2;

}  // namespace

std::optional<TSelectedSpeed> SelectedSpeed(const TAcqData& settings) {
    const int32_t speeds =
        std::clamp(settings.number_readout_speeds, 0, TAcqData::kMaxCombinedSpeeds);
    const int32_t index = settings.readout_index;
    if (index < 0 || index >= speeds) {
        return std::nullopt;
    }
    const int32_t channel = settings.readout_channel[index];
    if (channel < 0 || channel >= TAcqData::kChannels) {
        return std::nullopt;
    }
    return TSelectedSpeed{index, settings.readout_speed[index], channel};
}

std::string ReadoutCodeOf(const TAcqData& settings, int32_t channel) {
    if (channel < 0 || channel >= TAcqData::kChannels) {
        return {};
    }
    const char* const name = settings.mADChannel[channel].mChannelName;
    return std::string(name, strnlen(name, kReadoutCodeLength));
}

// to_chars prints as printf does in the C locale, so a decimal comma never enters the key.
std::string FormatSpeedKeyText(std::string code, float speed) {
    std::array<char, 32> number{};
    const auto printed =
        std::to_chars(number.data(), number.data() + number.size(), static_cast<double>(speed),
                      std::chars_format::general, kSpeedDigits);
    code.append(number.data(), printed.ptr);
    return code;
}
