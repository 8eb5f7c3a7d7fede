// A recalibration of the default simulated camera in the steps a calibration run takes, each a
// fixture operation so a run in the front end's order can be composed of them, and the check
// that follows without the engine: the camera's linear EM gains measured from acquired frames.
#pragma once

#include "api/orvelsdk.h"
#include "engine/EMCalibrate.h"
#include "engine/EMProfile.h"
#include "engine/EngineCameraFixture.h"
#include "engine/RecordingLogger.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace e2e_test {

using engine_test::kSuccess;

inline constexpr std::array<int, 7> kRequestedGains{10, 20, 50, 100, 200, 500, 1000};
inline constexpr int32_t kAdcMaximum = 16383;
inline constexpr unsigned int kTemperatureStabilised = 20036;

// The engine with the members a run's steps hand between them opened to the fixture.
class TRunEngine : public TEMCalibrate {
public:
    using TEMCalibrate::mbConnected;
    using TEMCalibrate::mFitProfiles;
    using TEMCalibrate::mfVSSpeed;
    using TEMCalibrate::mHSSpeeds;
    using TEMCalibrate::miADChannel;
    using TEMCalibrate::miHSSpeed;
    using TEMCalibrate::miVSSpeed;
    using TEMCalibrate::mLEDControl;
    using TEMCalibrate::TEMCalibrate;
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

// The mean of the lit half minus the mean of the dark half of one full-resolution frame, and the
// brightest pixel.
struct TFrameReading {
    double difference = 0.0;
    int32_t brightest = 0;
};

class RecalibrationEndToEndTest : public engine_test::EnginePciTest {
protected:
    void TearDown() override {
        if (mEngine) {
            mEngine->mbConnected = false;
        }
        mEngine.reset();
        engine_test::EnginePciTest::TearDown();
    }

    // The front end's camera initialisation: Initialize, then the engine's connection.
    void ConnectEngine() {
        mEngine = std::make_unique<TRunEngine>(&mLogger, nullptr, nullptr);
        ASSERT_EQ(InitializeCamera(), kSuccess);
        ASSERT_EQ(Connect(*mEngine, true), 0);
        mFitTemperature = mEngine->GetFitTemperature();
    }

    // The fit-temperature turns of the gain-profile step, for every EM speed of every AD
    // channel: profile acquisition, raw EM gain over the full range, the LED signal, the profile
    // and its fit, kept in the engine's fit list. A run in the front end's order puts the
    // engine's own gain-range and temperature-variance steps in its place.
    void MeasureFitTemperatureProfiles() {
        TRunEngine& engine = *mEngine;
        engine.SetState(TRunState::kRunning);
        ASSERT_EQ(engine.StabiliseTemperature(mFitTemperature), 0);
        for (std::size_t channel = 0; channel < engine.mHSSpeeds.size(); ++channel) {
            for (std::size_t speed = 0; speed < engine.mHSSpeeds[channel].size(); ++speed) {
                engine.miADChannel = static_cast<int32_t>(channel);
                engine.miHSSpeed = static_cast<int32_t>(speed);
                ASSERT_EQ(engine.SetUpProfileAcquisition(), 0);
                ASSERT_EQ(SetADChannel(static_cast<int>(channel)), kSuccess);
                ASSERT_EQ(SetHSSpeed(0, static_cast<int>(speed)), kSuccess);
                ASSERT_EQ(SetEMCCDGain(0), kSuccess);
                ASSERT_EQ(SetEMGainMode(1), kSuccess);
                ASSERT_EQ(SetEMAdvanced(1), kSuccess);
                ASSERT_EQ(ovsys_EnableFullEMRange(), kSuccess);
                ASSERT_EQ(engine.SetUpLEDBaseSignal(), 0);
                auto profile = std::make_unique<TEMProfile>(
                    engine.GetSerialNumber(), static_cast<int32_t>(channel), mFitTemperature,
                    static_cast<int32_t>(speed), engine.mHSSpeeds[channel][speed], engine.miVSSpeed,
                    engine.mfVSSpeed);
                ASSERT_EQ(engine.MeasureProfile(*profile, mFitTemperature, 0), 0);
                ASSERT_EQ(profile->CalculateExpFit(), 0);
                engine.mFitProfiles.push_back(std::move(profile));
            }
        }
        engine.SetState(TRunState::kIdle);
    }

    // Without shift-temperature profiles the pairing reports -1 and each slot keeps the shift
    // factor the camera had; the fits go into the record all the same.
    void CalculateAndWriteCoefficients() {
        mEngine->CalculateCoefficients();
        ASSERT_EQ(mEngine->WriteCoefficients(), 0);
    }

    // The engine's destructor switches the cooler off and shuts the SDK down.
    void DestroyEngine() { mEngine.reset(); }

