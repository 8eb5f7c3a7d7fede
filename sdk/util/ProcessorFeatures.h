// What the processor offers beyond the instructions the build assumes, asked once, so that hot
// copies can take wider kernels where the processor runs them.
#pragma once

#if defined(__x86_64__)

// True when the processor runs AVX2 instructions.
inline bool ProcessorHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

#endif
