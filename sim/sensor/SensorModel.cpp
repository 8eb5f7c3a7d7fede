// Frame generation of the simulated sensor.
#include "sim/sensor/SensorModel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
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

// The rows of a frame in blocks of about kPixels pixels, each block drawn on one thread.
struct RowBlocks {
    static constexpr size_t kPixels = 16384;

    RowBlocks(size_t rows, size_t width)
        : rows(rows),
          perBlock(std::max<size_t>(1, kPixels / width)),
          blocks((rows + perBlock - 1) / perBlock) {}
    size_t First(size_t block) const { return block * perBlock; }
    size_t End(size_t block) const { return std::min(rows, First(block) + perBlock); }

    size_t rows;
    size_t perBlock;
    size_t blocks;
};

uint64_t BlockSeed(uint64_t exposureKey, uint64_t index) {
    uint64_t state = index;
    return exposureKey ^ RandomBits::SplitMix(state);
}

// The least of f over t in [low, high] for f convex in t (so unimodal in log t too, which the
// search steps through, over many orders of magnitude): a golden-section search.
template <class Function>
double Least(const Function& f, double low, double high) {
    constexpr int kSteps = 18;
    const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
    double a = std::log(low);
    double b = std::log(high);
    double c = b - ratio * (b - a);
    double d = a + ratio * (b - a);
    double fc = f(std::exp(c));
    double fd = f(std::exp(d));
    for (int step = 0; step < kSteps; ++step) {
        // Ties (both past the point where f has no finite value) move toward the low end.
        if (fc <= fd) {
            b = d;
            d = c;
            fd = fc;
            c = b - ratio * (b - a);
            fc = f(std::exp(c));
        } else {
            a = c;
            c = d;
            fc = fd;
            d = a + ratio * (b - a);
            fd = f(std::exp(d));
        }
    }
    return std::min(fc, fd);
}

}  // namespace

// Draws use every core: while a frame is owed, the camera's clock waits for it.
SensorModel::SensorModel(const SensorParameters& sensor, const EmGainParameters& emGain,
                         uint64_t seed)
    : mSensor(Checked(sensor)),
      mGainLaw(emGain),
      mNoise(seed),
      mWorkers(std::clamp(std::thread::hardware_concurrency(), 1u, kMostThreads) - 1) {}

void SensorModel::StartSeries() {
    std::lock_guard lock(mMutex);
    mSeriesNoise.emplace(mNoise.Bits());
}

uint64_t SensorModel::NextExposureKeyLocked() {
    return mSeriesNoise ? mSeriesNoise->Bits() : mNoise.Bits();
}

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
    const double scene = conditions.shutterOpen
                             ? std::max(mSensor.sceneLightElectronsPerSecond, 0.0) * exposureSeconds
                             : 0.0;
    const double width = std::max(mSensor.verticalShiftChargeWidth, 1e-3);
    const double verticalShift =
        std::max(mSensor.verticalShiftChargeMaximum, 0.0) /
        (1.0 + std::exp(-(conditions.verticalShiftDifference - mSensor.verticalShiftChargeCentre) /
                        width));
    return led + stray + scene + verticalShift;
}

// One binned pixel's counts: a column's Poisson charge through the EM register, in counts, plus
// bias and read noise, clipped to [0, top] and rounded.
struct SensorModel::PixelLaw {
    std::vector<PoissonSampler> samplers;  // one per distinct mean of the columns
    std::vector<uint32_t> columnSampler;   // per binned column
    EmRegister emRegister;
    double bias = 0.0;
    double readNoise = 0.0;
    double top = 0.0;
    double electronsPerCount = 1.0;

    uint32_t Pixel(size_t column, NoiseSource& noise) const {
        const uint64_t collected = samplers[columnSampler[column]].Draw(noise);
        const uint64_t multiplied = emRegister.Multiply(collected, noise);
        const double counts =
            static_cast<double>(multiplied) / electronsPerCount + noise.Normal(bias, readNoise);
        // Clipped, then rounded half up: the same as rounding first for every value a draw
        // gives, without a library call per pixel.
        return static_cast<uint32_t>(std::clamp(counts, 0.0, top) + 0.5);
    }
};

