// The head structure a camera head keeps in its EEPROM, loaded by the head record as the head
// controller's initialisation loads it: the first byte names the medium (USB, device-80 pages or
// device 81), the second the head's product id
// (255: none, as PCI heads report); the rest is the EEPROM's image from its first
// structure byte. The settings record is derived from what was decoded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "HeadControllerStandIn.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "util/Clock.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const int32_t productId = data[1] == 0xFF ? -1 : data[1];
    // The device-81 medium waits for its first page on the SDK clock.
    static const bool scaled = (OrvelUtility::SdkClock::SetTimeScale(1e6), true);
    (void)scaled;
    using Medium = OrvelFuzz::HeadControllerStandIn::Medium;
    const auto medium = static_cast<Medium>(data[0] % 3);
    OrvelFuzz::HeadControllerStandIn controller(
        productId, medium, std::span<const uint8_t>(data + 2, size - 2), "", false);
    TAcqData settings;
    THeadData record(controller, settings);
    record.Load(true);
    return 0;
}
