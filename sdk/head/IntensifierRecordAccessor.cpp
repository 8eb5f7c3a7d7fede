// The item table of the intensifier head record and the copy of one item.
#include "head/IntensifierRecordAccessor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace {

using Record = TIntensifierRecord;
using Bytes = std::vector<uint8_t>;

// Appends the object's memory as it stands, in the byte order of the host. An array member binds
// as a whole, so FORMAT adds both of its integers, 8 bytes. The assertion keeps out types whose
// bytes alone do not carry their value.
template <typename Value>
void Append(Bytes& bytes, const Value& value) {
    static_assert(std::is_trivially_copyable_v<Value>);
    const auto* first = reinterpret_cast<const uint8_t*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof(Value));
}

// The text and its terminator (a text is always terminated inside its buffer; one that is not
// gets its terminator here all the same).
void AppendText(Bytes& bytes, const char (&text)[Record::kTextBytes]) {
    // The search for the end stops at the buffer size, so bytes behind the terminator, which may
    // be left from an earlier and longer text, are not copied.
    const std::size_t length = ::strnlen(text, Record::kTextBytes);
    bytes.insert(bytes.end(), text, text + length);
    // The terminator counts towards the item's size: "QH7" takes 4 bytes, an empty text 1.
    bytes.push_back(0);
}

// Appends the floats back to back with no count in front; a reader gets the count from item 40. An
// empty column adds nothing, and the item still counts as copied.
void AppendColumn(Bytes& bytes, std::span<const float> column) {
    const auto raw = std::as_bytes(column);
    const auto* first = reinterpret_cast<const uint8_t*>(raw.data());
    bytes.insert(bytes.end(), first, first + raw.size());
}

// Ties an item number to the function that appends its bytes. The lambdas capture nothing, so they
// convert to plain function pointers and the table can be a compile-time constant.
struct Item {
    int32_t number;
    void (*append)(const Record&, Bytes&);
};

// Items 1 to 45; item 46 (the fit) may be missing and is served apart.
constexpr std::array kItems{
    Item{1, [](const Record& r, Bytes& b) { Append(b, r.COMMADD); }},
    Item{2, [](const Record& r, Bytes& b) { AppendText(b, r.IDSTRING); }},
    Item{3, [](const Record& r, Bytes& b) { AppendText(b, r.SVERNO); }},
    Item{4, [](const Record& r, Bytes& b) { AppendText(b, r.IVERNO); }},
    Item{5, [](const Record& r, Bytes& b) { AppendText(b, r.DOM); }},
    Item{6, [](const Record& r, Bytes& b) { AppendText(b, r.DATE); }},
    Item{7, [](const Record& r, Bytes& b) { AppendText(b, r.OPERATOR); }},
    Item{8, [](const Record& r, Bytes& b) { AppendText(b, r.HEAD); }},
    Item{9, [](const Record& r, Bytes& b) { AppendText(b, r.DEVICE); }},
    Item{10, [](const Record& r, Bytes& b) { AppendText(b, r.SENSOR); }},
    Item{11, [](const Record& r, Bytes& b) { Append(b, r.COOLER); }},
    Item{12, [](const Record& r, Bytes& b) { AppendText(b, r.GRADE); }},
    Item{13, [](const Record& r, Bytes& b) { AppendText(b, r.FEATURES); }},
    Item{14, [](const Record& r, Bytes& b) { AppendText(b, r.CCDNO); }},
    Item{15, [](const Record& r, Bytes& b) { Append(b, r.PIXELSIZE); }},
    Item{16, [](const Record& r, Bytes& b) { Append(b, r.FORMAT); }},
    Item{17, [](const Record& r, Bytes& b) { Append(b, r.DUMMIES); }},
    Item{18, [](const Record& r, Bytes& b) { Append(b, r.CCDFLAG1); }},
    Item{19, [](const Record& r, Bytes& b) { Append(b, r.CCDFLAG2); }},
    Item{20, [](const Record& r, Bytes& b) { Append(b, r.CCDWORD1); }},
    Item{21, [](const Record& r, Bytes& b) { Append(b, r.CCDWORD2); }},
    Item{22, [](const Record& r, Bytes& b) { Append(b, r.CCDFLAG3); }},
    Item{23, [](const Record& r, Bytes& b) { Append(b, r.CCDFLAG4); }},
    Item{24, [](const Record& r, Bytes& b) { AppendText(b, r.TUBEDIAM); }},
    Item{25, [](const Record& r, Bytes& b) { AppendText(b, r.GATEWIDTH); }},
    Item{26, [](const Record& r, Bytes& b) { AppendText(b, r.TUBEOPT); }},
    Item{27, [](const Record& r, Bytes& b) { AppendText(b, r.PCATHODE); }},
    Item{28, [](const Record& r, Bytes& b) { AppendText(b, r.PHOSPHOR); }},
    Item{29, [](const Record& r, Bytes& b) { AppendText(b, r.PALVER); }},
    Item{30, [](const Record& r, Bytes& b) { AppendText(b, r.GATERVER); }},
    Item{31, [](const Record& r, Bytes& b) { AppendText(b, r.DDGVER); }},
    Item{32, [](const Record& r, Bytes& b) { AppendText(b, r.PLDVER); }},
    Item{33, [](const Record& r, Bytes& b) { Append(b, r.VUDUREZUVIV); }},
    Item{34, [](const Record& r, Bytes& b) { Append(b, r.GENII); }},
    Item{35, [](const Record& r, Bytes& b) { Append(b, r.FILMLESS); }},
    Item{36, [](const Record& r, Bytes& b) { Append(b, r.DDG); }},
    Item{37, [](const Record& r, Bytes& b) { AppendText(b, r.HEADBOARD); }},
    Item{38, [](const Record& r, Bytes& b) { Append(b, r.DirectGate); }},
    Item{39, [](const Record& r, Bytes& b) { AppendText(b, r.TableName); }},
    Item{40, [](const Record& r, Bytes& b) { Append(b, r.GetPoints()); }},
    Item{41, [](const Record& r, Bytes& b) { AppendColumn(b, r.GetColumn(0)); }},
    Item{42, [](const Record& r, Bytes& b) { AppendColumn(b, r.GetColumn(1)); }},
    Item{43, [](const Record& r, Bytes& b) { AppendColumn(b, r.GetColumn(2)); }},
    Item{44, [](const Record& r, Bytes& b) { AppendColumn(b, r.GetColumn(3)); }},
    Item{45, [](const Record& r, Bytes& b) { AppendColumn(b, r.GetColumn(4)); }},
};
// Equal to kLastItem in the accessor's header; the two must be changed together.
constexpr int32_t kFitItem = 46;

