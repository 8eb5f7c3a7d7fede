// Delay-generator control object of a classic intensified head: keeps the gate delay and width
// and the delay of the head's one external output in the camera's settings record, from which
// the head controller programs the head's front end at the next acquisition set-up.
#pragma once

#include <atomic>

#include "ddg/DDGControlInterface.h"

class TAcqData;
namespace OrvelUtility {
class TOrvelCriticalSection;
}

class TICCDClassicDDGControlInterface final : public IDDGControlInterface {
public:
    // All three are the camera's own and must outlive the object; `settingsChanged` is the
    // slot's settings-changed flag, set when a stored time changes.
    TICCDClassicDDGControlInterface(OrvelUtility::TOrvelCriticalSection& cameraLock,
                                    std::atomic<uint8_t>& settingsChanged, TAcqData& settings);

    // Gate times are kept in picoseconds; the output delay in nanoseconds, the unit in which
    // the front end counts it. Read back in picoseconds (rounded; a stored value beyond 64 bits
    // reads as the longest time, one that is not a number as 0).
    uint32_t SetGateTime(uint64_t delay, uint64_t width) override;
    uint32_t SetExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) override;
    uint32_t GetGateTime(uint64_t& delay, uint64_t& width) override;
    uint32_t GetExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t& width) override;
    uint32_t SetExternalOutputEnabled(uint32_t, uint8_t) override { return kNotSupported; }
    uint32_t GetExternalOutputEnabled(uint32_t, uint8_t&) override { return kNotSupported; }
    uint32_t SetExternalOutputPolarity(uint32_t, int32_t) override { return kNotSupported; }
    uint32_t GetExternalOutputPolarity(uint32_t, int32_t&) override { return kNotSupported; }
    uint32_t SetExternalTriggerTermination(int32_t) override { return kNotSupported; }
    uint32_t GetExternalTriggerTermination(int32_t&) override { return kNotSupported; }
    // One output.
    uint32_t GetNumberExternalOutputs(uint32_t& count) override;
    uint32_t SetExternalOutputStepEnabled(uint32_t, uint8_t) override { return kNotSupported; }
    uint32_t GetExternalOutputStepEnabled(uint32_t, uint8_t&) override { return kNotSupported; }
    // Kept in the camera's delay-generator settings; the settings-changed flag stays.
    uint32_t SetOpticalWidthEnabled(uint8_t flag) override;
    uint32_t GetOpticalWidthEnabled(uint8_t& flag) override;
    ICommandGenerator* GetCommandGenerator() override { return nullptr; }

private:
    OrvelUtility::TOrvelCriticalSection& mCameraLock;
    std::atomic<uint8_t>* mSettingsChanged;
    TAcqData* mSettings;
};
