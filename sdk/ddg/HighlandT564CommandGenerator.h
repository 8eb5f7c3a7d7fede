// The command-script writer of the USB intensified camera's four-channel delay generator: channel
// A gates the intensifier, B to D drive the external outputs. It writes text into the caller's
// stream and never talks to the device; a later script may carry only what changed.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "ddg/DDGControlInterface.h"
#include "settings/DDGSettings.h"
#include "util/CriticalSection.h"

class ICameraItemSource;
class TAcqData;

class THighlandT564CommandGenerator final : public ICommandGenerator {
public:
    // Reads the live settings inside `acqData` (not owned; must outlive the generator) and
    // remembers them as the reference of the first changes. `items` (may be null: widths are
    // then sent unconverted) serves the optical-width calibration tables.
    THighlandT564CommandGenerator(TAcqData& acqData, ICameraItemSource* items);

    int32_t WriteInitialisationCommands(std::ostream& stream) override;
    int32_t WriteSettingsCommands(std::ostream& stream) override;
    int32_t WriteDelayStepCommands(std::ostream& stream, uint32_t index) override;
    int32_t WriteWidthStepCommands(std::ostream& stream, uint32_t index) override;
    int32_t WriteGaterCommands(std::ostream& stream) override;
    bool SetCommentsEnabled(bool enabled) override;
    bool SetOnlyChanges(bool onlyChanges) override;
    bool SetTriggerOnEdge(bool onEdge) override;

private:
    // Command form.
    void WriteCommand(std::ostream& stream, std::string_view keyword,
                      std::string_view argument = {}) const;
    void WriteTimeCommand(std::ostream& stream, std::string_view keyword, uint64_t time) const;
    void WriteNumberCommand(std::ostream& stream, std::string_view keyword, int64_t value) const;
    void WriteComment(std::ostream& stream, std::string_view text) const;
    void WriteCommentLineEnd(std::ostream& stream) const;

    // Trigger commands.
    void WriteTriggerOff(std::ostream& stream) const;
    void WriteTriggerTermination(std::ostream& stream) const;
    void WriteTriggerLevel(std::ostream& stream) const;
    void WriteTriggerSource(std::ostream& stream) const;
    void WriteChannelASetup(std::ostream& stream) const;

    // Sections of the settings script.
    void WriteSettings(std::ostream& stream);
    void WriteGaterSettings(std::ostream& stream);
    void WriteGateTimes(std::ostream& stream);
    void WriteExternalOutputs(std::ostream& stream) const;
    void WriteIntegrateOnChip(std::ostream& stream) const;

    // The gate-step section and its per-kinetic command lists.
    void WriteStepSettings(std::ostream& stream);
    void WriteFrames(std::ostream& stream, int64_t& frame, int64_t accumulations) const;
    void WriteKineticSteps(std::ostream& stream, int64_t accumulations, int64_t kinetics) const;
    bool AreKineticStepsUnchanged(int64_t accumulations, int64_t kinetics) const;
    void BuildDelayStepCommands(int64_t kinetics);
    void BuildWidthStepCommands(int64_t kinetics);

    // Counts of the acquisition.
    int64_t KineticFrames() const;
    int64_t AccumulationsPerKinetic() const;
    bool IsSteppable() const;
    bool IsStepSeriesActive() const;
    bool IsGated() const;

    uint64_t OpticalToElectricalWidth(uint64_t width) const;

    TAcqData* mAcqData;
    ICameraItemSource* mItems;
    int32_t miLastNumberAccumulations = -1;
    int32_t miLastNumberKinetics = -1;
    int32_t miLastMode = -1;
    TDDGSettings* mSettings;
    TDDGSettings mLastSettings;
    OrvelUtility::TOrvelCriticalSection mLock;
    bool mbCommentsEnabled = false;
    bool mbOnlyChanges = true;
    bool mbTriggerOnEdge = false;
    // The generator's first settings script carries the initialisation block and every section.
    // Kept per generator so that every camera's device gets its own initialisation.
    bool mbFirstWrite = true;
};
