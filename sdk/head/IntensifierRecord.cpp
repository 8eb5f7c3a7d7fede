// Reading the intensified head's EEPROM record: single-byte random reads of its pages, the
// camera serial number from its version text, and the optical table in either row layout.
#include "head/IntensifierRecord.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <limits>
#include <string_view>

#include "util/Log.h"
#include "util/SafeString.h"

namespace {

using Record = TIntensifierRecord;
using TextMember = char (Record::*)[Record::kTextBytes];
using ByteMember = uint8_t Record::*;

// IsValid compares this with IDSTRING in any case, but the lengths must match too, so a longer
// text that merely begins this way does not pass.
constexpr std::string_view kMakerIdentity = "Orvel Technology";
constexpr std::string_view kOpticalTableName = "OPTICAL";
constexpr char kFirstVersionWithDirectGate[] = "1.0";  // later layouts carry DirectGate
constexpr char kLastTwoValueVersion[] = "1.1";         // later layouts have five-value rows
// ReadByte alone waits this long; texts, integers and floats are read without a pause.
constexpr float kByteReadWaitMs = 10.0f;

// Pages, counted from the record's base device.
constexpr uint8_t kIdentityPage = 0;
constexpr uint8_t kSensorPage = 1;
constexpr uint8_t kFirstTablePage = 2;
// With the default BaseDevice of 80 this is device 87, so the table pages are devices 82 to 86.
constexpr uint8_t kControlPage = 7;
// The control device takes these two blocks before the record is read.
constexpr std::array<uint8_t, 2> kFirstControlBlock{0xFF, 0x02};
constexpr std::array<uint8_t, 3> kSecondControlBlock{0xFF, 0x02, 0x06};

// The optical table page: its name (7 characters), the row count, then the rows.
constexpr std::size_t kTableNameLength = 7;
constexpr uint8_t kRowCountOffset = 7;
// The row count is a four-byte integer at bytes 7 to 10, so the rows begin right behind it, off
// any 4-byte boundary.
constexpr uint8_t kFirstRowOffset = 11;
constexpr int32_t kMinimumRows = 2;
// More than either layout can hold; the row readers cut a larger count down to what fits.
constexpr int32_t kMaximumRows = 254;
// Five-value rows run on as one stream of 4-byte values: a value whose successor would start
// past byte 252 is the last of its page, and the stream goes on at byte 0 of the next device.
constexpr uint8_t kLastValueOffset = 252;
// (252 - 11) / 4 + 1 = 61 values, at bytes 11, 15 and so on up to 251.
constexpr int32_t kValuesOnFirstTablePage = (kLastValueOffset - kFirstRowOffset) / 4 + 1;
constexpr int32_t kValuesOnLaterTablePages = kLastValueOffset / 4 + 1;
// Four more pages of 64 values follow the first: (61 + 4 * 64) / 5 = 63 whole rows, the two values
// left over being unused.
constexpr int32_t kFiveValueRowsBeforeControlPage =
    (kValuesOnFirstTablePage + (kControlPage - kFirstTablePage - 1) * kValuesOnLaterTablePages) /
    Record::kColumns;
// Two-value rows (8 bytes each) stay on the first table page.
constexpr int32_t kTwoValueRowBytes = 8;
// (256 - 11) / 8 = 30 rows; the last one starts at byte 243 and ends at byte 250.
constexpr int32_t kTwoValueRowsOnPage = (256 - kFirstRowOffset) / kTwoValueRowBytes;

// Pairs a byte offset in a page with the member that receives the text, so one loop can read a
// whole list of fields.
struct TextField {
    uint8_t offset;
    TextMember text;
};

struct ByteField {
    uint8_t offset;
    ByteMember value;
};

// Kept apart from the other texts because IVERNO is passed on as the serial number as soon as
// these are read, and SVERNO later selects the layout of the sensor page and the optical table.
constexpr std::array kVersionTexts{
    TextField{1, &Record::IDSTRING},
    TextField{21, &Record::SVERNO},
    TextField{41, &Record::IVERNO},
};
constexpr std::array kHeadTexts{
    TextField{61, &Record::DOM},       TextField{81, &Record::DATE},
    TextField{101, &Record::OPERATOR}, TextField{121, &Record::HEAD},
    TextField{141, &Record::DEVICE},   TextField{161, &Record::SENSOR},
};
constexpr ByteField kCooler{181, &Record::COOLER};
constexpr std::array kSensorTexts{
    TextField{182, &Record::GRADE},
    TextField{202, &Record::FEATURES},
    TextField{222, &Record::CCDNO},
};
constexpr std::array kTubeTexts{
    TextField{44, &Record::TUBEDIAM},  TextField{64, &Record::GATEWIDTH},
    TextField{84, &Record::TUBEOPT},   TextField{104, &Record::PCATHODE},
    TextField{124, &Record::PHOSPHOR}, TextField{144, &Record::PALVER},
    TextField{164, &Record::GATERVER}, TextField{184, &Record::DDGVER},
    TextField{204, &Record::PLDVER},   TextField{228, &Record::HEADBOARD},
};
constexpr std::array kOptionBytes{
    ByteField{32, &Record::CCDFLAG1}, ByteField{33, &Record::CCDFLAG2},
    ByteField{39, &Record::CCDFLAG3}, ByteField{224, &Record::VUDUREZUVIV},
    ByteField{225, &Record::GENII},   ByteField{226, &Record::FILMLESS},
    ByteField{227, &Record::DDG},
};
// Not in kOptionBytes because it is read only when SVERNO sorts after "1.0".
constexpr ByteField kDirectGate{248, &Record::DirectGate};
constexpr ByteField kFlag4{43, &Record::CCDFLAG4};
constexpr uint8_t kWord1Offset = 34;
constexpr uint8_t kWord2Offset = 38;
constexpr uint8_t kPixelSizeOffset = 0;
constexpr uint8_t kFormatOffset = 8;
constexpr uint8_t kDummiesOffset = 16;

// The casts to unsigned char are needed because std::tolower is undefined for negative values,
// which a plain char from the EEPROM may hold.
bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The decimal number that starts at the first digit of the text (0 without one), held at the
// largest int32 when it has more digits than that.
int32_t SerialNumberFrom(std::string_view text) {
    // Leading characters that are not digits are skipped and the number ends at the next one:
    // "A12-7" gives 12.
    const auto digit = std::ranges::find_if(text, IsDigit);
    int64_t number = 0;
    for (auto c = digit; c != text.end() && IsDigit(*c); ++c) {
        // The clamp runs at each digit, so the 64-bit product stays far from overflow, and once
        // the limit is reached further digits leave it there.
        number = std::min<int64_t>(number * 10 + (*c - '0'), std::numeric_limits<int32_t>::max());
    }
    return static_cast<int32_t>(number);
}

// The length is bounded by the buffer, so the view stays inside it even without a terminator. It
// refers to the member itself and changes with the next read of that field.
std::string_view TextOf(const char (&text)[Record::kTextBytes]) {
    return {text, ::strnlen(text, Record::kTextBytes)};
}

void WarnRowsCut(int32_t rows, int32_t kept) {
    if (OrvelLog::Record record{OrvelLog::Severity::warning}) {
        record << "intensifier record: the optical table names " << rows << " rows; " << kept
               << " fit its pages";
    }
}

}  // namespace

