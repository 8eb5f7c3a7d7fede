// What the host has told the simulated head through its command mailbox, kept for the
// transports (acquisition parameters, geometry, readout sequence) and for tests.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace OrvelSim {

// One section of the head program (command 1: text, words as sent; command 6: data).
struct ProgramSection {
    uint32_t command = 0;
    uint32_t sizeBytes = 0;
    uint32_t loadAddress = 0;
    uint32_t entryAddress = 0;
    std::vector<uint32_t> words;
};

// The 30-word acquisition parameter block of command 7, with the words the head acts on named.
struct AcquisitionParameters {
    std::array<uint32_t, 30> words{};

    uint32_t AcquisitionMode() const { return words[0]; }
    uint32_t ReadMode() const { return words[1]; }
    uint32_t StoreType() const { return words[2]; }
    uint32_t TriggerMode() const { return words[3]; }
    uint32_t Exposure() const { return words[5]; }  // in the unit of TimeUnit()
    uint32_t DelayCycles() const { return words[6]; }
    uint32_t AccumulateCycles() const { return words[7]; }
    uint32_t KineticCycles() const { return words[8]; }
    uint32_t Accumulations() const { return words[9]; }
    // 2147483647 or 65000: until aborted.
    uint32_t SeriesLength() const { return words[10]; }
    uint32_t DummyVerticalShiftMicroseconds() const { return words[11]; }
    uint32_t VerticalShiftMicroseconds() const { return words[12]; }
    uint32_t VerticalToHorizontalMicroseconds() const { return words[13]; }
    uint32_t DummyHorizontalShiftMicroseconds() const { return words[14]; }
    uint32_t PixelReadoutMicroseconds() const { return words[15]; }
    uint32_t FastKineticsHeight() const { return words[16]; }
    uint32_t FastKineticsSubFrames() const { return words[17]; }
    uint32_t TimeUnit() const { return words[18]; }  // 1000: ms, 1: us, 100
    uint32_t FrameTransfer() const { return words[20]; }
    uint32_t PipelineDepth() const { return words[22]; }
    uint32_t HeadTimeMicroseconds() const { return words[26]; }
    uint32_t TransferPixels() const { return words[27]; }
    uint32_t FramesPerTransfer() const { return words[28]; }
};

// The six-word image geometry of command 19.
struct ImageGeometryBlock {
    std::array<uint32_t, 6> words{};

    uint32_t BottomDummyRows() const { return words[0]; }
    uint32_t SensorRows() const { return words[1]; }
    uint32_t TopDummyRows() const { return words[2]; }
    uint32_t LeftDummyColumns() const { return words[3]; }
    uint32_t SensorColumns() const { return words[4]; }
    uint32_t RightDummyColumns() const { return words[5]; }
};

struct ShutterSettings {
    uint32_t control = 0;
    uint32_t openingTime = 0;
    uint32_t closingTime = 0;
};

struct HeadRecords {
    // Commands 1 and 6, in the order received: the latest the head keeps
    // (HeadCommandProcessor::kProgramSectionCapacity).
    std::vector<ProgramSection> programSections;
    std::vector<uint8_t> fpgaImage;  // command 26, the last one received
    uint32_t fpgaLoads = 0;
    std::optional<AcquisitionParameters> acquisition;  // command 7
    std::optional<ImageGeometryBlock> geometry;        // command 19
    std::vector<uint32_t> readoutSequence;             // command 9
    uint32_t readoutSequenceMode = 0;
    std::array<uint32_t, 2> bufferWords{};  // command 8
    uint32_t rearmCount = 0;
    uint32_t abortCount = 0;                             // command 21
    std::map<uint32_t, uint32_t> headSettings;           // command 12: parameter 1 -> parameter 2
    std::optional<ShutterSettings> shutter;              // command 22
    uint32_t shutterCount = 0;                           // command 22s taken
    std::optional<uint32_t> controllerOption;            // command 24
    std::optional<uint32_t> gateStepping;                // command 25
    std::optional<std::array<uint32_t, 2>> rateControl;  // command 33: period, set-point code
    std::optional<uint32_t> setPointCode;                // command 16: the last parameter
    std::optional<uint32_t> baselineClamp;               // command 36
    std::optional<uint32_t> clampLevel;                  // command 38
    std::optional<uint32_t> protectionThreshold;         // command 39
    uint32_t headState = 1;                              // command 46: 1 on, 0 off
    std::vector<uint32_t> groupedWrites;  // commands 42 to 45 (41 + block writes announced)
};

}  // namespace OrvelSim
