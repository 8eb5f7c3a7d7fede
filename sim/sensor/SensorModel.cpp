// Frame generation of the simulated sensor.
#include "sim/sensor/SensorModel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "sim/sensor/EmRegister.h"

namespace OrvelSim {
namespace {

SensorParameters Checked(SensorParameters sensor) {
    sensor.width = std::max(sensor.width, 1);
    sensor.height = std::max(sensor.height, 1);
    sensor.adcBits = std::clamp<uint32_t>(sensor.adcBits, 1, 16);
    sensor.electronsPerCount = sensor.electronsPerCount > 0.0 ? sensor.electronsPerCount : 1.0;
    return sensor;
}

// Far beyond any full well; keeps the Poisson draws and casts defined for absurd inputs.
constexpr double kMostElectrons = 1e12;

// Number of the physical columns [first, last] that lie left of the sensor's middle.
int32_t LitColumns(int32_t first, int32_t last, int32_t sensorWidth) {
    const int32_t lastLit = std::min(last, sensorWidth / 2);
    return std::max(lastLit - first + 1, 0);
}

}  // namespace

SensorModel::SensorModel(const SensorParameters& sensor, const EmGainParameters& emGain,
                         uint64_t seed)
    : mSensor(Checked(sensor)), mGainLaw(emGain), mNoise(seed) {}

bool SensorModel::Accepts(const ExposureRequest& request) const {
    const FrameGeometry& area = request.area;
    const bool inside = area.left >= 1 && area.left <= area.right && area.right <= mSensor.width &&
                        area.bottom >= 1 && area.bottom <= area.top && area.top <= mSensor.height;
    if (!inside || area.horizontalBin < 1 || area.verticalBin < 1 || area.BinnedWidth() < 1 ||
        area.BinnedHeight() < 1) {
        return false;
    }
    if (request.accumulations < 1 || request.accumulations > kMaximumAccumulations ||
        !std::isfinite(request.exposureSeconds) || request.exposureSeconds < 0.0) {
        return false;
    }
    const size_t frames = request.sumAccumulations ? 1 : request.accumulations;
    return area.Pixels() <= kMaximumPixelsPerExposure / frames;
}

double SensorModel::DarkElectronsPerPixel(double exposureSeconds, double celsius) const {
    const double doubling = std::max(mSensor.darkDoublingCelsius, 0.1);
    const double warmer = std::clamp(celsius - mSensor.darkReferenceCelsius, -300.0, 300.0);
    return std::max(mSensor.darkElectronsPerSecond, 0.0) * std::exp2(warmer / doubling) *
           exposureSeconds;
}

double SensorModel::LitElectronsPerPixel(double exposureSeconds,
                                         const SensorConditions& conditions) const {
    const double drive = std::min<double>(conditions.ledDac, EmGainLaw::kMaximumRegisterValue) /
                         EmGainLaw::kMaximumRegisterValue;
    const double led = std::max(mSensor.ledElectronsPerSecond, 0.0) *
                       (conditions.ledBrightness / 255.0) * drive * drive * exposureSeconds;
    const double stray = std::max(mSensor.strayLightElectronsPerSecond, 0.0) * exposureSeconds;
    const double width = std::max(mSensor.verticalShiftChargeWidth, 1e-3);
    const double verticalShift =
        std::max(mSensor.verticalShiftChargeMaximum, 0.0) /
        (1.0 + std::exp(-(conditions.verticalShiftDifference - mSensor.verticalShiftChargeCentre) /
                        width));
    return led + stray + verticalShift;
}

std::vector<uint32_t> SensorModel::Expose(const ExposureRequest& request,
                                          const SensorConditions& conditions) {
    if (!Accepts(request)) {
        throw std::invalid_argument("exposure request outside what the simulated sensor can do");
    }
    const FrameGeometry& area = request.area;
    const size_t pixels = area.Pixels();
    const size_t frames = request.sumAccumulations ? 1 : request.accumulations;
    std::vector<uint32_t> result(pixels * frames, 0);

    const double dark = DarkElectronsPerPixel(request.exposureSeconds, conditions.celsius);
    const double lit = LitElectronsPerPixel(request.exposureSeconds, conditions);
    const uint32_t registerValue = request.emOutput ? conditions.emRegisterValue : 0;
    const EmRegister emRegister(mGainLaw.Stages(),
                                mGainLaw.StageProbability(registerValue, conditions.celsius));
    const double adcMaximum = AdcMaximum();
    const double binnedPixels = static_cast<double>(area.horizontalBin) * area.verticalBin;
    const double bias =
        mSensor.biasCounts + (request.emOutput ? conditions.emOutputOffsetCounts : 0.0);

    // Mean charge of each binned column, the same in every row.
    std::vector<double> columnMean(static_cast<size_t>(area.BinnedWidth()));
    for (int32_t column = 0; column < area.BinnedWidth(); ++column) {
        const int32_t first = area.left + column * area.horizontalBin;
        const int32_t litColumns = LitColumns(first, first + area.horizontalBin - 1, mSensor.width);
        columnMean[static_cast<size_t>(column)] =
            std::min(dark * binnedPixels + lit * litColumns * area.verticalBin, kMostElectrons);
    }

    std::lock_guard lock(mMutex);
    for (uint32_t accumulation = 0; accumulation < request.accumulations; ++accumulation) {
        uint32_t* frame = result.data() + (request.sumAccumulations ? 0 : accumulation * pixels);
        for (size_t pixel = 0; pixel < pixels; ++pixel) {
            const uint64_t collected = mNoise.Poisson(columnMean[pixel % columnMean.size()]);
            const uint64_t multiplied = emRegister.Multiply(collected, mNoise);
            const double counts = static_cast<double>(multiplied) / mSensor.electronsPerCount +
                                  mNoise.Normal(bias, mSensor.readNoiseCounts);
            frame[pixel] += static_cast<uint32_t>(std::clamp(std::round(counts), 0.0, adcMaximum));
        }
    }
    return result;
}

}  // namespace OrvelSim
