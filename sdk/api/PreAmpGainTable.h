// Pre-amplifier gain table of a camera, bound to its head controller. The settings record keeps
// an unbound one; the table itself comes with the readout-configuration API.
#pragma once

class Micro;

class TPreAmpGainTable {
public:
    TPreAmpGainTable() = default;
    explicit TPreAmpGainTable(Micro* micro) : mMicro(micro) {}

private:
    Micro* mMicro = nullptr;
};