TIntensifierRecord::TIntensifierRecord(IHeadController& headController, TAcqData& acqData)
    : HeadController(headController), AcqData(acqData) {}

// The text alone is not enough: IDSTRING starts out as the maker's name, so a record that was
// never read would pass without mRead.
bool TIntensifierRecord::IsValid() const {
    return mRead && EqualIgnoringCase(TextOf(IDSTRING), kMakerIdentity);
}

// An index outside 0 to 4 gives an empty span. The span points into mColumns, so it must not be
// used after the table is cleared or read again.
std::span<const float> TIntensifierRecord::GetColumn(int32_t column) const {
    if (column < 0 || column >= kColumns) {
        return {};
    }
    return mColumns[static_cast<std::size_t>(column)];
}

// --- Single reads ---

uint32_t TIntensifierRecord::ReadByte(uint8_t device, uint8_t offset, uint8_t& value) {
    HeadController.BusyWait(kByteReadWaitMs);
    // This hands back the controller's own status, to be compared with kSuccess, whereas ReadText,
    // ReadInt and ReadFloat return 0 or 1.
    return HeadController.I2CRead(device, offset, value);
}

// Reads up to `length` characters one byte at a time and returns 0, or 1 at the first failed
// transfer. If the first byte already fails, the buffer keeps its former text.
int32_t TIntensifierRecord::ReadText(std::span<char> text, std::size_t length, uint8_t device,
                                     uint8_t offset) {
    // Room is always kept for the terminator; a byte that could not be read is not stored.
    const std::size_t count = text.empty() ? 0 : std::min(length, text.size() - 1);
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t value = 0;
        if (HeadController.I2CRead(device, static_cast<uint8_t>(offset + i), value) !=
            IHeadController::kSuccess) {
            return 1;
        }
        text[i] = static_cast<char>(value);
        // Terminating after each character keeps the text valid if the next transfer fails. The
        // index stays in range because count is at most the buffer size less one.
        text[i + 1] = '\0';
        if (value == 0) {
            break;
        }
    }
    return 0;
}

