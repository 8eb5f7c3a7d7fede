// Speed of the spool compressor's hot steps: packing and unpacking 64k pixel remainders at a few
// bit widths, and the fast rounding of the acquisition memory against the library's lround.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "util/BitPacker.h"
#include "util/RoundToInt.h"

namespace {

// Times four loops over 65536 values each, so the items-per-second figures compare directly. The
// pack and unpack runs take their bit width from the benchmark argument and draw inputs from one
// seeded generator; the two rounding runs share another. Inputs and buffers are built before each
// timed loop, so only the conversion itself is measured.
constexpr uint32_t kValueCount = 65536;

// Seeding with the width gives packing and unpacking the same values at a given width, on every
// run.
std::vector<uint32_t> RandomValues(uint32_t bits) {
    std::mt19937 generator(bits);
    // Shifting a 32-bit one by 32 is undefined, so the full width has its own mask; 7 bits give (1
    // << 7) - 1 = 127.
    const uint32_t mask = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    std::vector<uint32_t> values(kValueCount);
    for (uint32_t& value : values) {
        value = generator() & mask;
    }
    return values;
}

void BM_Pack(benchmark::State& state) {
    const auto bits = static_cast<uint32_t>(state.range(0));
    const std::vector<uint32_t> values = RandomValues(bits);
    // One word per value is the room the widest case, 32 bits, needs.
    std::vector<uint32_t> words(kValueCount);
    const TBitPacker packer;
    for (auto _ : state) {
        benchmark::DoNotOptimize(packer.Pack(values.data(), kValueCount, bits, words.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

void BM_Unpack(benchmark::State& state) {
    const auto bits = static_cast<uint32_t>(state.range(0));
    const std::vector<uint32_t> values = RandomValues(bits);
    std::vector<uint32_t> words(kValueCount);
    std::vector<uint32_t> unpacked(kValueCount);
    const TBitPacker packer;
    // Packed once, untimed: the loop then unpacks the same words each time.
    packer.Pack(values.data(), kValueCount, bits, words.data());
    for (auto _ : state) {
        benchmark::DoNotOptimize(packer.Unpack(unpacked.data(), kValueCount, bits, words.data()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

std::vector<double> RandomDoubles() {
    std::mt19937_64 generator(1);
    // Within a million either side of zero, every rounded value fits int32_t.
    std::uniform_real_distribution<double> distribution(-1.0e6, 1.0e6);
    std::vector<double> values(kValueCount);
    for (double& value : values) {
        value = distribution(generator);
    }
    return values;
}

void BM_RoundToInt(benchmark::State& state) {
    const std::vector<double> values = RandomDoubles();
    std::vector<int32_t> rounded(kValueCount);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kValueCount; ++i) {
            rounded[i] = RoundToInt(values[i]);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

void BM_LibraryLround(benchmark::State& state) {
    const std::vector<double> values = RandomDoubles();
    std::vector<int32_t> rounded(kValueCount);
    for (auto _ : state) {
        for (uint32_t i = 0; i < kValueCount; ++i) {
            // lround returns long; the input range keeps the narrowing lossless.
            rounded[i] = static_cast<int32_t>(std::lround(values[i]));
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kValueCount);
}

}  // namespace

// Width 32 takes the special mask in RandomValues.
BENCHMARK(BM_Pack)->Arg(1)->Arg(7)->Arg(12)->Arg(16)->Arg(32);
BENCHMARK(BM_Unpack)->Arg(1)->Arg(7)->Arg(12)->Arg(16)->Arg(32);
BENCHMARK(BM_RoundToInt);
BENCHMARK(BM_LibraryLround);
