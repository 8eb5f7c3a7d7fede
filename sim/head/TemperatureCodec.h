// A head family's linear conversion between degrees Celsius and raw converter codes:
// degrees = offset + slope x code. Readings are encoded and set points decoded with it.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace OrvelSim {

struct TemperatureCodec {
    double offset = 0.0;
    double slope = 1.0;
    uint32_t maximumCode = 255;

    double Decode(uint32_t code) const { return offset + slope * static_cast<double>(code); }

    // The nearest code, limited to 0..maximumCode.
    uint32_t Encode(double celsius) const {
        if (slope == 0.0 || !std::isfinite(celsius)) {
            return 0;
        }
        const double code = std::round((celsius - offset) / slope);
        return static_cast<uint32_t>(std::clamp(code, 0.0, static_cast<double>(maximumCode)));
    }

    // Mailbox heads: code 0 reads the scale maximum, 255 the scale minimum.
    static TemperatureCodec MailboxScale(double maximum, double minimum) {
        return {maximum, -(maximum - minimum) / 255.0, 255};
    }
};

}  // namespace OrvelSim
