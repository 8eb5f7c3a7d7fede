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

// The sequencer memory image the head holds after loading the main program `main` and the loop
// programs `loops` (level 0 first), each in its area.
inline std::vector<uint8_t> SequencerImageOfTexts(std::string_view main,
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
    return image;
}

// The walk over those programs.
inline OrvelSim::SequencerWalk WalkOfTexts(std::string_view main,
                                           const std::vector<std::string>& loops) {
    return OrvelSim::SequencerWalk(SequencerImageOfTexts(main, loops));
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

// The image and the walk of the generator's main and loop programs.
inline std::vector<uint8_t> SequencerImageOf(TPatternGenerator& generator) {
    return SequencerImageOfTexts(generator.GetMainProgram(), LoopTexts(generator));
}
inline OrvelSim::SequencerWalk WalkOf(TPatternGenerator& generator) {
    return OrvelSim::SequencerWalk(SequencerImageOf(generator));
}

}  // namespace OrvelTest
