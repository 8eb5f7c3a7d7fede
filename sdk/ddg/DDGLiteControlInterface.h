// Delay-generator control object of a USB head carrying the VEZ Arar board: works through the
// SDK's VEZ Arar entry points, channel 0 being the gate and channel 1 external output 0.
#pragma once

#include <atomic>

#include "ddg/DDGControlInterface.h"

namespace OrvelUtility {
class TOrvelCriticalSection;
}

class TDDGLiteControlInterface final : public IDDGControlInterface {
public:
    // Both are the camera's own and must outlive the object; `settingsChanged` is the slot's
    // settings-changed flag, set when a time or pulse count is stored, so the next acquisition
    // set-up writes them to the board.
    TDDGLiteControlInterface(OrvelUtility::TOrvelCriticalSection& cameraLock,
                             std::atomic<uint8_t>& settingsChanged);

    // The time setters bracket their work with global control byte 0 and 1 (the closing 1 is
    // written whatever happened before) and return the first entry point's refusal, else 20002.
    // Times read back are the board's 25 ns counts, exactly.
    uint32_t SetGateTime(uint64_t delay, uint64_t width) override;
    uint32_t SetExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) override;
    uint32_t GetGateTime(uint64_t& delay, uint64_t& width) override;
    uint32_t GetExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t& width) override;
    uint32_t SetExternalOutputEnabled(uint32_t index, uint8_t flag) override;
    uint32_t GetExternalOutputEnabled(uint32_t index, uint8_t& flag) override;
    // Polarity 1 sets the output's polarity bit; any other value clears it.
    uint32_t SetExternalOutputPolarity(uint32_t index, int32_t polarity) override;
    uint32_t GetExternalOutputPolarity(uint32_t index, int32_t& polarity) override;
    uint32_t SetExternalTriggerTermination(int32_t) override { return kNotSupported; }
    uint32_t GetExternalTriggerTermination(int32_t&) override { return kNotSupported; }
    // One output.
    uint32_t GetNumberExternalOutputs(uint32_t& count) override;
    uint32_t SetExternalOutputStepEnabled(uint32_t, uint8_t) override { return kNotSupported; }
    uint32_t GetExternalOutputStepEnabled(uint32_t, uint8_t&) override { return kNotSupported; }
    uint32_t SetOpticalWidthEnabled(uint8_t) override { return kNotSupported; }
    uint32_t GetOpticalWidthEnabled(uint8_t&) override { return kNotSupported; }
    ICommandGenerator* GetCommandGenerator() override { return nullptr; }

private:
    // Read-modify-write of external output 0's control byte.
    uint32_t ChangeOutputBit(uint8_t bit, bool set);
    uint32_t ReadOutputBit(uint8_t bit, bool& set);

    OrvelUtility::TOrvelCriticalSection& mCameraLock;
    std::atomic<uint8_t>* mSettingsChanged;
};