    void InitialiseCameraAgain() { ASSERT_EQ(InitializeCamera(), kSuccess); }

    // Cools to the fit temperature and waits (SDK time) until the camera reports it stable.
    void CoolToFitTemperature() {
        ASSERT_EQ(SetTemperature(mFitTemperature), kSuccess);
        ASSERT_EQ(CoolerON(), kSuccess);
        float temperature = 0.0f;
        for (int second = 0; second < 3600; ++second) {
            if (GetTemperatureF(&temperature) == kTemperatureStabilised) {
                return;
            }
            SleepMilliseconds(1000);
        }
        FAIL() << "not stable at " << mFitTemperature << ": " << temperature;
    }

    // Full-resolution frames lit by the calibration LEDs at a drive that keeps gain 1000 below
    // the ADC's top; each gain is D(g) / D(EM off) over a few frames in the linear mode.
    std::vector<TGainFigure> MeasureRequestedGains(const std::array<int, 7>& gains) {
        SetUpFrames();
        SetLEDs(kLEDBrightness, kLEDDAC);
        EXPECT_EQ(SetEMGainMode(2), kSuccess);
        EXPECT_EQ(SetEMAdvanced(1), kSuccess);
        const TSeries off = MeasureSeries(0);
        mEMOffDifference = off.mean;
        std::vector<TGainFigure> figures;
        for (const int gain : gains) {
            const TSeries on = MeasureSeries(gain);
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
        SetLEDs(0, 0);
        return figures;
    }

    engine_test::TRecordingLogger mLogger;
    std::unique_ptr<TRunEngine> mEngine;
    int32_t mFitTemperature = 0;
    // D(EM off) of the last gain measurement, counts per pixel.
    double mEMOffDifference = 0.0;

private:
    static constexpr int kFramesPerGain = 4;
    static constexpr int kLEDBrightness = 20;
    static constexpr int kLEDDAC = 4095;
    static constexpr float kExposureSeconds = 0.0045f;

    struct TSeries {
        double mean = 0.0;
        double standardError = 0.0;
        int32_t brightest = 0;
    };

    void SetUpFrames() {
        ASSERT_EQ(GetDetector(&mWidth, &mHeight), kSuccess);
        ASSERT_EQ(SetReadMode(4), kSuccess);
        ASSERT_EQ(SetAcquisitionMode(1), kSuccess);
        ASSERT_EQ(SetImage(1, 1, 1, mWidth, 1, mHeight), kSuccess);
        ASSERT_EQ(SetExposureTime(kExposureSeconds), kSuccess);
        mFrame.assign(static_cast<std::size_t>(mWidth) * static_cast<std::size_t>(mHeight), 0);
    }

    // The LED brightness and DAC on the head's own I2C bus.
    static void SetLEDs(int brightness, int dac) {
        ASSERT_EQ(ovsys_EnableExternalI2CBus(0), kSuccess);
        std::array<unsigned char, 2> level{59, static_cast<unsigned char>(brightness)};
        std::array<unsigned char, 3> drive{2, static_cast<unsigned char>(0x20 | (dac >> 8)),
                                           static_cast<unsigned char>(dac & 0xFF)};
        EXPECT_EQ(I2CBurstWrite(112, 2, level.data()), kSuccess);
        EXPECT_EQ(I2CBurstWrite(13, 3, drive.data()), kSuccess);
        ASSERT_EQ(ovsys_EnableExternalI2CBus(1), kSuccess);
    }

    TSeries MeasureSeries(int gain) {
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
        for (int polls = 0; status == 20072 && polls < 20000; ++polls) {
            SleepMilliseconds(10);
            EXPECT_EQ(GetStatus(&status), kSuccess);
        }
        EXPECT_EQ(GetAcquiredData(mFrame.data(), static_cast<unsigned long>(mFrame.size())),
                  kSuccess);
        const int margin = 16;
        const int half = mWidth / 2;
        double lit = 0.0;
        double dark = 0.0;
        TFrameReading reading;
        for (int row = 0; row < mHeight; ++row) {
            const int32_t* line = mFrame.data() + static_cast<std::size_t>(row) * mWidth;
            for (int column = margin; column < half - margin; ++column) {
                lit += line[column];
                dark += line[column + half];
                reading.brightest = std::max(reading.brightest, line[column]);
            }
        }
        const double pixels = static_cast<double>(mHeight) * (half - 2 * margin);
        reading.difference = (lit - dark) / pixels;
        return reading;
    }

    // Not 1000: an acquisition of the profiles (ten full frames) takes longer in wall time than
    // the engine's ten-minute wait for it would then last.
    OrvelTest::ScopedTimeScale mScale{100.0};
    int mWidth = 0;
    int mHeight = 0;
    std::vector<int32_t> mFrame;
};

}  // namespace e2e_test
