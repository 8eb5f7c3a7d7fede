// The intensifier head record EEPROM of an intensified head: pages at devices 80 to 86 (windows
// of one serial EEPROM with one-byte addresses) beside the control device 87, and the writers
// that place the record's fields, texts and optical table where the head keeps them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/config/SimulationDescription.h"
#include "sim/i2c/EepromMemory.h"

namespace OrvelSim {

class IntensifierRecordImage {
public:
    static constexpr uint8_t kBaseDevice = 80;
    static constexpr uint8_t kControlDevice = 87;
    static constexpr size_t kPages = 7;
    static constexpr size_t kPageBytes = 256;
    static constexpr size_t kTablePage = 2;
    static constexpr uint8_t kRecordMark = 43;  // byte 0 of page 0 of a head that has a record
    static constexpr int32_t kValuesOnTablePage = 61;
    static constexpr int32_t kValuesPerPage = 64;

    // Writes into `memory` (kPages x kPageBytes), which must outlive the image.
    explicit IntensifierRecordImage(EepromMemory& memory) : mMemory(memory) {}

    // --- Field writers: page counted from device 80, offsets inside the page ---
    IntensifierRecordImage& Byte(size_t page, uint8_t offset, uint8_t value);
    // The text's bytes followed by a zero byte.
    IntensifierRecordImage& Text(size_t page, uint8_t offset, std::string_view text);
    IntensifierRecordImage& Int(size_t page, uint8_t offset, int32_t value);
    IntensifierRecordImage& Float(size_t page, uint8_t offset, float value);

    // A record of the maker with layout version `version`, serial text "SN-1234".
    IntensifierRecordImage& Record(std::string_view version = "1.2");
    // The optical table's name and row count.
    IntensifierRecordImage& Table(int32_t rows, std::string_view name = "OPTICAL");
    // Five-value rows (layouts after "1.1"): value k of the run, placed as the head lays the run
    // over its pages.
    IntensifierRecordImage& FiveValueRow(int32_t row, const float (&values)[5]);
    // Two-value rows (layouts "1.1" and before): the measured value, then the target.
    IntensifierRecordImage& TwoValueRow(int32_t row, float measured, float target);

    // A blank record: zero bytes throughout, the record mark, no optical table.
    IntensifierRecordImage& Blank();
    // One key of a description's intensifier section: a field by its record name (texts, bytes,
    // "PIXELSIZE" and "FORMAT" as two values, "DUMMIES" as four), or "OpticalTable", rows
    // separated by ";" of five or of two values each (the table's name and row count with
    // them). Throws std::invalid_argument for an unknown key or a value that does not fit.
    void Apply(const HeadStructureEntry& entry);

private:
    void ApplyOpticalTable(std::string_view rows);

    EepromMemory& mMemory;
};

}  // namespace OrvelSim
