// The EM multiplication register of a simulated sensor, sampled stage by stage.
#pragma once

#include <array>
#include <cstdint>

#include "sim/sensor/NoiseSource.h"

namespace OrvelSim {

// In every stage each electron of the packet adds one more with probability p. Small packets
// are followed exactly (skipping the stages in which nothing happens): that is where the
// output's shape is decided, e.g. the share of single electrons never multiplied at low gain.
// Once a packet holds kExactLimit electrons, it is a sum of that many independent cascades, each
// close to a gamma law, so the electrons the remaining stages add are drawn from the gamma law
// with their exact mean and variance.
class EmRegister {
public:
    static constexpr uint64_t kExactLimit = 16;

    EmRegister(int32_t stages, double stageProbability);

    // Mean number of electrons out per electron in: (1 + p)^N.
    double MeanGain() const { return MeanAfter(mStages); }
    // Variance of the output of one electron after all stages.
    double SingleElectronVariance() const { return VarianceAfter(mStages); }

    // Electrons leaving the register for `electrons` entering it.
    uint64_t Multiply(uint64_t electrons, NoiseSource& noise) const;

    // For t > 0, an upper bound of E[exp(t Y)] - 1 for the output Y of one electron entering, as
    // Multiply draws it (stage by stage, then the gamma law for the stages left once a packet is
    // large; its rounding aside); infinity where that has no finite bound. For tail bounds.
    double MomentGrowth(double t) const;

private:
    double MeanAfter(int64_t stages) const;
    double VarianceAfter(int64_t stages) const;
    // Of the gamma law for the electrons r stages add to one entering: (1 + p)^r - 1, and the
    // scale (1 - p) (1 + p)^(r - 1).
    double Growth(int64_t stages) const;
    double Scale(int64_t stages) const;
    uint64_t NewElectronsGivenSome(uint64_t electrons, NoiseSource& noise) const;
    uint64_t AddedByRemainingStages(uint64_t electrons, int64_t stages, NoiseSource& noise) const;

    int32_t mStages;
    double mP;
    double mLogKeep;  // log(1 - p)
    double mLogGrow;  // log(1 + p)
    // Per packet size n below the exact limit: log P(no birth in a stage) = n log(1 - p), its
    // inverse, P(some birth), and P(exactly one birth | some birth).
    struct PacketOdds {
        double logNone = 0.0;
        double inverseLogNone = 0.0;
        double some = 0.0;
        double oneGivenSome = 0.0;
    };
    std::array<PacketOdds, kExactLimit> mOdds{};
    // The gamma law's (1 + p)^N - 1 and (1 - p) (1 + p)^(N - 1) for a packet that enters at the
    // exact limit or above (all N stages remain): most of a lit frame's pixels, so worked out
    // once per register rather than once per pixel.
    double mWholeGrowth;
    double mWholeScale;
};

}  // namespace OrvelSim
