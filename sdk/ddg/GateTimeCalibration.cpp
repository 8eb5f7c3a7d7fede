// The gate-time conversions: the USB Quell head's gate table in its two layouts (four-value table
// from structure version 31, five-value midpoint table before) and the intensifier record's
// optical fit. Tables are in nanoseconds and meet the picosecond times multiplied by 1000.
#include "ddg/GateTimeCalibration.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace {

// Information items of the head record.
constexpr int32_t kVersionItem = 2;
constexpr int32_t kGatePointCountItem = 604;
constexpr int32_t kGateValuesItem = 605;          // GateParams[0]: the corrected times
constexpr int32_t kGateStartItem = 606;           // GateParams[1]
constexpr int32_t kGateEndItem = 607;             // GateParams[3]
constexpr int32_t kFirstTableItem = 1076;         // GateParams[5]
constexpr int32_t kSecondTableItem = 1077;        // GateParams[6]
constexpr int32_t kCalibrationTableItem = 1078;   // GateParams[7]
constexpr int32_t kFirstOffsetItem = 610;         // GateOffset[0]
constexpr int32_t kSecondOffsetItem = 1074;       // GateOffset[1]
constexpr int32_t kCalibrationOffsetItem = 1075;  // GateOffset[2]
// Items of the intensifier record.
constexpr int32_t kPointsItem = 40;
constexpr int32_t kTargetColumnItem = 41;    // column 0
constexpr int32_t kFirstMeasuredItem = 42;   // column 1
constexpr int32_t kSecondMeasuredItem = 44;  // column 3
constexpr int32_t kFitItem = 46;

constexpr int32_t kFirstTableRevision = 31;
// A table needs four rows; the head record keeps at most 25 gate points and the intensifier
// record at most 254 optical rows.
constexpr int32_t kFewestRows = 4;
constexpr int32_t kMostGatePoints = 25;
constexpr int32_t kMostOpticalRows = 254;
constexpr float kPicosecondsPerNanosecond = 1000.0f;

using ItemReader = uint32_t (ICameraItemSource::*)(int32_t, std::span<uint8_t>);

template <typename Value>
bool ReadItem(ICameraItemSource& items, ItemReader reader, int32_t item, Value& value) {
    const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(&value), sizeof(Value));
    return (items.*reader)(item, bytes) == ICameraItemSource::kSuccess;
}

template <typename Value>
std::optional<std::vector<Value>> ReadTable(ICameraItemSource& items, ItemReader reader,
                                            int32_t item, int32_t count) {
    std::vector<Value> values(static_cast<std::size_t>(count));
    const auto bytes = std::as_writable_bytes(std::span(values));
    const std::span<uint8_t> buffer(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    if ((items.*reader)(item, buffer) != ICameraItemSource::kSuccess) {
        return std::nullopt;
    }
    return values;
}

// The gate table's row count, when it is one the conversions can use.
std::optional<int32_t> ReadGatePointCount(ICameraItemSource& items) {
    uint8_t count = 0;
    if (!ReadItem(items, &ICameraItemSource::GetHeadItem, kGatePointCountItem, count) ||
        count < kFewestRows || count > kMostGatePoints) {
        return std::nullopt;
    }
    return count;
}

std::optional<std::vector<float>> ReadGateTable(ICameraItemSource& items, int32_t item,
                                                int32_t count) {
    return ReadTable<float>(items, &ICameraItemSource::GetHeadItem, item, count);
}

// The single-precision result as picoseconds: below 1 ps is 0, beyond the range the largest
// time; a result that is not a number leaves the time as it was.
uint64_t ToPicoseconds(float result, uint64_t time) {
    if (std::isnan(result)) {
        return time;
    }
    if (!(result >= 1.0f)) {
        return 0;
    }
    if (result >= 18446744073709551616.0f) {
        return std::numeric_limits<uint64_t>::max();
    }
    return static_cast<uint64_t>(result);
}

// The largest row whose abscissa lies at or below x, searching down from the last row (row 0
// when none does).
std::size_t RowAtOrBelow(const std::vector<float>& abscissas, float x) {
    for (std::size_t i = abscissas.size(); i-- > 0;) {
        if (abscissas[i] <= x) {
            return i;
        }
    }
    return 0;
}

// Inside the table: the value of the row at or below x, or the straight line to the next row.
// Above it: x moved on by the offset. The caller has made sure x does not lie below the table.
float InterpolateGateTable(const std::vector<float>& abscissas, const std::vector<float>& values,
                           float offset, float x) {
    const std::size_t last = abscissas.size() - 1;
    if (abscissas[last] < x) {
        return kPicosecondsPerNanosecond * offset + x;
    }
    const std::size_t i = RowAtOrBelow(abscissas, x);
    if (i == last) {
        return kPicosecondsPerNanosecond * values[last];
    }
    const float low = kPicosecondsPerNanosecond * values[i];
    const float high = kPicosecondsPerNanosecond * values[i + 1];
    return low + (high - low) * (x - abscissas[i]) / (abscissas[i + 1] - abscissas[i]);
}

uint64_t ConvertTimeByGateTable(ICameraItemSource& items, uint64_t time, bool firstTable,
                                bool calibrationMode) {
    const std::optional<int32_t> count = ReadGatePointCount(items);
    if (!count) {
        return time;
    }
    const int32_t tableItem = firstTable        ? kFirstTableItem
                              : calibrationMode ? kCalibrationTableItem
                                                : kSecondTableItem;
    const int32_t offsetItem = firstTable        ? kFirstOffsetItem
                               : calibrationMode ? kCalibrationOffsetItem
                                                 : kSecondOffsetItem;
    const auto values = ReadGateTable(items, kGateValuesItem, *count);
    auto abscissas = ReadGateTable(items, tableItem, *count);
    float offset = 0.0f;
    if (!values || !abscissas ||
        !ReadItem(items, &ICameraItemSource::GetHeadItem, offsetItem, offset)) {
        return time;
    }
    for (float& abscissa : *abscissas) {
        abscissa *= kPicosecondsPerNanosecond;
    }
    const auto x = static_cast<float>(time);
    if (abscissas->front() > x) {
        return time;
    }
    return ToPicoseconds(InterpolateGateTable(*abscissas, *values, offset, x), time);
}

uint64_t ConvertTimeByGateMidpoints(ICameraItemSource& items, uint64_t time) {
    const std::optional<int32_t> count = ReadGatePointCount(items);
    if (!count) {
        return time;
    }
    const auto values = ReadGateTable(items, kGateValuesItem, *count);
    const auto starts = ReadGateTable(items, kGateStartItem, *count);
    const auto ends = ReadGateTable(items, kGateEndItem, *count);
    float offset = 0.0f;
    if (!values || !starts || !ends ||
        !ReadItem(items, &ICameraItemSource::GetHeadItem, kFirstOffsetItem, offset)) {
        return time;
    }
    // Each row's abscissa is the midpoint of its gate's start and end, in picoseconds.
    std::vector<float> midpoints(starts->size());
    for (std::size_t i = 0; i < midpoints.size(); ++i) {
        midpoints[i] = 0.5f * kPicosecondsPerNanosecond * ((*starts)[i] + (*ends)[i]);
    }
    if (static_cast<double>(midpoints.front()) > static_cast<double>(time)) {
        return time;
    }
    const auto x = static_cast<float>(time);
    return ToPicoseconds(InterpolateGateTable(midpoints, *values, offset, x), time);
}

}  // namespace

