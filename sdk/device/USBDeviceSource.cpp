// The process's source of attached USB devices: the devices the USB device facade's back end
// lists, asked afresh at every listing. The facade is made at the first listing, not when the
// source is, so that the enumerator's start-up does not fix the back end before anything asks.
#include "device/USBDeviceSource.h"

#include "device/CypressCombo.h"
#include "device/UsbResultCodes.h"

namespace {

class TCypressComboDevices final : public IUSBDeviceSource {
public:
    // The back end lists only devices of the vendors it supports and does not tell which of
    // them each is, so the vendor id stays 0. A device whose product id cannot be read is listed
    // without one.
    std::vector<TAttachedUSBDevice> ListAttachedDevices() const override {
        CypressCombo& facade = CypressCombo::GetInstance();
        if (!facade.IsLoaded()) {
            return {};
        }
        uint32_t count = 0;
        if (facade.GetNumberUSBdevices(count) != OrvelUsb::kSuccess) {
            return {};
        }
        std::vector<TAttachedUSBDevice> devices(count);
        for (uint32_t index = 0; index < count; ++index) {
            uint32_t productId = 0;
            if (facade.ProductIDIndexed(index, productId) == OrvelUsb::kSuccess) {
                devices[index].mProductId = static_cast<uint16_t>(productId);
            }
            devices[index].mPortNumber = facade.GetPortNumber(index);
        }
        return devices;
    }
};

}  // namespace

std::shared_ptr<const IUSBDeviceSource> CreateDefaultUSBDeviceSource() {
    return std::make_shared<TCypressComboDevices>();
}
