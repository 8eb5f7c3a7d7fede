// The configuration of one camera's acquisition memory: spool file layout, image geometry and the
// filter selections the stores' filter decorator applies; and the form in which it crosses the
// handle interface.
#pragma once

#include <array>
#include <cstdint>

struct TAcqMemConfig {
    bool Compression = true;
    bool MultiImageFiles = true;
    uint64_t MultiImageFileSize = 31457280;
    int32_t MultiImageFilesPerDirectory = 10;
    uint32_t miMemorySizeMB = 0;
    int32_t miReserved = 0;
    int32_t miImageHeight = 512;
    int32_t miImageWidth = 512;
    int32_t miReadMode = 4;
    int32_t miNoiseFilterMode = 0;      // 0 none, 1 to 4 a spatial filter
    int32_t miAveragingFilterMode = 0;  // 0 none, 5 recursive, 6 frame averaging
    int32_t miCountConvertMode = 0;     // 0 none, 1 electrons, 2 photons
    float mNoiseThreshold = 0.0F;
    int32_t miFrameCount = 1;
    int32_t miAveragingFactor = 1;
    float mSensitivity = 0.0F;
    int32_t miBaseline = 0;
    int32_t miEMGain = 0;
    float mQuantumEfficiency = 1.0F;  // a fraction
    int32_t miNumberAccumulations = 1;

    // True when any filter selection asks for the filter decorator.
    bool NeedsFilterDecorator() const {
        return miNoiseFilterMode != 0 || miAveragingFilterMode != 0 || miCountConvertMode != 0;
    }
};

// True when all twenty members are equal; a NaN in a float counts as a difference.
bool IsSameConfig(const TAcqMemConfig& a, const TAcqMemConfig& b);

// Twenty 32-bit words: the two flags (non-zero true), the files per directory, the file size
// (32 bits; a larger size saturates), then members 5 to 20 in order, the floats as their bits.
struct TAcqMemConfigExchange {
    std::array<uint32_t, 20> words{};
};

TAcqMemConfigExchange ToExchange(const TAcqMemConfig& config);
TAcqMemConfig FromExchange(const TAcqMemConfigExchange& exchange);
