// Noise-filter strategy of a camera. The settings record owns one; the strategy's own
// operations come with the head controller's processing code.
#pragma once

class TNoiseFilter {
public:
    virtual ~TNoiseFilter() = default;
};