// Catches an entry added or dropped without moving the fit's number. It checks the count alone,
// not that the numbers are unique or without gaps.
static_assert(kItems.size() == kFitItem - 1);

// Searches by the number stored in the entry, not by position, so the order of the table does not
// matter. The pointer refers to the constant table and stays valid; null means there is no such
// item.
const Item* FindItem(int32_t number) {
    const auto found = std::ranges::find(kItems, number, &Item::number);
    return found == kItems.end() ? nullptr : &*found;
}

}  // namespace

// The single place where an item is looked up and turned into bytes; GetItem and GetItemSize both
// use it, so they agree on sizes and failures. The validity check comes first, so an unknown
// number on an invalid record gives kRecordNotValid.
int32_t TIntensifierRecordAccessor::ItemBytes(int32_t item, std::vector<uint8_t>& bytes) const {
    // Emptied before the checks, so a failure never leaves bytes of an earlier item.
    bytes.clear();
    if (mRecord == nullptr || !mRecord->IsValid()) {
        return kRecordNotValid;
    }
    if (item == kFitItem) {
        // The fit is optional: it is absent when the table had too few rows or the fit had no
        // solution, and the other items can still be read.
        if (!mRecord->GetCoefficients()) {
            return kItemUnavailable;
        }
        Append(bytes, *mRecord->GetCoefficients());
        return kItemCopied;
    }
    // Numbers below 1 or above 46 have no entry and end up here as unknown.
    const Item* found = FindItem(item);
    if (found == nullptr) {
        return kUnknownItem;
    }
    found->append(*mRecord, bytes);
    return kItemCopied;
}

// The item is built in a local vector first, because its size is known only then; the caller's
// buffer is written only after every check has passed.
int32_t TIntensifierRecordAccessor::GetItem(int32_t item, std::span<uint8_t> buffer) const {
    std::vector<uint8_t> bytes;
    const int32_t result = ItemBytes(item, bytes);
    if (result != kItemCopied) {
        return result;
    }
    if (bytes.size() > buffer.size()) {
        return kBufferTooSmall;
    }
    // A larger buffer is allowed; the bytes behind the item keep their values.
    std::ranges::copy(bytes, buffer.begin());
    return kItemCopied;
}

// Builds the whole item just to measure it, so it costs as much as a copy. Text and column sizes
// follow the record's present contents: with 30 rows, item 41 takes 120 bytes. A size obtained
// before the record is read again may no longer fit.
std::size_t TIntensifierRecordAccessor::GetItemSize(int32_t item) const {
    std::vector<uint8_t> bytes;
    // A result of 0 does not tell a failure from an empty column; GetItem's return value does.
    return ItemBytes(item, bytes) == kItemCopied ? bytes.size() : 0;
}
