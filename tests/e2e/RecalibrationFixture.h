// A recalibration of the default simulated camera in the steps a calibration run takes, each a
// fixture operation so a run in the front end's order can be composed of them, and the check
// that follows without the engine: the camera's linear EM gains measured from acquired frames.
#pragma once

#include "api/orvelsdk.h"
#include "engine/EMCalibrate.h"
#include "engine/EMProfile.h"
#include "engine/EngineCameraFixture.h"
#include "engine/EngineProbe.h"
#include "engine/RecordingLogger.h"
#include "support/ScopedTimeScale.h"
#include "support/SensorLight.h"
#include "support/WaitUntil.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace e2e_test {

inline constexpr std::array<int, 7> kRequestedGains{10, 20, 50, 100, 200, 500, 1000};
inline constexpr int32_t kAdcMaximum = 16383;
inline constexpr int32_t kCalibrationToBeRenewed = 10006;
// The header of every profile measurement, listed or not.
inline constexpr const char* kProfileHeader = "EM Gain Profile for camera X-";

// The camera's clock runs 8000 times faster than real time: the run's hours of camera time
// (cooling, settling, the set points' five-minute holds) pass in about a second. Where the
// simulator makes frames more slowly (a sanitised build, a loaded machine), it holds the clock
// back, so the camera's time and the figures stay those of a slower clock. The engine's ten
// minutes for an acquisition (75 ms of real time here) cannot run out on a host kept from running
// either: the engine judges them by a time read before a status that says acquiring, and while
// the SDK says acquiring its handler has not yet marked the acquisition ended, so has not stopped
// the card, which holds the clock from the series' start until that stop, within a second of its
// frames' times. The one end of that hold without the host's stop, the card's grace of two
// seconds of real time, fails the test it falls in (tests/support/TestEnvironment.cpp).
inline constexpr double kRunTimeScale = 8000.0;

// The real time each step of a test took and the camera (SDK) time it covered, printed as its
// closing note. Where the simulator holds the clock back (frames made more slowly than the
// camera would), real time exceeds camera time over the scale.
class TStepTimes {
public:
    TStepTimes() : mStart(Now()), mLast(mStart) {}
    void Mark(const std::string& step) {
        const TInstant now = Now();
        mSteps.push_back({step, RealSeconds(now, mLast), CameraSeconds(now, mLast)});
        mLast = now;
    }
    void Print() const {
        for (const TStep& step : mSteps) {
            std::printf("%-28s %7.1f s (camera time %6.0f s)\n", step.name.c_str(), step.real,
                        step.camera);
        }
        std::printf("%-28s %7.1f s (camera time %6.0f s, clock scale %.0f)\n", "total",
                    RealSeconds(mLast, mStart), CameraSeconds(mLast, mStart),
                    OrvelUtility::SdkClock::TimeScale());
    }

private:
    struct TInstant {
        OrvelUtility::SdkClock::RealClock::time_point real;
        uint64_t camera = 0;
    };
    struct TStep {
        std::string name;
        double real = 0.0;
        double camera = 0.0;
    };
    static TInstant Now() {
        return {OrvelUtility::SdkClock::RealClock::now(), OrvelUtility::SdkClock::Microseconds()};
    }
    static double RealSeconds(const TInstant& later, const TInstant& earlier) {
        return std::chrono::duration<double>(later.real - earlier.real).count();
    }
    static double CameraSeconds(const TInstant& later, const TInstant& earlier) {
        return static_cast<double>(later.camera - earlier.camera) / 1.0e6;
    }

    TInstant mStart;
    TInstant mLast;
    std::vector<TStep> mSteps;
};

// One requested linear gain and what the camera delivered.
struct TGainFigure {
    int requested = 0;
    double measured = 0.0;
    double noisePercent = 0.0;
    int32_t brightestPixel = 0;
    uint32_t registerValue = 0;
    double ErrorPercent() const { return 100.0 * (measured - requested) / requested; }
};

