// Which ports of a four-port sensor are read out together: one, all four, or two. Held by the
// settings record; the port converters, the readout set-up and the image headers ask it.
#pragma once

#include <cstdint>

class TPortMode {
public:
    static constexpr int32_t kSinglePort = 0;
    static constexpr int32_t kAllPorts = 1;
    static constexpr int32_t kDualPort = 2;

    TPortMode() = default;
    // A mode set on construction; the same check as Set.
    explicit TPortMode(int32_t portMode) { Set(portMode); }

    // Stores 0, 1 or 2. Any other value throws TOrvelException code 101 and keeps the mode, so
    // the record never names a mode that no converter or readout knows.
    void Set(int32_t portMode);

    bool IsSinglePort() const { return mode == kSinglePort; }
    bool IsAllPorts() const { return mode == kAllPorts; }
    bool IsDualPort() const { return mode == kDualPort; }

private:
    int32_t mode = kSinglePort;
};
