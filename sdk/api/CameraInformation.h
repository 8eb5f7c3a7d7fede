// The camera information object of a slot: the head data and the head register table of the
// settings record exposed as numbered information items, read and written by id, and the head
// data written back to the head's EEPROM. It owns the slot's head data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "head/HeadData.h"

class TAcqData;

class TCameraInformation {
public:
    // Results of GetItem and SetItem.
    static constexpr int32_t kItemDone = 0;
    static constexpr int32_t kUnknownItem = 1;     // not an item (also a column item whose row
                                                   // count lies outside the 25 rows)
    static constexpr int32_t kBufferTooSmall = 2;  // the buffer is shorter than GetItemSize

    // `headData` must be non-null; `acqData` is the slot's settings record and must outlive the
    // object.
    TCameraInformation(std::unique_ptr<THeadData> headData, TAcqData& acqData);

    // True for every id GetItem and SetItem accept.
    bool IsItem(uint32_t id) const;
    // The bytes GetItem copies and SetItem reads for `id` now (0 for an unknown id; a column of
    // the calibration table is as long as its row count).
    std::size_t GetItemSize(uint32_t id) const;

    // Copies item `id` to the start of `buffer`. Reading item 542 turns a record whose tag is not
    // 0xEB into tag 0xEB with count 0 first. kItemDone, kUnknownItem or kBufferTooSmall (buffer
    // and record untouched).
    int32_t GetItem(uint32_t id, std::span<uint8_t> buffer);
    // Stores item `id` from the start of `buffer` into the record in memory; texts take at most
    // what their field holds with its terminator and are always terminated. Results as GetItem.
    int32_t SetItem(uint32_t id, std::span<const uint8_t> buffer);

    // Writes the head data to the head's EEPROM (THeadData::WriteToEEPROM) and returns the
    // writer's status: 0, or non-zero when the write was refused or did not read back. After a
    // failed write the structure the camera held before is written back and, once that lands,
    // is the head data again.
    int32_t WriteHeadData();

    THeadData* GetHeadData() const { return mHeadData.get(); }

private:
    std::unique_ptr<THeadData> mHeadData;
    TAcqData& mAcqData;
};