// The requested gains at one set point.
struct TSetPointFigures {
    int32_t setPoint = 0;
    // The sensor's reading once it had settled.
    float reading = 0.0f;
    std::vector<TGainFigure> figures;
};

// The mean of the lit half minus the mean of the dark half of one frame, the mean of the dark
// half, and the brightest pixel.
struct TFrameReading {
    double difference = 0.0;
    double dark = 0.0;
    int32_t brightest = 0;
};

class RecalibrationEndToEndTest : public engine_test::EnginePciTest {
protected:
    void TearDown() override {
        if (mEngine) {
            mEngine->Detach();
        }
        mEngine.reset();
        engine_test::EnginePciTest::TearDown();
    }

    // The front end's camera initialisation: Initialize, then the engine's connection.
    void ConnectEngine() {
        mEngine = std::make_unique<engine_test::TEngineProbe>(&mLogger, nullptr, nullptr);
        ASSERT_EQ(InitializeCamera(), kSuccess);
        ASSERT_EQ(Connect(*mEngine, true), 0);
        mFitTemperature = mEngine->GetFitTemperature();
        mShiftTemperature = mEngine->GetShiftTemperature();
    }

    // The camera initialised with no run: the fit and shift temperatures as the engine reads
    // them from it.
    void InitialiseWithoutRun() {
        ASSERT_EQ(InitializeCamera(), kSuccess);
        engine_test::TEngineProbe engine(&mLogger, nullptr, nullptr);
        const engine_test::TDetachOnExit detach(engine);
        engine.ReadFitTemperature();
        mFitTemperature = engine.GetFitTemperature();
        mShiftTemperature = engine.GetShiftTemperature();
    }

    // The gain-range step alone (no verification profiles): the profiles at the fit temperature
    // for every EM speed of every AD channel, each fitted and kept in the engine's fit list.
    void MeasureGainRange() {
        ASSERT_EQ(mEngine->MeasureGainRange(), 0);
        ExpectAProfilePerSpeed(mEngine->GetFitProfiles());
    }

    // Without shift-temperature profiles the pairing reports -1 and each slot keeps the shift
    // factor the camera had; the fits go into the record all the same.
    void CalculateAndWriteCoefficients() {
        mEngine->CalculateCoefficients();
        ASSERT_EQ(mEngine->WriteCoefficients(), 0);
    }

    // The aged calibration fails the check: with the abort flag set, the first point outside
    // the thresholds ends it with 10006, the front end's cue to calibrate.
    void ExpectLinearCheckToRenew() {
        try {
            const int result = mEngine->LinearCheck(mEngine->GetFitTemperature(), false);
            ADD_FAILURE() << "the linear check passed the aged calibration: " << result;
        } catch (const TOrvelException& error) {
            EXPECT_EQ(error.GetCode(), kCalibrationToBeRenewed) << error.GetMessage();
        }
        EXPECT_EQ(mEngine->GetState(), TRunState::kIdle);
        EXPECT_NE(engine_test::Joined(mLogger).find(" FAIL"), std::string::npos);
        EXPECT_TRUE(mEngine->GetLinearProfiles().empty());
    }

    // How often the engine's log holds `text`.
    std::size_t LoggedCount(const std::string& text) const {
        const std::string all = engine_test::Joined(mLogger);
        std::size_t count = 0;
        for (std::size_t at = all.find(text); at != std::string::npos;
             at = all.find(text, at + text.size())) {
            ++count;
        }
        return count;
    }

