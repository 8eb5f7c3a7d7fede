// Mode filtering and the text form of the shutter record in saved image information.
#include "settings/ShutterSettings.h"

namespace {

bool IsSupportedMode(signed char value) {
    return value >= 1 && value <= 3;
}

}  // namespace

void TShutterSettings::SetMode(signed char value) {
    if ((mbAcceptAnyMode & 1u) != 0 || IsSupportedMode(value)) {
        mode = static_cast<uint8_t>(value);
        return;
    }
    unsupported_mode = static_cast<uint8_t>(value);
}

std::ostream& operator<<(std::ostream& stream, const TShutterSettings& shutter) {
    stream << TShutterSettings::kTextVersion;
    // The mode bytes go out as raw characters, not as decimal text.
    stream << ' ' << static_cast<char>(shutter.type) << ' ' << static_cast<char>(shutter.mode);
    stream << ' ' << static_cast<char>(shutter.custom_bg_mode) << ' '
           << static_cast<char>(shutter.secondary_mode);
    stream << ' ' << static_cast<double>(shutter.closing_time) << ' '
           << static_cast<double>(shutter.opening_time);
    return stream;
}
