// Big-endian temperature readings of the 12- and 16-bit converters.
#include "sim/i2c/TemperatureSensorDevice.h"

#include <algorithm>

namespace OrvelSim {

void TemperatureSensorDevice::Read(std::span<uint8_t> bytes) {
    std::fill(bytes.begin(), bytes.end(), uint8_t{0});
    const uint32_t code = mCodec.Encode(mThermal.Reading()) << mCodeShift;
    if (!bytes.empty()) {
        bytes[0] = static_cast<uint8_t>(code >> 8);
    }
    if (bytes.size() > 1) {
        bytes[1] = static_cast<uint8_t>(code);
    }
}

}  // namespace OrvelSim
