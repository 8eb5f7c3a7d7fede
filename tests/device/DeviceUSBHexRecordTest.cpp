// The Intel HEX reader of the FX2 firmware download: what it loads, what it passes over and what
// it refuses.
#include "device/DeviceUSBHexRecord.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// One record copied out of the chain without its link, so that the defaulted equality can compare
// a whole chain with a literal list in a single assertion.
struct LoadedRecord {
    uint8_t length;
    uint16_t address;
    uint8_t type;
    std::vector<uint8_t> data;
    friend bool operator==(const LoadedRecord&, const LoadedRecord&) = default;
};

// Follows the next pointers from the caller's head until one is null. The first `length` bytes of
// the data are copied, so whatever the rest of a record's buffer holds takes no part in a
// comparison.
std::vector<LoadedRecord> Chain(const THexRecord& head) {
    std::vector<LoadedRecord> records;
    for (const THexRecord* record = &head; record != nullptr; record = record->next.get()) {
        records.push_back({record->length,
                           record->address,
                           record->type,
                           {record->data.begin(), record->data.begin() + record->length}});
    }
    return records;
}

int32_t Read(const std::string& text, THexRecord& head) {
    std::istringstream stream(text);
    return ReadHexFile(stream, head);
}

TEST(HexRecordReader, DataRecordsThenTheEndRecordThenOneEmptyRecord) {
    THexRecord head;
    // The bytes of the first record add up to 3 + 2 + 1 = 6, which calls for the checksum FA; the
    // text has 00 and still loads.
    ASSERT_EQ(Read(":0300000002010000\r\n:02123400ABCD00\r\n:00000001FF\r\n", head), 0);
    const std::vector<LoadedRecord> expected{{3, 0x0000, 0, {0x02, 0x01, 0x00}},
                                             {2, 0x1234, 0, {0xAB, 0xCD}},
                                             {0, 0x0000, 1, {}},
                                             {0, 0x0000, 0, {}}};
    EXPECT_EQ(Chain(head), expected) << "checksums are not checked";
}

TEST(HexRecordReader, TextAroundRecordsAndLowerCaseDigitsAreAccepted) {
    THexRecord head;
    // The record ends after the checksum 99, so " trailing" is passed over like the line without a
    // colon and the empty line. The end record needs no line break after it.
    ASSERT_EQ(Read("firmware 1.2\n:01200000ab99 trailing\n\n:00000001FF", head), 0);
    EXPECT_EQ(Chain(head).front(), (LoadedRecord{1, 0x2000, 0, {0xAB}}));
}

// Address records that leave the base at 0 and start-address records carry nothing to load.
TEST(HexRecordReader, ZeroBaseAndStartAddressRecordsArePassedOver) {
    THexRecord head;
    ASSERT_EQ(Read(":020000040000FA\n:0100100042AD\n:020000020000FC\n:0400000500000000F7\n"
                   ":0100110043AB\n:00000001FF\n",
                   head),
              0);
    const std::vector<LoadedRecord> chain = Chain(head);
    // Two data records, the end record and the closing empty record; the records of types 04, 02
    // and 05 leave no entry.
    ASSERT_EQ(chain.size(), 4u);
    EXPECT_EQ(chain[0], (LoadedRecord{1, 0x0010, 0, {0x42}}));
    EXPECT_EQ(chain[1], (LoadedRecord{1, 0x0011, 0, {0x43}}));
    EXPECT_EQ(chain[2].type, 1);
}

struct Malformed {
    const char* what;
    const char* text;
};

class HexRecordReaderRefuses : public ::testing::TestWithParam<Malformed> {};

// Firmware the FX2 cannot load whole is refused rather than loaded in part.
TEST_P(HexRecordReaderRefuses, TheText) {
    THexRecord head;
    EXPECT_EQ(Read(GetParam().text, head), 1) << GetParam().what;
}

// Five of the texts close with a valid end record, so a missing end cannot be what refuses them.
// Linear base 0001 stands for 0x10000, and segment 1000 times 16 gives the same. Two bytes from
// 0xFFFF would put the second at 0x10000, beyond a 16-bit address.
INSTANTIATE_TEST_SUITE_P(
    Cases, HexRecordReaderRefuses,
    ::testing::Values(Malformed{"no end record", ":0100000042BD\n"}, Malformed{"empty text", ""},
                      Malformed{"header cut short", ":0100000042BD\n:010000"},
                      Malformed{"data cut short", ":04000000010203"},
                      Malformed{"not a hex digit", ":01000000G2BD\n:00000001FF\n"},
                      Malformed{"extended linear address above 0",
                                ":0100000042BD\n:020000040001F9\n:0100000043BC\n:00000001FF\n"},
                      Malformed{"extended segment address above 0",
                                ":020000021000EC\n:0100000042BD\n:00000001FF\n"},
                      Malformed{"undefined record type", ":0000000600FA\n:00000001FF\n"},
                      Malformed{"record past address 0xFFFF", ":02FFFF000102FD\n:00000001FF\n"}));

TEST(HexRecordReader, TextLargerThanAnyFirmwareIsRefused) {
    // Spaces outside a record are otherwise passed over and the end record is valid, so the size
    // is what has to refuse this text. It exceeds the limit by the 12 characters of the last line.
    std::string text(static_cast<size_t>(kMaxHexTextSize), ' ');
    text += ":00000001FF\n";
    THexRecord head;
    EXPECT_EQ(Read(text, head), 1);
}

}  // namespace
