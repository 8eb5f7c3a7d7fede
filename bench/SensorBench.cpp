// Speed of simulated frame generation (wall time: it runs on a few threads): one 512 x 512 exposure
// of the default system's sensor at EM gain off, about 100 and about 1000, lit by calibration
// LEDs as usb-type21-leds.ini's (a signal of about 1000 counts above bias, as a calibration sets
// it) and in the dark.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sim/sensor/SensorModel.h"

namespace {

using namespace OrvelSim;

constexpr double kCelsius = -65.0;

// The sensor and EM register values of sim/systems/default.ini, with the LED cameras' LEDs.
SensorParameters DefaultSensor() {
    SensorParameters sensor;
    sensor.ledElectronsPerSecond = 200000.0;
    return sensor;
}

EmGainParameters DefaultEmGain() {
    EmGainParameters emGain;
    emGain.ageing = 0.12;
    return emGain;
}

// The register value whose gain comes nearest to `gain` (0 for gain off).
uint32_t RegisterValueFor(const EmGainLaw& law, double gain) {
    if (gain <= 1.0) {
        return 0;
    }
    uint32_t best = 0;
    for (uint32_t x = 1; x <= EmGainLaw::kMaximumRegisterValue; ++x) {
        if (std::abs(std::log(law.Gain(x, kCelsius) / gain)) <
            std::abs(std::log(law.Gain(best, kCelsius) / gain))) {
            best = x;
        }
    }
    return best;
}

// range(0): target EM gain (1 = off); range(1): 1 = LEDs lit, 0 = dark.
void BM_Expose(benchmark::State& state) {
    SensorModel sensor(DefaultSensor(), DefaultEmGain(), 20260101);
    const double targetGain = static_cast<double>(state.range(0));
    const bool lit = state.range(1) != 0;

    SensorConditions conditions;
    conditions.celsius = kCelsius;
    conditions.emRegisterValue = RegisterValueFor(sensor.GainLaw(), targetGain);
    conditions.ledBrightness = lit ? 255 : 0;
    conditions.ledDac = lit ? 4095 : 0;
    const double gain = sensor.GainLaw().Gain(conditions.emRegisterValue, kCelsius);

    ExposureRequest request;
    request.area = {1, 512, 1, 512, 1, 1};
    // 1000 counts of signal: 10000 electrons after the register.
    request.exposureSeconds = 10000.0 / gain / sensor.Parameters().ledElectronsPerSecond;

    for (auto _ : state) {
        std::vector<uint32_t> frame = sensor.Expose(request, conditions);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["gain"] = gain;
    state.counters["electrons"] = sensor.LitElectronsPerPixel(request.exposureSeconds, conditions);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(request.area.Pixels()));
}

BENCHMARK(BM_Expose)
    ->ArgNames({"gain", "lit"})
    ->ArgsProduct({{1, 100, 1000}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
