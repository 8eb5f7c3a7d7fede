// The intensifier head record's EEPROM image, in the layout the host's record reader walks.
#include "sim/head/IntensifierRecordImage.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/ByteOrder.h"

namespace OrvelSim {
namespace {

// Turns named description values into the bytes of an intensifier head's EEPROM pages. Apply looks
// a key up in the field table, checks and parses its value and hands it to a typed writer; the
// optical table goes through the row writers instead. Every writer ends in a Load into the
// caller's memory at page times 256 plus offset, so nothing is buffered and a later write to the
// same bytes wins. Blank zeroes all pages and therefore has to come before the fields.
constexpr size_t kTextSlot = 20;  // bytes of a text field, its terminator included
constexpr uint8_t kFirstRowOffset = 11;
// Rows the record's pages hold: five-value rows over pages 2 to 6, two-value rows on page 2.
constexpr size_t kFiveValueRows = 63;
// Thirty rows of 8 bytes from offset 11 end at offset 250; one more would run to 258, past the
// page.
constexpr size_t kTwoValueRows = 30;

enum class Kind : uint8_t { Text, Byte, Int, Float };

// A text takes one 20-byte slot whatever its length, so GRADE at 182 is followed by FEATURES at
// 202; count matters to the numeric kinds.
struct FieldPlace {
    std::string_view name;
    uint8_t page;
    uint8_t offset;
    Kind kind;
    uint8_t count = 1;  // values of 4 bytes each, back to back
};

// CCDFLAG3 is the second byte of CCDWORD2 and is given with it.
constexpr std::array<FieldPlace, 37> kFields{{
    {"IDSTRING", 0, 1, Kind::Text},      {"SVERNO", 0, 21, Kind::Text},
    {"IVERNO", 0, 41, Kind::Text},       {"DOM", 0, 61, Kind::Text},
    {"DATE", 0, 81, Kind::Text},         {"OPERATOR", 0, 101, Kind::Text},
    {"HEAD", 0, 121, Kind::Text},        {"DEVICE", 0, 141, Kind::Text},
    {"SENSOR", 0, 161, Kind::Text},      {"COOLER", 0, 181, Kind::Byte},
    {"GRADE", 0, 182, Kind::Text},       {"FEATURES", 0, 202, Kind::Text},
    {"CCDNO", 0, 222, Kind::Text},       {"PIXELSIZE", 1, 0, Kind::Float, 2},
    {"FORMAT", 1, 8, Kind::Int, 2},      {"DUMMIES", 1, 16, Kind::Int, 4},
    {"CCDFLAG1", 1, 32, Kind::Byte},     {"CCDFLAG2", 1, 33, Kind::Byte},
    {"CCDWORD1", 1, 34, Kind::Int},      {"CCDWORD2", 1, 38, Kind::Int},
    {"CCDFLAG4", 1, 43, Kind::Byte},     {"TUBEDIAM", 1, 44, Kind::Text},
    {"GATEWIDTH", 1, 64, Kind::Text},    {"TUBEOPT", 1, 84, Kind::Text},
    {"PCATHODE", 1, 104, Kind::Text},    {"PHOSPHOR", 1, 124, Kind::Text},
    {"PALVER", 1, 144, Kind::Text},      {"GATERVER", 1, 164, Kind::Text},
    {"DDGVER", 1, 184, Kind::Text},      {"PLDVER", 1, 204, Kind::Text},
    {"VUDUREZUVIV", 1, 224, Kind::Byte}, {"GENII", 1, 225, Kind::Byte},
    {"FILMLESS", 1, 226, Kind::Byte},    {"DDG", 1, 227, Kind::Byte},
    {"HEADBOARD", 1, 228, Kind::Text},   {"DirectGate", 1, 248, Kind::Byte},
    {"COMMADD", 0, 0, Kind::Byte},
}};

// Items are trimmed of spaces and tabs, and blank ones are dropped: "1, 2," gives "1" and "2", so
// a closing separator adds no item.
std::vector<std::string> Split(std::string_view text, char separator) {
    std::vector<std::string> items;
    std::stringstream stream{std::string(text)};
    for (std::string item; std::getline(stream, item, separator);) {
        const auto first = item.find_first_not_of(" \t");
        if (first != std::string::npos) {
            items.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
        }
    }
    return items;
}

// Base 0 lets the text choose its radix: "0x1F" is 31 and "010" is 8. errno is cleared first
// because strtoll sets it on overflow but does not reset it on success. Empty text needs its own
// test, since end then already points at the terminator.
long long WholeNumber(const std::string& text, long long minimum, long long maximum) {
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (text.empty() || *end != '\0' || errno == ERANGE || value < minimum || value > maximum) {
        throw std::invalid_argument("expected a whole number from " + std::to_string(minimum) +
                                    " to " + std::to_string(maximum) + ", found \"" + text + "\"");
    }
    return value;
}

float Number(const std::string& text) {
    char* end = nullptr;
    const float value = std::strtof(text.c_str(), &end);
    if (text.empty() || *end != '\0') {
        throw std::invalid_argument("expected a number, found \"" + text + "\"");
    }
    return value;
}

}  // namespace

IntensifierRecordImage& IntensifierRecordImage::Byte(size_t page, uint8_t offset, uint8_t value) {
    mMemory.Load(std::span(&value, 1), page * kPageBytes + offset);
    return *this;
}

// The zero byte ends the text even where a longer one stood before; the older bytes behind it stay
// in memory.
IntensifierRecordImage& IntensifierRecordImage::Text(size_t page, uint8_t offset,
                                                     std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        Byte(page, static_cast<uint8_t>(offset + i), static_cast<uint8_t>(text[i]));
    }
    return Byte(page, static_cast<uint8_t>(offset + text.size()), 0);
}

