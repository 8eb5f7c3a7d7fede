// Gate-point table: the information items (which item is which column or offset, in both
// directions), the copies kept within the 25 rows, and the table filled from a head INI file
// in each structure version's row form and read back through its items.
#include "head/GatePointTable.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "HeadIniFile.h"
#include "head/HeadDescription.h"
#include "head/HeadIniSections.h"

namespace {

// Exercises the gate-point table through its numbered items, which pass raw bytes in and out of a
// row count, eight columns and three offsets. The helpers fill a table so that each cell names its
// own column and row, and turn floats into item bytes and back. The tests go from a fresh table
// through reads and writes of each item to refused copies, which must leave buffer and table as
// they were. The last one fills a description from INI text and reads it back through the same
// items.
constexpr int32_t kCopied = TGatePointTable::kItemCopied;
constexpr uint8_t kUntouched = 0xEE;

// Column c (from 0), row r holds 100 (c + 1) + r; offsets 0.5, 1.5, 2.5.
void FillTable(TGatePointTable& table, int32_t rows) {
    // The count is stored as given, even 26 or -1, while the loops below always fill the full 25
    // rows. Rows past the count therefore hold known values, and a copy that goes too far can be
    // seen.
    table.NumberGatePoints = rows;
    for (int c = 0; c < TGatePointTable::kParameterRows; ++c) {
        for (int r = 0; r < TGatePointTable::kMaxGatePoints; ++r) {
            table.GateParams[c][r] = static_cast<float>(100 * (c + 1) + r);
        }
    }
    for (int o = 0; o < TGatePointTable::kGateOffsets; ++o) {
        table.GateOffset[o] = 0.5f + static_cast<float>(o);
    }
}

// The caller passes the number of floats it expects, at least the table's row count for a column
// item. A refused copy is reported here but does not stop the test, since a fatal assertion cannot
// be used in a function that returns a value; the floats returned are then made of the 0xEE
// filler.
std::vector<float> ReadFloats(const TGatePointTable& table, int32_t item, std::size_t count) {
    std::vector<uint8_t> bytes(count * sizeof(float), kUntouched);
    EXPECT_EQ(table.GetItem(item, bytes), kCopied) << item;
    std::vector<float> values(count);
    std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

std::vector<uint8_t> FloatBytes(const std::vector<float>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(float));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

bool SameTable(const TGatePointTable& a, const TGatePointTable& b) {
    // The float arrays are compared bit for bit, over all rows and not just those within the
    // count, so a stray write beyond the count is also noticed.
    return a.GateTableValid == b.GateTableValid && a.NumberGatePoints == b.NumberGatePoints &&
           std::memcmp(a.GateOffset, b.GateOffset, sizeof(a.GateOffset)) == 0 &&
           std::memcmp(a.GateParams, b.GateParams, sizeof(a.GateParams)) == 0;
}

// Item and the column (1 to 8) or offset (1 to 3) it serves.
struct ColumnItem {
    int32_t item;
    int column;
};
// Item order is not column order: 607 serves column 4 and 608 column 3, and the last three columns
// have item numbers of their own from 1076.
constexpr std::array kColumnItems{ColumnItem{605, 1},  ColumnItem{606, 2}, ColumnItem{607, 4},
                                  ColumnItem{608, 3},  ColumnItem{609, 5}, ColumnItem{1076, 6},
                                  ColumnItem{1077, 7}, ColumnItem{1078, 8}};
constexpr std::array kOffsetItems{ColumnItem{610, 1}, ColumnItem{1074, 2}, ColumnItem{1075, 3}};

}  // namespace

TEST(GatePointTable, FreshTableIsInvalidWithNoRowsAndItsColumnItemsCopyNothing) {
    const THeadDescription description;
    const TGatePointTable& table = description.GateTable;
    EXPECT_FALSE(table.GateTableValid);
    EXPECT_EQ(table.NumberGatePoints, 0);
    for (const float offset : table.GateOffset) {
        EXPECT_EQ(offset, 0.0f);
    }

    std::array<uint8_t, 8> buffer;
    buffer.fill(kUntouched);
    ASSERT_EQ(table.GetItem(604, buffer), kCopied);
    EXPECT_EQ(buffer[0], 0);
    for (const ColumnItem& c : kColumnItems) {
        buffer.fill(kUntouched);
        // With no rows a column item has size 0, yet reading it still counts as copied; the
        // untouched filler shows that no byte was written.
        EXPECT_EQ(table.GetItemSize(c.item), 0u) << c.item;
        EXPECT_EQ(table.GetItem(c.item, buffer), kCopied) << c.item;
        EXPECT_EQ(buffer[0], kUntouched) << c.item;
    }
}

TEST(GatePointTable, EachItemServesItsOwnColumnOrOffsetInBothDirections) {
    TGatePointTable table;
    FillTable(table, 3);
    for (const ColumnItem& c : kColumnItems) {
        // Item 607, column 4, must give 400, 401, 402, so a swap with item 608 would show up as
        // 300, 301, 302.
        const float first = static_cast<float>(100 * c.column);
        EXPECT_EQ(table.GetItemSize(c.item), 3 * sizeof(float)) << c.item;
        EXPECT_EQ(ReadFloats(table, c.item, 3), (std::vector<float>{first, first + 1, first + 2}))
            << "item " << c.item << " is column " << c.column;
    }
    for (const ColumnItem& o : kOffsetItems) {
        EXPECT_EQ(ReadFloats(table, o.item, 1), std::vector<float>{0.5f + (o.column - 1)})
            << o.item;
    }

    for (const ColumnItem& c : kColumnItems) {
        // The negated item number is a different mark for each column, and no filled cell is
        // negative, so a write that lands in the wrong column cannot pass for the right one.
        const float mark = -static_cast<float>(c.item);
        ASSERT_EQ(table.SetItem(c.item, FloatBytes({mark, mark, mark})), kCopied) << c.item;
        EXPECT_EQ(table.GateParams[c.column - 1][0], mark) << c.item;
        EXPECT_EQ(table.GateParams[c.column - 1][2], mark) << c.item;
        EXPECT_EQ(table.GateParams[c.column - 1][3], static_cast<float>(100 * c.column + 3))
            << "rows beyond the count stay";
    }
    for (const ColumnItem& o : kOffsetItems) {
        ASSERT_EQ(table.SetItem(o.item, FloatBytes({-1.0f * o.item})), kCopied);
        EXPECT_EQ(table.GateOffset[o.column - 1], -1.0f * o.item);
    }
    EXPECT_FALSE(table.GateTableValid) << "setting items leaves the valid flag";
}

TEST(GatePointTable, RowCountItemIsOneByteAndLeavesTheValidFlag) {
    TGatePointTable table;
    table.GateTableValid = true;
    // 200 would turn into -56 if the byte were taken as signed. It is also above the 25 rows, so
    // setting the count does not check the range; the column copies do that.
    const std::array<uint8_t, 1> count{200};
    ASSERT_EQ(table.SetItem(604, count), kCopied);
    EXPECT_EQ(table.NumberGatePoints, 200) << "zero-extended";
    EXPECT_TRUE(table.GateTableValid);

    // A count wider than a byte is cut to its low byte on reading, 0x1234 giving 0x34, and the
    // bytes after it stay as they were.
    table.NumberGatePoints = 0x1234;
    std::array<uint8_t, 4> buffer;
    buffer.fill(kUntouched);
    ASSERT_EQ(table.GetItem(604, buffer), kCopied);
    EXPECT_EQ(buffer[0], 0x34);
    EXPECT_EQ(buffer[1], kUntouched);
    EXPECT_EQ(table.GetItemSize(604), 1u);
}

TEST(GatePointTable, ColumnCopiesNeverRunPastTheTwentyFiveRows) {
    const struct {
        const char* name;
        int32_t rows;
        std::size_t bufferBytes;
        int32_t result;
    } cases[] = {
        {"25 rows", 25, 100, kCopied},
        {"26 rows", 26, 104, TGatePointTable::kRowCountOutOfRange},
        {"255 rows from the EEPROM byte", 255, 1020, TGatePointTable::kRowCountOutOfRange},
        {"negative count from an INI file", -1, 100, TGatePointTable::kRowCountOutOfRange},
        {"buffer one float short", 4, 12, TGatePointTable::kBufferTooSmall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TGatePointTable table;
        FillTable(table, c.rows);
        std::vector<uint8_t> buffer(c.bufferBytes, kUntouched);
        EXPECT_EQ(table.GetItem(605, buffer), c.result);
        if (c.result != kCopied) {
            EXPECT_EQ(buffer, std::vector<uint8_t>(c.bufferBytes, kUntouched));
        }

        const TGatePointTable before = table;
        // Zeros differ from every filled cell, so even a partly done write would make the table
        // differ from its copy.
        const std::vector<uint8_t> incoming(c.bufferBytes, 0);
        EXPECT_EQ(table.SetItem(1078, incoming), c.result);
        if (c.result != kCopied) {
            EXPECT_TRUE(SameTable(table, before));
        } else {
            // Item 1078 is column 8, whose row 24 held 824 before the write; zero there proves the
            // copy reached the last row.
            EXPECT_EQ(table.GateParams[7][24], 0.0f);
        }
    }
}

TEST(GatePointTable, OffsetAndCountItemsRefuseAnEmptyBufferAndOtherItemsAreNotTheTables) {
    TGatePointTable table;
    FillTable(table, 2);
    // Three bytes are one short of a float, so the offset items must refuse them in both
    // directions.
    std::array<uint8_t, 3> shortBuffer{};
    EXPECT_EQ(table.GetItem(610, shortBuffer), TGatePointTable::kBufferTooSmall);
    EXPECT_EQ(table.SetItem(1075, shortBuffer), TGatePointTable::kBufferTooSmall);
    EXPECT_EQ(table.GetItem(604, {}), TGatePointTable::kBufferTooSmall);
    EXPECT_EQ(table.SetItem(604, {}), TGatePointTable::kBufferTooSmall);
    EXPECT_EQ(table.GateOffset[2], 2.5f);

    std::array<uint8_t, 128> buffer{};
    // Mostly the numbers just outside the two item ranges, 604 to 610 and 1074 to 1078. The buffer
    // is larger than two rows need, so only the item number can cause the refusal.
    for (const int32_t item : {0, 2, 603, 611, 1073, 1079, -604}) {
        EXPECT_FALSE(TGatePointTable::IsItem(item)) << item;
        EXPECT_EQ(table.GetItem(item, buffer), TGatePointTable::kUnknownItem) << item;
        EXPECT_EQ(table.SetItem(item, buffer), TGatePointTable::kUnknownItem) << item;
        EXPECT_EQ(table.GetItemSize(item), 0u) << item;
    }
}

TEST(GatePointTable, HeadIniRowsFillTheColumnsOfTheStructureVersionsForm) {
    const std::string rows =
        "NumberGatePoints=2\nGateOffset1=7\nGateParams1=1,2,3,4,5\nGateParams2=6,7,8,9,10\n";
    const struct {
        const char* version;
        // The column field is reused here for the expected first-row value, not for a column
        // number.
        std::vector<ColumnItem> filled;  // item and the value of its first row
        std::vector<int32_t> untouched;
    } cases[] = {
        {"30", {{605, 1}, {606, 2}, {608, 3}, {607, 4}, {609, 5}}, {1076, 1077, 1078}},
        {"31", {{605, 1}, {1076, 2}, {1077, 3}, {1078, 4}}, {606, 607, 608, 609}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        const HeadIniFile file("[H]\nEPROMVersion=" + std::string(c.version) + "\n" + rows);
        THeadDescription d;
        HeadIniSections::ReadSensorGeometry(file.Reader(), "H", d);
        const TGatePointTable& table = d.GateTable;
        ASSERT_TRUE(table.GateTableValid);
        EXPECT_EQ(ReadFloats(table, 610, 1), std::vector<float>{7.0f});
        for (const ColumnItem& f : c.filled) {
            // Each row's values are those of the row above plus 5.
            const float first = static_cast<float>(f.column);
            // Under version 31, item 1077 must read 3 from the first row and 8 from the second.
            EXPECT_EQ(ReadFloats(table, f.item, 2), (std::vector<float>{first, first + 5.0f}))
                << f.item;
        }
        for (const int32_t item : c.untouched) {
            // These reads succeed because the row count of 2 applies to all columns; the zeros
            // show that the row form left these columns unfilled.
            EXPECT_EQ(ReadFloats(table, item, 2), (std::vector<float>{0.0f, 0.0f})) << item;
        }
    }
}
