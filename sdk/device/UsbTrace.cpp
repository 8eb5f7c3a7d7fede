// Trace lines of the USB back ends.
#include "device/UsbTrace.h"

#include <algorithm>

namespace OrvelUsb {

void Trace(OrvelLog::Severity severity, std::string_view traceName, std::string text,
           std::source_location where) {
    if (!OrvelLog::Enabled(severity)) {
        return;
    }
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r'; });
    OrvelLog::Record record{severity, traceName, where.line()};
    record << std::string_view(text);
}

}  // namespace OrvelUsb
