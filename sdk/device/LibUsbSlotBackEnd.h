// The slot bookkeeping both libusb back ends share: the open device and open count of each of the
// 256 slots, their locks and the device records, with the look-ups that take a slot's lock for a
// caller's handle or a record's position, and the opening and closing of a record's slot.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "device/CypressBackEnd.h"
#include "device/DeviceRecordList.h"
#include "device/UsbDeviceKey.h"
#include "device/UsbResultCodes.h"
#include "device/UsbSlotLocks.h"

template <class OpenDevice, class Record>
class TLibUsbSlotBackEnd : public TCypressBackEnd {
public:
    static constexpr int32_t kFirstHandle = 1001;

    // For tests and diagnostics: the records, and the open count of a slot.
    std::vector<Record> DeviceRecords() const { return mRecords.Records(); }
    int32_t OpenCount(size_t slot) {
        if (slot >= OrvelUsb::kSlotCount) {
            return 0;
        }
        const OrvelUsb::TSlotLock lock(mSlotLocks, slot);
        return mOpenCounts[slot];
    }

    // The key of the record of `handle`, which follows its device through a re-enumeration once
    // the records are brought in step with the bus.
    std::optional<OrvelUsb::TUsbDeviceKey> KeyOfHandle(int32_t handle) override {
        const auto record = mRecords.Find(handle);
        return record ? std::optional(record->Key) : std::nullopt;
    }

    // Neither library has a reset or an abort of its own, and no driver of theirs is too old.
    uint32_t ResetUSB(int32_t /*handle*/) override { return OrvelUsb::kSuccess; }
    uint32_t USBDeviceAbort(int32_t /*handle*/) override { return OrvelUsb::kSuccess; }
    uint32_t IsDriverTooOld(int32_t& tooOld) override {
        tooOld = 0;
        return OrvelUsb::kSuccess;
    }
    // A release of the interface ends the handle's transfers in flight, as the host's driver
    // kills them; the claim that follows lets the next ones run.
    uint32_t EndTransfersInFlight(int32_t handle) override {
        const auto lock = LockOpenSlotOfHandle(handle);
        if (!lock) {
            return OrvelUsb::kFailure;
        }
        return mSlots[lock->Slot()]->ReleaseAndClaimAgain() >= 0 ? OrvelUsb::kSuccess
                                                                 : OrvelUsb::kFailure;
    }

protected:
    using OpenDevicePointer = std::shared_ptr<OpenDevice>;

    // Opens the device with `key` into `slot`, configured and claimed (all slot locks held).
    virtual uint32_t OpenDeviceSlot(size_t slot, const OrvelUsb::TUsbDeviceKey& key) = 0;

    void CloseSlot(size_t slot) {
        mSlots[slot].reset();
        mOpenCounts[slot] = 0;
    }

    // The slot of `handle`'s record, unlocked (for what needs no lock); none for an unknown handle.
    std::optional<size_t> SlotOfHandle(int32_t handle) const {
        const auto slot = mRecords.IndexOf(handle);
        if (!slot || *slot < 0 || static_cast<size_t>(*slot) >= OrvelUsb::kSlotCount) {
            return std::nullopt;
        }
        return static_cast<size_t>(*slot);
    }

    // The slot of `handle`'s record, locked; none when no record holds it.
    std::optional<OrvelUsb::TSlotLock> LockSlotOfHandle(int32_t handle) {
        for (;;) {
            const auto slot = SlotOfHandle(handle);
            if (!slot) {
                return std::nullopt;
            }
            OrvelUsb::TSlotLock lock(mSlotLocks, *slot);
            // Records move only under all slot locks: unchanged now, they stay so while we hold
            // one.
            if (SlotOfHandle(handle) == slot) {
                return lock;
            }
        }
    }

    std::optional<OrvelUsb::TSlotLock> LockSlotOfPosition(uint32_t position) {
        for (;;) {
            const auto record = mRecords.At(position);
            if (!record || record->Index < 0 ||
                static_cast<size_t>(record->Index) >= OrvelUsb::kSlotCount) {
                return std::nullopt;
            }
            OrvelUsb::TSlotLock lock(mSlotLocks, static_cast<size_t>(record->Index));
            const auto again = mRecords.At(position);
            if (again && again->Index == record->Index && again->Handle == record->Handle) {
                return lock;
            }
        }
    }

