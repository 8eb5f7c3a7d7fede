// Gate-time conversions against hand-computed values: the USB Quell head's gate table in both
// layouts (the table items served from a head description as the camera information items
// serve them) and the intensifier record's optical fit (served by a read record's accessor).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ddg/CameraItemSource.h"
#include "ddg/GateTimeCalibration.h"
#include "head/HeadDescription.h"
#include "head/IntensifierRecordHead.h"
#include "support/ScopedTimeScale.h"

namespace {

// The current camera's items as the internal entry points serve them: an item is copied only
// when the buffer holds it whole.
class CurrentCameraItems final : public ICameraItemSource {
public:
    static constexpr uint32_t kUnknownItem = 20066;
    static constexpr uint32_t kNoIntensifier = 20991;

    THeadDescription description;
    int32_t cameraType = kGateTableCameraType;
    const TIntensifierRecordAccessor* intensifier = nullptr;
    std::vector<int32_t> headItemsRead;

    uint32_t GetHeadItem(int32_t item, std::span<uint8_t> buffer) override {
        headItemsRead.push_back(item);
        const TFixedStringArray& gates = description.GateTable;
        const auto points = static_cast<std::size_t>(gates.NumberGatePoints);
        switch (item) {
            case 2:
                return Copy(&description.EPROMVersion, sizeof(int32_t), buffer);
            case 604: {
                const auto low = static_cast<uint8_t>(gates.NumberGatePoints);
                return Copy(&low, 1, buffer);
            }
            case 610:
            case 1074:
            case 1075:
                return Copy(&gates.GateOffset[item == 610 ? 0 : item - 1073], sizeof(float),
                            buffer);
            default:
                break;
        }
        const std::optional<int> row = GateRow(item);
        if (!row || points > TFixedStringArray::kMaxGatePoints) {
            return kUnknownItem;
        }
        return Copy(gates.GateParams[*row], points * sizeof(float), buffer);
    }

    uint32_t GetIntensifierItem(int32_t item, std::span<uint8_t> buffer) override {
        if (intensifier == nullptr) {
            return kNoIntensifier;
        }
        return intensifier->GetItem(item, buffer) == TIntensifierRecordAccessor::kItemCopied
                   ? kSuccess
                   : kUnknownItem;
    }

    int32_t GetCameraType() override { return cameraType; }

    // The gate table: `values` (GateParams[0]), and the rows items 606, 607 and 1076 to 1078
    // serve, with the three offsets.
    void SetTable(std::vector<float> values, std::vector<float> starts, std::vector<float> ends,
                  std::vector<float> first, std::vector<float> second,
                  std::vector<float> calibration, float o0, float o1, float o2) {
        TFixedStringArray& gates = description.GateTable;
        gates.NumberGatePoints = static_cast<int32_t>(values.size());
        const auto put = [&](int row, const std::vector<float>& v) {
            std::copy(v.begin(), v.end(), gates.GateParams[row]);
        };
        put(0, values);
        put(1, starts);
        put(3, ends);
        put(5, first);
        put(6, second);
        put(7, calibration);
        gates.GateOffset[0] = o0;
        gates.GateOffset[1] = o1;
        gates.GateOffset[2] = o2;
    }

private:
    static std::optional<int> GateRow(int32_t item) {
        switch (item) {
            case 605:
                return 0;
            case 606:
                return 1;
            case 608:
                return 2;
            case 607:
                return 3;
            case 609:
                return 4;
            case 1076:
            case 1077:
            case 1078:
                return item - 1071;
            default:
                return std::nullopt;
        }
    }

