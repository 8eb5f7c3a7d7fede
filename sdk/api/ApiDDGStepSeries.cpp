// The gate-step series entry points. The series bound walks the frames once with running sums;
// constant whole-picosecond steps, whose running sums are exact, give the bound at once.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>

#include "api/ApiCall.h"
#include "api/CameraSlots.h"
#include "api/DDGStepSeries.h"
#include "ddg/DDGCommandSender.h"
#include "ddg/USBQuellDDGCommInterface.h"
#include "settings/DDGStepSequence.h"
#include "util/CriticalSection.h"
#include "util/ResultCodes.h"

namespace {

constexpr uint8_t kKineticSeries = 3;
constexpr uint8_t kExternalTrigger = 1;
constexpr int32_t kUSBQuellCameraType = 15;
constexpr int32_t kDelayGeneratorGateMode = 5;
constexpr int32_t kIOCTriggerSource = 1;
// The longest gate the delay generator times, in picoseconds (10 s).
constexpr uint64_t kLongestGate = 10'000'000'000'000;
constexpr int64_t kStepFrameLimit = 8192;
constexpr int64_t kLiftedStepFrameLimit = 2147483647;
// Doubles hold every whole number up to 2^53 exactly.
constexpr double kExactWholeNumbers = 9007199254740992.0;
constexpr unsigned int kNotSent = 1;

bool IsSlot(int32_t slot) {
    return slot >= 0 && slot < kCameraSlotCount;
}

uint64_t Picoseconds(const TDDGTime& time) {
    return static_cast<uint64_t>(time.Get());
}

// True when a gate of `longest` ps stepped by `cumulative` ps lies within 0 to 10 s; sums are
// taken without wrapping.
bool GateFits(uint64_t longest, int64_t cumulative) {
    if (longest > kLongestGate) {
        return false;
    }
    if (cumulative >= 0) {
        return static_cast<uint64_t>(cumulative) <= kLongestGate - longest;
    }
    const uint64_t shrink = 0 - static_cast<uint64_t>(cumulative);
    return shrink <= longest;
}

// The step of a sequence whose running sums are exact whole picoseconds: 0 for a sequence that
// is off, the coefficient of a constant law that is a whole number of at most 2^53 ps; none for
// any other sequence.
std::optional<int64_t> ExactConstantStep(const TDDGStepSequence& steps) {
    if (steps.GetMode() == TDDGStepSequence::kModeOff) {
        return 0;
    }
    if (steps.GetMode() != TDDGStepSequence::kModeConstant) {
        return std::nullopt;
    }
    double step = 0.0;
    double unused = 0.0;
    steps.GetCoefficients(TDDGStepSequence::kModeConstant, step, unused);
    if (!(std::fabs(step) <= kExactWholeNumbers) || step != std::trunc(step)) {
        return std::nullopt;
    }
    return static_cast<int64_t>(step);
}

// The frames 1, 2, ... up to `last` before the first whose gate does not fit, when frame n adds
// the sequence's cumulative step of n to `longest`.
int64_t FramesThatFit(uint64_t longest, const TDDGStepSequence& steps, int64_t last) {
    if (last < 1 || !GateFits(longest, 0)) {
        return 0;
    }
    if (const std::optional<int64_t> step = ExactConstantStep(steps)) {
        // Frame n adds (n - 1) x step: the frames that fit follow from the room left.
        if (*step == 0) {
            return last;
        }
        const uint64_t room = *step > 0 ? kLongestGate - longest : longest;
        const uint64_t size =
            *step > 0 ? static_cast<uint64_t>(*step) : 0 - static_cast<uint64_t>(*step);
        return static_cast<int64_t>(
            std::min<uint64_t>(static_cast<uint64_t>(last), room / size + 1));
    }
    TDDGCumulativeSteps cumulative(steps);
    int64_t frame = 1;
    while (frame <= last && GateFits(longest, cumulative.Next())) {
        ++frame;
    }
    return frame - 1;
}

bool IsSteppedGatedSeries(const TAcqData& settings) {
    const TDDGSettings& ddg = settings.mDDGSettings;
    const TCameraCapabilities* capabilities = CurrentCapabilities();
    return settings.mode == kKineticSeries && capabilities != nullptr &&
           capabilities->GetCameraType() == kUSBQuellCameraType &&
           ddg.GetGateMode() == kDelayGeneratorGateMode &&
           (ddg.GetWidthSteps().IsActive() || ddg.GetDelaySteps().IsActive());
}

// The gate width, or the width of an enabled output that follows the gate steps when longer.
uint64_t LongestSteppedWidth(const TDDGSettings& ddg) {
    uint64_t longest = Picoseconds(ddg.GetGate().GetTimes().width);
    const TDDGOutputList& outputs = ddg.GetOutputs();
    for (uint32_t i = 0; i < outputs.GetCount(); ++i) {
        if (outputs.IsEnabled(i) && ddg.GetOutputStepEnabled(i)) {
            longest = std::max(longest, Picoseconds(outputs.GetItem(i).width));
        }
    }
    return longest;
}

// Sends `text` and then the closing control value over a write-only link to `micro`'s delay
// generator; neither answer is looked at.
void SendWithReset(Micro& micro, const std::string& text) {
    TUSBQuellDDGCommInterface link(micro, true);
    TDDGCommandSender sender(&link);
    sender.SetStopOnError(false);
    sender.SetBlankControlCharacters(true);
    sender.SetReplyCallback(nullptr, nullptr);
    sender.SendCommandText(text.c_str(), nullptr);
    link.SendReset();
}

}  // namespace

