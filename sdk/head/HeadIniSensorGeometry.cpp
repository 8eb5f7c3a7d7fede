// The head section's first group: sensor format and pixel size, dark and overscan margins, frame
// transfer and EM register sizes, temperature rate control, the gate table of gated heads and
// the vertical shift speeds.
#include <array>
#include <cstddef>
#include <vector>

#include "head/HeadIniSections.h"

namespace HeadIniSections {
namespace {

// The gate table's rows hold five values (parameter rows 0 to 4) before structure version 31 and
// four (rows 0, 5, 6, 7) from it on.
struct TGateRowForm {
    const char* defaultText;
    std::array<std::size_t, 5> rows;
    std::size_t count;
};

constexpr TGateRowForm kFiveValueRows{"0,0,0,0,0", {0, 1, 2, 3, 4}, 5};
constexpr TGateRowForm kFourValueRows{"0,0,0,0", {0, 5, 6, 7, 0}, 4};
constexpr int32_t kFirstFourValueVersion = 31;
constexpr int32_t kDefaultStructureVersion = 1;

bool HoldsGateTable(int32_t points) {
    const auto count = static_cast<uint32_t>(points);
    return count > 1 && count <= static_cast<uint32_t>(TFixedStringArray::kMaxGatePoints);
}

void ReadGateTable(const THeadIniReader& file, const std::string& head, THeadDescription& d) {
    TFixedStringArray& table = d.GateTable;
    table.GateTableValid = false;
    // The count is kept as read, also one the table cannot hold (item 604 reports it); the
    // column items refuse such a count rather than run past the 25 rows.
    const int32_t points = file.Int(head, "NumberGatePoints", 0);
    table.NumberGatePoints = points;
    for (int32_t n = 1; n <= 3; ++n) {
        table.GateOffset[n - 1] = file.FloatInText(head, IndexedKey("GateOffset%d", {n}), "0");
    }
    if (!HoldsGateTable(points)) {
        return;
    }
    table.GateTableValid = true;
    // The row form follows the structure version this file states, read ahead of its place in
    // the reading order, so that it never depends on what an earlier load left in the record.
    const int32_t version = file.Int(head, "EPROMVersion", kDefaultStructureVersion);
    const TGateRowForm& form = version >= kFirstFourValueVersion ? kFourValueRows : kFiveValueRows;
    for (int32_t n = 1; n <= points; ++n) {
        const std::vector<float> values =
            file.FloatPattern(head, IndexedKey("GateParams%d", {n}), form.defaultText, form.count);
        for (std::size_t i = 0; i < values.size(); ++i) {
            table.GateParams[form.rows[i]][n - 1] = values[i];
        }
    }
}

}  // namespace

void ReadSensorGeometry(const THeadIniReader& file, const std::string& head, THeadDescription& d) {
    const std::vector<int32_t> format = file.IntList(head, "Format", "512,512", 2);
    for (std::size_t i = 0; i < format.size(); ++i) {
        d.Format[i] = format[i];
    }
    const std::vector<float> pixel = file.FloatList(head, "Pixel", "16,16", 2);
    for (std::size_t i = 0; i < pixel.size(); ++i) {
        d.Pixel[i] = pixel[i];
    }

    d.NoDarkColumnsLeft = file.Int(head, "NoDarkColumnsLeft", 12);
    d.NoDarkColumnsRight = file.Int(head, "NoDarkColumnsRight", 12);
    d.NoDarkRowsTop = file.Int(head, "NoDarkRowsTop", 8);
    d.NoDarkRowsBottom = file.Int(head, "NoDarkRowsBottom", 8);
    d.NoOverScanLeft = file.Int(head, "NoOverScanLeft", 8);
    d.NoOverScanRight = file.Int(head, "NoOverScanRight", 8);
    d.FTStorageRows = file.Int(head, "FTStorageRows", 524);
    d.EMCCDRegisterSize = file.Int(head, "EMCCDRegisterSize", 568);
    d.EdgeChange = file.Int(head, "EdgeChange", 130);

    TTemperatureRateControl& rate = d.TemperatureRateControl;
    rate.TempRateControlEnable = file.Int(head, "TempRateControlEnable", 0) != 0;
    rate.TemperatureShutdown = file.Int(head, "TemperatureShutdown", 20);
    rate.TemperatureRate = static_cast<uint32_t>(file.Int(head, "TemperatureRate", 10));
    rate.TemperatureCheckInterval =
        static_cast<uint32_t>(file.Int(head, "TemperatureCheckInterval", 60));

    ReadGateTable(file, head, d);

    const std::vector<float> verticalSpeeds = file.FloatList(head, "DataVSSpeed", "13,1.8,13", 2);
    if (!verticalSpeeds.empty()) {
        d.DataVSSpeed = verticalSpeeds[0];
    }
    if (verticalSpeeds.size() > 1) {
        d.DataVSSpeed2 = verticalSpeeds[1];
    }
    d.NormalVSSpeed = file.FloatInText(head, "NormalVSSpeed", "3.4");
}

}  // namespace HeadIniSections
