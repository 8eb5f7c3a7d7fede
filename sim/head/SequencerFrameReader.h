// What the loaded readout program makes the head read: the program's clocks are run through a
// model of the sensor's charge transfer, so the area and binning of a frame follow from the
// vertical shifts, dumps, serial clocks and conversions the program makes, not from settings.
// A USB head takes its frames from it; the host never tells a USB head its frame geometry.
#pragma once

#include <cstdint>
#include <optional>
#include <stop_token>
#include <vector>

#include "sim/head/SequencerWalk.h"
#include "sim/sensor/FrameGeometry.h"

namespace OrvelSim {

// The usual period of a head's pattern clock (40 MHz).
inline constexpr double kDefaultPatternClockMicroseconds = 0.025;

// The first frame of a loaded program.
struct SequencerFrame {
    FrameGeometry area;
    // Clock periods between two frames of a series: from the first frame's last pixel read to
    // the second's, where the program makes a second frame; else from the first frame's exposure
    // to the next exposure (or to the program's end). And the clock periods of the first frame
    // that the sensor integrates in.
    uint64_t periodClocks = 0;
    uint64_t exposureClocks = 0;
    // The fewest clock periods between two serial clocks of the frame: the pace at which the
    // program reads a row (0 when it clocks the serial register at most once).
    uint64_t serialClockPeriodClocks = 0;
    // The pattern clock's period the program runs at.
    double clockPeriodMicroseconds = kDefaultPatternClockMicroseconds;
    // Where the frame reads several areas one after the other (random tracks, each a track's
    // rows summed): those areas in the order read, the first of them `area`; else empty.
    std::vector<FrameGeometry> regions;

    double PeriodMicroseconds() const;
    double ExposureSeconds() const;
    // The serial register's clock rate in MHz, 0 when not known.
    double SerialClockMegahertz() const;
};

// The signals of a pattern word that the simulated head acts on. Within one word the head moves
// the image area first, then clocks the serial register, converts, resets the output node and
// opens the dump gate.
struct SequencerSignals {
    static constexpr uint64_t kPhaseMask = 0xF;        // image-area phases, bits 0-3
    static constexpr uint64_t kRowMovesPhase = 0x9;    // a row moves on when the phases reach it
    static constexpr uint64_t kExposureBit = 1u << 9;  // the sensor integrates
    static constexpr uint64_t kSerialClockBit = 1u << 11;
    static constexpr uint64_t kResetBit = 1u << 18;
    static constexpr uint64_t kDumpGateBit = 1u << 26;
    static constexpr uint64_t kConversionBit = uint64_t{1} << 32;
};

class SequencerFrameReader {
public:
    // Serial register elements between the image's first column and the output node: a row's
    // first clock brings no image charge.
    static constexpr int32_t kSettleElements = 1;
    // Pattern words the reader runs through its model before it gives up on a program.
    static constexpr uint64_t kWordLimit = uint64_t{1} << 25;
    // Pattern runs the reader follows before it gives up on a program: a program whose patterns
    // never expose or read (loops of loops of patterns the head does not act on) would otherwise
    // be walked repeat by repeat.
    static constexpr uint64_t kRunLimit = uint64_t{1} << 22;
    // Runs the reader follows further for each pixel of the sensor, up to the word limit: an
    // image readout sums and converts each pixel in runs of their own, and the reader follows
    // two frames, so that a whole large sensor's frame is not cut short.
    static constexpr uint64_t kRunsPerSensorPixel = 4;
    static uint64_t RunLimit(int32_t width, int32_t height);

    // The first frame that the program loaded in `walk` reads from a sensor of `width` x
    // `height` pixels: the frame starts at an exposure, ends at the next exposure after its
    // conversions, and reads the pixels converted from rows it exposed. None when nothing is
    // loaded, or the frame reads no regular areas inside the sensor: bins of one size side by
    // side in every row, each area's rows of bins one above the other without gaps. A stop asked
    // through `stop` ends the reading early with none.
    static std::optional<SequencerFrame> Read(const SequencerWalk& walk, int32_t width,
                                              int32_t height, std::stop_token stop = {});
};

}  // namespace OrvelSim
