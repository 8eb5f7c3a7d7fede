// Trace records of the USB camera device: verbose (6) records under the operation's own name,
// whose text is built only when the log takes them. Hexadecimal fields read "0x1a", zero "0".
#pragma once

#include <cinttypes>
#include <cstdio>
#include <source_location>
#include <string>
#include <string_view>

#include "device/UsbTrace.h"
#include "util/Log.h"

namespace OrvelUsb {

inline std::string HexField(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%#" PRIx64, value);
    return text;
}

template <class BuildText>
void TraceVerbose(std::string_view operation, BuildText buildText,
                  std::source_location where = std::source_location::current()) {
    if (OrvelLog::Enabled(OrvelLog::Severity::verbose)) {
        Trace(OrvelLog::Severity::verbose, operation, buildText(), where);
    }
}

}  // namespace OrvelUsb
