// Frame generation of the simulated sensor.
#include "sim/sensor/SensorModel.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "sim/sensor/EmRegister.h"
#include "sim/sensor/PoissonSampler.h"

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

// Rows are generated in blocks of about this many pixels, each block on one thread.
constexpr size_t kPixelsPerBlock = 32768;
constexpr unsigned kMostThreads = 4;

uint64_t BlockSeed(uint64_t exposureKey, uint64_t index) {
    uint64_t state = index;
    return exposureKey ^ RandomBits::SplitMix(state);
}

// Runs `work(block)` for every block, on the calling thread and up to kMostThreads - 1 more;
// when a thread cannot be started, the others take its share.
template <class Work>
void RunBlocks(size_t blocks, const Work& work) {
    std::atomic<size_t> next{0};
    const auto drain = [&] {
        for (size_t block = next++; block < blocks; block = next++) {
            work(block);
        }
    };
    const size_t helpers =
        std::min<size_t>(
            {blocks, std::max(std::thread::hardware_concurrency(), 1u), kMostThreads}) -
        1;
    std::vector<std::jthread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
        try {
            threads.emplace_back(drain);
        } catch (const std::system_error&) {
            break;
        }
    }
    drain();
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

    // Each binned column's charge law, the same in every row; columns share few means, so
    // each distinct mean gets one sampler.
    std::vector<PoissonSampler> samplers;
    std::vector<uint32_t> columnSampler(static_cast<size_t>(area.BinnedWidth()));
    for (int32_t column = 0; column < area.BinnedWidth(); ++column) {
        const int32_t first = area.left + column * area.horizontalBin;
        const int32_t litColumns = LitColumns(first, first + area.horizontalBin - 1, mSensor.width);
        const double mean =
            std::min(dark * binnedPixels + lit * litColumns * area.verticalBin, kMostElectrons);
        const auto same = std::find_if(samplers.begin(), samplers.end(),
                                       [&](const PoissonSampler& s) { return s.Mean() == mean; });
        columnSampler[static_cast<size_t>(column)] = static_cast<uint32_t>(same - samplers.begin());
        if (same == samplers.end()) {
            samplers.emplace_back(mean);
        }
    }

    const size_t width = columnSampler.size();
    const size_t rows = pixels / width;
    const size_t rowsPerBlock = std::max<size_t>(1, kPixelsPerBlock / width);
    const size_t blocks = (rows + rowsPerBlock - 1) / rowsPerBlock;
    const size_t accumulations = request.accumulations;

    std::lock_guard lock(mMutex);
    // Every block of rows of every accumulation has a stream of its own, seeded from the
    // sensor's stream: frames depend on the seed alone, not on how many threads drew them.
    const uint64_t exposureKey = mNoise.Bits();
    const auto generate = [&](size_t block) {
        const size_t firstRow = block * rowsPerBlock;
        const size_t endRow = std::min(rows, firstRow + rowsPerBlock);
        for (size_t accumulation = 0; accumulation < accumulations; ++accumulation) {
            NoiseSource noise(BlockSeed(exposureKey, accumulation * blocks + block));
            uint32_t* frame =
                result.data() + (request.sumAccumulations ? 0 : accumulation * pixels);
            for (size_t row = firstRow; row < endRow; ++row) {
                uint32_t* line = frame + row * width;
                for (size_t column = 0; column < width; ++column) {
                    const uint64_t collected = samplers[columnSampler[column]].Draw(noise);
                    const uint64_t multiplied = emRegister.Multiply(collected, noise);
                    const double counts =
                        static_cast<double>(multiplied) / mSensor.electronsPerCount +
                        noise.Normal(bias, mSensor.readNoiseCounts);
                    // Clipped, then rounded half up: the same as rounding first for every
                    // value a draw gives, without a library call per pixel.
                    line[column] +=
                        static_cast<uint32_t>(std::clamp(counts, 0.0, adcMaximum) + 0.5);
                }
            }
        }
    };
    RunBlocks(blocks, generate);
    return result;
}

}  // namespace OrvelSim
