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

class IDDGControlInterface {
public:
    virtual ~IDDGControlInterface() = default;

    // The interface's command generator; null for interfaces whose delay generator takes no
    // command text.
    virtual ICommandGenerator* GetCommandGenerator() = 0;
};
