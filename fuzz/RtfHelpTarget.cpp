// The help text of the calibration utility ("HelpText.rtf"), turned into the help view's HTML:
// a refusal is the reader's own error; anything else escaping it is a finding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/RtfReader.h"
#include "ui/ToolError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        TRtfReader::ToHtml(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const TToolError&) {
    }
    return 0;
}
