// The USB trigger-board manager: finds the trigger boards (vendor 0x11FF or 0xFF11, product
// 0x11FF) through libusb-0.1, keeps each one open in one of 256 slots for the life of the process,
// and numbers them: record position n is trigger board n, identified to the registry of systems in
// use by the number GetPortNumber gives.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/DeviceRecordList.h"
#include "device/LibUsbDeviceRecord.h"
#include "device/LibUsbIF.h"
#include "device/LibUsbOpenDevice.h"
#include "device/UsbSlotLocks.h"
#include "util/PathString.h"

class TTriggerBoard {
public:
    static constexpr int32_t kFirstHandle = 1001;

    // The process-wide manager over libusb-0.1 in its usual place (see LibUsbLocation), made on
    // the first call. Thread-safe.
    static TTriggerBoard& GetInstance();
    // Deletes the process-wide manager (at program exit); a later GetInstance makes a new one.
    static void ReleaseInstance();

    // Binds libusb-0.1 from `directory` (see TLibUsbIF) and, when it loaded, opens every board.
    TTriggerBoard(const TPathString& directory, bool directoryOnly);
    // Closes every board.
    virtual ~TTriggerBoard();
    TTriggerBoard(const TTriggerBoard&) = delete;
    TTriggerBoard& operator=(const TTriggerBoard&) = delete;

    // The libusb-0.1 device number of trigger board `boardIndex`, or -1 when there is no such
    // board or it did not open.
    int32_t GetPortNumber(uint32_t boardIndex) const;

    static bool IsTriggerBoard(uint32_t vendorId, uint32_t productId);

    // For tests and diagnostics.
    uint32_t BoardSlotCount();
    std::vector<TLibUsbDeviceRecord> DeviceRecords() const { return mRecords.Records(); }

    // The bus scan: opens every board, 20002; 20003 when libusb-0.1 lists no bus.
    uint32_t GetOrvelDevices();
    // Closes every board; the records go with them. 20002.
    uint32_t CloseAll();

private:
    void UpdateDeviceRecords();

    std::shared_ptr<TLibUsbIF> mBinding;
    mutable OrvelUsb::TUsbSlotLocks mSlotLocks;
    uint32_t mSlotCount = 0;  // changed under all slot locks
    std::array<std::shared_ptr<OrvelUsb::TLibUsbOpenDevice>, OrvelUsb::kSlotCount> mSlots;
    OrvelUsb::TDeviceRecordList<TLibUsbDeviceRecord> mRecords{
        kFirstHandle, OrvelUsb::THandlePolicy::AppendNewHandles};
};
