// The frame plan of a simulated PCI acquisition.
#include "sim/pci/PciFramePlan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>

#include "sim/head/ReadoutSequence.h"

namespace OrvelSim {
namespace {

constexpr double kMillisecond = 1000.0;

struct SensorSize {
    int32_t width = 1;
    int32_t height = 1;
};

// The geometry of command 19 where it lies within the sensor, else the sensor's own.
SensorSize SizeFrom(const HeadRecords& records, const SensorParameters& sensor) {
    SensorSize size{std::max(sensor.width, 1), std::max(sensor.height, 1)};
    if (records.geometry) {
        const uint32_t columns = records.geometry->SensorColumns();
        const uint32_t rows = records.geometry->SensorRows();
        if (columns >= 1 && columns <= static_cast<uint32_t>(size.width)) {
            size.width = static_cast<int32_t>(columns);
        }
        if (rows >= 1 && rows <= static_cast<uint32_t>(size.height)) {
            size.height = static_cast<int32_t>(rows);
        }
    }
    return size;
}

FrameGeometry AreaFor(const SensorSize& size, uint32_t pixels) {
    const uint64_t width = static_cast<uint64_t>(size.width);
    const uint64_t height = static_cast<uint64_t>(size.height);
    FrameGeometry area{1, size.width, 1, size.height, 1, 1};
    if (pixels >= width * height) {
        return area;
    }
    if (pixels % width == 0) {
        const uint64_t rows = pixels / width;
        if (height % rows == 0) {
            area.verticalBin = static_cast<int32_t>(height / rows);
        } else {
            area.top = static_cast<int32_t>(rows);
        }
        return area;
    }
    if (width % pixels == 0) {
        area.horizontalBin = static_cast<int32_t>(width / pixels);
        area.verticalBin = size.height;
        return area;
    }
    area.top = static_cast<int32_t>((pixels + width - 1) / width);
    return area;
}

// The head counts its times in ticks of word 18's microseconds (1000: milliseconds).
double TickMicroseconds(const AcquisitionParameters& parameters) {
    return parameters.TimeUnit() > 0 ? parameters.TimeUnit() : kMillisecond;
}

// In the frame-transfer modes the host writes word 5 in ticks of its timing clock for the head:
// a sequencer head's 100 kHz, a classic head's 1 kHz.
double ExposureTickMicroseconds(const AcquisitionParameters& parameters, bool sequencerHead) {
    constexpr uint32_t kFrameTransferModes[] = {6, 7};
    constexpr double kSequencerTimerMicroseconds = 10.0;
    const bool frameTransfer =
        std::find(std::begin(kFrameTransferModes), std::end(kFrameTransferModes),
                  parameters.AcquisitionMode()) != std::end(kFrameTransferModes);
    if (!frameTransfer) {
        return TickMicroseconds(parameters);
    }
    return sequencerHead ? kSequencerTimerMicroseconds : kMillisecond;
}

// A frame's cycle ends on the tick after its work (a tenth of a tick of slack), as the host's
// timing expects.
double RoundUpToTicks(double microseconds, double tick) {
    const double ticks = microseconds / tick - 0.1;
    return ticks > 1.0 ? std::ceil(ticks) * tick : tick;
}

// The sequencer times the exposure on the head's own trigger; fast kinetics exposes sub-areas
// that the program's first frame does not describe.
constexpr uint32_t kInternalTrigger = 0;
constexpr uint32_t kInternalTriggerStart = 6;
constexpr uint32_t kFastKinetics = 4;
constexpr uint32_t kFullVerticalBinning = 0;

bool TimedByProgram(const AcquisitionParameters& parameters) {
    return parameters.TriggerMode() == kInternalTrigger &&
           parameters.AcquisitionMode() != kFastKinetics;
}

// Binning whole columns on its own trigger, a head without a program reads the register out
// while the next exposure runs, its shutter left open: a frame takes the longer of the two.
bool ReadsWhileExposing(const AcquisitionParameters& parameters) {
    return parameters.ReadMode() == kFullVerticalBinning &&
           (parameters.TriggerMode() == kInternalTrigger ||
            parameters.TriggerMode() == kInternalTriggerStart);
}

bool IsUntilAborted(uint32_t images) {
    return images == 0 || images == PciFramePlan::kUntilAbortedShort ||
           images >= PciFramePlan::kUntilAbortedLong;
}

}  // namespace

PciFramePlan PciFramePlan::Make(const HeadRecords& records, const SensorParameters& sensor,
                                const PciAcquisitionWords& acquisition,
                                const std::optional<SequencerFrame>& program, bool sequencerHead) {
    PciFramePlan plan;
    const SensorSize size = SizeFrom(records, sensor);
    const AcquisitionParameters* const parameters =
        records.acquisition ? &*records.acquisition : nullptr;
    std::optional<ReadoutSequenceSummary> sequence;
    if (records.geometry) {
        sequence = SummariseReadoutSequence(records.readoutSequence, *records.geometry, parameters);
    }
    if (sequence && (sequence->area.right > size.width || sequence->area.top > size.height)) {
        sequence.reset();  // the geometry's sensor is larger than this one
    }
    uint64_t pixels = sequence ? sequence->pixels : static_cast<uint64_t>(size.width) * size.height;
    if (parameters != nullptr && parameters->TransferPixels() > 0) {
        pixels = parameters->TransferPixels();
    }
    plan.framePixels = static_cast<uint32_t>(std::min<uint64_t>(pixels, UINT32_MAX));
    plan.exposure.area = sequence ? sequence->area : AreaFor(size, plan.framePixels);
    plan.exposure.accumulations = 1;

    double exposureMicroseconds = 0.0;
    double cycleMicroseconds = 0.0;
    if (parameters != nullptr) {
        const double tick = TickMicroseconds(*parameters);
        exposureMicroseconds =
            parameters->Exposure() * ExposureTickMicroseconds(*parameters, sequencerHead);
        cycleMicroseconds = exposureMicroseconds;
        if (records.shutter) {
            cycleMicroseconds += records.shutter->closingTime * 1000.0;
        }
        plan.timedByProgram = TimedByProgram(*parameters);
        if (sequence) {
            const bool overlapped = ReadsWhileExposing(*parameters);
            cycleMicroseconds = RoundUpToTicks(
                overlapped ? std::max(exposureMicroseconds, sequence->readoutMicroseconds)
                           : cycleMicroseconds + sequence->readoutMicroseconds +
                                 sequence->clearMicroseconds,
                tick);
            const double frame = cycleMicroseconds;
            const auto idle = [&](uint32_t cycles) {
                if (overlapped) {
                    // A count of one or more is a readout's time, then one fewer keep-clean
                    // cycles, the whole ending on a tick.
                    return cycles > 0
                               ? RoundUpToTicks(frame + sequence->readoutMicroseconds +
                                                    (cycles - 1) * sequence->keepCleanMicroseconds,
                                                tick) -
                                     frame
                               : 0.0;
                }
                return cycles > 1 ? (cycles - 1) * sequence->keepCleanMicroseconds : 0.0;
            };
            plan.accumulateIdleMicroseconds = idle(parameters->AccumulateCycles());
            plan.kineticIdleMicroseconds = idle(parameters->KineticCycles());
        } else {
            cycleMicroseconds +=
                static_cast<double>(parameters->VerticalShiftMicroseconds()) * size.height +
                static_cast<double>(parameters->PixelReadoutMicroseconds()) * plan.framePixels;
        }
    }
    plan.exposure.exposureSeconds = exposureMicroseconds / 1e6;
    plan.frameMicroseconds =
        std::max(cycleMicroseconds, static_cast<double>(kMinimumFrameMicroseconds));
    plan.framesPerImage = std::max(acquisition.FramesPerImage(), 1u);
    plan.totalFrames = IsUntilAborted(acquisition.Images())
                           ? 0
                           : uint64_t{acquisition.Images()} * plan.framesPerImage;
    plan.ringImages = acquisition.BufferCapacity();
    return plan.TimedBy(program);
}

PciFramePlan PciFramePlan::TimedBy(const std::optional<SequencerFrame>& program) const {
    PciFramePlan plan = *this;
    if (!timedByProgram || !program) {
        return plan;
    }
    // The sequencer runs the program's own steps, shutter and waits included.
    plan.exposure.exposureSeconds = program->ExposureSeconds();
    plan.frameMicroseconds = std::max(program->PeriodMicroseconds(), 1.0);
    plan.accumulateIdleMicroseconds = 0.0;
    plan.kineticIdleMicroseconds = 0.0;
    // The readout sequence describes one area: tracks apart are read as the program reads them.
    plan.regions = program->regions;
    return plan;
}

}  // namespace OrvelSim
