// Text that stays well-formed XML 1.0 once the XML library has escaped it: valid UTF-8 is kept,
// other bytes are taken as Latin-1 and re-encoded, characters XML 1.0 forbids become '?'.
#pragma once

#include <string>
#include <string_view>

namespace OrvelFiles {

// The XML-safe form of `text` for a text node of the XML library, which escapes markup, quotes
// and the allowed control characters itself.
std::string ToXmlText(std::string_view text);

}  // namespace OrvelFiles
