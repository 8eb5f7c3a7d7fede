// The device records of a libusb device manager, kept in step with its slots. A record keeps its
// `Handle` while its device stays on the bus, takes over a device that appeared when its own left,
// and is dropped when there is none. The list is changed only by its manager while it holds all
// of its slot locks; readers that hold no slot lock go through the list's own lock.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "device/UsbDeviceKey.h"

namespace OrvelUsb {

enum class THandlePolicy {
    ReuseFreeHandles,  // a new device takes the smallest free Handle and goes to its place
    AppendNewHandles,  // a new device takes the next Handle and goes to the end
};

template <class Record>
class TDeviceRecordList {
public:
    TDeviceRecordList(int32_t firstHandle, THandlePolicy policy)
        : mFirstHandle(firstHandle), mNextHandle(firstHandle), mPolicy(policy) {}

    size_t Size() const {
        std::lock_guard lock(mMutex);
        return mRecords.size();
    }

    std::optional<Record> At(size_t position) const {
        std::lock_guard lock(mMutex);
        if (position >= mRecords.size()) {
            return std::nullopt;
        }
        return mRecords[position];
    }

    // The slot of the first record holding `handle`; none when no record holds it.
    std::optional<int32_t> IndexOf(int32_t handle) const {
        std::lock_guard lock(mMutex);
        const Record* const record = FindLocked(handle);
        return record == nullptr ? std::nullopt : std::optional<int32_t>(record->Index);
    }

    std::optional<Record> Find(int32_t handle) const {
        std::lock_guard lock(mMutex);
        const Record* const record = FindLocked(handle);
        return record == nullptr ? std::nullopt : std::optional<Record>(*record);
    }

    bool Holds(int32_t handle) const { return IndexOf(handle).has_value(); }

    std::vector<Record> Records() const {
        std::lock_guard lock(mMutex);
        return {mRecords.begin(), mRecords.end()};
    }

    // Sets `isOpen` of the first record holding `handle`.
    void SetOpenByHandle(int32_t handle, bool open) {
        std::lock_guard lock(mMutex);
        if (Record* const record = FindLocked(handle)) {
            record->isOpen = open;
        }
    }

    // Sets `isOpen` of the first record whose slot is `slot`.
    void SetOpenBySlot(int32_t slot, bool open) {
        std::lock_guard lock(mMutex);
        const auto found =
            std::ranges::find_if(mRecords, [slot](const Record& r) { return r.Index == slot; });
        if (found != mRecords.end()) {
            found->isOpen = open;
        }
    }

    // Brings the records in step with the slots (slot i holds the device `slots[i]`, or none):
    // known devices are found again by their key, a record whose device left takes over the first
    // device no record holds, or is removed; devices without a record get one.
    void Update(std::span<const std::optional<TUsbSlotIdentity>> slots) {
        std::lock_guard lock(mMutex);
        for (auto record = mRecords.begin(); record != mRecords.end();) {
            if (const auto slot = SlotOfKey(slots, record->Key)) {
                record->Index = *slot;
                ++record;
            } else if (const auto free = FirstUnrecordedSlot(slots)) {
                record->Locate(*slots[static_cast<size_t>(*free)], *free);
                ++record;
            } else {
                record = mRecords.erase(record);
            }
        }
        for (size_t slot = 0; slot < slots.size(); ++slot) {
            if (!slots[slot] || HoldsKey(slots[slot]->key)) {
                continue;
            }
            Record added{};
            added.isOpen = false;
            added.Locate(*slots[slot], static_cast<int32_t>(slot));
            Insert(added);
        }
    }

    // The slots of the records that callers opened.
    std::vector<int32_t> OpenSlots() const {
        std::lock_guard lock(mMutex);
        std::vector<int32_t> slots;
        for (const Record& record : mRecords) {
            if (record.isOpen) {
                slots.push_back(record.Index);
            }
        }
        return slots;
    }

private:
    const Record* FindLocked(int32_t handle) const {
        const auto found = std::ranges::find_if(
            mRecords, [handle](const Record& r) { return r.Handle == handle; });
        return found == mRecords.end() ? nullptr : &*found;
    }
    Record* FindLocked(int32_t handle) {
        return const_cast<Record*>(std::as_const(*this).FindLocked(handle));
    }

    static std::optional<int32_t> SlotOfKey(std::span<const std::optional<TUsbSlotIdentity>> slots,
                                            const TUsbDeviceKey& key) {
        for (size_t slot = 0; slot < slots.size(); ++slot) {
            if (slots[slot] && slots[slot]->key == key) {
                return static_cast<int32_t>(slot);
            }
        }
        return std::nullopt;
    }

    bool HoldsKey(const TUsbDeviceKey& key) const {
        return std::ranges::any_of(mRecords, [&key](const Record& r) { return r.Key == key; });
    }

    std::optional<int32_t> FirstUnrecordedSlot(
        std::span<const std::optional<TUsbSlotIdentity>> slots) const {
        for (size_t slot = 0; slot < slots.size(); ++slot) {
            if (slots[slot] && !HoldsKey(slots[slot]->key)) {
                return static_cast<int32_t>(slot);
            }
        }
        return std::nullopt;
    }

    // The smallest Handle at or above the first one that no record holds.
    int32_t FreeHandle() const {
        int32_t candidate = mFirstHandle;
        while (std::ranges::any_of(
            mRecords, [candidate](const Record& r) { return r.Handle == candidate; })) {
            ++candidate;
        }
        return candidate;
    }

    void Insert(Record record) {
        if (mPolicy == THandlePolicy::AppendNewHandles) {
            record.Handle = mNextHandle++;
            mRecords.push_back(record);
            return;
        }
        record.Handle = FreeHandle();
        const auto position = std::ranges::find_if(
            mRecords, [&record](const Record& r) { return r.Handle > record.Handle; });
        mRecords.insert(position, record);
    }

    mutable std::mutex mMutex;
    std::deque<Record> mRecords;
    const int32_t mFirstHandle;
    int32_t mNextHandle;
    const THandlePolicy mPolicy;
};

}  // namespace OrvelUsb
