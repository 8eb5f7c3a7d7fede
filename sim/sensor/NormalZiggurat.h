// Marsaglia and Tsang's ziggurat for standard normal draws: a table look-up and one multiply for
// nearly every draw, against a logarithm and a square root for the polar method. The tables
// are built once per process.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace OrvelSim {

class NormalZiggurat {
public:
    static constexpr int kLayers = 128;

    static const NormalZiggurat& Tables();

    // `bits` a fresh random word; `uniform` draws more uniforms in (0, 1] for the rare
    // wedge and tail cases.
    template <class Uniform, class Bits>
    double Draw(uint64_t bits, Uniform&& uniform, Bits&& moreBits) const {
        for (;;) {
            // Layer from the low bits, signed abscissa from the high ones: no shared bits.
            const size_t layer = static_cast<size_t>(bits & (kLayers - 1));
            const int32_t signedBits = static_cast<int32_t>(bits >> 32);
            const double x = signedBits * mWidth[layer];
            if (static_cast<uint32_t>(signedBits < 0 ? -int64_t{signedBits} : signedBits) <
                mInnerBound[layer]) {
                return x;
            }
            if (layer == 0) {
                return Tail(signedBits < 0, uniform);
            }
            if (mDensity[layer] + uniform() * (mDensity[layer - 1] - mDensity[layer]) <
                Density(x)) {
                return x;
            }
            bits = moreBits();
        }
    }

private:
    NormalZiggurat();

    static double Density(double x);
    template <class Uniform>
    static double Tail(bool negative, Uniform& uniform) {
        for (;;) {
            const double x = -Log(uniform()) / kTailStart;
            const double y = -Log(uniform());
            if (y + y >= x * x) {
                return negative ? -(kTailStart + x) : kTailStart + x;
            }
        }
    }
    static double Log(double value);

    static constexpr double kTailStart = 3.442619855899;

    std::array<uint32_t, kLayers> mInnerBound{};
    std::array<double, kLayers> mWidth{};
    std::array<double, kLayers> mDensity{};
};

}  // namespace OrvelSim
