// Trace lines of the USB back ends, written to the SDK log under the operation's own name with
// line breaks removed from the text.
#pragma once

#include <source_location>
#include <string>
#include <string_view>

#include "util/Log.h"

namespace OrvelUsb {

void Trace(OrvelLog::Severity severity, std::string_view traceName, std::string text,
           std::source_location where = std::source_location::current());

}  // namespace OrvelUsb
