// The EM multiplication register of a simulated sensor, sampled stage by stage.
#pragma once

#include <cstdint>

#include "sim/sensor/NoiseSource.h"

namespace OrvelSim {

// In every stage each electron of the packet adds one more with probability p. Small packets
// are followed exactly (skipping the stages in which nothing happens); once a packet holds
// kExactLimit electrons the remaining stages add so little relative noise that their output is
// drawn from a normal law with the exact mean and variance of those stages.
class EmRegister {
public:
    static constexpr uint64_t kExactLimit = 64;

    EmRegister(int32_t stages, double stageProbability);

    // Mean number of electrons out per electron in: (1 + p)^N.
    double MeanGain() const { return MeanAfter(mStages); }
    // Variance of the output of one electron after all stages.
    double SingleElectronVariance() const { return VarianceAfter(mStages); }

    // Electrons leaving the register for `electrons` entering it.
    uint64_t Multiply(uint64_t electrons, NoiseSource& noise) const;

private:
    double MeanAfter(int64_t stages) const;
    double VarianceAfter(int64_t stages) const;
    uint64_t NewElectronsGivenSome(uint64_t electrons, double someProbability,
                                   NoiseSource& noise) const;

    int32_t mStages;
    double mP;
    double mLogKeep;  // log(1 - p)
};

}  // namespace OrvelSim
