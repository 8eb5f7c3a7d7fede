// Items of the intensifier head record served by number: values, texts with their terminator,
// the optical table and its fit; unknown items, unread records, missing fits and short buffers
// leave the caller's buffer untouched.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "IntensifierRecordHead.h"
#include "support/ScopedTimeScale.h"

namespace {

using Accessor = TIntensifierRecordAccessor;
using Bytes = std::vector<uint8_t>;

// Reads a simulated head's record and then asks the accessor for its items by number, comparing
// the bytes that land in a caller's buffer. Buffers are filled with this pattern first, so a
// refused request or an empty item can be told from a copy that wrote something. The fixture
// supplies a head and a record with a fitted table; tests that need a fault, another table or an
// unread record build their own head. A record has to be read before the accessor serves anything
// from it.
constexpr uint8_t kUntouched = 0xA5;

// The buffer is exactly as large as Value, so an item bigger than the type fails the check instead
// of overrunning. The check is EXPECT because a gtest ASSERT cannot be used in a function that
// returns a value; after a failure the caller gets the value as it stands.
template <typename Value>
Value ItemAs(const Accessor& accessor, int32_t item) {
    Value value{};
    EXPECT_EQ(accessor.GetItem(item, std::span(reinterpret_cast<uint8_t*>(&value), sizeof(value))),
              Accessor::kItemCopied);
    return value;
}

// Building the string relies on the copied terminator: the rest of the buffer is 0xA5 and contains
// no NUL of its own.
std::string TextItem(const Accessor& accessor, int32_t item) {
    Bytes buffer(32, kUntouched);
    EXPECT_EQ(accessor.GetItem(item, buffer), Accessor::kItemCopied);
    return reinterpret_cast<const char*>(buffer.data());
}

class IntensifierRecordItems : public ::testing::Test {
protected:
    // A read record whose table of five rows is fitted.
    void ReadFittedRecord() {
        head.Record("1.2").Text(0, 141, "77").Byte(1, 225, 0).Table(5);
        head.Float(1, 0, 12.5f).Float(1, 4, 6.25f).Int(1, 8, 1600).Int(1, 12, 200);
        for (int32_t row = 0; row < 5; ++row) {
            const auto x = static_cast<float>(row + 1);
            // Column 0 is 2 + 3x + 0.5x² and columns 1 and 3 are both x, giving 5.5, 10, 15.5, 22
            // and 29.5 for x from 1 to 5. These are exact in float, so the fit can be checked to
            // 1e-9. The constants 9 and 8 make columns 2 and 4 recognisable.
            head.FiveValueRow(row, {2.0f + 3.0f * x + 0.5f * x * x, x, 9.0f, x, 8.0f});
        }
        ASSERT_EQ(head.record.Read(), TIntensifierRecord::kRead);
    }

