// A small, fast 64-bit generator (xoshiro256**) for the simulated sensor's noise: far quicker
// than a Mersenne twister and of ample quality for frames. Seeded through splitmix64 so that
// nearby seeds give unrelated streams.
#pragma once

#include <cstdint>

namespace OrvelSim {

class RandomBits {
public:
    explicit RandomBits(uint64_t seed) {
        for (uint64_t& word : mState) {
            word = SplitMix(seed);
        }
    }

    uint64_t Next() {
        const uint64_t result = RotateLeft(mState[1] * 5, 7) * 9;
        const uint64_t shifted = mState[1] << 17;
        mState[2] ^= mState[0];
        mState[3] ^= mState[1];
        mState[1] ^= mState[2];
        mState[0] ^= mState[3];
        mState[2] ^= shifted;
        mState[3] = RotateLeft(mState[3], 45);
        return result;
    }

    // One step of splitmix64: advances `state` and returns a well-mixed word of it.
    static uint64_t SplitMix(uint64_t& state) {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }

private:
    static uint64_t RotateLeft(uint64_t value, int bits) {
        return (value << bits) | (value >> (64 - bits));
    }

    uint64_t mState[4];
};

}  // namespace OrvelSim
