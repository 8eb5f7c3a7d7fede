// How much memory a benchmark cycles through so that its data never stays in the last-level
// cache: a quarter more than that cache, within 64 MiB to 1 GiB.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>

inline constexpr uint64_t kBenchMiB = 1048576;

inline uint64_t WorkingSetBytes() {
    const long cache = sysconf(_SC_LEVEL3_CACHE_SIZE);
    const uint64_t llc = cache > 0 ? static_cast<uint64_t>(cache) : 32 * kBenchMiB;
    return std::clamp<uint64_t>(llc + llc / 4, 64 * kBenchMiB, 1024 * kBenchMiB);
}
