// Test support: the simulated head's sequencer walk over the programs a pattern generator built,
// as the head holds them once loaded; or over program texts a test wrote itself.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "head/ReadoutProgramText.h"
#include "head/SequencerMemoryLayout.h"
#include "pattern/PatternGenerator.h"
#include "sim/head/SequencerWalk.h"

namespace OrvelTest {

// The walk over the main program `main` and the loop programs `loops` (level 0 first).
inline OrvelSim::SequencerWalk WalkOfTexts(std::string_view main,
                                           const std::vector<std::string>& loops) {
    std::vector<uint8_t> image(SequencerMemory::kImageSize, 0);
    const auto place = [&image](std::string_view text, int32_t program) {
        const std::vector<uint8_t> bytes = TReadoutProgramText(text).ProgramBytes();
        const SequencerMemory::TArea area = SequencerMemory::AreaOf(program);
        ASSERT_LE(bytes.size(), area.size) << program;
        std::copy(bytes.begin(), bytes.end(), image.begin() + area.offset);
    };
    place(main, 0);
    for (std::size_t level = 0; level < loops.size(); ++level) {
        place(loops[level], static_cast<int32_t>(level) + 1);
    }
    return OrvelSim::SequencerWalk(std::move(image));
}

// The loop program texts the generator holds, level 0 first.
inline std::vector<std::string> LoopTexts(TPatternGenerator& generator) {
    std::vector<std::string> loops;
    const auto levels = static_cast<int32_t>(generator.GetLoopBlocks()->GetItemsInContainer());
    for (int32_t level = 0; level < levels; ++level) {
        loops.emplace_back(generator.GetLoopProgram(level));
    }
    return loops;
}

// The walk over the generator's main and loop programs.
inline OrvelSim::SequencerWalk WalkOf(TPatternGenerator& generator) {
    return WalkOfTexts(generator.GetMainProgram(), LoopTexts(generator));
}

}  // namespace OrvelTest
