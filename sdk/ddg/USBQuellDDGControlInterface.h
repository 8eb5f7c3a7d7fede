// Delay-generator control object of the USB intensified camera: every request reads or writes the
// camera's delay-generator settings, with times brought to the delay generator's 10 ps grid and
// limits. Its command generator turns the settings into the delay generator's command text.
#pragma once

#include "ddg/DDGControlInterface.h"
#include "ddg/HighlandT564CommandGenerator.h"

class ICameraItemSource;
class TAcqData;
class TDDGSettings;
namespace OrvelUtility {
class TOrvelCriticalSection;
}

class TUSBQuellDDGControlInterface final : public IDDGControlInterface {
public:
    static constexpr uint64_t kTimeGrain = 10;                    // ps
    static constexpr uint64_t kLongestTime = 10'000'000'000'000;  // 10 s
    static constexpr uint64_t kShortestOutputWidth = 2000;        // ps

    // `settings` and `cameraLock` are the camera's own and must outlive the object; `items`
    // (may be null) serves the optical-width calibration of the command generator.
    TUSBQuellDDGControlInterface(TAcqData& settings,
                                 OrvelUtility::TOrvelCriticalSection& cameraLock,
                                 ICameraItemSource* items = nullptr);

    uint32_t SetGateTime(uint64_t delay, uint64_t width) override;
    uint32_t SetExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) override;
    uint32_t GetGateTime(uint64_t& delay, uint64_t& width) override;
    uint32_t GetExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t& width) override;
    uint32_t SetExternalOutputEnabled(uint32_t index, uint8_t flag) override;
    uint32_t GetExternalOutputEnabled(uint32_t index, uint8_t& flag) override;
    uint32_t SetExternalOutputPolarity(uint32_t index, int32_t polarity) override;
    uint32_t GetExternalOutputPolarity(uint32_t index, int32_t& polarity) override;
    uint32_t SetExternalTriggerTermination(int32_t termination) override;
    uint32_t GetExternalTriggerTermination(int32_t& termination) override;
    uint32_t GetNumberExternalOutputs(uint32_t& count) override;
    uint32_t SetExternalOutputStepEnabled(uint32_t index, uint8_t flag) override;
    uint32_t GetExternalOutputStepEnabled(uint32_t index, uint8_t& flag) override;
    uint32_t SetOpticalWidthEnabled(uint8_t flag) override;
    uint32_t GetOpticalWidthEnabled(uint8_t& flag) override;
    // The camera's command generator, built and destroyed with this object.
    ICommandGenerator* GetCommandGenerator() override { return &mGenerator; }

private:
    bool IsOutput(uint32_t index) const;

    OrvelUtility::TOrvelCriticalSection& mCameraLock;
    TDDGSettings* mSettings;
    THighlandT564CommandGenerator mGenerator;
};
