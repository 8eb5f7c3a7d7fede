// Ziggurat tables for the standard normal law, 128 layers of equal area.
#include "sim/sensor/NormalZiggurat.h"

#include <cmath>

namespace OrvelSim {

// Builds the tables Draw reads, once, on the first call of Tables; the language makes that
// initialization thread-safe. Edges are worked out from the tail start inward, each from the one
// before.
const NormalZiggurat& NormalZiggurat::Tables() {
    static const NormalZiggurat tables;
    return tables;
}

double NormalZiggurat::Density(double x) {
    return std::exp(-0.5 * x * x);
}

double NormalZiggurat::Log(double value) {
    return std::log(value);
}

NormalZiggurat::NormalZiggurat() {
    constexpr double kScale = 2147483648.0;  // 2^31: the range of the signed abscissa bits
    constexpr double kLayerArea = 9.91256303526217e-3;
    double edge = kTailStart;
    double previous = edge;
    // Layer 0 includes the tail, so its equal-area width is about 3.713, beyond kTailStart;
    // abscissas past the bound go to Tail.
    const double base = kLayerArea / Density(edge);
    mInnerBound[0] = static_cast<uint32_t>(edge / base * kScale);
    // No magnitude is below zero, so layer 1 always takes the wedge test.
    mInnerBound[1] = 0;
    mWidth[0] = base / kScale;
    mWidth[kLayers - 1] = edge / kScale;
    mDensity[0] = 1.0;
    mDensity[kLayers - 1] = Density(edge);
    for (int layer = kLayers - 2; layer >= 1; --layer) {
        // Area over edge is the layer's height; inverting the density there gives the next edge.
        edge = std::sqrt(-2.0 * std::log(kLayerArea / edge + Density(edge)));
        mInnerBound[static_cast<size_t>(layer + 1)] =
            static_cast<uint32_t>(edge / previous * kScale);
        previous = edge;
        mDensity[static_cast<size_t>(layer)] = Density(edge);
        mWidth[static_cast<size_t>(layer)] = edge / kScale;
    }
}

}  // namespace OrvelSim
