// The delay-generator control interface of an intensified camera and the command generator it
// may hold: the generator turns the settings into the delay generator's own command text.
#pragma once

#include <cstdint>
#include <ostream>

// A delay generator's command-script writer. Every write returns 0; the setters store the flag
// and return it. Not deleted through this interface: a generator is owned by its concrete type.
class ICommandGenerator {
public:
    // The initialisation block (only while the gate is driven by the delay generator).
    virtual int32_t WriteInitialisationCommands(std::ostream& stream) = 0;
    // The settings script (with the initialisation block on the generator's first script); the
    // settings written become the reference of the next script's changes.
    virtual int32_t WriteSettingsCommands(std::ostream& stream) = 0;
    // The prepared gate-delay (or gate-width) commands of kinetic `index` (counted from 1) of a
    // stepped series; nothing for an index beyond the prepared ones.
    virtual int32_t WriteDelayStepCommands(std::ostream& stream, uint32_t index) = 0;
    virtual int32_t WriteWidthStepCommands(std::ostream& stream, uint32_t index) = 0;
    // The gate and external-output commands alone; the reference is not moved.
    virtual int32_t WriteGaterCommands(std::ostream& stream) = 0;

    // Options of the next writes: comment lines, only the settings changed since the last
    // script, trigger on the edge of the external trigger.
    virtual bool SetCommentsEnabled(bool enabled) = 0;
    virtual bool SetOnlyChanges(bool onlyChanges) = 0;
    virtual bool SetTriggerOnEdge(bool onEdge) = 0;

protected:
    ICommandGenerator() = default;
    ICommandGenerator(const ICommandGenerator&) = default;
    ICommandGenerator& operator=(const ICommandGenerator&) = default;
    ~ICommandGenerator() = default;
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
