// Photon-counting strategy of a camera (thresholds and divisions). The settings record owns one;
// the strategy's own operations come with the head controller's processing code.
#pragma once

class TPhotonCounting {
public:
    virtual ~TPhotonCounting() = default;

    // True while the head counts photons by the threshold divisions; count conversion is then
    // unavailable.
    bool IsDivisionMode() const { return mbDivisionMode; }

protected:
    bool mbDivisionMode = false;
};