    OrvelTest::ScopedTimeScale fast{1000.0};
    IntensifierRecordHead head;
    // Members are initialised in declaration order, so head must stay above this reference into
    // it.
    const Accessor& accessor = head.accessor;
};

TEST_F(IntensifierRecordItems, ValuesAndTextsAreCopiedByNumber) {
    ReadFittedRecord();
    EXPECT_EQ(ItemAs<uint8_t>(accessor, 1), 43);
    EXPECT_EQ(TextItem(accessor, 2), "Orvel Technology");
    // 16 characters and the NUL.
    EXPECT_EQ(accessor.GetItemSize(2), 17u) << "the text and its terminator";
    EXPECT_EQ(TextItem(accessor, 9), "77");
    // One item joins two neighbouring fields: the floats written at offsets 0 and 4 of page 1 come
    // back as a pair.
    EXPECT_EQ((ItemAs<std::array<float, 2>>(accessor, 15)), (std::array<float, 2>{12.5f, 6.25f}));
    EXPECT_EQ((ItemAs<std::array<int32_t, 2>>(accessor, 16)), (std::array<int32_t, 2>{1600, 200}));
    EXPECT_EQ(ItemAs<uint8_t>(accessor, 34), 0) << "GENII";
    EXPECT_EQ(TextItem(accessor, 39), "OPTICAL");
    EXPECT_EQ(ItemAs<int32_t>(accessor, 40), 5);
    // Items 41 to 45 are the table's columns 0 to 4, so 43 is the column of nines and 45 is five
    // floats, 20 bytes.
    EXPECT_EQ((ItemAs<std::array<float, 5>>(accessor, 43)), (std::array<float, 5>{9, 9, 9, 9, 9}));
    EXPECT_EQ(accessor.GetItemSize(45), 5 * sizeof(float));
}

TEST_F(IntensifierRecordItems, FitItemGivesC0C1C2InOrder) {
    ReadFittedRecord();
    const auto c = ItemAs<std::array<double, 3>>(accessor, 46);
    EXPECT_NEAR(c[0], 2.0, 1e-9);
    EXPECT_NEAR(c[1], 3.0, 1e-9);
    EXPECT_NEAR(c[2], 0.5, 1e-9);
}

// Three rows make a readable table but yield no coefficients, and Read still reports success, so a
// caller learns of the missing fit from the item itself.
TEST_F(IntensifierRecordItems, FitItemOfARecordWithoutAFitIsRefused) {
    head.Record("1.2").Table(3);
    for (int32_t row = 0; row < 3; ++row) {
        const auto x = static_cast<float>(row + 1);
        head.FiveValueRow(row, {x, x, 0, x, 0});
    }
    ASSERT_EQ(head.record.Read(), TIntensifierRecord::kRead);
    // 24 bytes is room for three doubles, so the refusal comes from the missing fit and not from
    // the size.
    Bytes buffer(24, kUntouched);
    EXPECT_EQ(accessor.GetItem(46, buffer), Accessor::kItemUnavailable);
    EXPECT_EQ(buffer, Bytes(24, kUntouched));
    EXPECT_EQ(accessor.GetItemSize(46), 0u);
}

// Unlike the missing fit, a column without rows counts as copied, with zero bytes written. Callers
// must look at the row count in item 40 to tell whether the buffer was filled.
TEST_F(IntensifierRecordItems, EmptyTableCopiesNothing) {
    head.Record();
    ASSERT_EQ(head.record.Read(), TIntensifierRecord::kRead);
    EXPECT_EQ(ItemAs<int32_t>(accessor, 40), 0);
    for (int32_t item = 41; item <= 45; ++item) {
        Bytes buffer(8, kUntouched);
        EXPECT_EQ(accessor.GetItem(item, buffer), Accessor::kItemCopied);
        EXPECT_EQ(buffer, Bytes(8, kUntouched));
    }
}

TEST_F(IntensifierRecordItems, TableNameShowsWhatTheTablePageHeld) {
    {
        IntensifierRecordHead h;
        h.Record();
        // Device 82 holds the table page. Its failure does not fail the read; it shows up as the
        // name ERROR.
        h.controller.faults.SetI2CNack(82, true);
        ASSERT_EQ(h.record.Read(), TIntensifierRecord::kRead);
        EXPECT_EQ(TextItem(h.accessor, 39), "ERROR");
    }
    {
        IntensifierRecordHead h;
        h.Record().Table(5, "LINEARTABLE");
        ASSERT_EQ(h.record.Read(), TIntensifierRecord::kRead);
        // The name is cut after seven characters, the length of OPTICAL.
        EXPECT_EQ(TextItem(h.accessor, 39), "LINEART");
    }
}

TEST_F(IntensifierRecordItems, RefusedRequestsLeaveTheBufferUntouched) {
    struct Case {
        std::string name;
        bool read;
        int32_t item;
        std::size_t bufferBytes;
        int32_t result;
    };
    // The limits are missed by one byte: the text needs 17 and gets 16, the column needs 5 * 4 =
    // 20 and gets 19. An unread record answers kRecordNotValid even for item 47, so validity is
    // tested before the number.
    const std::vector<Case> cases{
        {"item 0", true, 0, 32, Accessor::kUnknownItem},
        {"item 47", true, 47, 32, Accessor::kUnknownItem},
        {"negative item", true, -3, 32, Accessor::kUnknownItem},
        {"unread record, item 2", false, 2, 32, Accessor::kRecordNotValid},
        {"unread record, item 47", false, 47, 32, Accessor::kRecordNotValid},
        {"text larger than the buffer", true, 2, 16, Accessor::kBufferTooSmall},
        {"column larger than the buffer", true, 41, 19, Accessor::kBufferTooSmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new head for each case, since a record that was read once would spoil the unread
        // cases.
        IntensifierRecordHead h;
        h.Record("1.2").Table(5);
        for (int32_t row = 0; row < 5; ++row) {
            const auto x = static_cast<float>(row + 1);
            h.FiveValueRow(row, {x, x, 0, x, 0});
        }
        if (c.read) {
            ASSERT_EQ(h.record.Read(), TIntensifierRecord::kRead);
        }
        Bytes buffer(c.bufferBytes, kUntouched);
        EXPECT_EQ(h.accessor.GetItem(c.item, buffer), c.result);
        EXPECT_EQ(buffer, Bytes(c.bufferBytes, kUntouched));
    }
    // An accessor without a record answers as if the record were unread, so callers need no null
    // check of their own.
    const Accessor withoutRecord(nullptr);
    Bytes buffer(4, kUntouched);
    EXPECT_EQ(withoutRecord.GetItem(1, buffer), Accessor::kRecordNotValid);
}

}  // namespace
