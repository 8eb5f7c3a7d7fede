// The process's source of attached USB devices: the devices the USB device facade's back end
// lists, asked afresh at every listing. The facade is made at the first listing, not when the
// source is, so that the enumerator's start-up does not fix the back end before anything asks.
#include "device/USBDeviceSource.h"

#include "device/CypressCombo.h"

namespace {

class TCypressComboDevices final : public IUSBDeviceSource {
public:
    // The back end lists only devices of the vendors it supports and does not tell which of
    // them each is, so the vendor id stays 0.
    std::vector<TAttachedUSBDevice> ListAttachedDevices() const override {
        CypressCombo& facade = CypressCombo::GetInstance();
        if (!facade.IsLoaded()) {
            return {};
        }
        std::vector<TAttachedUSBDevice> devices;
        for (const OrvelUsb::TUsbListedDevice& listed : facade.ListDevices()) {
            devices.push_back({0, listed.productId, listed.portNumber, listed.key});
        }
        return devices;
    }

    bool KeysStayWithDevices() const override {
        CypressCombo& facade = CypressCombo::GetInstance();
        return facade.IsLoaded() && facade.KeysStayWithDevices();
    }
};

}  // namespace

std::shared_ptr<const IUSBDeviceSource> CreateDefaultUSBDeviceSource() {
    return std::make_shared<TCypressComboDevices>();
}
