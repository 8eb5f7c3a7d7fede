// Speed of turning an exposure into the readout program's repeat counts: an ordinary exposure,
// and one of 1e4 s whose 1.3e11 unit passes need the bounded outer-count search.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "pattern/PatternGenerator.h"

namespace {

// The archive's internal-trigger image scheme for the PCI EMCCD channel at 10 MHz, whose
// exposure unit lasts 75 ns.
std::unique_ptr<TPatternGenerator> ImageSchemeGenerator() {
    auto generator = std::make_unique<TPatternGenerator>();
    generator->Allocate(0);
    generator->LoadChannelPatterns(0, "PATC97_2G.txt", nullptr);
    generator->LoadMasterFile("mstr+emccd512.mst", nullptr);
    for (int32_t position = 0; position < generator->GetMasterCount(); ++position) {
        if (generator->GetMasterName(position) == "SIHSIN") {
            for (const auto& level : generator->GetMasterEntry(position)->GetLoopBlocks()) {
                generator->GetLoopBlocks()->Add(std::make_unique<TLoopBlock>(*level));
            }
        }
    }
    generator->SetSpeedKey("2G10");
    generator->SetAcquisitionMode(1);
    return generator;
}

void BM_SetExposureTime(benchmark::State& state) {
    const auto generator = ImageSchemeGenerator();
    const float exposure = static_cast<float>(state.range(0)) * 1e-3f;
    for (auto _ : state) {
        generator->SetExposureTime(exposure);
        benchmark::ClobberMemory();
    }
    // The counts written, for a look at the result: level 0's second exposure counter.
    const TLoopBlock& level0 = *generator->GetLoopBlocks()->At(0);
    for (int32_t b = 1; b <= level0.GetBlockCount(); ++b) {
        if (level0.GetBlockPtr(b)->GetName() == "EXPOSE") {
            state.counters["level0Count"] =
                std::stod(level0.GetBlockPtr(b)->GetInstructionPtr(2)->GetRepeatText());
        }
    }
}
// Milliseconds: 1 ms, and 1e4 s.
BENCHMARK(BM_SetExposureTime)->Arg(1)->Arg(10000000)->Unit(benchmark::kMicrosecond);

}  // namespace