    // One listed profile per EM speed of every AD channel, in channel and speed order.
    void ExpectAProfilePerSpeed(const TEMProfileList& profiles) const {
        std::vector<std::pair<int32_t, float>> expected;
        for (std::size_t channel = 0; channel < mEngine->GetHSSpeeds().size(); ++channel) {
            for (const float speed : mEngine->GetHSSpeeds()[channel]) {
                expected.emplace_back(static_cast<int32_t>(channel), speed);
            }
        }
        std::vector<std::pair<int32_t, float>> listed;
        for (const auto& profile : profiles) {
            listed.emplace_back(profile->GetADChannel(), profile->GetHSSpeedValue());
        }
        EXPECT_EQ(listed, expected);
    }

    // The engine's destructor switches the cooler off and shuts the SDK down.
    void DestroyEngine() { mEngine.reset(); }

    void InitialiseCameraAgain() { ASSERT_EQ(InitializeCamera(), kSuccess); }

    // Cools to `setPoint` and waits (SDK time) until the reading has held for five minutes near
    // it: the last steps of the reading toward the regulated level come a minute or more apart.
    // The head regulates within half a count (0.33 degree) of the target.
    void CoolTo(int32_t setPoint) {
        ASSERT_EQ(SetTemperature(setPoint), kSuccess);
        ASSERT_EQ(CoolerON(), kSuccess);
        float held = 0.0f;
        int heldSeconds = 0;
        for (int second = 0; second < 3600; ++second) {
            float temperature = 0.0f;
            GetTemperatureF(&temperature);
            if (std::fabs(temperature - held) > kHeldWithin) {
                held = temperature;
                heldSeconds = 0;
            } else if (++heldSeconds >= kHeldSeconds) {
                ASSERT_NEAR(held, setPoint, kRegulatedWithin);
                mCheckTemperature = held;
                return;
            }
            SleepMilliseconds(1000);
        }
        FAIL() << "not settled near " << setPoint << ": " << held;
    }

    void CoolToFitTemperature() { CoolTo(mFitTemperature); }

    // The set points a user runs the camera at beside the fit temperature: the shift
    // temperature and 10 degrees either side of the fit temperature, coldest first (each step
    // then warms the sensor a little).
    std::vector<int32_t> CheckSetPoints() const {
        std::vector<int32_t> points{mShiftTemperature, mFitTemperature - kAwayFromFit,
                                    mFitTemperature, mFitTemperature + kAwayFromFit};
        std::sort(points.begin(), points.end());
        points.erase(std::unique(points.begin(), points.end()), points.end());
        return points;
    }

    // The requested gains at each set point of CheckSetPoints.
    std::vector<TSetPointFigures> MeasureAtSetPoints() {
        std::vector<TSetPointFigures> table;
        for (const int32_t setPoint : CheckSetPoints()) {
            CoolTo(setPoint);
            if (::testing::Test::HasFatalFailure()) {
                break;
            }
            table.push_back({setPoint, mCheckTemperature, MeasureRequestedGains(kRequestedGains)});
        }
        return table;
    }

    // Requested gain against the error of the delivered one at each set point.
    static void PrintTable(const char* camera, const std::vector<TSetPointFigures>& table) {
        std::printf("%s: error of the delivered EM gain (%%) at each set point (reading)\n",
                    camera);
        std::printf("%8s", "gain");
        for (const TSetPointFigures& column : table) {
            std::printf(" | %4d C (%6.2f)", column.setPoint, static_cast<double>(column.reading));
        }
        std::printf("\n");
        for (std::size_t row = 0; row < kRequestedGains.size(); ++row) {
            std::printf("%8d", kRequestedGains[row]);
            for (const TSetPointFigures& column : table) {
                const double error =
                    row < column.figures.size() ? column.figures[row].ErrorPercent() : NAN;
                std::printf(" | %+15.2f", error);
            }
            std::printf("\n");
        }
    }

    // Each requested gain at each set point unclipped, measured with little noise and within
    // `boundPercent`.
    static void ExpectRequestedGains(const std::vector<TSetPointFigures>& table,
                                     double boundPercent) {
        for (const TSetPointFigures& column : table) {
            SCOPED_TRACE(::testing::Message() << "set point " << column.setPoint);
            ExpectRequestedGains(column.figures, boundPercent);
        }
    }

