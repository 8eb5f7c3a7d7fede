// The head program a PCI head is loaded with (a big-endian COFF file): its headers as the
// download decodes them, whatever the counts and offsets in them claim.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "head/CoffImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    TCoffImage image;
    image.ReadHeaders(stream);
    TCoffImage::IsTextSection(image.Text());
    TCoffImage::IsDataSection(image.Data());
    return 0;
}
