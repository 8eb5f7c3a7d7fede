// The frame plan of a simulated PCI acquisition.
#include "sim/pci/PciFramePlan.h"

#include <algorithm>

namespace OrvelSim {
namespace {

constexpr uint32_t kMicrosecondTimeUnit = 1;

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

bool IsUntilAborted(uint32_t images) {
    return images == 0 || images == PciFramePlan::kUntilAbortedShort ||
           images >= PciFramePlan::kUntilAbortedLong;
}

}  // namespace

PciFramePlan PciFramePlan::Make(const HeadRecords& records, const SensorParameters& sensor,
                                const PciAcquisitionWords& acquisition) {
    PciFramePlan plan;
    const SensorSize size = SizeFrom(records, sensor);
    const uint64_t sensorPixels = static_cast<uint64_t>(size.width) * size.height;
    uint32_t pixels = static_cast<uint32_t>(sensorPixels);
    uint64_t exposureMicroseconds = 0;
    uint64_t shiftMicroseconds = 0;
    if (records.acquisition) {
        const AcquisitionParameters& parameters = *records.acquisition;
        if (parameters.TransferPixels() > 0) {
            pixels = parameters.TransferPixels();
        }
        const uint64_t exposure = parameters.Exposure();
        exposureMicroseconds =
            parameters.TimeUnit() == kMicrosecondTimeUnit ? exposure : exposure * 1000;
        shiftMicroseconds =
            uint64_t{parameters.VerticalShiftMicroseconds()} * static_cast<uint64_t>(size.height) +
            uint64_t{parameters.PixelReadoutMicroseconds()} * pixels;
    }
    plan.framePixels = pixels;
    plan.exposure.area = AreaFor(size, pixels);
    plan.exposure.exposureSeconds = static_cast<double>(exposureMicroseconds) / 1e6;
    plan.exposure.accumulations = 1;
    plan.frameMicroseconds =
        std::max(exposureMicroseconds + shiftMicroseconds, kMinimumFrameMicroseconds);
    plan.framesPerImage = std::max(acquisition.FramesPerImage(), 1u);
    plan.totalFrames = IsUntilAborted(acquisition.Images())
                           ? 0
                           : uint64_t{acquisition.Images()} * plan.framesPerImage;
    plan.ringImages = acquisition.BufferCapacity();
    return plan;
}

}  // namespace OrvelSim
