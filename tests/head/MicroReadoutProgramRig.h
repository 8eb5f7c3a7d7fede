// Test support for the readout program reload: a slot pattern generator with program texts and
// copies the test sets, slot tables that hand it to slot 0, and the texts and bytes of programs.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "head/MicroSlotTables.h"
#include "pattern/ReadoutProgramTexts.h"
#include "support/NullPatternGenerator.h"

namespace OrvelTest {

// Of the generator's own operations nothing matters to the reload.
class FakeReadoutPrograms final : public NullPatternGenerator, public IReadoutProgramTexts {
public:
    using Texts = std::array<std::string, kLoopProgramCount>;

    bool HasMainProgram() const override { return hasMain; }
    bool HasLoopPrograms() const override { return hasLoops; }
    std::string_view GetMainProgram() const override { return main; }
    std::string_view GetLoopProgram(int32_t index) const override {
        return loops.at(static_cast<std::size_t>(index));
    }
    bool IsMainProgramUnchanged() const override { return mainCopy && *mainCopy == main; }
    bool IsLoopProgramUnchanged(int32_t index) const override {
        return loopCopies && (*loopCopies)[static_cast<std::size_t>(index)] ==
                                 loops[static_cast<std::size_t>(index)];
    }
    bool IsProgramUnchanged() const override {
        return loopCopies && *loopCopies == loops && IsMainProgramUnchanged();
    }
    void RememberMainProgram() override { mainCopy = main; }
    void RememberLoopPrograms() override { loopCopies = loops; }

    bool IsRemembered() const { return IsProgramUnchanged(); }

    bool hasMain = true;
    bool hasLoops = true;
    std::string main;
    Texts loops;
    std::optional<std::string> mainCopy;
    std::optional<Texts> loopCopies;
};

// Slot 0's generator is the fake; settings come from the tables below.
class ReadoutProgramSlotTables final : public IMicroSlotTables {
public:
    ReadoutProgramSlotTables(IMicroSlotTables& settingsTables, FakeReadoutPrograms& programs)
        : mSettingsTables(settingsTables), mPrograms(programs) {}

    TAcqData* GetSettings(int32_t slot) override { return mSettingsTables.GetSettings(slot); }
    IPatternGeneratorProgram* GetPatternGenerator(int32_t slot) override {
        return slot == 0 ? &mPrograms : mSettingsTables.GetPatternGenerator(slot);
    }
    TCameraCapabilities* GetCapabilities(int32_t slot) override {
        return mSettingsTables.GetCapabilities(slot);
    }

private:
    IMicroSlotTables& mSettingsTables;
    FakeReadoutPrograms& mPrograms;
};

// A data line of the program text giving `bytes`, with the comment the generator puts after
// the double space.
inline std::string ProgramLine(const std::vector<uint8_t>& bytes) {
    std::string line;
    for (const uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            line += ((byte >> bit) & 1) != 0 ? '1' : '0';
        }
        line += ' ';
    }
    return line + " step\n";
}

// A program of `lines` lines of `width` bytes, each byte different from its neighbours, starting
// at `seed`, and closed by the end mark.
inline std::string ProgramOfLines(int lines, int width, uint8_t seed) {
    std::string text = "// generated\n";
    for (int line = 0; line < lines; ++line) {
        std::vector<uint8_t> bytes;
        for (int column = 0; column < width; ++column) {
            bytes.push_back(static_cast<uint8_t>(seed + line * width + column));
        }
        text += ProgramLine(bytes);
    }
    return text + "-1\n";
}

// The bytes ProgramOfLines gives, padded with zeros to `size`.
inline std::vector<uint8_t> BytesOfLines(int lines, int width, uint8_t seed, std::size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    for (int index = 0; index < lines * width; ++index) {
        bytes.at(static_cast<std::size_t>(index)) = static_cast<uint8_t>(seed + index);
    }
    return bytes;
}

}  // namespace OrvelTest
