// What a simulated USB camera sends in an acquisition, taken at its start from what the host
// programmed into the head's front-end device (frame grouping registers 144-147, bit depth 241,
// metadata register 100, the board id and revision in registers 0 and 255) and from the readout
// program loaded into the head's sequencer: the area, binning, exposure and pace of its first
// frame. Only when no program reads a regular area, or one reads several areas apart (random
// tracks, which this camera's frames do not take), are the area and pace the camera's frame
// settings.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/head/SensorPortReadout.h"
#include "sim/head/SequencerFrameReader.h"
#include "sim/i2c/RegisterMapDevice.h"
#include "sim/sensor/FrameGeometry.h"

namespace OrvelSim {

struct UsbFrameSettings {
    // Without a loaded program: the binned area of one frame and its exposure plus readout.
    FrameGeometry area{1, 32, 1, 16, 1, 1};
    uint64_t frameMicroseconds = 1000;
    // A metadata block of this size in place of the one the head appends.
    std::optional<uint32_t> metadataBlockBytes;
    // Pixel k of the frame with frame count n reads (n x 1000 + k) cut to the pixel width, in
    // place of the sensor's exposure: tests see at once which frame landed where.
    bool testPattern = false;
    // The camera waits for a trigger the test fires (UsbFrameEngine::FireTrigger) before each
    // exposure, as in external trigger mode; the exposure then takes its usual time.
    bool externalTrigger = false;
};

struct UsbFramePlan {
    // Registers of the head's front-end device that the plan reads.
    static constexpr uint8_t kRegisterBoardId = 0;
    static constexpr uint8_t kRegisterMetadata = 100;
    static constexpr uint8_t kRegisterRevision = 255;
    static constexpr uint8_t kRegisterFramesPerTransfer = 144;
    static constexpr uint8_t kRegisterFramesPerTransferLow = 145;
    static constexpr uint8_t kRegisterFramesInAcquisition = 146;
    static constexpr uint8_t kRegisterFramesInAcquisitionLow = 147;
    static constexpr uint8_t kRegisterBitDepth = 241;
    static constexpr uint64_t kTransferGranule = 512;

    UsbFrameSettings settings;
    FrameGeometry area;       // what each frame reads (through each port, when several)
    SensorPortReadout ports;  // the outputs that read at once
    std::vector<FrameGeometry> portAreas;  // what the ports read, when several
    uint64_t frameMicroseconds = 0;        // one frame's cycle, at least 1
    double exposureSeconds = 0.0;
    bool fromProgram = false;           // area and pace from the loaded program
    double serialClockMegahertz = 0.0;  // the program's serial clock rate; 0 without one
    uint32_t pixels = 0;
    uint32_t bytesPerPixel = 2;
    bool littleEndian = false;
    bool metadata = false;
    uint32_t metadataBlockBytes = 0;
    uint32_t framesPerTransfer = 1;
    uint64_t totalFrames = 0;  // 0: until aborted
    bool endOfExposurePipe = false;

    // The bytes of one frame on the wire.
    uint64_t FrameBytes() const;
    // A program's frame read through the outputs `readout` selects on a `sensorWidth` x
    // `sensorHeight` sensor: each output reads `area` mirrored into its part of the sensor.
    void ReadThrough(const SensorPortReadout& readout, int32_t sensorWidth, int32_t sensorHeight);
    bool PaddingPixel() const { return metadata && bytesPerPixel == 2 && pixels % 2 == 1; }

    // The bytes of the metadata block that the head of `productId` appends to a frame, by its
    // front-end board id and revision.
    static uint32_t HeadMetadataBlockBytes(const RegisterMapDevice& frontEnd, int32_t productId);

    // `program`: the first frame of the loaded program, if one reads a regular area.
    static UsbFramePlan Make(const RegisterMapDevice& frontEnd, int32_t productId,
                             const UsbFrameSettings& settings,
                             const std::optional<SequencerFrame>& program = std::nullopt);
};

}  // namespace OrvelSim
