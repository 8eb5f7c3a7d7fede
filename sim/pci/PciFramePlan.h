// What a simulated PCI card produces for an acquisition: the area and binning each frame is
// exposed with, its pixel count, the time one frame takes and how many frames the series has,
// derived from what the host programmed (head commands 7 and 19, the driver's acquisition
// parameter words).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/head/HeadRecords.h"
#include "sim/head/SequencerFrameReader.h"
#include "sim/sensor/FrameGeometry.h"
#include "sim/sensor/SensorModel.h"

namespace OrvelSim {

// Words 0 to 5 and 7 of the driver's acquisition parameter request, as sent.
struct PciAcquisitionWords {
    std::array<uint32_t, 7> words{};

    uint32_t FramesPerImage() const { return words[0]; }
    uint32_t Images() const { return words[1]; }
    uint32_t AcquisitionMode() const { return words[2]; }
    uint32_t BufferCapacity() const { return words[4]; }  // images of the ring
};

struct PciFramePlan {
    // Series lengths that mean "until aborted".
    static constexpr uint32_t kUntilAbortedLong = 2147483647;
    static constexpr uint32_t kUntilAbortedShort = 65000;
    static constexpr uint64_t kMinimumFrameMicroseconds = 1000;

    ExposureRequest exposure;  // one frame: one accumulation
    // Where the loaded program reads several areas one after the other (random tracks, each
    // track's rows summed), those areas in the order read: a frame's pixels are theirs in turn.
    std::vector<FrameGeometry> regions;
    uint32_t framePixels = 0;  // pixels the card writes per frame
    // One frame's cycle, then the idle keep-clean cycles after a frame within an
    // image (accumulate cycles) and after an image's last frame (kinetic cycles).
    double frameMicroseconds = kMinimumFrameMicroseconds;
    double accumulateIdleMicroseconds = 0.0;
    double kineticIdleMicroseconds = 0.0;
    uint32_t framesPerImage = 1;
    uint64_t totalFrames = 0;  // 0: until aborted
    uint32_t ringImages = 0;   // 0: as many as the buffer holds
    // The head runs on its internal trigger outside fast kinetics: the sequencer times the frames
    // by the loaded program where its first frame can be read (TimedBy).
    bool timedByProgram = false;

    // The area and binning are those the readout sequence of command 9 reads, placed by the
    // geometry of command 19; without a usable sequence, the whole sensor binned so that it gives
    // the pixel count (vertically, else horizontally with full vertical binning, else the first
    // rows at 1 x 1, cut to the count). The pixel count is word 27 of command 7, else the
    // sequence's, else the whole sensor's. When the head runs on its internal trigger outside
    // fast kinetics with a program loaded (`program`, its first frame), the sequencer times the
    // frames: each takes the program's frame period and exposes for its exposure counts, which
    // the host may rewrite without a new command 7. Otherwise the exposure is word 5, in ticks
    // of word 18's microseconds, or in the frame-transfer modes (6 and 7) in ticks of the head's
    // frame-transfer timer (`sequencerHead`: the sequencer's 10 us, else milliseconds), as the
    // host times those modes; a frame takes the exposure, the shutter's closing time (command 22),
    // the sequence's readout and one clearing of the sensor (in full vertical binning on the head's
    // own trigger, the longer of exposure and readout, which overlap), rounded up to whole ticks of
    // word 18's microseconds, and at least 1 ms; the head then runs keep-clean cycles, one fewer
    // than words 7 (within an image) and 8 (after it) count, so that the host's cycle times are met
    // (in the overlapped full vertical binning, a count of one or more first waits a readout's time
    // and the frame with its wait ends on a tick).
    static PciFramePlan Make(const HeadRecords& records, const SensorParameters& sensor,
                             const PciAcquisitionWords& acquisition,
                             const std::optional<SequencerFrame>& program = std::nullopt,
                             bool sequencerHead = false);

    // This plan with its frames timed by the loaded program's first frame, where the sequencer
    // times them and a frame was read; the area and pixels stay as the host programmed them,
    // but a frame of several areas reads those areas.
    PciFramePlan TimedBy(const std::optional<SequencerFrame>& program) const;
};

}  // namespace OrvelSim
