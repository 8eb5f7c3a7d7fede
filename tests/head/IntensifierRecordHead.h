// An intensified head's record EEPROM on a simulated I2C bus: pages at devices 80 to 86 (windows
// of one serial EEPROM with one-byte addresses) and the control device 87, with the simulator's
// writers that place the record's fields where the head keeps them, and the record and its
// accessor.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "SimulatedBusController.h"
#include "head/IntensifierRecord.h"
#include "head/IntensifierRecordAccessor.h"
#include "settings/AcqData.h"
#include "sim/head/IntensifierRecordImage.h"
#include "sim/i2c/EepromDevice.h"
#include "sim/i2c/EepromMemory.h"
#include "sim/i2c/RegisterMapDevice.h"

// Wires a complete head for tests: one block of memory shown through several EEPROM devices, a
// control device, and the record and accessor that read them. Tests first write the image through
// the chained writers, then call record.Read(), which goes over the simulated bus, and finally
// look at the record or the accessor. The writers go to the memory directly, so the bus log holds
// the record's transfers alone. Faults are set through controller.faults, which the memory shares.
class IntensifierRecordHead {
public:
    static constexpr uint8_t kBase = OrvelSim::IntensifierRecordImage::kBaseDevice;
    static constexpr std::size_t kPages = OrvelSim::IntensifierRecordImage::kPages;
    static constexpr std::size_t kPageBytes = OrvelSim::IntensifierRecordImage::kPageBytes;
    static constexpr uint8_t kTablePage = OrvelSim::IntensifierRecordImage::kTablePage;

    IntensifierRecordHead() {
        for (std::size_t page = 0; page < kPages; ++page) {
            // The devices share one memory, each showing its own stretch: page 2 answers at
            // address 82 and starts at 2 * kPageBytes. A read can therefore carry on from one
            // device to the next.
            controller.bus.Attach(
                static_cast<uint8_t>(kBase + page),
                std::make_shared<OrvelSim::EepromDevice>(memory, page * kPageBytes, kPageBytes, 1));
        }
        controller.bus.Attach(OrvelSim::IntensifierRecordImage::kControlDevice, control);
    }

    // --- Field writers of the head's image (page counted from device 80) ---
    IntensifierRecordHead& Byte(std::size_t page, uint8_t offset, uint8_t value) {
        image.Byte(page, offset, value);
        return *this;
    }
    IntensifierRecordHead& Text(std::size_t page, uint8_t offset, std::string_view text) {
        image.Text(page, offset, text);
        return *this;
    }
    IntensifierRecordHead& Int(std::size_t page, uint8_t offset, int32_t value) {
        image.Int(page, offset, value);
        return *this;
    }
    IntensifierRecordHead& Float(std::size_t page, uint8_t offset, float value) {
        image.Float(page, offset, value);
        return *this;
    }
    // Call this before the single-field writers: tests lay down a valid record and then overwrite
    // the fields they care about.
    IntensifierRecordHead& Record(std::string_view version = "1.2") {
        image.Record(version);
        return *this;
    }
    // Sets the count and the name without writing rows, so a test can announce more rows than it
    // supplies.
    IntensifierRecordHead& Table(int32_t rows, std::string_view name = "OPTICAL") {
        image.Table(rows, name);
        return *this;
    }
    IntensifierRecordHead& FiveValueRow(int32_t row, const float (&values)[5]) {
        image.FiveValueRow(row, values);
        return *this;
    }
    // The record puts measured into columns 1 and 3 and target into column 0.
    IntensifierRecordHead& TwoValueRow(int32_t row, float measured, float target) {
        image.TwoValueRow(row, measured, target);
        return *this;
    }

    // The order of the members matters: the memory takes the controller's faults, the image refers
    // to the memory, the record to the controller and acqData, and the accessor points at the
    // record.
    SimulatedBusController controller;
    std::shared_ptr<OrvelSim::EepromMemory> memory =
        std::make_shared<OrvelSim::EepromMemory>(kPages * kPageBytes, controller.faults);
    OrvelSim::IntensifierRecordImage image{*memory};
    std::shared_ptr<OrvelSim::RegisterMapDevice> control =
        std::make_shared<OrvelSim::RegisterMapDevice>();
    TAcqData acqData;
    TIntensifierRecord record{controller, acqData};
    TIntensifierRecordAccessor accessor{&record};
};
