// Item access to a camera's intensifier head record: each field, text or table of the record by
// its item number, copied into the caller's buffer. One per camera slot; it does not own the
// record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "head/IntensifierRecord.h"

class TIntensifierRecordAccessor {
public:
    static constexpr int32_t kItemCopied = 0;
    static constexpr int32_t kUnknownItem = 1;      // outside kFirstItem to kLastItem
    static constexpr int32_t kRecordNotValid = 2;   // no record, not read, or another maker's
    static constexpr int32_t kItemUnavailable = 3;  // item 46 of a record without a fit
    static constexpr int32_t kBufferTooSmall = 4;
    static constexpr int32_t kFirstItem = 1;
    static constexpr int32_t kLastItem = 46;

    // `record` may be null (every item then fails with kRecordNotValid) and must outlive the
    // accessor.
    explicit TIntensifierRecordAccessor(TIntensifierRecord* record) : mRecord(record) {}

    // Copies item `item` to the start of `buffer`: single values and tables in the record's own
    // representation, texts with their terminating NUL, items 41 to 45 as GetPoints() floats of
    // optical columns 0 to 4, item 46 as the three fit coefficients (doubles). kItemCopied, or a
    // failure above with the buffer untouched (kRecordNotValid before any other check,
    // kBufferTooSmall when the item does not fit).
    int32_t GetItem(int32_t item, std::span<uint8_t> buffer) const;
    // The bytes GetItem would copy for `item` now (0 when it would fail or copy nothing).
    std::size_t GetItemSize(int32_t item) const;
    TIntensifierRecord* GetRecord() const { return mRecord; }

private:
    int32_t ItemBytes(int32_t item, std::vector<uint8_t>& bytes) const;

    TIntensifierRecord* mRecord;
};
