// Operations of the USB camera device that are not part of this build yet: the head flag read and
// the head's temperature option. Each reports that it is not available (20007), so that no caller
// takes a value for read. Their implementations replace these definitions.
#include "device/DeviceUSB.h"

uint32_t DeviceUSB::ReadHeadFlags(uint8_t& /*flags*/) {
    return kNotAvailable;
}

uint32_t DeviceUSB::SetUSBOptionValue(bool /*enable*/, float /*value*/) {
    return kNotAvailable;
}

uint32_t DeviceUSB::GetUSBOptionValue(bool& /*enable*/, float& /*value*/) {
    return kNotAvailable;
}