// Builds the word from four bytes, lowest first: 0x00, 0x04, 0x00, 0x00 gives 1024. After a
// failure `word` holds just the bytes read before it.
bool TIntensifierRecord::ReadWord(uint32_t& word, uint8_t device, uint8_t offset) {
    word = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t value = 0;
        if (HeadController.I2CRead(device, static_cast<uint8_t>(offset + i), value) !=
            IHeadController::kSuccess) {
            return false;
        }
        word |= static_cast<uint32_t>(value) << (8 * i);
    }
    return true;
}

int32_t TIntensifierRecord::ReadInt(int32_t& value, uint8_t device, uint8_t offset) {
    uint32_t word = 0;
    const bool read = ReadWord(word, device, offset);
    // Stored even after a failed read, when it may be only part of the number, so callers must
    // check the result before using it.
    value = static_cast<int32_t>(word);
    return read ? 0 : 1;
}

// A float is stored only when all four bytes were read: a part of one is no value at all.
int32_t TIntensifierRecord::ReadFloat(float& value, uint8_t device, uint8_t offset) {
    uint32_t word = 0;
    if (!ReadWord(word, device, offset)) {
        return 1;
    }
    // The bits are taken over unchanged, not converted: the word 0x41500000 becomes 13.0.
    value = std::bit_cast<float>(word);
    return 0;
}

// --- The record ---

bool TIntensifierRecord::WriteControlBlocks() {
    const auto control = static_cast<uint8_t>(BaseDevice + kControlPage);
    // The second block is sent only if the first was accepted.
    return HeadController.I2CBlockWrite(control, kFirstControlBlock) == IHeadController::kSuccess &&
           HeadController.I2CBlockWrite(control, kSecondControlBlock) == IHeadController::kSuccess;
}

// Reads the page in ascending offset order and gives up at the first failed transfer, leaving the
// later fields as they were.
bool TIntensifierRecord::ReadIdentityPage() {
    const auto device = static_cast<uint8_t>(BaseDevice + kIdentityPage);
    const auto readTexts = [&](std::span<const TextField> fields) {
        return std::ranges::all_of(fields, [&](const TextField& field) {
            return ReadText(this->*field.text, kTextBytes, device, field.offset) == 0;
        });
    };
    if (!readTexts(kVersionTexts)) {
        return false;
    }
    // Done before the rest of the page, so the controller has the number even if a later read
    // fails. A text without digits gives 0.
    HeadController.SetCameraSerialNumber(SerialNumberFrom(TextOf(IVERNO)));
    return readTexts(kHeadTexts) &&
           ReadByte(device, kCooler.offset, this->*kCooler.value) == IHeadController::kSuccess &&
           readTexts(kSensorTexts);
}

