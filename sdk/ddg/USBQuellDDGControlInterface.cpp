// USB intensified-camera control object; see USBQuellDDGControlInterface.h.
#include "ddg/USBQuellDDGControlInterface.h"

#include <algorithm>

#include "settings/AcqData.h"
#include "settings/DDGSettings.h"
#include "util/CriticalSection.h"

namespace {

using Lock = OrvelUtility::TAutoOrvelCriticalSection;

// Width bounds in picoseconds. Both ends must be multiples of kTimeGrain, because Normalised
// clamps after rounding and would otherwise leave the 10 ps grid.
struct TTimeLimits {
    uint64_t shortestWidth;
    uint64_t longestWidth;
};

// A gate may have zero width, while an output pulse is never stored shorter than 2000 ps.
constexpr TTimeLimits kGateLimits{0, TUSBQuellDDGControlInterface::kLongestTime};
constexpr TTimeLimits kOutputLimits{TUSBQuellDDGControlInterface::kShortestOutputWidth,
                                    TUSBQuellDDGControlInterface::kLongestTime};

// The pair as the delay generator takes it: both on the 10 ps grid (rounded down), the delay at
// most 10 s, the width within `limits`.
TDDGChannelTiming Normalised(uint64_t delay, uint64_t width, const TTimeLimits& limits) {
    constexpr uint64_t kGrain = TUSBQuellDDGControlInterface::kTimeGrain;
    // Taking off the remainder rounds down and cannot wrap below zero. For an output, a delay of
    // 1237 becomes 1230, and a width of 1999 becomes 1990 and is then raised to 2000 by the clamp.
    // With the gate's limits the same width stays at 1990.
    delay -= delay % kGrain;
    width -= width % kGrain;
    delay = std::min(delay, TUSBQuellDDGControlInterface::kLongestTime);
    width = std::clamp(width, limits.shortestWidth, limits.longestWidth);
    // The width comes first in TDDGChannelTiming, the reverse of this function's parameters. Both
    // members are built from a TDDGTime, so swapping them would still compile.
    return TDDGChannelTiming{TDDGTime(width), TDDGTime(delay)};
}

}  // namespace

// `mSettings` points into the same record that the command generator is given, so the setters
// change the camera's own settings and not a private copy.
TUSBQuellDDGControlInterface::TUSBQuellDDGControlInterface(
    TAcqData& settings, OrvelUtility::TOrvelCriticalSection& cameraLock, ICameraItemSource* items)
    : mCameraLock(cameraLock), mSettings(&settings.mDDGSettings), mGenerator(settings, items) {}

// Index check shared by the methods that take an output index; they call it before they reach into
// the settings with that index. With 4 outputs, 3 passes and 4 does not.
bool TUSBQuellDDGControlInterface::IsOutput(uint32_t index) const {
    return index < mSettings->GetNumberOutputs();
}

// Out-of-range times are adjusted rather than refused, and the call still reports success: a delay
// of 12 s is stored as 10 s. A caller that needs the values in force must read them back with
// GetGateTime.
uint32_t TUSBQuellDDGControlInterface::SetGateTime(uint64_t delay, uint64_t width) {
    const Lock lock(&mCameraLock);
    mSettings->GetGate().GetTimes() = Normalised(delay, width, kGateLimits);
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::SetExternalOutputTime(uint32_t index, uint64_t delay,
                                                             uint64_t width) {
    if (!IsOutput(index)) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    // Replaces delay and width together in one assignment under the lock. A requested width of 0
    // is stored as 2000 ps here, unlike for the gate.
    mSettings->GetOutputs().GetItem(index) = Normalised(delay, width, kOutputLimits);
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::GetGateTime(uint64_t& delay, uint64_t& width) {
    const Lock lock(&mCameraLock);
    // Refers into the shared settings, so the values are copied out to the caller while the lock
    // is still held.
    const TDDGChannelTiming& gate = mSettings->GetGate().GetTimes();
    delay = static_cast<uint64_t>(gate.delay.Get());
    width = static_cast<uint64_t>(gate.width.Get());
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::GetExternalOutputTime(uint32_t index, uint64_t& delay,
                                                             uint64_t& width) {
    if (!IsOutput(index)) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    const TDDGChannelTiming& output = mSettings->GetOutputs().GetItem(index);
    delay = static_cast<uint64_t>(output.delay.Get());
    width = static_cast<uint64_t>(output.width.Get());
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::SetExternalOutputEnabled(uint32_t index, uint8_t flag) {
    if (!IsOutput(index)) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    // Only bit 0 counts: 255 enables the output and 254 disables it.
    mSettings->GetOutputs().SetEnabled(index, flag & 1);
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::GetExternalOutputEnabled(uint32_t index, uint8_t& flag) {
    if (!IsOutput(index)) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    flag = mSettings->GetOutputs().IsEnabled(index) ? 1 : 0;
    return kSuccess;
}

// Success means that the index was in range and the polarity was handed to the settings; the value
// itself is not interpreted here.
uint32_t TUSBQuellDDGControlInterface::SetExternalOutputPolarity(uint32_t index, int32_t polarity) {
    if (!IsOutput(index)) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    mSettings->GetOutputs().SetPolarity(index, polarity);
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::GetExternalOutputPolarity(uint32_t index,
                                                                 int32_t& polarity) {
    if (!IsOutput(index)) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    polarity = mSettings->GetOutputs().GetPolarity(index);
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::SetExternalTriggerTermination(int32_t termination) {
    const Lock lock(&mCameraLock);
    mSettings->SetTriggerTermination(termination);
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::GetExternalTriggerTermination(int32_t& termination) {
    const Lock lock(&mCameraLock);
    termination = mSettings->GetTriggerTermination();
    return kSuccess;
}

// The same number that IsOutput tests against, so indices from 0 to `count` - 1 are accepted by
// the methods that take an output index.
uint32_t TUSBQuellDDGControlInterface::GetNumberExternalOutputs(uint32_t& count) {
    count = mSettings->GetNumberOutputs();
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::SetExternalOutputStepEnabled(uint32_t index, uint8_t flag) {
    if (!IsOutput(index)) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    // The step flag is set through the settings object by index, whereas the enabled flag and
    // polarity go through its list of outputs.
    mSettings->SetOutputStepEnabled(index, flag & 1);
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::GetExternalOutputStepEnabled(uint32_t index, uint8_t& flag) {
    if (!IsOutput(index)) {
        return kBadIndex;
    }
    const Lock lock(&mCameraLock);
    flag = mSettings->GetOutputStepEnabled(index) ? 1 : 0;
    return kSuccess;
}

// Applies to the settings as a whole rather than to one output, so there is no index to check and
// the call has no failure path of its own.
uint32_t TUSBQuellDDGControlInterface::SetOpticalWidthEnabled(uint8_t flag) {
    const Lock lock(&mCameraLock);
    mSettings->SetOpticalWidthEnabled(flag & 1);
    return kSuccess;
}

uint32_t TUSBQuellDDGControlInterface::GetOpticalWidthEnabled(uint8_t& flag) {
    const Lock lock(&mCameraLock);
    // Reported as exactly 0 or 1, so the result can be handed straight back to the setter, which
    // looks at bit 0 only.
    flag = mSettings->GetOpticalWidthEnabled() ? 1 : 0;
    return kSuccess;
}