unsigned int ovsys_LimitDDGStepCount(int32_t count, int32_t* allowed) {
    return TApiCall::Unlogged(TSlotAccess::user, [&] {
        if (allowed == nullptr) {
            return kResultParameter2Invalid;
        }
        *allowed = count;
        const TAcqData* settings = CurrentAcqData();
        if (settings == nullptr || !IsSteppedGatedSeries(*settings)) {
            return kResultSuccess;
        }
        const TDDGSettings& ddg = settings->mDDGSettings;
        const int64_t cap = settings->trigger_source == kExternalTrigger && ddg.GetIOC().IsEnabled()
                                ? kLiftedStepFrameLimit
                                : kStepFrameLimit;
        const int64_t last = std::min<int64_t>(cap, count);
        // The delay steps only decide whether the series steps; the bound follows the widths.
        *allowed = static_cast<int32_t>(
            FramesThatFit(LongestSteppedWidth(ddg), ddg.GetWidthSteps(), last));
        return kResultSuccess;
    });
}

unsigned int ovsys_IsFrameDDGUpdateNeeded(int32_t slot) {
    const TAcqData* settings =
        IsSlot(slot) ? gSlotAcqData[static_cast<std::size_t>(slot)].get() : nullptr;
    if (settings == nullptr) {
        return 0;
    }
    const TDDGSettings& ddg = settings->mDDGSettings;
    const TDDGIOC& ioc = ddg.GetIOC();
    const bool needed = settings->trigger_source == kExternalTrigger &&
                        settings->mIOCStepLock == 0 && ioc.IsEnabled() &&
                        ioc.GetTriggerSource() == kIOCTriggerSource &&
                        settings->mode == kKineticSeries && settings->number_in_series > 1 &&
                        (ddg.GetWidthSteps().IsActive() || ddg.GetDelaySteps().IsActive());
    return needed ? 1 : 0;
}

unsigned int ovsys_SendFrameDDGCommands(int32_t slot, int32_t frame) {
    if (!IsSlot(slot)) {
        return kNotSent;
    }
    const auto index = static_cast<std::size_t>(slot);
    try {
        OrvelUtility::TOrvelCriticalSection* const cameraLock = gSlotCriticalSection[index].get();
        if (cameraLock == nullptr) {
            return kNotSent;
        }
        const OrvelUtility::TAutoOrvelCriticalSection lock(cameraLock);
        IDDGControlInterface* control = gSlotDDGControl[index].get();
        ICommandGenerator* generator =
            control != nullptr ? control->GetCommandGenerator() : nullptr;
        Micro* micro = gSlotMicro[index].get();
        if (generator == nullptr || micro == nullptr) {
            return kNotSent;
        }
        std::ostringstream commands;
        const auto kinetic = static_cast<uint32_t>(frame);
        const int32_t answer = generator->WriteWidthStepCommands(commands, kinetic);
        generator->WriteDelayStepCommands(commands, kinetic);
        if (answer == 0) {
            SendWithReset(*micro, commands.str());
        }
        return static_cast<unsigned int>(answer);
    } catch (...) {
        return kNotSent;
    }
}