    static uint32_t Copy(const void* source, std::size_t size, std::span<uint8_t> buffer) {
        if (size > buffer.size()) {
            return kUnknownItem;
        }
        std::memcpy(buffer.data(), source, size);
        return kSuccess;
    }
};

class GateTable : public ::testing::Test {
protected:
    GateTable() {
        // Values 2, 4, 8, 16 ns. Five-value layout: gates from 9..39 to 11..41 ns, midpoints
        // 10, 20, 30, 40 ns. Four-value layout: abscissas 1-4, 10-40 and 100-400 ns.
        items.SetTable({2, 4, 8, 16}, {9, 19, 29, 39}, {11, 21, 31, 41}, {1, 2, 3, 4},
                       {10, 20, 30, 40}, {100, 200, 300, 400}, 0.5f, 1.5f, 2.5f);
    }

    uint64_t Convert(int32_t revision, uint64_t time, bool firstTable = true,
                     bool calibrationMode = false) {
        return ConvertGateTimeByCalibrationTables(items, revision, time, firstTable,
                                                  calibrationMode);
    }

    CurrentCameraItems items;
};

TEST_F(GateTable, RevisionIsTheStructureVersion) {
    items.description.EPROMVersion = 31;
    int32_t revision = 0;
    EXPECT_EQ(GetCalibrationTableRevision(items, revision), ICameraItemSource::kSuccess);
    EXPECT_EQ(revision, 31);
}

TEST_F(GateTable, FourValueTableFromRevision31) {
    struct Case {
        uint64_t time;
        bool firstTable;
        bool calibrationMode;
        uint64_t expected;
    };
    const std::vector<Case> cases{
        {999, true, false, 999},       // below the table
        {1000, true, false, 2000},     // on row 0
        {1500, true, false, 3000},     // halfway between rows 0 and 1
        {2000, true, false, 4000},     // on row 1
        {2500, true, false, 6000},     // halfway between rows 1 and 2
        {3250, true, false, 10000},    // a quarter of the way from row 2 to 3
        {4000, true, false, 16000},    // on the last row
        {5000, true, false, 5500},     // above: 1000 × 0.5 + 5000
        {15000, false, false, 3000},   // second table
        {50000, false, false, 51500},  // above it: 1000 × 1.5 + 50000
        {250000, false, true, 6000},   // calibration table
        {410000, false, true, 412500},
        {1500, true, true, 3000},  // the first table wins over the calibration mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.time) + (c.firstTable ? " first" : "") +
                     (c.calibrationMode ? " calibration" : ""));
        EXPECT_EQ(Convert(31, c.time, c.firstTable, c.calibrationMode), c.expected);
    }
}

TEST_F(GateTable, MidpointTableBeforeRevision31) {
    const std::vector<std::pair<uint64_t, uint64_t>> cases{
        {9999, 9999}, {10000, 2000}, {15000, 3000}, {30000, 8000}, {40000, 16000}, {45000, 45500},
    };
    for (const auto& [time, expected] : cases) {
        SCOPED_TRACE(time);
        EXPECT_EQ(Convert(30, time), expected);
    }
    // Revision 30 reads the gate rows 606 and 607; 31 one of 1076 to 1078.
    items.headItemsRead.clear();
    Convert(30, 15000);
    EXPECT_EQ(items.headItemsRead, (std::vector<int32_t>{604, 605, 606, 607, 610}));
    items.headItemsRead.clear();
    Convert(31, 15000, false, true);
    EXPECT_EQ(items.headItemsRead, (std::vector<int32_t>{604, 605, 1078, 1075}));
}

TEST_F(GateTable, ResultsPassThroughSinglePrecision) {
    // 1 ms + 13 ps becomes 1e9 as a float; with the 500 ps offset 1000000500, which single
    // precision holds only as a multiple of 64.
    const uint64_t converted = Convert(31, 1000000013);
    EXPECT_EQ(converted, 1000000512u);
    EXPECT_EQ(converted % 64, 0u);
}

TEST_F(GateTable, ResultsBelowOnePicosecondAreZero) {
    items.SetTable({0.0004f, 4, 8, 16}, {}, {}, {1, 2, 3, 4}, {}, {}, -10.0f, 0, 0);
    EXPECT_EQ(Convert(31, 1000), 0u) << "0.4 ps";
    EXPECT_EQ(Convert(31, 5000), 0u) << "-10000 + 5000";
}