SensorModel::PixelLaw SensorModel::LawOf(const ExposureRequest& request,
                                         const SensorConditions& conditions,
                                         uint32_t frames) const {
    const FrameGeometry& area = request.area;
    const double dark = DarkElectronsPerPixel(request.exposureSeconds, conditions.celsius);
    const double lit = LitElectronsPerPixel(request.exposureSeconds, conditions);
    const uint32_t registerValue = request.emOutput ? conditions.emRegisterValue : 0;
    const double binnedPixels = static_cast<double>(area.horizontalBin) * area.verticalBin;
    const double n = frames;
    const double readNoise = std::max(mSensor.readNoiseCounts, 0.0);
    PixelLaw law{
        .samplers = {},
        .columnSampler = std::vector<uint32_t>(static_cast<size_t>(area.BinnedWidth())),
        .emRegister = EmRegister(mGainLaw.Stages(),
                                 mGainLaw.StageProbability(registerValue, conditions.celsius)),
        .bias = n * (mSensor.biasCounts + conditions.baselineShiftCounts +
                     (request.emOutput ? conditions.emOutputOffsetCounts : 0.0)),
        // Each frame but the last rounded on its own: a uniform error of variance 1/12 apiece.
        .readNoise = std::sqrt(n * readNoise * readNoise + (n - 1.0) / 12.0),
        .top = n * AdcMaximum(),
        .electronsPerCount = conditions.electronsPerCount > 0.0 ? conditions.electronsPerCount
                                                                : mSensor.electronsPerCount,
    };
    // Each binned column's charge law, the same in every row; columns share few means, so
    // each distinct mean gets one sampler.
    for (int32_t column = 0; column < area.BinnedWidth(); ++column) {
        const int32_t first = area.left + column * area.horizontalBin;
        const int32_t litColumns = LitColumns(first, first + area.horizontalBin - 1, mSensor.width);
        const double mean = std::min(
            n * (dark * binnedPixels + lit * litColumns * area.verticalBin), kMostElectrons);
        const auto same = std::find_if(law.samplers.begin(), law.samplers.end(),
                                       [&](const PoissonSampler& s) { return s.Mean() == mean; });
        law.columnSampler[static_cast<size_t>(column)] =
            static_cast<uint32_t>(same - law.samplers.begin());
        if (same == law.samplers.end()) {
            law.samplers.emplace_back(mean);
        }
    }
    return law;
}

// A Chernoff bound for each column's pixels: P(EM output >= x) <= exp(lambda (M(t) - 1) - t x)
// for the Poisson charge of mean lambda and M the EM register's moment generating function of one
// electron; the read noise bounded at kNoiseDeviations. Each column may take its share of
// kNegligibleClipping.
std::vector<uint8_t> SensorModel::ColumnsThatMightClip(const PixelLaw& oneFrame,
                                                       const FrameGeometry& area,
                                                       uint32_t frames) const {
    constexpr double kNoiseDeviations = 12.0;  // P(Z > 12) = 1.8e-33
    // Rounding a frame adds a uniform error to it only when read noise smooths the counts over
    // many steps; below this the sum's law would not be the frames' sum.
    constexpr double kSmoothingNoise = 1.0;
    const size_t width = oneFrame.columnSampler.size();
    const double noise = kNoiseDeviations * oneFrame.readNoise;
    const double room = (oneFrame.top - 0.5 - oneFrame.bias - noise) * oneFrame.electronsPerCount;
    if (oneFrame.readNoise < kSmoothingNoise || oneFrame.bias - noise <= 0.0 || !(room > 0.0)) {
        return std::vector<uint8_t>(width, 1);
    }
    const double rows = static_cast<double>(area.BinnedHeight()) * frames;
    const double share = kNegligibleClipping / static_cast<double>(width);
    const double gain = oneFrame.emRegister.MeanGain();
    std::vector<uint8_t> mightClip(oneFrame.samplers.size(), 0);
    for (size_t k = 0; k < mightClip.size(); ++k) {
        const double mean = oneFrame.samplers[k].Mean();
        // Each pixel: at most one electron more from the register's rounding of a gamma draw.
        const auto logBound = [&](double t) {
            const double bound = mean * oneFrame.emRegister.MomentGrowth(t) - t * (room - 1.0);
            return std::isnan(bound) ? std::numeric_limits<double>::infinity() : bound;
        };
        const double best = std::min(Least(logBound, 1e-6 / gain, 50.0), 0.0);
        const double chance =
            rows * (std::exp(best) + std::erfc(kNoiseDeviations / std::numbers::sqrt2));
        mightClip[k] = !(chance <= share);
    }
    std::vector<uint8_t> columns(width);
    for (size_t column = 0; column < width; ++column) {
        columns[column] = mightClip[oneFrame.columnSampler[column]];
    }
    return columns;
}

