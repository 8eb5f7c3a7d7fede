// The libusb-1.0 back end of the USB device facade, the twin of the libusb-0.1 back end: every
// supported device open in one of 256 slots with its interface claimed, and device records whose
// `Handle` numbers survive rescans, a device being recognised by its bus and port path.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "device/LibUsb10IF.h"
#include "device/LibUsb10OpenDevice.h"
#include "device/LibUsbDeviceRecord.h"
#include "device/LibUsbSlotBackEnd.h"
#include "device/UsbSlotLocks.h"
#include "util/PathString.h"

class CypressLibUsb10 final
    : public TLibUsbSlotBackEnd<OrvelUsb::TLibUsb10OpenDevice, TLibUsb10DeviceRecord> {
public:
    static constexpr uint32_t kDefaultTimeOutMs = 5000;
    static constexpr int kInterfaceNumber = 0;

    // Binds libusb-1.0 from `directory` (see TLibUsb10IF) and, when it loaded, scans the bus.
    CypressLibUsb10(const TPathString& directory, bool directoryOnly);
    // Closes every device, releasing claimed interfaces, then ends the library.
    ~CypressLibUsb10() override;

    // Whether libusb-1.0 itself could be bound (IsLoaded asks for devices as well).
    bool IsLibraryLoaded() const { return mBinding->IsLoaded(); }

    uint32_t Initialise() override;
    uint32_t GetNumberUSBdevices(uint32_t& count) override;
    int32_t GetPortNumber(uint32_t position) override;
    // Keyed by bus and port path, which stay with a device on its port.
    std::vector<OrvelUsb::TUsbListedDevice> ListDevices() override;
    bool KeysStayWithDevices() const override { return true; }
    uint32_t OpenUSBDeviceWithKey(const OrvelUsb::TUsbDeviceKey& key, int32_t& handle) override;
    uint32_t GetPipeInfo(int32_t handle, int32_t& pipesUsable) override;
    uint32_t VendorRequest(int32_t handle, uint32_t length, uint32_t* value, uint8_t* data,
                           const VendorRequestSetup& setup) override;
    uint32_t SetTimeOut(int32_t handle, uint32_t milliseconds) override;
    uint32_t BulkTransferIn(int32_t handle, uint8_t* buffer, uint32_t length, uint32_t* transferred,
                            uint8_t endpoint) override;
    uint32_t BulkTransferOut(int32_t handle, const uint8_t* buffer, uint32_t length) override;
    uint32_t GetMaxPacketSize(int32_t handle, uint32_t& size) override;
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
    // True when the last scan filled at least one slot.
    bool IsLoaded() const override { return mSlotCount.load() > 0; }
    // Cancels the handle's reads in flight where the library can cancel a transfer; else, and
    // when a cancel fails, ends them by a release of the interface (TLibUsbSlotBackEnd).
    uint32_t EndTransfersInFlight(int32_t handle) override;
    // Refused reads are told by the handle, which a rescan keeps, not by the slot, which it may
    // change while a stop runs.
    void RefuseNewReads(int32_t handle, bool refused) override;

private:
    bool IsSupportedDevice(libusb_device* device);
    uint32_t GetOrvelDevices();
    void UpdateDeviceRecords();
    uint32_t OpenDeviceSlot(size_t slot, const OrvelUsb::TUsbDeviceKey& key) override;
    OpenDevicePointer Open(libusb_device* device);
    OrvelUsb::TUsbDeviceKey KeyOf(libusb_device* device);
    uint32_t SupportedCount();
    // Where a read of `slot`'s device for the caller's `Handle` goes.
    struct TReadTarget {
        size_t slot = 0;
        int32_t recordHandle = 0;
        libusb_device_handle* handle = nullptr;
    };
    // One read as an asynchronous transfer, kept in mReadsInFlight until it completed, so that
    // EndTransfersInFlight can cancel it; refused (LIBUSB_ERROR_IO) while the handle's new reads
    // are. A libusb result code.
    int CancellableRead(const TReadTarget& target, uint8_t endpoint, uint8_t* buffer, int length,
                        int& moved, unsigned int timeOut, bool interrupt);
    // Handles the library's events until `completion` is done: as libusb's synchronous calls do,
    // an interrupted round (a signal handled on this thread) is retried and any other failure
    // cancels the transfer, whose completion is still waited for since the library owns it until
    // then; a library that fails round after round is asked again only after a pause.
    void AwaitCompletion(libusb_transfer* transfer, int& completed, const std::atomic<bool>& done);
    // A read as libusb's synchronous calls make it; an asynchronous one where the library can
    // cancel it.
    int Read(const TReadTarget& target, uint8_t endpoint, uint8_t* buffer, int length, int& moved,
             unsigned int timeOut, bool interrupt);

    std::shared_ptr<TLibUsb10IF> mBinding;
    std::atomic<uint32_t> mSlotCount{0};  // changed under all slot locks
    std::array<std::atomic<uint32_t>, OrvelUsb::kSlotCount> mTimeOuts;
    std::mutex mReadsMutex;
    std::multimap<size_t, libusb_transfer*> mReadsInFlight;  // by slot, under mReadsMutex
    std::set<int32_t> mRefusedReadHandles;                   // under mReadsMutex
};