IntensifierRecordImage& IntensifierRecordImage::Int(size_t page, uint8_t offset, int32_t value) {
    uint8_t bytes[4];
    OrvelUtility::StoreLittleEndian32(bytes, static_cast<uint32_t>(value));
    mMemory.Load(bytes, page * kPageBytes + offset);
    return *this;
}

IntensifierRecordImage& IntensifierRecordImage::Float(size_t page, uint8_t offset, float value) {
    // The bit pattern is stored unchanged, low byte first: 1.0f is 0x3F800000 and lands as 00 00
    // 80 3F.
    return Int(page, offset, std::bit_cast<int32_t>(value));
}

// The three texts land in the slots of IDSTRING, SVERNO and IVERNO. Bytes outside the mark and
// these texts keep what they held.
IntensifierRecordImage& IntensifierRecordImage::Record(std::string_view version) {
    Byte(0, 0, kRecordMark);
    Text(0, 1, "Orvel Technology");
    Text(0, 21, version);
    return Text(0, 41, "SN-1234");
}

IntensifierRecordImage& IntensifierRecordImage::Table(int32_t rows, std::string_view name) {
    // The name has to be written before the count: "OPTICAL" fills offsets 0 to 6, its terminator
    // falls on offset 7, and the count then overwrites it at 7 to 10.
    Text(kTablePage, 0, name);
    return Int(kTablePage, 7, rows);
}

// The values form one run that ignores row borders when it changes page. Row 12 holds values 60 to
// 64: value 60 goes to offset 251 of the table page, and 61 to 64 go to offsets 0 to 12 of the
// next page. The last row allowed by Apply, 62, ends with value 314 on page 6 at offset 244.
IntensifierRecordImage& IntensifierRecordImage::FiveValueRow(int32_t row,
                                                             const float (&values)[5]) {
    for (int32_t v = 0; v < 5; ++v) {
        const int32_t k = row * 5 + v;
        if (k < kValuesOnTablePage) {
            Float(kTablePage, static_cast<uint8_t>(kFirstRowOffset + 4 * k), values[v]);
        } else {
            const int32_t later = k - kValuesOnTablePage;
            Float(kTablePage + 1 + static_cast<size_t>(later / kValuesPerPage),
                  static_cast<uint8_t>(4 * (later % kValuesPerPage)), values[v]);
        }
    }
    return *this;
}