    // The slot of `handle`'s record, locked, only when the slot holds an open device.
    std::optional<OrvelUsb::TSlotLock> LockOpenSlotOfHandle(int32_t handle) {
        auto lock = LockSlotOfHandle(handle);
        if (!lock || !mSlots[lock->Slot()]) {
            return std::nullopt;
        }
        return lock;
    }

    // The open device of `handle`'s slot, taken under the slot lock; null for an unknown handle
    // or an empty slot.
    OpenDevicePointer OpenDeviceOf(int32_t handle) {
        const auto lock = LockSlotOfHandle(handle);
        return lock ? mSlots[lock->Slot()] : nullptr;
    }

    // Opens the slot of the record at `position` for one more caller (all slot locks held): a slot
    // that holds a device only counts the caller, an empty one is opened again.
    uint32_t OpenRecordAt(size_t position, uint32_t slotCount, int32_t& handle) {
        const auto record = mRecords.At(position);
        if (!record || record->Index < 0 || static_cast<uint32_t>(record->Index) >= slotCount) {
            return OrvelUsb::kFailure;
        }
        const auto slot = static_cast<size_t>(record->Index);
        if (mSlots[slot]) {
            ++mOpenCounts[slot];
        } else if (OpenDeviceSlot(slot, record->Key) != OrvelUsb::kSuccess) {
            return OrvelUsb::kFailure;
        }
        handle = record->Handle;
        return OrvelUsb::kSuccess;
    }

    // `scanned` (the bus's supported devices) in the order of the records, which follow their
    // devices through a re-enumeration, so that a device keeps its place in the list while it
    // stays attached; devices no record holds yet follow in the bus's order.
    std::vector<OrvelUsb::TUsbListedDevice> InRecordOrder(
        std::vector<OrvelUsb::TUsbListedDevice> scanned) const {
        std::vector<OrvelUsb::TUsbListedDevice> ordered;
        for (const Record& record : mRecords.Records()) {
            const auto found =
                std::ranges::find(scanned, record.Key, &OrvelUsb::TUsbListedDevice::key);
            if (found != scanned.end()) {
                ordered.push_back(*found);
                scanned.erase(found);
            }
        }
        ordered.insert(ordered.end(), scanned.begin(), scanned.end());
        return ordered;
    }

    // Opens the record of the device with `key` as OpenRecordAt opens a position (all slot locks
    // held, the records just brought in step with the bus).
    uint32_t OpenRecordWithKey(const OrvelUsb::TUsbDeviceKey& key, uint32_t slotCount,
                               int32_t& handle) {
        const std::vector<Record> records = mRecords.Records();
        for (size_t position = 0; position < records.size(); ++position) {
            if (records[position].Key == key) {
                return OpenRecordAt(position, slotCount, handle);
            }
        }
        return OrvelUsb::kFailure;
    }

    // Opens `handle`'s device afresh in its slot (all slot locks held, the records just updated).
    uint32_t ReopenHandle(int32_t handle, uint32_t slotCount) {
        const auto record = mRecords.Find(handle);
        if (!record || record->Index < 0 || static_cast<uint32_t>(record->Index) >= slotCount) {
            return OrvelUsb::kFailure;
        }
        const auto slot = static_cast<size_t>(record->Index);
        mSlots[slot].reset();
        --mOpenCounts[slot];
        const uint32_t result = OpenDeviceSlot(slot, record->Key);
        if (result == OrvelUsb::kSuccess) {
            mRecords.SetOpenByHandle(handle, true);
        }
        return result;
    }

    // One caller fewer for `handle`'s slot; the last one closes the device.
    uint32_t CloseHandle(int32_t handle) {
        const auto lock = LockSlotOfHandle(handle);
        if (!lock) {
            return OrvelUsb::kFailure;
        }
        const size_t slot = lock->Slot();
        if (--mOpenCounts[slot] <= 0) {
            CloseSlot(slot);
            mRecords.SetOpenByHandle(handle, false);
        }
        return OrvelUsb::kSuccess;
    }

    OrvelUsb::TUsbSlotLocks mSlotLocks;
    std::array<OpenDevicePointer, OrvelUsb::kSlotCount> mSlots;
    std::array<int32_t, OrvelUsb::kSlotCount> mOpenCounts{};
    OrvelUsb::TDeviceRecordList<Record> mRecords{kFirstHandle,
                                                 OrvelUsb::THandlePolicy::ReuseFreeHandles};
};
