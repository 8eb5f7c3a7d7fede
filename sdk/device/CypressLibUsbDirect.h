// The libusb-0.1 back end of the USB device facade. It keeps every supported device of every bus
// open in one of 256 slots and keeps device records whose `Handle` numbers (1001 upward) survive
// rescans: callers choose a device by its position in the records and address it by its Handle.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "device/LibUsbDeviceRecord.h"
#include "device/LibUsbIF.h"
#include "device/LibUsbOpenDevice.h"
#include "device/LibUsbSlotBackEnd.h"
#include "device/UsbSlotLocks.h"
#include "util/PathString.h"

class CypressLibUsbDirect final
    : public TLibUsbSlotBackEnd<OrvelUsb::TLibUsbOpenDevice, TLibUsbDeviceRecord> {
public:
    static constexpr int32_t kDefaultTimeOutMs = 5000;

    // Binds libusb-0.1 from `directory` (see TLibUsbIF) and, when it loaded, scans the busses.
    CypressLibUsbDirect(const TPathString& directory, bool directoryOnly);
    // Closes every device.
    ~CypressLibUsbDirect() override;

    // True when the back end accepts a device of these ids.
    static bool IsSupportedDevice(uint32_t vendorId, uint32_t productId);

    uint32_t Initialise() override;
    uint32_t GetNumberUSBdevices(uint32_t& count) override;
    int32_t GetPortNumber(uint32_t position) override;
    // Keyed by bus and address, which a re-enumeration changes.
    std::vector<OrvelUsb::TUsbListedDevice> ListDevices() override;
    uint32_t OpenUSBDeviceWithKey(const OrvelUsb::TUsbDeviceKey& key, int32_t& handle) override;
    uint32_t GetPipeInfo(int32_t handle, int32_t& pipesUsable) override;
    uint32_t VendorRequest(int32_t handle, uint32_t length, uint32_t* value, uint8_t* data,
                           const VendorRequestSetup& setup) override;
    uint32_t SetTimeOut(int32_t handle, uint32_t milliseconds) override;
    uint32_t BulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                            uint8_t endpoint) override;
    uint32_t BulkTransferOut(int32_t handle, const uint8_t* buffer, uint32_t length) override;
    uint32_t GetMaxPacketSize(int32_t handle, uint32_t& size) override;
    uint32_t ClearHalt(int32_t handle, uint8_t endpoint) override;
    uint32_t ResetFX2(int32_t handle, uint8_t hold) override;
    uint32_t ProductID(int32_t handle, uint32_t& productId) override;
    uint32_t RefreshUSB(int32_t handle) override;
    uint32_t GetDeviceDetails(int32_t handle, uint16_t& vendorId, uint16_t& productId,
                              uint16_t& release, uint16_t& usbVersion) override;
    uint32_t ReConnectUSB(int32_t handle) override;
    uint32_t OpenUSBDevice(int32_t position, int32_t& handle) override;
    uint32_t CloseUSBDevice(int32_t handle) override;
    uint32_t GetDriverVersion(std::span<char> text) override;
    uint32_t ProductIDIndexed(uint32_t index, uint32_t& productId) override;
    bool IsLoaded() const override;

private:
    // Called for each supported device of the library's lists in bus order; false stops the walk.
    using DeviceVisitor = std::function<bool(struct usb_device& device)>;

    uint32_t GetOrvelDevices();
    void UpdateDeviceRecords();
    uint32_t OpenDeviceSlot(size_t slot, const OrvelUsb::TUsbDeviceKey& key) override;
    uint32_t CloseAll();
    bool VisitSupportedDevices(const DeviceVisitor& visit, bool logScan);
    OpenDevicePointer OpenLocked(struct usb_device& device);
    uint32_t TransferResult(int result, const char* traceName) const;

    std::shared_ptr<TLibUsbIF> mBinding;
    uint32_t mSlotCount = 0;  // changed under all slot locks
    std::array<std::atomic<int32_t>, OrvelUsb::kSlotCount> mTimeOuts;
};