TEST_F(GateTable, TableMustHaveFourToTwentyFiveRows) {
    const std::vector<std::pair<int32_t, bool>> counts{{3, false},  {4, true},  {25, true},
                                                       {26, false}, {0, false}, {260, false}};
    for (const auto& [count, converted] : counts) {
        SCOPED_TRACE(count);
        items.description.GateTable.NumberGatePoints = count;
        for (float& row : items.description.GateTable.GateParams[5]) {
            row = 1.0f;
        }
        items.description.GateTable.GateParams[5][0] = 0.5f;
        const uint64_t result = Convert(31, 600);
        EXPECT_EQ(result != 600, converted);
    }
}

TEST_F(GateTable, OtherCamerasAndFailedReadsKeepTheTime) {
    items.cameraType = 9;
    EXPECT_EQ(Convert(31, 1500), 1500u);
    EXPECT_EQ(Convert(30, 15000), 15000u);
    items.cameraType = kGateTableCameraType;
    items.description.GateTable.NumberGatePoints = 4;
    EXPECT_EQ(Convert(31, 1500), 3000u);
}

// --- The intensifier record's optical fit ---

class IntensifierGateTime : public ::testing::Test {
protected:
    // Five rows, abscissas 1 to 5 ns, targets 2 + 3x + 0.5x² ns.
    void ReadTable(int32_t rows = 5) {
        head.Record("1.2").Table(rows);
        for (int32_t row = 0; row < rows; ++row) {
            const auto x = static_cast<float>(row + 1);
            head.FiveValueRow(row, {2.0f + 3.0f * x + 0.5f * x * x, x - 0.5f, 0, x + 0.5f, 0});
        }
        ASSERT_EQ(head.record.Read(), TIntensifierRecord::kRead);
        items.intensifier = &head.accessor;
    }

    OrvelTest::ScopedTimeScale fast{1000.0};
    IntensifierRecordHead head;
    CurrentCameraItems items;
};

TEST_F(IntensifierGateTime, InsideTheTableTheFitHoldsAboveItTheLastOffset) {
    ReadTable();
    EXPECT_EQ(ConvertIntensifierGateTime(items, 999.0), 999.0) << "below the table";
    EXPECT_NEAR(ConvertIntensifierGateTime(items, 2500.0), 12625.0, 1e-6);
    EXPECT_NEAR(ConvertIntensifierGateTime(items, 4999.0), 29492.0005, 1e-6);
    // At the last midpoint the offset of the last row: 5000 + 1000 × (29.5 − 5).
    EXPECT_EQ(ConvertIntensifierGateTime(items, 5000.0), 29500.0);
    EXPECT_EQ(ConvertIntensifierGateTime(items, 7000.0), 31500.0);
}

TEST_F(IntensifierGateTime, WithoutAUsableTableTheTimeIsKept) {
    EXPECT_EQ(ConvertIntensifierGateTime(items, 2500.0), 2500.0) << "no intensifier record";
    ReadTable(3);
    EXPECT_EQ(ConvertIntensifierGateTime(items, 2500.0), 2500.0) << "three rows";
}

TEST_F(IntensifierGateTime, RecordWhoseFitFailedKeepsTheTime) {
    head.Record("1.2").Table(4);
    for (int32_t row = 0; row < 4; ++row) {
        const auto x = static_cast<float>(row - 5);
        head.FiveValueRow(row, {1.0f, x, 0, x, 0});
    }
    ASSERT_EQ(head.record.Read(), TIntensifierRecord::kSingularFit);
    items.intensifier = &head.accessor;
    EXPECT_EQ(ConvertIntensifierGateTime(items, -2500.0), -2500.0);
}

}  // namespace
