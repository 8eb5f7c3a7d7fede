// The delay-generator control interface of an intensified camera and the command generator it
// may hold: the generator turns the settings into the delay generator's own command text.
#pragma once

#include <cstdint>
#include <ostream>

class ICommandGenerator {
public:
    virtual ~ICommandGenerator() = default;

    // Writes the settings commands to `stream` (with the initialisation commands on the first
    // write of the process) and keeps the settings as the reference of the next write; 0 on
    // success.
    virtual int32_t WriteSettingsCommands(std::ostream& stream) = 0;
    // Writes the initialisation commands to `stream`; 0 on success.
    virtual int32_t WriteInitialisationCommands(std::ostream& stream) = 0;
    // Write the prepared gate-delay (or gate-width) commands of kinetic `index` (counted from
    // 1) of a stepped series to `stream`; nothing for an index beyond the prepared ones. 0.
    virtual int32_t WriteDelayStepCommands(std::ostream& stream, uint32_t index) = 0;
    virtual int32_t WriteWidthStepCommands(std::ostream& stream, uint32_t index) = 0;

    // Options of the next writes: comment lines, only the settings changed since the last
    // write, trigger on the edge of the external trigger.
    virtual void SetCommentsEnabled(bool enabled) = 0;
    virtual void SetOnlyChanges(bool onlyChanges) = 0;
    virtual void SetTriggerOnEdge(bool onEdge) = 0;
};

// One camera's delay-generator control object: answers the delay-generator settings requests for
// whatever delay generator the camera has. Times are picoseconds, the delay before the width; an
// output index counts from 0; of a flag only bit 0 counts, and a flag read is 0 or 1. Results:
// 20002 success, 20066 output index out of range, 20991 not supported by this delay generator;
// an operation that refuses writes none of its outputs.
class IDDGControlInterface {
public:
    static constexpr uint32_t kSuccess = 20002;
    static constexpr uint32_t kBadIndex = 20066;
    static constexpr uint32_t kNotSupported = 20991;

    virtual ~IDDGControlInterface() = default;

    virtual uint32_t SetGateTime(uint64_t delay, uint64_t width) = 0;
    virtual uint32_t SetExternalOutputTime(uint32_t index, uint64_t delay, uint64_t width) = 0;
    virtual uint32_t GetGateTime(uint64_t& delay, uint64_t& width) = 0;
    virtual uint32_t GetExternalOutputTime(uint32_t index, uint64_t& delay, uint64_t& width) = 0;
    virtual uint32_t SetExternalOutputEnabled(uint32_t index, uint8_t flag) = 0;
    virtual uint32_t GetExternalOutputEnabled(uint32_t index, uint8_t& flag) = 0;
    // Polarity: 0 positive, any other value negative.
    virtual uint32_t SetExternalOutputPolarity(uint32_t index, int32_t polarity) = 0;
    virtual uint32_t GetExternalOutputPolarity(uint32_t index, int32_t& polarity) = 0;
    // Termination: 0 terminated, any other value high impedance.
    virtual uint32_t SetExternalTriggerTermination(int32_t termination) = 0;
    virtual uint32_t GetExternalTriggerTermination(int32_t& termination) = 0;
    virtual uint32_t GetNumberExternalOutputs(uint32_t& count) = 0;
    // Whether an output follows the gate steps of a kinetic series.
    virtual uint32_t SetExternalOutputStepEnabled(uint32_t index, uint8_t flag) = 0;
    virtual uint32_t GetExternalOutputStepEnabled(uint32_t index, uint8_t& flag) = 0;
    // Whether the gate width is optical (converted to the electrical width before use).
    virtual uint32_t SetOpticalWidthEnabled(uint8_t flag) = 0;
    virtual uint32_t GetOpticalWidthEnabled(uint8_t& flag) = 0;
    // The interface's command generator; null for interfaces whose delay generator takes no
    // command text.
    virtual ICommandGenerator* GetCommandGenerator() = 0;
};
