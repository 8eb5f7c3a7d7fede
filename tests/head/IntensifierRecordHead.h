// An intensified head's record EEPROM on a simulated I2C bus: pages at devices 80 to 86 (windows
// of one serial EEPROM with one-byte addresses) and the control device 87, with writers that
// place the record's fields where the head keeps them, and the record and its accessor.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "SimulatedBusController.h"
#include "head/IntensifierRecord.h"
#include "head/IntensifierRecordAccessor.h"
#include "settings/AcqData.h"
#include "sim/i2c/EepromDevice.h"
#include "sim/i2c/EepromMemory.h"
#include "sim/i2c/RegisterMapDevice.h"
#include "util/ByteOrder.h"

class IntensifierRecordHead {
public:
    static constexpr uint8_t kBase = 80;
    static constexpr std::size_t kPages = 7;
    static constexpr std::size_t kPageBytes = 256;
    static constexpr uint8_t kTablePage = 2;

    IntensifierRecordHead() {
        for (std::size_t page = 0; page < kPages; ++page) {
            controller.bus.Attach(
                static_cast<uint8_t>(kBase + page),
                std::make_shared<OrvelSim::EepromDevice>(memory, page * kPageBytes, kPageBytes, 1));
        }
        controller.bus.Attach(kBase + 7, control);
    }

    // --- Field writers: page counted from device 80, offsets inside the page ---
    IntensifierRecordHead& Byte(std::size_t page, uint8_t offset, uint8_t value) {
        memory->Load(std::span(&value, 1), page * kPageBytes + offset);
        return *this;
    }
    // The text's bytes followed by a NUL.
    IntensifierRecordHead& Text(std::size_t page, uint8_t offset, std::string_view text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            Byte(page, static_cast<uint8_t>(offset + i), static_cast<uint8_t>(text[i]));
        }
        return Byte(page, static_cast<uint8_t>(offset + text.size()), 0);
    }
    IntensifierRecordHead& Int(std::size_t page, uint8_t offset, int32_t value) {
        uint8_t bytes[4];
        OrvelUtility::StoreLittleEndian32(bytes, static_cast<uint32_t>(value));
        memory->Load(bytes, page * kPageBytes + offset);
        return *this;
    }
    IntensifierRecordHead& Float(std::size_t page, uint8_t offset, float value) {
        return Int(page, offset, std::bit_cast<int32_t>(value));
    }

    // A record of the maker with layout version `version` and an empty optical table page.
    IntensifierRecordHead& Record(std::string_view version = "1.2") {
        Byte(0, 0, TIntensifierRecord::kRecordMark);
        Text(0, 1, "Orvel Technology");
        Text(0, 21, version);
        return Text(0, 41, "SN-1234");
    }
    // The optical table's name and row count.
    IntensifierRecordHead& Table(int32_t rows, std::string_view name = "OPTICAL") {
        Text(kTablePage, 0, name);
        return Int(kTablePage, 7, rows);
    }
    // Five-value rows: value k of the run, placed as the head lays the run over its pages.
    IntensifierRecordHead& FiveValueRow(int32_t row, const float (&values)[5]) {
        for (int32_t v = 0; v < 5; ++v) {
            const int32_t k = row * 5 + v;
            if (k < 61) {
                Float(kTablePage, static_cast<uint8_t>(11 + 4 * k), values[v]);
            } else {
                const int32_t later = k - 61;
                Float(kTablePage + 1 + static_cast<std::size_t>(later / 64),
                      static_cast<uint8_t>(4 * (later % 64)), values[v]);
            }
        }
        return *this;
    }
    // Two-value rows: the measured value, then the target.
    IntensifierRecordHead& TwoValueRow(int32_t row, float measured, float target) {
        Float(kTablePage, static_cast<uint8_t>(11 + 8 * row), measured);
        return Float(kTablePage, static_cast<uint8_t>(15 + 8 * row), target);
    }

    SimulatedBusController controller;
    std::shared_ptr<OrvelSim::EepromMemory> memory =
        std::make_shared<OrvelSim::EepromMemory>(kPages * kPageBytes, controller.faults);
    std::shared_ptr<OrvelSim::RegisterMapDevice> control =
        std::make_shared<OrvelSim::RegisterMapDevice>();
    TAcqData acqData;
    TIntensifierRecord record{controller, acqData};
    TIntensifierRecordAccessor accessor{&record};
};
