// Intel HEX text as the USB camera's firmware loader reads it.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "device/DeviceUSBHexRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream text(std::string(reinterpret_cast<const char*>(data), size));
    THexRecord head;
    ReadHexFile(text, head);
    return 0;
}