    // At every set point of the head's range the highest gain it allows reaches the head as a
    // value of its own: the register loses gain with warmth slowly enough (7 DAC steps per
    // degree) that the recalibrated range holds it even at the warmest set point, which is why
    // the darkness test's gain is accepted uncooled. Where the gain asked for lay above the range
    // SetEMCCDGain would take the range's top, the DAC's top.
    void ExpectTheHighestGainToReachTheHeadAtEverySetPoint() {
        ASSERT_EQ(SetEMGainMode(2), kSuccess);
        ASSERT_EQ(SetEMAdvanced(1), kSuccess);
        int setPoints = 0;
        for (int32_t setPoint = kColdestSetPoint; setPoint <= kWarmestSetPoint; ++setPoint) {
            if (SetTemperature(setPoint) != kSuccess) {
                continue;  // outside the head's cooling range
            }
            ++setPoints;
            EXPECT_EQ(SetEMCCDGain(kHighestGain), kSuccess) << setPoint;
            int gain = 0;
            EXPECT_EQ(GetEMCCDGain(&gain), kSuccess);
            EXPECT_EQ(gain, kHighestGain) << setPoint;
            const uint32_t dac = Head().CurrentConditions().emRegisterValue;
            EXPECT_GT(dac, 0u) << setPoint;
            EXPECT_LT(dac, kDACTop) << setPoint;
        }
        EXPECT_GT(setPoints, 0);
        EXPECT_EQ(SetEMCCDGain(0), kSuccess);
    }

    // Frames lit by the clock-induced charge of the vertical-shift voltage DAC at its strongest;
    // each gain is D(g) / D(EM off) over a few frames in the linear mode, all read at the
    // vertical binning the camera's own EM-off signal allows (ChooseReadout).
    std::vector<TGainFigure> MeasureRequestedGains(const std::array<int, 7>& gains) {
        EXPECT_EQ(SetEMGainMode(2), kSuccess);
        EXPECT_EQ(SetEMAdvanced(1), kSuccess);
        SetVerticalShiftDrive(kStrongestChargeLevel);
        ChooseReadout();
        // One frame's share of the accumulated EM-off reads.
        TSeries off = MeasureSeries(0, kEMOffAccumulations);
        off.mean /= kEMOffAccumulations;
        off.standardError /= kEMOffAccumulations;
        mEMOffDifference = off.mean / mVerticalBin;
        std::vector<TGainFigure> figures;
        for (const int gain : gains) {
            const TSeries on = MeasureSeries(gain, 1);
            TGainFigure figure;
            figure.requested = gain;
            figure.measured = on.mean / off.mean;
            // Relative standard errors of the two means add in quadrature.
            figure.noisePercent =
                100.0 * std::hypot(on.standardError / on.mean, off.standardError / off.mean);
            figure.brightestPixel = on.brightest;
            figure.registerValue = Head().CurrentConditions().emRegisterValue;
            figures.push_back(figure);
        }
        EXPECT_EQ(SetEMCCDGain(0), kSuccess);
        SetVerticalShiftDrive(kDarkChargeLevel);
        return figures;
    }

    void PrintFigures(const std::vector<TGainFigure>& figures) const {
        std::printf("at %.3f degrees: D(EM off) = %.3f counts per pixel, read in %d-row bins\n",
                    static_cast<double>(mCheckTemperature), mEMOffDifference, mVerticalBin);
        for (const TGainFigure& figure : figures) {
            std::printf(
                "gain %5d: measured %8.2f (%+6.2f %%), noise %.3f %%, DAC %4u, brightest %d\n",
                figure.requested, figure.measured, figure.ErrorPercent(), figure.noisePercent,
                figure.registerValue, figure.brightestPixel);
        }
    }

