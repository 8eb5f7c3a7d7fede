// Where the head's readout sequencer keeps its six programs: the areas of the 5632-byte sequencer
// memory image, and the register windows and strobes through which a line at a time is written
// over the head bus. Shared by the head controller's program reload and the simulated head.
#pragma once

#include <array>
#include <cstdint>

namespace SequencerMemory {

// Program 0 is the main program, programs 1 to 5 the loop programs.
inline constexpr int32_t kProgramCount = 6;
inline constexpr uint32_t kImageSize = 5632;
// The head's sequencer and control device and the registers the reload writes.
inline constexpr uint8_t kControlDevice = 0x70;
inline constexpr uint8_t kSequencerControl = 0x23;
inline constexpr uint8_t kMemoryAddress = 0x1B;
inline constexpr uint8_t kUSBLoadControl = 0x80;
inline constexpr uint8_t kIntensifierMark = 0x87;

struct TArea {
    uint32_t offset = 0;
    uint32_t size = 0;
};

inline constexpr std::array<TArea, kProgramCount> kAreas{
    {{0, 3072}, {3072, 512}, {3584, 512}, {4096, 512}, {4608, 512}, {5120, 512}}};

// One program's register window: its first register, the registers up to the next register of
// another use, and the strobe that latches the window as one line.
struct TRegisterWindow {
    uint8_t firstRegister = 0;
    uint8_t width = 0;
    uint8_t strobeRegister = 0;
};

inline constexpr std::array<TRegisterWindow, kProgramCount> kRegisterWindows{
    {{1, 6, 38}, {7, 4, 34}, {11, 5, 37}, {16, 4, 20}, {21, 4, 25}, {28, 4, 32}}};
// Lines the main program's window path writes at most.
inline constexpr int32_t kMainProgramLines = 512;
// Bytes of one line in the memory: a pattern word of the main program, a loop word of a loop
// program (loop program 2's window is a register wider than its line).
inline constexpr uint32_t kMainLineBytes = 6;
inline constexpr uint32_t kLoopLineBytes = 4;

constexpr bool IsProgram(int32_t program) {
    return program >= 0 && program < kProgramCount;
}

// The area of `program` (0 to 5).
constexpr TArea AreaOf(int32_t program) {
    return kAreas.at(static_cast<std::size_t>(program));
}

constexpr TRegisterWindow RegisterWindowOf(int32_t program) {
    return kRegisterWindows.at(static_cast<std::size_t>(program));
}

constexpr uint32_t LineBytesOf(int32_t program) {
    return program == 0 ? kMainLineBytes : kLoopLineBytes;
}

// The area selection value of the change-only image write: 1 for the main program, 4i - 1 for
// loop program i. The head takes the value one below it as the selection in force.
constexpr uint8_t SelectionValueOf(int32_t program) {
    return static_cast<uint8_t>(program == 0 ? 1 : 4 * program - 1);
}

// The program whose area a sequencer-control value in force selects (0 for the value 0 of a
// whole-image load), or -1 for a value that selects none.
constexpr int32_t ProgramSelectedBy(uint8_t controlValue) {
    for (int32_t program = 0; program < kProgramCount; ++program) {
        if (SelectionValueOf(program) - 1 == controlValue) {
            return program;
        }
    }
    return -1;
}

}  // namespace SequencerMemory
