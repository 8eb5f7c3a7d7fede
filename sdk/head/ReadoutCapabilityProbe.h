// What a head's readout supports, as probed from the head. Minimal form: the probe code brings
// the questions.
#pragma once

class TReadoutCapabilityProbe {
public:
    virtual ~TReadoutCapabilityProbe() = default;
};
