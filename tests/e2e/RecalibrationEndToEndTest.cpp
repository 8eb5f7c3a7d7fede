// The whole recalibration of the default simulated camera (aged EM register) on a scaled clock:
// the engine measures and fits the gain profiles, writes the coefficients and goes; the camera,
// initialised again, then delivers the requested linear EM gains with no engine in the process.
#include "RecalibrationFixture.h"

#include <gtest/gtest.h>

namespace e2e_test {
namespace {

// A run in the front end's order: the amplifier restore, the linear check that finds the aged
// calibration wanting, the gain range with a verification profile after each, the temperature
// variance, the coefficients and their writing, the closing steps. Each requested linear gain
// is then D(g) / D(EM off) within 3 %. The times and figures printed are the run's closing note.
TEST_F(RecalibrationEndToEndTest, ARunInTheFrontEndsOrderRenewsTheAgedCalibration) {
    TStepTimes times;
    ConnectEngine();
    TRunEngine& engine = *mEngine;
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
    ExpectAProfilePerSpeed(engine.mFitProfiles);
    times.Mark("MeasureGainRange");
    ASSERT_EQ(engine.MeasureTemperatureVariance(), 0);
    ExpectAProfilePerSpeed(engine.mShiftProfiles);
    times.Mark("MeasureTemperatureVariance");
    // Each listed profile fitted or giving its partner a shift factor, and followed by a
    // verification profile of its own.
    const std::size_t speeds = engine.mFitProfiles.size();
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

    CoolToFitTemperature();
    const std::vector<TGainFigure> figures = MeasureRequestedGains(kRequestedGains);
    times.Mark("gain check");
    times.Print();
    PrintFigures(figures);
    ExpectRequestedGains(figures);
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
    ExpectRequestedGains(figures);
}

}  // namespace
}  // namespace e2e_test
