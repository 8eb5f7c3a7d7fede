// Which outputs of a four-port sensor the head reads at once, from the two output masks the host
// writes to the controller (register 192 the outputs of the lower serial register, 193 those of
// the upper; bit 0 the output at a register's left end, the highest bit the one at its right end).
// Both ends of a register read: each reads its half of the columns; both registers read: each
// reads its half of the rows. Every port runs the one loaded program over its own part of the
// sensor, mirrored from the lower-left part, all at once, and the head sends the parts as one
// image: rows from the bottom, each row from the left, as the host reads an image. One output (or
// none written) reads the whole sensor.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/i2c/RegisterMapDevice.h"
#include "sim/sensor/FrameGeometry.h"

namespace OrvelSim {

class SensorPortReadout {
public:
    static constexpr uint8_t kRegisterLowerOutputs = 192;
    static constexpr uint8_t kRegisterUpperOutputs = 193;

    SensorPortReadout() = default;
    SensorPortReadout(bool splitColumns, bool splitRows)
        : mSplitColumns(splitColumns), mSplitRows(splitRows) {}
    static SensorPortReadout Of(const RegisterMapDevice& controller);

    bool SplitColumns() const { return mSplitColumns; }
    bool SplitRows() const { return mSplitRows; }
    int32_t Ports() const { return (mSplitColumns ? 2 : 1) * (mSplitRows ? 2 : 1); }

    // The part of a `sensorWidth` x `sensorHeight` sensor that one port reads.
    int32_t PortWidth(int32_t sensorWidth) const;
    int32_t PortHeight(int32_t sensorHeight) const;

    // The areas the ports read, in sensor coordinates, for a program that reads `portArea` of the
    // lower-left part: lower-left, lower-right, upper-left, upper-right (those that read).
    std::vector<FrameGeometry> Areas(const FrameGeometry& portArea, int32_t sensorWidth,
                                     int32_t sensorHeight) const;

    // The image of the ports' frames (in the order of Areas, each of `portArea`'s binned size):
    // the lower parts' rows first, each row the left part's pixels then the right part's.
    std::vector<uint32_t> Assemble(const std::vector<std::vector<uint32_t>>& frames,
                                   const FrameGeometry& portArea) const;

private:
    bool mSplitColumns = false;
    bool mSplitRows = false;
};

}  // namespace OrvelSim
