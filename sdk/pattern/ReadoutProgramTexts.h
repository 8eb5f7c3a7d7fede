// What the head controller reads of a camera slot's readout pattern generator to bring the head's
// sequencer up to date: the generated program texts and the copies last sent to the head. The
// slot's TPatternGenerator implements it beside IPatternGeneratorProgram.
#pragma once

#include <cstdint>
#include <string_view>

class IReadoutProgramTexts {
public:
    // Loop programs the head's sequencer takes beside the main program.
    static constexpr int32_t kLoopProgramCount = 5;

    virtual ~IReadoutProgramTexts() = default;

    virtual bool HasMainProgram() const = 0;
    virtual bool HasLoopPrograms() const = 0;
    // The program texts: lines separated by '\n'. Empty when there is no such program. The view
    // stays valid until the generator regenerates or releases its programs.
    virtual std::string_view GetMainProgram() const = 0;
    // Loop program `index` (0 to kLoopProgramCount - 1); empty for a level the program lacks.
    virtual std::string_view GetLoopProgram(int32_t index) const = 0;
    int32_t GetMainProgramLength() const { return static_cast<int32_t>(GetMainProgram().size()); }
    int32_t GetLoopProgramLength(int32_t index) const {
        return static_cast<int32_t>(GetLoopProgram(index).size());
    }

    // A copy exists and equals the current main program.
    virtual bool IsMainProgramUnchanged() const = 0;
    // Loop copies exist and copy `index` equals loop program `index` (a level either lacks
    // counts as an empty text).
    virtual bool IsLoopProgramUnchanged(int32_t index) const = 0;
    // Loop copies exist, every loop program equals its copy and the main program equals its copy.
    virtual bool IsProgramUnchanged() const = 0;
    // Replaces the main program's copy by the current text (called once the head holds it).
    virtual void RememberMainProgram() = 0;
    // Replaces every loop program's copy by the current text.
    virtual void RememberLoopPrograms() = 0;
};