    // Each requested gain unclipped, measured with little noise and within `boundPercent`.
    static void ExpectRequestedGains(const std::vector<TGainFigure>& figures, double boundPercent) {
        ASSERT_EQ(figures.size(), kRequestedGains.size());
        for (const TGainFigure& figure : figures) {
            EXPECT_LT(figure.noisePercent, 0.5) << figure.requested;
            EXPECT_LT(figure.brightestPixel, kAdcMaximum) << figure.requested << " clipped";
            EXPECT_NEAR(figure.ErrorPercent(), 0.0, boundPercent) << figure.requested;
        }
    }

    engine_test::TRecordingLogger mLogger;
    std::unique_ptr<engine_test::TEngineProbe> mEngine;
    int32_t mFitTemperature = 0;
    int32_t mShiftTemperature = 0;
    // The reading the gains were measured at.
    float mCheckTemperature = 0.0f;
    // D(EM off) of the last gain measurement, counts per pixel.
    double mEMOffDifference = 0.0;

private:
    static constexpr int32_t kAwayFromFit = 10;
    // Beyond the head's set-point range (MinTemp, MaxTemp, less the SDK's margins) each way;
    // the highest gain it allows (MaxGain) and the top of its 12-bit EM DAC.
    static constexpr int32_t kColdestSetPoint = -120;
    static constexpr int32_t kWarmestSetPoint = 20;
    static constexpr int kHighestGain = 1000;
    static constexpr uint32_t kDACTop = 4095;
    static constexpr float kHeldWithin = 0.1f;
    static constexpr int kHeldSeconds = 300;
    static constexpr float kRegulatedWithin = 0.5f;
    static constexpr int kFramesPerGain = 4;
    static constexpr float kExposureSeconds = 0.0045f;
    // The head's vertical-shift voltage DAC and its channels on the head's own I2C bus: the
    // charge grows as channel A falls below channel B. Channel A at the bottom of the DAC gives
    // the most; at the middle of the DAC, where the calibration's darkness test sets it, none
    // that counts.
    static constexpr unsigned char kVerticalShiftDac = 12;
    static constexpr unsigned char kVerticalShiftChannelA = 1;
    static constexpr unsigned char kVerticalShiftChannelB = 2;
    static constexpr int kStrongestChargeLevel = 0;
    static constexpr int kDarkChargeLevel = 2048;
    static constexpr unsigned char kDACCommand = 0x20;
    // The EM-off signal is a few tenths of a count a pixel: the readings that find the binning
    // and the EM-off readings of the check accumulate this many frames to stand out of the read
    // noise.
    static constexpr int kEMOffAccumulations = 32;
    // At gain 1000 a binned pixel's mean signal takes at most this share of the ADC's room above
    // the bias: the brightest of the check's pixels, a few standard deviations of the charge and
    // the register's spread above it, stays below the top.
    static constexpr double kGain1000ShareOfRoom = 1.0 / 3.0;
    struct TSeries {
        double mean = 0.0;
        double standardError = 0.0;
        int32_t brightest = 0;
    };

    // Full-width frames binned `verticalBin` rows, `accumulations` frames summed in each read.
    void SetUpFrames(int verticalBin, int accumulations) {
        ASSERT_EQ(GetDetector(&mWidth, &mHeight), kSuccess);
        ASSERT_EQ(SetReadMode(4), kSuccess);
        ASSERT_EQ(SetAcquisitionMode(accumulations > 1 ? 2 : 1), kSuccess);
        if (accumulations > 1) {
            ASSERT_EQ(SetNumberAccumulations(accumulations), kSuccess);
        }
        ASSERT_EQ(SetImage(1, verticalBin, 1, mWidth, 1, mHeight), kSuccess);
        ASSERT_EQ(SetExposureTime(kExposureSeconds), kSuccess);
        mRows = mHeight / verticalBin;
        mFrame.assign(static_cast<std::size_t>(mWidth) * static_cast<std::size_t>(mRows), 0);
    }

