// The exposure counters' split of a repeat count over the loop levels of a built program:
// byte 0 modulo 5 is the number of levels less one (1 to 5 levels), and its bits also give the
// newer-controller flag (bit 3), fast kinetics (bit 4) and a short-exposure count (bit 5); byte 1
// picks the counter group; bytes 2-9 are the repeat count (a little-endian double, any value);
// each byte after that adds an instruction to a level (bits 0-2 modulo the number of levels) with
// counter flags A and B from bits 3-7. Extreme counts must neither overflow nor search without
// end.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pattern/PatternGenerator.h"

namespace {

constexpr std::size_t kHeaderBytes = 10;
constexpr int32_t kMostLevels = 5;
// The groups the counter setters use: flags A and B.
constexpr std::array<std::pair<uint32_t, uint32_t>, 6> kGroups{
    {{0x01, 0x01}, {0x200, 0x10}, {0x100, 0x08}, {0x10, 0x04}, {0x40, 0x00}, {0x80, 0x00}}};
constexpr std::array<uint32_t, 8> kFlagsA{0x00, 0x01, 0x200, 0x100, 0x10, 0x40, 0x80, 0x211};
constexpr std::array<uint32_t, 4> kFlagsB{0x00, 0x01, 0x10, 0x0C};

// Counter flags as the program texts write them: binary digits.
std::string Binary(uint32_t flags) {
    return std::bitset<12>(flags).to_string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderBytes) {
        return 0;
    }
    const int32_t levels = data[0] % kMostLevels + 1;
    double repeats = 0.0;
    std::memcpy(&repeats, data + 2, sizeof repeats);

    std::vector<TBlock> blocks(static_cast<std::size_t>(levels));
    for (int32_t level = 0; level < levels; ++level) {
        blocks[static_cast<std::size_t>(level)].SetName("L" + std::to_string(level));
    }
    for (std::size_t at = kHeaderBytes; at < size; ++at) {
        const uint8_t byte = data[at];
        TLoopInst instruction;
        instruction.Parse("X 0 0 0 " + Binary(kFlagsA[(byte >> 3) & 0x07]) + " " +
                          Binary(kFlagsB[(byte >> 6) & 0x03]));
        TBlock& block = blocks[static_cast<std::size_t>((byte & 0x07) % levels)];
        block.AddInstruction(instruction);
        block.SetCount(block.GetInstructionCount() + 1);
    }

    TPatternGenerator generator;
    generator.Allocate(0);
    for (const TBlock& block : blocks) {
        auto level = std::make_unique<TLoopBlock>();
        level->AddBlock(block);
        generator.GetLoopBlocks()->Add(std::move(level));
    }
    generator.BuildSettings().newerControllerFlag = (data[0] & 0x08) != 0;
    generator.SetAcquisitionMode((data[0] & 0x10) != 0 ? 4 : 1);
    generator.ReadoutCounts().ShortExp = (data[0] & 0x20) != 0 ? 1 : 0;
    const auto [groupA, groupB] = kGroups[data[1] % kGroups.size()];
    generator.SetLoopCounts(repeats, groupA, groupB);
    return 0;
}
