// The whole recalibration of the default simulated camera (aged EM register) on a scaled clock:
// the engine measures and fits the gain profiles, writes the coefficients and goes; the camera,
// initialised again, then delivers the requested linear EM gains with no engine in the process.
#include "RecalibrationFixture.h"

#include <gtest/gtest.h>

namespace e2e_test {
namespace {

// How far a delivered gain may lie from the requested one, at the fit temperature and away from
// it. The simulated register's temperature law is a shift of its drive by a fixed number of DAC
// steps per degree (sim/sensor/EmGainLaw.h), the model of the coefficients' shift factor S too,
// so one fitted curve serves every set point, moved by S x (T - Tfit) steps. What remains:
// - the fit's own error at the fit temperature: up to 1.5 % between gains 10 and 1000;
// - the sensor's settling: the head regulates on whole codes of its 8-bit controller, 0.55
//   degree apart, so a set point settles up to 0.3 degree from its target (the fit and shift
//   temperatures too, which the calibration measured at). 0.3 degree is 2.1 DAC steps at
//   7 steps per degree, and a step is worth up to 0.45 % of gain near 1000: up to 1 %;
// - the SDK's rounding of the shifted DAC value: half a step, 0.2 %.
// Together 2.7 %, so 4 %. A shift of the wrong sign is 140 steps off 10 degrees away (nearly a
// factor of 2 at gain 1000); one in a wrong unit (per 10 degrees, per degree of another scale)
// tens of percent: both fail.
constexpr double kBoundPercent = 4.0;

// A run in the front end's order: the amplifier restore, the linear check that finds the aged
// calibration wanting, the gain range with a verification profile after each, the temperature
// variance, the coefficients and their writing, the closing steps. Each requested linear gain
// is then D(g) / D(EM off) within 3 %. The times and figures printed are the run's closing note.
TEST_F(RecalibrationEndToEndTest, ARunInTheFrontEndsOrderRenewsTheAgedCalibration) {
    TStepTimes times;
    ConnectEngine();
    engine_test::TEngineProbe& engine = *mEngine;
    ASSERT_EQ(engine.ClearProfiles(), 0);
    engine.SetAbortOnLinearCheck(true);
    // Not of the 1L variant: left alone.
    EXPECT_EQ(engine.ReconfigureAmpRestore(), 0);
    times.Mark("connection, amplifier restore");
    ExpectLinearCheckToRenew();
    times.Mark("LinearCheck");
    const std::size_t checkProfiles = LoggedCount(kProfileHeader);
    engine.SetVerifyProfiles(true);
    ASSERT_EQ(engine.MeasureGainRange(), 0);
    ExpectAProfilePerSpeed(engine.GetFitProfiles());
    times.Mark("MeasureGainRange");
    ASSERT_EQ(engine.MeasureTemperatureVariance(), 0);
    ExpectAProfilePerSpeed(engine.GetShiftProfiles());
    times.Mark("MeasureTemperatureVariance");
    // Each listed profile fitted or giving its partner a shift factor, and followed by a
    // verification profile of its own.
    const std::size_t speeds = engine.GetFitProfiles().size();
    EXPECT_EQ(LoggedCount("Exp Coefficients -------\n"), speeds);
    EXPECT_EQ(LoggedCount("Exp Shift Factor is "), speeds);
    EXPECT_EQ(LoggedCount(kProfileHeader) - checkProfiles, 4 * speeds);
    // Every fit-temperature profile has its shift-temperature partner.
    EXPECT_EQ(engine.CalculateCoefficients(), 0);
    ASSERT_EQ(engine.WriteCoefficients(), 0);
    EXPECT_EQ(engine.SwitchLEDsOff(), 0);
    EXPECT_EQ(engine.RestoreOriginalAmpRestoreValues(), 0);
    DestroyEngine();
    InitialiseCameraAgain();
    times.Mark("coefficients, closing steps");

    const std::vector<TSetPointFigures> table = MeasureAtSetPoints();
    times.Mark("gain check at the set points");
    ExpectTheHighestGainToReachTheHeadAtEverySetPoint();
    times.Mark("highest gain, set points");
    times.Print();
    PrintTable("recalibrated", table);
    ExpectRequestedGains(table, kBoundPercent);
}

// The gain range alone, with the shift factors the camera had: the fits and the SDK's conversion
// of them deliver the requested gains without the shift-temperature stage. Faster, and where the
// whole run falls short, it tells the fit from the shift.
TEST_F(RecalibrationEndToEndTest, TheGainRangeAloneDeliversTheRequestedGains) {
    TStepTimes times;
    ConnectEngine();
    MeasureGainRange();
    CalculateAndWriteCoefficients();
    DestroyEngine();
    InitialiseCameraAgain();
    times.Mark("run");

    CoolToFitTemperature();
    const std::vector<TGainFigure> figures = MeasureRequestedGains(kRequestedGains);
    times.Mark("gain check");
    times.Print();
    PrintFigures(figures);
    ExpectRequestedGains(figures, kBoundPercent);
}

// The camera as it left the factory, its register unaged: the shipped coefficient rows, the
// engine's own calibration of that register, deliver the requested gains at every set point.
class FactoryCameraTest : public RecalibrationEndToEndTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = RecalibrationEndToEndTest::Camera();
        camera.emGain.ageing = 0.0;
        return camera;
    }
};

TEST_F(FactoryCameraTest, TheShippedCoefficientsDeliverTheRequestedGainsAtEverySetPoint) {
    InitialiseWithoutRun();
    const std::vector<TSetPointFigures> table = MeasureAtSetPoints();
    PrintTable("factory", table);
    ExpectRequestedGains(table, kBoundPercent);
}

// The aged register with the same coefficients misses them everywhere: what the recalibration
// has to mend.
TEST_F(RecalibrationEndToEndTest, TheAgedCameraMissesTheRequestedGainsAtEverySetPoint) {
    InitialiseWithoutRun();
    const std::vector<TSetPointFigures> table = MeasureAtSetPoints();
    PrintTable("aged, before recalibration", table);
    ASSERT_EQ(table.size(), CheckSetPoints().size());
    for (const TSetPointFigures& column : table) {
        const auto worst = std::ranges::min_element(column.figures, {}, &TGainFigure::ErrorPercent);
        EXPECT_LT(worst->ErrorPercent(), -4.0 * kBoundPercent) << column.setPoint;
    }
}

}  // namespace
}  // namespace e2e_test