// Must run after ReadIdentityPage, because SVERNO decides whether DirectGate is read.
bool TIntensifierRecord::ReadSensorPage() {
    const auto device = static_cast<uint8_t>(BaseDevice + kSensorPage);
    for (uint8_t j = 0; j < 2; ++j) {
        // Size and format alternate: bytes 0 and 8 for the first axis, then 4 and 12 for the
        // second.
        if (ReadFloat(PIXELSIZE[j], device, static_cast<uint8_t>(kPixelSizeOffset + 4 * j)) != 0 ||
            ReadInt(FORMAT[j], device, static_cast<uint8_t>(kFormatOffset + 4 * j)) != 0) {
            return false;
        }
    }
    for (uint8_t j = 0; j < 4; ++j) {
        if (ReadInt(DUMMIES[j], device, static_cast<uint8_t>(kDummiesOffset + 4 * j)) != 0) {
            return false;
        }
    }
    for (const TextField& field : kTubeTexts) {
        if (ReadText(this->*field.text, kTextBytes, device, field.offset) != 0) {
            return false;
        }
    }
    const auto readByte = [&](const ByteField& field) {
        return ReadByte(device, field.offset, this->*field.value) == IHeadController::kSuccess;
    };
    if (!std::ranges::all_of(kOptionBytes, readByte)) {
        return false;
    }
    // Reset first, so that a layout without this byte reports 0 and not the value of an earlier
    // read.
    DirectGate = 0;
    // The versions are compared as text: "1.0" itself skips the byte, "1.1" reads it.
    if (std::strcmp(SVERNO, kFirstVersionWithDirectGate) > 0 && !readByte(kDirectGate)) {
        return false;
    }
    return readByte(kFlag4) && ReadInt(CCDWORD1, device, kWord1Offset) == 0 &&
           ReadInt(CCDWORD2, device, kWord2Offset) == 0;
}

// Runs the steps in a fixed order: control blocks, record mark, identity page, sensor page,
// optical table. Since kRead is also returned for a head without a record, callers need IsValid to
// tell the two apart.
int32_t TIntensifierRecord::Read() {
    // Cleared first, so a repeated read that fails does not leave the record marked as read.
    mRead = false;
    if (!WriteControlBlocks()) {
        return kI2CFailure;
    }
    if (ReadByte(static_cast<uint8_t>(BaseDevice + kIdentityPage), 0, COMMADD) !=
        IHeadController::kSuccess) {
        return kI2CFailure;
    }
    if (COMMADD != kRecordMark) {
        return kRead;
    }
    if (!ReadIdentityPage() || !ReadSensorPage()) {
        return kI2CFailure;
    }
    const int32_t result = ReadOpticalTable();
    // Set whatever the table gave: a missing table or a singular fit still leaves the texts and
    // options usable.
    mRead = true;
    return result;
}

// --- The optical table ---

void TIntensifierRecord::ClearOpticalTable() {
    // The coefficients go together with the rows they were fitted to.
    for (std::vector<float>& column : mColumns) {
        column.clear();
    }
    mCoefficients.reset();
}

