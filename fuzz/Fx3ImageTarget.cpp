// An FX3 boot image ("OrvelCam.img") as the USB camera's firmware loader reads it, section by
// section to its end or its first fault.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "device/DeviceUSBBootImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream stream(std::string(reinterpret_cast<const char*>(data), size));
    TBootImageReader image(stream);
    while (image.Next() == TBootImageReader::TStep::kSection) {
        image.Section();
    }
    return 0;
}
