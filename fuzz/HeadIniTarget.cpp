// A head INI file (the camera's INI file of a head without a structure EEPROM, or one in demo
// mode), loaded by the head record as its INI source loads it: the first byte's low bit picks
// demo mode, the second byte is the head's product id (255: none, as PCI heads report); the rest is
// the file. The settings record is derived from what was read; outside demo mode the register
// tables are read as well.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "HeadControllerStandIn.h"
#include "ScratchFolder.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int32_t productId = data[1] == 0xFF ? -1 : data[1];
    static const std::string path = (OrvelFuzz::ScratchFolder::Path() / "head.ini").string();
    OrvelFuzz::WriteFile(path, data + 2, size - 2);
    OrvelFuzz::HeadControllerStandIn controller(
        productId, OrvelFuzz::HeadControllerStandIn::Medium::Device80Pages, {}, path,
        (data[0] & 1) != 0);
    TAcqData settings;
    THeadData record(controller, settings);
    record.LoadFromIniFile(path.c_str());
    return 0;
}
