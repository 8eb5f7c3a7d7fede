// The whole recalibration of the default simulated camera (aged EM register) on a scaled clock:
// the engine measures and fits the gain profiles, writes the coefficients and goes; the camera,
// initialised again, then delivers the requested linear EM gains with no engine in the process.
#include "RecalibrationFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace e2e_test {
namespace {

// Each requested linear gain against the measured one, D(g) / D(EM off), within 3 %. The figures
// are printed: they are the run's closing note.
TEST_F(RecalibrationEndToEndTest, AfterRecalibrationTheCameraDeliversTheRequestedGains) {
    ConnectEngine();
    MeasureFitTemperatureProfiles();
    CalculateAndWriteCoefficients();
    DestroyEngine();
    InitialiseCameraAgain();

    CoolToFitTemperature();
    const std::vector<TGainFigure> figures = MeasureRequestedGains(kRequestedGains);
    std::printf("D(EM off) = %.3f counts per pixel\n", mEMOffDifference);
    for (const TGainFigure& figure : figures) {
        std::printf("gain %5d: measured %8.2f (%+6.2f %%), noise %.3f %%, DAC %4u, brightest %d\n",
                    figure.requested, figure.measured, figure.ErrorPercent(), figure.noisePercent,
                    figure.registerValue, figure.brightestPixel);
        EXPECT_LT(figure.noisePercent, 0.5) << figure.requested;
        EXPECT_LT(figure.brightestPixel, kAdcMaximum) << figure.requested << " clipped";
        EXPECT_NEAR(figure.ErrorPercent(), 0.0, 3.0) << figure.requested;
    }
}

}  // namespace
}  // namespace e2e_test