std::vector<uint32_t> SensorModel::Expose(const ExposureRequest& request,
                                          const SensorConditions& conditions) {
    if (request.sumAccumulations && request.accumulations > 1) {
        return ExposeSum(request, conditions).pixels;
    }
    if (!Accepts(request)) {
        throw std::invalid_argument("exposure request outside what the simulated sensor can do");
    }
    return Draw(LawOf(request, conditions, 1), request.area, request.accumulations);
}

SensorModel::SummedExposure SensorModel::ExposeSum(const ExposureRequest& request,
                                                   const SensorConditions& conditions) {
    ExposureRequest summed = request;
    summed.sumAccumulations = true;
    if (!Accepts(summed)) {
        throw std::invalid_argument("exposure request outside what the simulated sensor can do");
    }
    const uint32_t frames = request.accumulations;
    const PixelLaw oneFrame = LawOf(request, conditions, 1);
    return DrawSum(oneFrame, LawOf(request, conditions, frames),
                   ColumnsThatMightClip(oneFrame, request.area, frames), request.area, frames);
}

size_t SensorModel::ColumnsDrawnFrameByFrame(const ExposureRequest& request,
                                             const SensorConditions& conditions) const {
    ExposureRequest summed = request;
    summed.sumAccumulations = true;
    if (!Accepts(summed)) {
        return 0;
    }
    const std::vector<uint8_t> byFrames =
        ColumnsThatMightClip(LawOf(request, conditions, 1), request.area, request.accumulations);
    return static_cast<size_t>(std::count(byFrames.begin(), byFrames.end(), 1));
}

std::vector<uint32_t> SensorModel::Draw(const PixelLaw& law, const FrameGeometry& area,
                                        uint32_t draws) {
    const size_t pixels = area.Pixels();
    std::vector<uint32_t> result(pixels * draws, 0);
    const size_t width = law.columnSampler.size();
    const RowBlocks rows(pixels / width, width);

    std::lock_guard lock(mMutex);
    // Every block of rows of every drawn frame has a stream of its own, seeded from the
    // sensor's stream: frames depend on the seed alone, not on how many threads drew them.
    const uint64_t exposureKey = NextExposureKeyLocked();
    const auto generate = [&](size_t block) {
        for (size_t draw = 0; draw < draws; ++draw) {
            NoiseSource noise(BlockSeed(exposureKey, draw * rows.blocks + block));
            uint32_t* frame = result.data() + draw * pixels;
            for (size_t row = rows.First(block); row < rows.End(block); ++row) {
                uint32_t* line = frame + row * width;
                for (size_t column = 0; column < width; ++column) {
                    line[column] += law.Pixel(column, noise);
                }
            }
        }
    };
    mWorkers.Run(rows.blocks, generate);
    return result;
}

SensorModel::SummedExposure SensorModel::DrawSum(const PixelLaw& oneFrame, const PixelLaw& sum,
                                                 const std::vector<uint8_t>& byFrames,
                                                 const FrameGeometry& area, uint32_t frames) {
    const size_t pixels = area.Pixels();
    const size_t width = byFrames.size();
    const RowBlocks rows(pixels / width, width);
    const uint32_t adcMaximum = AdcMaximum();
    SummedExposure exposure{std::vector<uint32_t>(pixels, 0), std::vector<uint32_t>(frames, 0)};
    std::vector<std::vector<uint32_t>> saturated(rows.blocks);

    std::lock_guard lock(mMutex);
    const uint64_t exposureKey = NextExposureKeyLocked();
    const auto generate = [&](size_t block) {
        NoiseSource noise(BlockSeed(exposureKey, block));
        std::vector<uint32_t>& blockSaturated = saturated[block];
        blockSaturated.assign(frames, 0);
        for (size_t row = rows.First(block); row < rows.End(block); ++row) {
            uint32_t* line = exposure.pixels.data() + row * width;
            for (size_t column = 0; column < width; ++column) {
                if (!byFrames[column]) {
                    line[column] = sum.Pixel(column, noise);
                    continue;
                }
                uint32_t total = 0;
                for (uint32_t frame = 0; frame < frames; ++frame) {
                    const uint32_t value = oneFrame.Pixel(column, noise);
                    total += value;
                    blockSaturated[frame] += value >= adcMaximum ? 1 : 0;
                }
                line[column] = total;
            }
        }
    };
    mWorkers.Run(rows.blocks, generate);
    for (const std::vector<uint32_t>& blockSaturated : saturated) {
        for (uint32_t frame = 0; frame < frames; ++frame) {
            exposure.saturated[frame] += blockSaturated[frame];
        }
    }
    return exposure;
}

}  // namespace OrvelSim
