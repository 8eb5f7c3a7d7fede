// The gate calibration table of an intensified head: eight columns of up to 25 values, three
// gate offsets and a row count, filled by the head data from the head INI file or the EEPROM
// structure and served to the rest of the SDK as numbered information items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct TGatePointTable {
    static constexpr int kParameterRows = 8;  // columns 1 to 8 are GateParams[0] to [7]
    static constexpr int kMaxGatePoints = 25;
    static constexpr int kGateOffsets = 3;

    // Results of the item transfers.
    static constexpr int32_t kItemCopied = 0;
    static constexpr int32_t kUnknownItem = 1;         // not an item of the gate table
    static constexpr int32_t kRowCountOutOfRange = 2;  // a column item while the row count is
                                                       // outside 0 to 25
    static constexpr int32_t kBufferTooSmall = 3;

    // True only once a loader has filled a table of 2 to 25 rows; the item setters leave it.
    bool GateTableValid = false;
    // Rows in use. May hold a count the table cannot (up to 255 from the EEPROM byte or item
    // 604, any integer from the head INI file): the column items then refuse rather than run
    // past the 25 rows.
    int32_t NumberGatePoints = 0;
    float GateOffset[kGateOffsets] = {};
    // Cleared at construction, so rows that no loader filled read as 0.
    float GateParams[kParameterRows][kMaxGatePoints] = {};

    // True for the items 604 to 610 and 1074 to 1078.
    static bool IsItem(int32_t item);

    // The bytes item `item` holds now: 1 for the row count, 4 for an offset, 4 per row for a
    // column; 0 for another item or a column while the row count is outside 0 to 25.
    std::size_t GetItemSize(int32_t item) const;

    // Copies item `item` to the start of `buffer`: the row count as one byte (its low 8 bits),
    // an offset as one float, a column as row-count floats (items 607 and 608 are columns 4
    // and 3). kItemCopied, or a failure above with the buffer untouched.
    int32_t GetItem(int32_t item, std::span<uint8_t> buffer) const;

    // Stores item `item` from the start of `buffer`: the row count from one byte (zero-extended),
    // an offset from one float, a column from row-count floats. kItemCopied, or a failure above
    // with the table untouched.
    int32_t SetItem(int32_t item, std::span<const uint8_t> buffer);
};