IntensifierRecordImage& IntensifierRecordImage::TwoValueRow(int32_t row, float measured,
                                                            float target) {
    Float(kTablePage, static_cast<uint8_t>(kFirstRowOffset + 8 * row), measured);
    return Float(kTablePage, static_cast<uint8_t>(kFirstRowOffset + 4 + 8 * row), target);
}

IntensifierRecordImage& IntensifierRecordImage::Blank() {
    mMemory.Load(std::vector<uint8_t>(kPages * kPageBytes, 0));
    // COMMADD has the same place as the mark, so an entry for it applied later replaces this byte.
    return Byte(0, 0, kRecordMark);
}

void IntensifierRecordImage::Apply(const HeadStructureEntry& entry) {
    if (entry.key == "OpticalTable") {
        ApplyOpticalTable(entry.value);
        return;
    }
    const auto place = std::find_if(kFields.begin(), kFields.end(),
                                    [&](const FieldPlace& f) { return f.name == entry.key; });
    if (place == kFields.end()) {
        throw std::invalid_argument("not a field of the intensifier record");
    }
    // Texts are handled before the split, so commas and surrounding blanks in them are kept as
    // given.
    if (place->kind == Kind::Text) {
        if (entry.value.size() >= kTextSlot) {
            throw std::invalid_argument("a text of at most 19 characters");
        }
        Text(place->page, place->offset, entry.value);
        return;
    }
    // The count is checked before the first write, but each value is parsed just before its own,
    // so a bad third value throws with two already stored.
    const std::vector<std::string> values = Split(entry.value, ',');
    if (values.size() != place->count) {
        throw std::invalid_argument("expected " + std::to_string(place->count) + " value(s)");
    }
    for (size_t i = 0; i < values.size(); ++i) {
        // DUMMIES, four values from offset 16, goes to 16, 20, 24 and 28.
        const auto offset = static_cast<uint8_t>(place->offset + 4 * i);
        switch (place->kind) {
            case Kind::Byte:
                Byte(place->page, offset, static_cast<uint8_t>(WholeNumber(values[i], 0, 255)));
                break;
            case Kind::Int:
                Int(place->page, offset,
                    static_cast<int32_t>(WholeNumber(values[i], INT32_MIN, INT32_MAX)));
                break;
            case Kind::Float:
                Float(place->page, offset, Number(values[i]));
                break;
            case Kind::Text:
                break;
        }
    }
}

// The number of values in a row picks its layout, and the row's position picks its place. Row 63
// of five values is refused because it would need values 315 to 319, while the pages hold 317 in
// all (61 and four times 64).
void IntensifierRecordImage::ApplyOpticalTable(std::string_view text) {
    const std::vector<std::string> rows = Split(text, ';');
    for (size_t row = 0; row < rows.size(); ++row) {
        const std::vector<std::string> values = Split(rows[row], ',');
        const auto index = static_cast<int32_t>(row);
        if (values.size() == 5 && row < kFiveValueRows) {
            float five[5];
            std::transform(values.begin(), values.end(), five, Number);
            FiveValueRow(index, five);
        } else if (values.size() == 2 && row < kTwoValueRows) {
            TwoValueRow(index, Number(values[0]), Number(values[1]));
        } else {
            throw std::invalid_argument("row " + std::to_string(row) +
                                        ": five values in the first 63 rows, or two in the "
                                        "first 30");
        }
    }
    // Written last, so a row that throws leaves the previous name and count in place, though the
    // rows before it are already stored.
    Table(static_cast<int32_t>(rows.size()));
}

}  // namespace OrvelSim
