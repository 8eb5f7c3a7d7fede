// The information items of the gate-point table: which item is which part of the table, and
// the bounded copies in both directions.
#include "head/GatePointTable.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace {

enum class TGatePart { RowCount, Column, Offset };

struct TGateItem {
    int32_t number;
    TGatePart part;
    int index;  // column or offset, from 0
};

// Items 607 and 608 are columns 4 and 3, in both directions.
constexpr std::array kGateItems{
    TGateItem{604, TGatePart::RowCount, 0}, TGateItem{605, TGatePart::Column, 0},
    TGateItem{606, TGatePart::Column, 1},   TGateItem{607, TGatePart::Column, 3},
    TGateItem{608, TGatePart::Column, 2},   TGateItem{609, TGatePart::Column, 4},
    TGateItem{610, TGatePart::Offset, 0},   TGateItem{1074, TGatePart::Offset, 1},
    TGateItem{1075, TGatePart::Offset, 2},  TGateItem{1076, TGatePart::Column, 5},
    TGateItem{1077, TGatePart::Column, 6},  TGateItem{1078, TGatePart::Column, 7},
};

const TGateItem* FindGateItem(int32_t item) {
    const auto found =
        std::find_if(kGateItems.begin(), kGateItems.end(),
                     [item](const TGateItem& entry) { return entry.number == item; });
    return found == kGateItems.end() ? nullptr : &*found;
}

bool RowCountFitsTable(const TGatePointTable& table) {
    return table.NumberGatePoints >= 0 && table.NumberGatePoints <= TGatePointTable::kMaxGatePoints;
}

// The floats an offset or column item covers: a column as many as the row count says (the caller
// has checked that the count fits the table).
template <typename Table>
auto ValuesOf(Table& table, const TGateItem& item) {
    using Float = std::conditional_t<std::is_const_v<Table>, const float, float>;
    if (item.part == TGatePart::Offset) {
        return std::span<Float>(&table.GateOffset[item.index], 1);
    }
    return std::span<Float>(table.GateParams[item.index],
                            static_cast<std::size_t>(table.NumberGatePoints));
}

// Whether an offset or column item can be copied through a buffer of `available` bytes: a column
// only while the row count fits the table, so no copy runs past its 25 rows.
int32_t CheckValues(const TGatePointTable& table, const TGateItem& item, std::size_t available) {
    if (item.part == TGatePart::Column && !RowCountFitsTable(table)) {
        return TGatePointTable::kRowCountOutOfRange;
    }
    if (ValuesOf(table, item).size_bytes() > available) {
        return TGatePointTable::kBufferTooSmall;
    }
    return TGatePointTable::kItemCopied;
}

}  // namespace

bool TGatePointTable::IsItem(int32_t item) {
    return FindGateItem(item) != nullptr;
}

std::size_t TGatePointTable::GetItemSize(int32_t item) const {
    const TGateItem* const entry = FindGateItem(item);
    if (entry == nullptr) {
        return 0;
    }
    if (entry->part == TGatePart::RowCount) {
        return 1;
    }
    if (CheckValues(*this, *entry, SIZE_MAX) != kItemCopied) {
        return 0;
    }
    return ValuesOf(*this, *entry).size_bytes();
}

int32_t TGatePointTable::GetItem(int32_t item, std::span<uint8_t> buffer) const {
    const TGateItem* const entry = FindGateItem(item);
    if (entry == nullptr) {
        return kUnknownItem;
    }
    if (entry->part == TGatePart::RowCount) {
        if (buffer.empty()) {
            return kBufferTooSmall;
        }
        buffer[0] = static_cast<uint8_t>(NumberGatePoints & 0xFF);
        return kItemCopied;
    }
    if (const int32_t refused = CheckValues(*this, *entry, buffer.size()); refused != kItemCopied) {
        return refused;
    }
    const std::span<const float> values = ValuesOf(*this, *entry);
    if (!values.empty()) {
        std::memcpy(buffer.data(), values.data(), values.size_bytes());
    }
    return kItemCopied;
}

int32_t TGatePointTable::SetItem(int32_t item, std::span<const uint8_t> buffer) {
    const TGateItem* const entry = FindGateItem(item);
    if (entry == nullptr) {
        return kUnknownItem;
    }
    if (entry->part == TGatePart::RowCount) {
        if (buffer.empty()) {
            return kBufferTooSmall;
        }
        NumberGatePoints = buffer[0];
        return kItemCopied;
    }
    if (const int32_t refused = CheckValues(*this, *entry, buffer.size()); refused != kItemCopied) {
        return refused;
    }
    const std::span<float> values = ValuesOf(*this, *entry);
    if (!values.empty()) {
        std::memcpy(values.data(), buffer.data(), values.size_bytes());
    }
    return kItemCopied;
}