    // Channel A of the vertical-shift voltage DAC at `level`, channel B at 0, on the head's own
    // I2C bus as the calibration writes them.
    static void SetVerticalShiftDrive(int level) {
        ASSERT_EQ(ovsys_EnableExternalI2CBus(0), kSuccess);
        for (const auto& [channel, value] :
             {std::pair{kVerticalShiftChannelA, level}, std::pair{kVerticalShiftChannelB, 0}}) {
            std::array<unsigned char, 3> bytes{
                channel, static_cast<unsigned char>(kDACCommand | (value >> 8)),
                static_cast<unsigned char>(value & 0xFF)};
            EXPECT_EQ(I2CBurstWrite(kVerticalShiftDac, 3, bytes.data()), kSuccess);
        }
        ASSERT_EQ(ovsys_EnableExternalI2CBus(1), kSuccess);
    }

    // The vertical binning of the check, from the camera at the drive set: EM off, the signal of
    // a sensor pixel D and the bias; the most rows (a power of two) whose binned signal at gain
    // 1000 keeps to its share of the ADC's room.
    void ChooseReadout() {
        SetUpFrames(1, kEMOffAccumulations);
        ASSERT_EQ(SetEMCCDGain(0), kSuccess);
        const TFrameReading probe = ReadFrame();
        const double signal = probe.difference / kEMOffAccumulations;
        const double bias = probe.dark / kEMOffAccumulations;
        ASSERT_GT(signal, 0.0) << "no clock-induced charge at the strongest drive";
        const double room = kGain1000ShareOfRoom * (kAdcMaximum - bias);
        mVerticalBin = 1;
        while (mHeight % (2 * mVerticalBin) == 0 &&
               kRequestedGains.back() * signal * (2 * mVerticalBin) <= room) {
            mVerticalBin *= 2;
        }
    }

    TSeries MeasureSeries(int gain, int accumulations) {
        SetUpFrames(mVerticalBin, accumulations);
        EXPECT_EQ(SetEMCCDGain(gain), kSuccess) << gain;
        std::vector<double> differences;
        TSeries series;
        for (int frame = 0; frame < kFramesPerGain; ++frame) {
            const TFrameReading reading = ReadFrame();
            differences.push_back(reading.difference);
            series.brightest = std::max(series.brightest, reading.brightest);
        }
        const double n = static_cast<double>(differences.size());
        series.mean = std::accumulate(differences.begin(), differences.end(), 0.0) / n;
        double squares = 0.0;
        for (const double d : differences) {
            squares += (d - series.mean) * (d - series.mean);
        }
        series.standardError = std::sqrt(squares / (n - 1.0) / n);
        return series;
    }

    // The lit half is left of the sensor's middle; a margin keeps the edges and the middle out.
    TFrameReading ReadFrame() {
        EXPECT_EQ(StartAcquisition(), kSuccess);
        int status = 20072;
        EXPECT_TRUE(OrvelTest::WaitUntil([&] {
            EXPECT_EQ(GetStatus(&status), kSuccess);
            return status != 20072;
        })) << "the frame never came";
        EXPECT_EQ(GetAcquiredData(mFrame.data(), static_cast<unsigned long>(mFrame.size())),
                  kSuccess);
        // The middle's and the edges' columns left out.
        const int margin = 16;
        const OrvelTest::THalfMeans halves =
            OrvelTest::MeansOfHalves(mFrame, mWidth, mRows, margin, margin);
        TFrameReading reading;
        reading.difference = halves.lit - halves.dark;
        reading.dark = halves.dark;
        reading.brightest = halves.brightestLit;
        return reading;
    }

    OrvelTest::ScopedTimeScale mScale{kRunTimeScale};
    int mWidth = 0;
    int mHeight = 0;
    int mRows = 0;
    int mVerticalBin = 1;
    std::vector<int32_t> mFrame;
};

}  // namespace e2e_test
