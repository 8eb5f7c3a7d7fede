// Comparison of configurations and their exchange form.
#include "acquisition/AcqMemConfig.h"

#include <algorithm>
#include <bit>
#include <limits>

namespace {

// Compares two configurations member by member and converts a configuration to and from an array
// of twenty 32-bit words. Small overloads turn each integer or float into a word and back without
// changing its bits, while the file size is clamped to fit. ToExchange and FromExchange must agree
// on the position of every word, since the array carries no names or version. A new member
// therefore has to be added to the comparison and to both conversions.
uint32_t Word(int32_t value) {
    return static_cast<uint32_t>(value);
}
uint32_t Word(float value) {
    // The bits are copied, not the value converted: 1.0F becomes 0x3F800000, whereas a cast would
    // give 1 and lose the fraction of 0.5F.
    return std::bit_cast<uint32_t>(value);
}
int32_t Integer(uint32_t word) {
    return static_cast<int32_t>(word);
}
float Float(uint32_t word) {
    return std::bit_cast<float>(word);
}
// A size past 32 bits becomes the largest one rather than its low bits.
uint32_t FileSizeWord(uint64_t size) {
    // A size of 5000000000 becomes 4294967295; its low 32 bits alone would have given 705032704.
    return static_cast<uint32_t>(std::min<uint64_t>(size, std::numeric_limits<uint32_t>::max()));
}

}  // namespace

bool IsSameConfig(const TAcqMemConfig& a, const TAcqMemConfig& b) {
    // Floats are compared by value, so 0.0F and -0.0F count as equal although their exchange words
    // differ.
    return a.Compression == b.Compression && a.MultiImageFiles == b.MultiImageFiles &&
           a.MultiImageFileSize == b.MultiImageFileSize &&
           a.MultiImageFilesPerDirectory == b.MultiImageFilesPerDirectory &&
           a.miMemorySizeMB == b.miMemorySizeMB && a.miReserved == b.miReserved &&
           a.miImageHeight == b.miImageHeight && a.miImageWidth == b.miImageWidth &&
           a.miReadMode == b.miReadMode && a.miNoiseFilterMode == b.miNoiseFilterMode &&
           a.miAveragingFilterMode == b.miAveragingFilterMode &&
           a.miCountConvertMode == b.miCountConvertMode && a.mNoiseThreshold == b.mNoiseThreshold &&
           a.miFrameCount == b.miFrameCount && a.miAveragingFactor == b.miAveragingFactor &&
           a.mSensitivity == b.mSensitivity && a.miBaseline == b.miBaseline &&
           a.miEMGain == b.miEMGain && a.mQuantumEfficiency == b.mQuantumEfficiency &&
           a.miNumberAccumulations == b.miNumberAccumulations;
}

TAcqMemConfigExchange ToExchange(const TAcqMemConfig& config) {
    TAcqMemConfigExchange exchange;
    // The order is that of the exchange form, not quite that of the struct: files per directory is
    // word 2 and the file size word 3, the reverse of their declaration. A missing entry would
    // still compile, shift the later words down and leave the last one 0.
    exchange.words = {config.Compression ? 1U : 0U,
                      config.MultiImageFiles ? 1U : 0U,
                      Word(config.MultiImageFilesPerDirectory),
                      FileSizeWord(config.MultiImageFileSize),
                      config.miMemorySizeMB,
                      Word(config.miReserved),
                      Word(config.miImageHeight),
                      Word(config.miImageWidth),
                      Word(config.miReadMode),
                      Word(config.miNoiseFilterMode),
                      Word(config.miAveragingFilterMode),
                      Word(config.miCountConvertMode),
                      Word(config.mNoiseThreshold),
                      Word(config.miFrameCount),
                      Word(config.miAveragingFactor),
                      Word(config.mSensitivity),
                      Word(config.miBaseline),
                      Word(config.miEMGain),
                      Word(config.mQuantumEfficiency),
                      Word(config.miNumberAccumulations)};
    return exchange;
}

TAcqMemConfig FromExchange(const TAcqMemConfigExchange& exchange) {
    const auto& w = exchange.words;
    TAcqMemConfig config;
    // Any non-zero word reads as true, so a flag that arrives as 7 goes out again as 1.
    config.Compression = w[0] != 0;
    config.MultiImageFiles = w[1] != 0;
    config.MultiImageFilesPerDirectory = Integer(w[2]);
    // Widened back to 64 bits, but a size that was clamped on the way out stays 4294967295, so
    // such a configuration no longer compares equal to its source.
    config.MultiImageFileSize = w[3];
    config.miMemorySizeMB = w[4];
    config.miReserved = Integer(w[5]);
    config.miImageHeight = Integer(w[6]);
    config.miImageWidth = Integer(w[7]);
    config.miReadMode = Integer(w[8]);
    config.miNoiseFilterMode = Integer(w[9]);
    config.miAveragingFilterMode = Integer(w[10]);
    config.miCountConvertMode = Integer(w[11]);
    config.mNoiseThreshold = Float(w[12]);
    config.miFrameCount = Integer(w[13]);
    config.miAveragingFactor = Integer(w[14]);
    config.mSensitivity = Float(w[15]);
    config.miBaseline = Integer(w[16]);
    config.miEMGain = Integer(w[17]);
    config.mQuantumEfficiency = Float(w[18]);
    config.miNumberAccumulations = Integer(w[19]);
    return config;
}
