// Readout pattern preparation of a camera slot.
#include "api/ReadoutPattern.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <optional>

#include "api/CameraSlots.h"
#include "pattern/PatternGeneratorProgram.h"
#include "settings/SelectedSpeed.h"
#include "util/ResultCodes.h"

namespace {

constexpr uint32_t kResultPatternFailed = 20006;
constexpr int32_t kBuilt = 0;
// Counts a terminating null as well, so a key keeps at most 255 characters.
constexpr std::size_t kSpeedKeySize = 256;
constexpr const char* kHighResolutionSuffix = "-HR";

}  // namespace

std::string FormatSpeedKey(const TAcqData& settings) {
    const std::optional<TSelectedSpeed> selected = SelectedSpeed(settings);
    if (!selected) {
        return {};
    }
    const char* const name = settings.mADChannel[selected->channel].mChannelName;
    // The length is bounded by the name array's size, so a name that fills the array without a
    // terminating null is not read past its end.
    std::string key = FormatSpeedKeyText(
        std::string(name, strnlen(name, sizeof(settings.mADChannel[0].mChannelName))),
        selected->speed);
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
    // FormatSpeedKey looks the selection up again in the same settings; as it was found above, the
    // key is empty here only for loop-entry heads.
    const std::string key = legacyPattern ? std::string() : FormatSpeedKey(settings);
    const char* const suffix =
        !legacyPattern && settings.mAmplifier != 0 ? kHighResolutionSuffix : "";

    micro.ApplyCropArea(settings);
    // The pointer belongs to the local `key`, which lives until this function returns and so
    // outlasts both builds below.
    generator.SetSpeedKey(key.c_str());
    generator.SetHorizontalSpeed(selected->speed);
    generator.SetSpeedKeySuffix(suffix);
    // The index counts from the minimum: a minimum of 2 and an index of 3 hand over 5.
    generator.SetVSTimingCode(settings.min_v_readout_index + settings.v_readout_index);
    generator.SetAcquisitionMode(settings.mode);
    const int32_t program = generator.Build(settings);
    // Run before either result is tested, because && on the calls themselves would skip this build
    // after a failed first one.
    const int32_t loops = generator.BuildLoopPrograms();
    return program == kBuilt && loops == kBuilt ? kResultSuccess : kResultPatternFailed;
}

// Settings and head controller are tested before the generator, so a slot lacking all three
// answers 20075, not 20006.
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