void TIntensifierRecord::ReadFiveValueRows(std::array<std::vector<float>, kColumns>& columns,
                                           int32_t rows) {
    const int32_t kept = std::min(rows, kFiveValueRowsBeforeControlPage);
    if (kept < rows) {
        WarnRowsCut(rows, kept);
    }
    // `device` and `offset` are the position in the stream; readNext moves both on with each
    // value.
    auto device = static_cast<uint8_t>(BaseDevice + kFirstTablePage);
    uint8_t offset = kFirstRowOffset;
    const auto readNext = [&](float& value) {
        const bool read = ReadFloat(value, device, offset) == 0;
        // From byte 248 the next value is at 252, but from 251 it would be at 255, so the stream
        // moves to the next device. The position advances after a failed read too, which keeps
        // later values in their places.
        if (offset + 4 > kLastValueOffset) {
            ++device;
            offset = 0;
        } else {
            offset = static_cast<uint8_t>(offset + 4);
        }
        return read;
    };
    for (int32_t row = 0; row < kept; ++row) {
        std::array<float, kColumns> values{};
        // Only the first value of a row decides whether the row was read.
        if (!readNext(values[0])) {
            return;
        }
        for (std::size_t v = 1; v < values.size(); ++v) {
            // A failed read here leaves the value at 0 and the row is still stored.
            readNext(values[v]);
        }
        for (std::size_t c = 0; c < values.size(); ++c) {
            columns[c].push_back(values[c]);
        }
    }
}

void TIntensifierRecord::ReadTwoValueRows(std::array<std::vector<float>, kColumns>& columns,
                                          int32_t rows) {
    const int32_t kept = std::min(rows, kTwoValueRowsOnPage);
    if (kept < rows) {
        WarnRowsCut(rows, kept);
    }
    const auto device = static_cast<uint8_t>(BaseDevice + kFirstTablePage);
    for (int32_t row = 0; row < kept; ++row) {
        // At most 11 + 8 * 29 = 243, so neither this offset nor the one four bytes on overflows a
        // byte.
        const auto offset = static_cast<uint8_t>(kFirstRowOffset + kTwoValueRowBytes * row);
        float measured = 0.0f;
        if (ReadFloat(measured, device, offset) != 0) {
            return;
        }
        float target = 0.0f;
        // The result is not checked: a row whose target cannot be read is kept with target 0.
        ReadFloat(target, device, static_cast<uint8_t>(offset + 4));
        // Fits the pair into the five-column form. With the measured value in both columns 1 and
        // 3, their mean, which the fit uses as x, is the measured value itself.
        const std::array<float, kColumns> values{target, measured, 0.0f, measured, 0.0f};
        for (std::size_t c = 0; c < values.size(); ++c) {
            columns[c].push_back(values[c]);
        }
    }
}

int32_t TIntensifierRecord::ReadOpticalTable() {
    // Cleared before any transfer, so every early return leaves no rows and no coefficients.
    ClearOpticalTable();
    // Replaces the name of an earlier read, which would otherwise remain if the first byte could
    // not be read.
    SafeStrCpy(TableName, "ERROR");
    const auto device = static_cast<uint8_t>(BaseDevice + kFirstTablePage);
    // Only seven characters are read and the match is exact, including case.
    if (ReadText(TableName, kTableNameLength, device, 0) != 0 ||
        TextOf(TableName) != kOpticalTableName) {
        return kRead;
    }
    int32_t rows = 0;
    if (ReadInt(rows, device, kRowCountOffset) != 0 || rows < kMinimumRows || rows > kMaximumRows) {
        return kRead;
    }
    // Collected in local vectors, so the spans handed to FitOpticalTable do not point into
    // mColumns.
    std::array<std::vector<float>, kColumns> columns;
    // Also a text comparison: "1.1" and below have two-value rows, "1.2" has five-value rows, and
    // so does "1.10", which sorts after "1.1".
    if (std::strcmp(SVERNO, kLastTwoValueVersion) > 0) {
        ReadFiveValueRows(columns, rows);
    } else {
        ReadTwoValueRows(columns, rows);
    }
    // The row count passed is that of the rows really stored, which is less than `rows` after a
    // cut or a failed read.
    return FitOpticalTable({columns[0], columns[1], columns[2], columns[3], columns[4]},
                           static_cast<int32_t>(columns[0].size()));
}