uint32_t GetCalibrationTableRevision(ICameraItemSource& items, int32_t& revision) {
    revision = 0;
    const std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(&revision), sizeof(revision));
    const uint32_t result = items.GetHeadItem(kVersionItem, bytes);
    if (result != ICameraItemSource::kSuccess) {
        revision = 0;
    }
    return result;
}

uint64_t ConvertGateTimeByCalibrationTables(ICameraItemSource& items, int32_t revision,
                                            uint64_t time, bool firstTable, bool calibrationMode) {
    if (items.GetCameraType() != kGateTableCameraType) {
        return time;
    }
    if (revision >= kFirstTableRevision) {
        return ConvertTimeByGateTable(items, time, firstTable, calibrationMode);
    }
    return ConvertTimeByGateMidpoints(items, time);
}

double ConvertIntensifierGateTime(ICameraItemSource& items, double time) {
    int32_t rows = 0;
    if (!ReadItem(items, &ICameraItemSource::GetIntensifierItem, kPointsItem, rows) ||
        rows < kFewestRows || rows > kMostOpticalRows) {
        return time;
    }
    const ItemReader reader = &ICameraItemSource::GetIntensifierItem;
    const auto targets = ReadTable<float>(items, reader, kTargetColumnItem, rows);
    const auto firstMeasured = ReadTable<float>(items, reader, kFirstMeasuredItem, rows);
    const auto secondMeasured = ReadTable<float>(items, reader, kSecondMeasuredItem, rows);
    const auto fit = ReadTable<double>(items, reader, kFitItem, 3);
    if (!targets || !firstMeasured || !secondMeasured || !fit) {
        return time;
    }
    // A row's abscissa is the mean of its two measured values, in nanoseconds.
    const auto midpoint = [&](std::size_t row) {
        return 0.5 * (static_cast<double>((*firstMeasured)[row]) +
                      static_cast<double>((*secondMeasured)[row]));
    };
    const std::size_t last = static_cast<std::size_t>(rows) - 1;
    if (midpoint(0) * 1000.0 > time) {
        return time;
    }
    double result = 0.0;
    if (time < 1000.0 * midpoint(last)) {
        const double x = time / 1000.0;
        const std::vector<double>& c = *fit;
        result = 1000.0 * (c[0] + c[1] * x + c[2] * std::pow(x, 2.0));
    } else {
        result = time + 1000.0 * (static_cast<double>((*targets)[last]) - midpoint(last));
    }
    return std::isfinite(result) ? result : time;
}
