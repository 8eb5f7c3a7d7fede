// The simulated sensor: produces frames of the geometry the host programmed, with the physics
// the EM gain calibration measures.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/sensor/BlockWorkers.h"
#include "sim/sensor/EmGainLaw.h"
#include "sim/sensor/FrameGeometry.h"
#include "sim/sensor/NoiseSource.h"

namespace OrvelSim {

struct SensorParameters {
    int32_t width = 512;
    int32_t height = 512;
    uint32_t adcBits = 14;
    double biasCounts = 500.0;
    double readNoiseCounts = 5.0;
    double electronsPerCount = 10.0;
    double darkElectronsPerSecond = 0.0002;  // per pixel at the reference temperature
    double darkReferenceCelsius = -65.0;
    double darkDoublingCelsius = 7.0;
    // LED light per pixel at brightness 255 and DAC 4095; flux goes with brightness x (DAC/4095)^2.
    double ledElectronsPerSecond = 0.0;
    // Light that leaks in whatever the LEDs do (a room that is not dark), per pixel of the lit
    // half; 0 in a dark room.
    double strayLightElectronsPerSecond = 0.0;
    // The scene the camera looks at, per pixel of the lit half; it reaches the sensor only
    // while the shutter is open.
    double sceneLightElectronsPerSecond = 0.0;
    // Clock-induced charge per pixel and frame: maximum / (1 + exp(-(d - centre) / width)) for
    // the vertical-shift DAC difference d.
    double verticalShiftChargeMaximum = 0.0;
    double verticalShiftChargeCentre = -1024.0;
    double verticalShiftChargeWidth = 200.0;
};

// Each binned pixel collects dark charge everywhere and LED light, stray light, scene light
// (while the shutter is open) and vertical-shift (clock-induced) charge only left of the sensor's
// middle column; the charge is Poisson-distributed, multiplied in the EM register, converted to
// counts with bias and read noise, and clipped per frame at the ADC range. A frame is drawn in
// blocks of rows on a few threads, each block from a stream of its own, so it depends on the seed
// and the sequence of exposures only; one exposure at a time. Summed accumulations are drawn as one
// frame of their sum's law where no frame can reach the ADC's limits (ExposeSum).
class SensorModel {
public:
    static constexpr uint32_t kMaximumAccumulations = 65536;
    static constexpr size_t kMaximumPixelsPerExposure = size_t{1} << 28;
    // Threads a frame is drawn on, at most.
    static constexpr unsigned kMostThreads = 8;

    SensorModel(const SensorParameters& sensor, const EmGainParameters& emGain, uint64_t seed);
    SensorModel(const SensorModel&) = delete;
    SensorModel& operator=(const SensorModel&) = delete;

    // The frame(s) of one exposure: BinnedWidth x BinnedHeight pixels, rows from the bottom,
    // each row from the left; the accumulations summed, or one frame each in order. Throws
    // std::invalid_argument for an area outside the sensor, a bin below 1 or larger than the
    // area, an accumulation count of 0 or above kMaximumAccumulations, a negative or
    // non-finite exposure, or more than kMaximumPixelsPerExposure pixels.
    std::vector<uint32_t> Expose(const ExposureRequest& request,
                                 const SensorConditions& conditions);

    // The accumulations of `request` summed, and per frame its pixels at the ADC's maximum.
    struct SummedExposure {
        std::vector<uint32_t> pixels;
        std::vector<uint32_t> saturated;
    };
    // The accumulations of `request` summed. A column whose frames cannot come near the ADC's
    // limits (the chance is below kNegligibleClipping) is drawn from the law of its sum: the
    // frames' charges are one Poisson draw of the summed mean, the cascades of all their
    // electrons one pass through the EM register, their read noise one normal draw with the
    // variance of the frames' read noise and of all but one rounding; clipping each frame
    // changes nothing there. Other columns are drawn frame by frame, each frame clipped and
    // rounded. Throws as Expose.
    SummedExposure ExposeSum(const ExposureRequest& request, const SensorConditions& conditions);
    // How many binned columns ExposeSum draws frame by frame under `conditions`.
    size_t ColumnsDrawnFrameByFrame(const ExposureRequest& request,
                                    const SensorConditions& conditions) const;

    // Begins a series of exposures: its exposures draw their noise from a stream of its own, the
    // next of the sensor's, so a series depends on how many series came before it and not on
    // how many frames they exposed. A camera that runs a series until the host stops it exposes
    // as many frames as the host's stop leaves time for, which a busy host changes.
    void StartSeries();

    // True when Expose would accept the request.
    bool Accepts(const ExposureRequest& request) const;

    uint32_t AdcMaximum() const { return (uint32_t{1} << mSensor.adcBits) - 1; }
    const SensorParameters& Parameters() const { return mSensor; }
    const EmGainLaw& GainLaw() const { return mGainLaw; }

    // Mean electrons per pixel and frame of the lit half, and everywhere (dark), under
    // `conditions`.
    double LitElectronsPerPixel(double exposureSeconds, const SensorConditions& conditions) const;
    double DarkElectronsPerPixel(double exposureSeconds, double celsius) const;

    // The most chance, per exposure, of a pixel of any of its frames reaching the ADC's limits
    // that ExposeSum leaves to its sum's law.
    static constexpr double kNegligibleClipping = 1e-9;

private:
    struct PixelLaw;
    // The law of one binned pixel's counts for `frames` accumulations drawn as one.
    PixelLaw LawOf(const ExposureRequest& request, const SensorConditions& conditions,
                   uint32_t frames) const;
    // Per binned column: whether a pixel of it might reach 0 or the ADC's maximum in any of
    // `frames` frames drawn by `oneFrame`.
    std::vector<uint8_t> ColumnsThatMightClip(const PixelLaw& oneFrame, const FrameGeometry& area,
                                              uint32_t frames) const;
    // `draws` frames of `law`, one after the other (a sum of several goes through DrawSum).
    std::vector<uint32_t> Draw(const PixelLaw& law, const FrameGeometry& area, uint32_t draws);
    // `frames` frames summed: the columns marked in `byFrames` frame by frame from `oneFrame`,
    // the others from `sum`.
    SummedExposure DrawSum(const PixelLaw& oneFrame, const PixelLaw& sum,
                           const std::vector<uint8_t>& byFrames, const FrameGeometry& area,
                           uint32_t frames);

    // The key of the next exposure's noise, from the series' stream once a series has begun
    // (under mMutex).
    uint64_t NextExposureKeyLocked();

    const SensorParameters mSensor;
    const EmGainLaw mGainLaw;
    std::mutex mMutex;
    NoiseSource mNoise;
    // The stream of the series under way (StartSeries).
    std::optional<NoiseSource> mSeriesNoise;
    BlockWorkers mWorkers;
};

}  // namespace OrvelSim
