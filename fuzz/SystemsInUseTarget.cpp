// The 484-byte shared block of the registry of systems in use, which any process of the SDK may
// have written: read, checked against, claimed from and released, whatever it holds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "api/SystemsInUse.h"
#include "util/SystemsInUseBlock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::array<uint8_t, kSystemsInUseBlockSize> block{};
    std::copy_n(data, std::min<size_t>(size, block.size()), block.begin());
    TSystemsInUseBlock view(block.data());
    view.GetLineCount();
    view.GetText();
    // Odd process ids run, even ones have ended, so both kinds of line are met.
    TSystemsInUse registry(
        block.data(), 4242, [](char, int32_t system) { return system; },
        [](int32_t processId) { return processId % 2 != 0; });
    for (const char kind : {'U', 'P', 'T'}) {
        for (int32_t system = -1; system < 9; ++system) {
            bool owner = false;
            registry.IsSystemAvailable(kind, system, &owner);
        }
    }
    registry.ClaimSystem('U', 1, nullptr);
    registry.AddSystem('P', 3);
    registry.RemoveSystem('U', 1);
    registry.RemoveSystem('T', 0);
    return 0;
}
