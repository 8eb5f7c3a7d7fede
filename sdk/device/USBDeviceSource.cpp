// The process's source of attached USB devices. No USB back end is loaded in this build, so it
// lists nothing.
#include "device/USBDeviceSource.h"

namespace {

class TNoUSBBackEnd final : public IUSBDeviceSource {
public:
    std::vector<TAttachedUSBDevice> ListAttachedDevices() const override { return {}; }
};

}  // namespace

std::shared_ptr<const IUSBDeviceSource> CreateDefaultUSBDeviceSource() {
    return std::make_shared<TNoUSBBackEnd>();
}
