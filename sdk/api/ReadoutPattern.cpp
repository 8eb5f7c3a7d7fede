// Readout pattern preparation of a camera slot.
#include "api/ReadoutPattern.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "api/CameraSlots.h"
#include "api/ResultCodes.h"
#include "pattern/PatternGeneratorProgram.h"

namespace {

constexpr uint32_t kResultPatternFailed = 20006;
constexpr int32_t kBuilt = 0;
constexpr std::size_t kSpeedKeySize = 256;
// "%g": six significant digits.
constexpr int kSpeedDigits = 6;
constexpr const char* kHighResolutionSuffix = "-HR";

// The selected entry of the combined speed list and its owner channel, when both are in range.
struct TSelectedSpeed {
    float speed;
    int32_t channel;
};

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
    return TSelectedSpeed{settings.readout_speed[index], channel};
}

}  // namespace

std::string FormatSpeedKey(const TAcqData& settings) {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return {};
    }
    const char* const name = settings.mADChannel[selected->channel].mChannelName;
    std::string key(name, strnlen(name, sizeof(settings.mADChannel[0].mChannelName)));
    // to_chars prints as printf does in the C locale, so a decimal comma never enters the key.
    std::array<char, 32> number{};
    const auto printed = std::to_chars(number.data(), number.data() + number.size(),
                                       static_cast<double>(selected->speed),
                                       std::chars_format::general, kSpeedDigits);
    key.append(number.data(), printed.ptr);
    if (key.size() >= kSpeedKeySize) {
        key.resize(kSpeedKeySize - 1);
    }
    return key;
}

uint32_t BuildReadoutPattern(IPatternGeneratorProgram& generator, Micro& micro,
                             TAcqData& settings) {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return kResultPatternFailed;
    }
    // Heads described by loop entries have no speed blocks to choose by key.
    const bool legacyPattern = (settings.mbHellLoopMode & 1) != 0;
    const std::string key = legacyPattern ? std::string() : FormatSpeedKey(settings);
    const char* const suffix =
        !legacyPattern && settings.mAmplifier != 0 ? kHighResolutionSuffix : "";

    micro.ApplyCropArea(settings);
    generator.SetSpeedKey(key.c_str());
    generator.SetHorizontalSpeed(selected->speed);
    generator.SetSpeedKeySuffix(suffix);
    generator.SetVSTimingCode(settings.min_v_readout_index + settings.v_readout_index);
    generator.SetAcquisitionMode(settings.mode);
    const int32_t program = generator.Build(settings);
    const int32_t loops = generator.BuildLoopPrograms();
    return program == kBuilt && loops == kBuilt ? kResultSuccess : kResultPatternFailed;
}

uint32_t BuildReadoutPattern() {
    Micro* const micro = CurrentMicro();
    TAcqData* const settings = CurrentAcqData();
    if (micro == nullptr || settings == nullptr) {
        return kResultNotInitialised;
    }
    IPatternGeneratorProgram* const generator = CurrentPatternGenerator();
    if (generator == nullptr) {
        return kResultPatternFailed;
    }
    return BuildReadoutPattern(*generator, *micro, *settings);
}
