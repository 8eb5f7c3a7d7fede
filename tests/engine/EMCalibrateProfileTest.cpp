// The profile point walk and the EM gain profile measurement over the default simulated camera
// (no calibration LEDs: the signal is the clock-induced charge of the vertical shift voltage; an
// aged EM register): the lines, the points and their true gains against the simulated gain law,
// the early ends and the linear check.
// GCC 12 sees a std::function member of <regex>'s matcher as maybe uninitialised in the
// sanitizer build, a false alarm of its own headers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include "EngineCameraFixture.h"
#include "EngineProbe.h"
#include "ExceptionCode.h"
#include "RecordingLogger.h"
#include "engine/DualProgress.h"
#include "engine/EMProfile.h"
#include "sim/sensor/EmGainLaw.h"
#include "support/ScopedTimeScale.h"
#include "util/Clock.h"
#include "util/SystemTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace engine_test {
namespace {

class TRecordingProgress : public TDualProgress {
public:
    int32_t SetProgress(uint32_t, uint32_t) override { return 0; }
    int32_t SetMainProgress(uint32_t) override { return 0; }
    int32_t SetSubProgress(uint32_t percent) override {
        mSub.push_back(percent);
        if (mAfterPoint) {
            mAfterPoint();
        }
        return 0;
    }
    int32_t SetTimeLeft(uint32_t seconds) override {
        mSeconds.push_back(seconds);
        return 0;
    }
    std::vector<uint32_t> mSub;
    std::vector<uint32_t> mSeconds;
    // Runs after each recorded point.
    std::function<void()> mAfterPoint;
};

std::vector<TEMProfilePoint> Points(const TEMProfile& profile) {
    std::vector<TEMProfilePoint> points(profile.GetPointCount());
    for (uint32_t k = 0; k < profile.GetPointCount(); ++k) {
        profile.GetPoint(k, points[k]);
    }
    return points;
}

class EngineProfileTest : public EnginePciTest {
protected:
    void SetUp() override {
        EnginePciTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_EQ(Connect(mEngine), 0);
        // Raw DAC values over the register's whole range (mode 1, 0 to 4095), as the gain-profile
        // step asks.
        ASSERT_EQ(SetEMGainMode(1), kSuccess);
        ASSERT_EQ(SetEMAdvanced(1), kSuccess);
        ASSERT_EQ(ovsys_EnableFullEMRange(), kSuccess);
        ASSERT_EQ(mEngine.SetUpProfileAcquisition(), 0);
        mLogger.mTexts.clear();
    }
    void TearDown() override {
        mEngine.Detach();
        EnginePciTest::TearDown();
    }

    // Cools the sensor to `target` and waits (SDK time) until the camera reports it stable.
    void CoolTo(int target) {
        ASSERT_EQ(CoolerON(), kSuccess);
        ASSERT_EQ(SetTemperature(target), kSuccess);
        float temperature = 0.0f;
        for (int second = 0; second < 3600; ++second) {
            if (GetTemperatureF(&temperature) == ORVEL_TEMPERATURE_STABILIZED) {
                return;
            }
            SleepMilliseconds(1000);
        }
        FAIL() << "not stable at " << target << ": " << temperature;
    }

    // The base signal the engine sets up before each profile: on this camera, without LEDs, the
    // vertical shift voltage for the required signal, then the zero level measured.
    void SetUpSignal() {
        ASSERT_FALSE(mEngine.HasLEDs());
        ASSERT_EQ(mEngine.SetUpSignal(), 0);
    }

    // The profile's waits are camera time, which nothing here checks against real time.
    OrvelTest::ScopedTimeScale mScale{1000.0};
    TRecordingLogger mLogger;
    TRecordingProgress mProgress;
    TEngineProbe mEngine{&mLogger, nullptr, &mProgress};
    TEMProfile mProfile{1, 0, -65, 0, 10.0f, 1, 0.6f};
};

TEST_F(EngineProfileTest, AnEmptyRangeMeasuresNothingAndAOneValueRangeOnePoint) {
    SetUpSignal();
    mLogger.mTexts.clear();
    const std::size_t gainCalls = Log().RecordsOf("SetEMCCDGain").size();
    int32_t count = 5;
    EXPECT_EQ(mEngine.MeasureProfilePoints(mProfile, 10, 9, 1, 300, count, 0), 0);
    EXPECT_EQ(mProfile.GetPointCount(), 0u);
    EXPECT_EQ(Log().RecordsOf("SetEMCCDGain").size(), gainCalls);

    EXPECT_EQ(mEngine.MeasureProfilePoints(mProfile, 0, 0, 1, 1000, count, 0), 0);
    ASSERT_EQ(mProfile.GetPointCount(), 1u);
    EXPECT_EQ(count, 6);
    const TEMProfilePoint point = Points(mProfile).at(0);
    EXPECT_EQ(point.mDAC, 0.0);
    EXPECT_NEAR(point.mTrueGain, 1.0, 0.05);
    EXPECT_FLOAT_EQ(static_cast<float>(point.mTrueGain),
                    static_cast<float>(point.mCount) / mEngine.GetZeroGainLevel());
    // The gain 0 point is the engine's last point.
    EXPECT_EQ(mEngine.mPreviousPoint.mCount, point.mCount);
    ASSERT_EQ(mLogger.mTexts.size(), 1u);
    const std::regex layout(
        R"(Data\[   5 \] = \[ [ -]?[0-9]+\.[0-9]{3},     0, [ 0-9]{8}\.[0-9]{3}, [ 0-9]{8}\.[0-9]{3} \])");
    EXPECT_TRUE(std::regex_match(mLogger.mTexts[0], layout)) << mLogger.mTexts[0];
}

// Each point takes its settle time and one kinetic cycle off the budget and moves the sub-level
// bar; without an estimate of the points the bar is left alone.
TEST_F(EngineProfileTest, EachPointSpendsTheBudgetAndMovesTheBarByItsShareOfTheEstimate) {
    SetUpSignal();
    struct Case {
        int32_t expected;
        uint32_t budgetMs;
        std::vector<uint32_t> seconds;
        std::vector<uint32_t> sub;
    };
    const std::vector<Case> cases{
        {10, 10000, {9}, {23}},  // 10000 - 300 - 500; 15 + 85 x 1 / 10
        {1, 600, {0}, {100}},    // the budget never goes below 0
        {0, 5000, {4}, {}},
    };
    for (const Case& c : cases) {
        mProgress.mSub.clear();
        mProgress.mSeconds.clear();
        mEngine.miPointsMeasured = 0;
        mEngine.miFramesPerProfile = c.expected;
        mEngine.ConsumeTimeLeft(mEngine.GetTimeLeftMs());
        mEngine.AddTimeLeft(c.budgetMs);
        mEngine.mfKineticCycleTime = 0.5f;
        int32_t count = 0;
        EXPECT_EQ(mEngine.MeasureProfilePoints(mProfile, 0, 0, 1, 300, count, 0), 0);
        EXPECT_EQ(mProgress.mSeconds, c.seconds) << c.expected;
        EXPECT_EQ(mProgress.mSub, c.sub) << c.expected;
    }
}

// Raising the vertical shift level after every point makes each count fall: four are recorded
// with their mark, the fifth trims them off again.
TEST_F(EngineProfileTest, FiveFallingPointsTrimTheFourBeforeThemAndEndTheRange) {
    SetUpSignal();
    // The level drives channel 1, the negative side of the charge's voltage difference; a fifth
    // of the charge's width takes about a tenth off the signal.
    ASSERT_EQ(mEngine.GetVSDacChannel(), 1);
    const int32_t raise =
        static_cast<int32_t>(SystemCamera("default.ini").sensor.verticalShiftChargeWidth / 5.0);
    int32_t level = mEngine.GetVSDacLevel();
    mProgress.mAfterPoint = [&] {
        level += raise;
        mEngine.WriteVSDAC(1, level, mEngine.GetVSDacAddress());
    };
    mEngine.miFramesPerProfile = 100;
    mLogger.mTexts.clear();
    int32_t count = 7;
    EXPECT_EQ(mEngine.MeasureProfilePoints(mProfile, 1, 100, 1, 300, count, 0), -1);
    EXPECT_EQ(count, 8);
    ASSERT_EQ(mProfile.GetPointCount(), 1u);
    EXPECT_EQ(Points(mProfile)[0].mDAC, 1.0);
    ASSERT_EQ(mLogger.mTexts.size(), 6u);
    EXPECT_FALSE(mLogger.mTexts[0].ends_with(" <"));
    for (std::size_t k = 1; k < 5; ++k) {
        EXPECT_TRUE(mLogger.mTexts[k].ends_with(" ] <")) << mLogger.mTexts[k];
    }
    EXPECT_TRUE(mLogger.mTexts[5].starts_with("Data[  12 ] = [ ")) << mLogger.mTexts[5];
    EXPECT_TRUE(mLogger.mTexts[5].ends_with(
        " ] <\nNon increasing points encountered - trimming previous 4 off profile"))
        << mLogger.mTexts[5];
}

TEST_F(EngineProfileTest, SaturationAndGainsAboveTheCeilingEndTheRangeUnrecorded) {
    SetUpSignal();
    struct Case {
        const char* what;
        float saturationLevel;
        float zeroLevel;
        const char* prefix;
    };
    const float saturation = mEngine.mfSaturationLevel;
    const float zeroLevel = mEngine.GetZeroGainLevel();
    const std::vector<Case> cases{
        {"saturated", 1.0f, zeroLevel, "**** Signal Saturation - point not recorded\nData[   2 ]"},
        {"above 1300", saturation, zeroLevel / 2000.0f, "Data[   2 ]"},
    };
    for (const Case& c : cases) {
        mLogger.mTexts.clear();
        mEngine.mfSaturationLevel = c.saturationLevel;
        mEngine.mfZeroGainLevel = c.zeroLevel;
        int32_t count = 2;
        EXPECT_EQ(mEngine.MeasureProfilePoints(mProfile, 100, 1000, 100, 300, count, 0), -1)
            << c.what;
        EXPECT_EQ(count, 2) << c.what;
        EXPECT_EQ(mProfile.GetPointCount(), 0u) << c.what;
        ASSERT_EQ(mLogger.mTexts.size(), 1u) << c.what;
        EXPECT_TRUE(mLogger.mTexts[0].starts_with(c.prefix)) << mLogger.mTexts[0];
    }
}

TEST_F(EngineProfileTest, AStopRequestEndsTheWalkBeforeItsNextPoint) {
    SetUpSignal();
    mEngine.SetState(5);
    int32_t count = 0;
    EXPECT_EQ(mEngine.MeasureProfilePoints(mProfile, 100, 1000, 100, 300, count, 0), -1);
    EXPECT_EQ(mProfile.GetPointCount(), 0u);
}

// At gain 100 in the plain mode the true gain is about 1: far from the 100 asked for.
TEST_F(EngineProfileTest, ALinearCheckPointOutsideTheThresholdsFailsAndWithTheFlagEndsTheRun) {
    SetUpSignal();
    mLogger.mTexts.clear();
    int32_t count = 0;
    EXPECT_EQ(mEngine.MeasureProfilePoints(mProfile, 100, 100, 1, 300, count, 1), 0);
    ASSERT_EQ(mLogger.mTexts.size(), 2u);
    EXPECT_EQ(mLogger.mTexts[0], mLogger.mTexts[1]);
    EXPECT_TRUE(mLogger.mTexts[0].ends_with(" ] FAIL")) << mLogger.mTexts[0];
    EXPECT_EQ(mProfile.GetPointCount(), 1u);
    EXPECT_EQ(count, 1);

    mEngine.SetAbortOnLinearCheck(true);
    mEngine.SetState(3);
    std::string text;
    EXPECT_EQ(
        ExceptionCode([&] { mEngine.MeasureProfilePoints(mProfile, 100, 100, 1, 300, count, 1); },
                      &text),
        10006);
    EXPECT_EQ(text, "Linear Check has shown EM profile outside thresholds");
    EXPECT_EQ(mEngine.GetState(), 2);
    EXPECT_EQ(mProfile.GetPointCount(), 1u);
}

// On the 8-bit scale of EM gain mode 0 the camera refuses settings above 255: the profile ends at
// the first setting it refuses, with the header and the points measured so far kept.
TEST_F(EngineProfileTest, TheHeaderAndTheFirstPointsPrecedeTheRefusalOfASettingThatEndsIt) {
    ASSERT_EQ(SetEMGainMode(0), kSuccess);
    SetUpSignal();
    mLogger.mTexts.clear();
    mEngine.SetState(3);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { mEngine.MeasureProfile(mProfile, -65, 0); }, &text), 10009);
    EXPECT_EQ(text, "Error interfacing with Driver - SetEMCCDGain - 20066");
    EXPECT_EQ(mEngine.GetState(), 0);
    const std::string header = mLogger.mTexts.at(0);
    EXPECT_TRUE(header.starts_with("EM Gain Profile for camera X-")) << header;
    // The level the vertical shift set-up found gives the signal.
    EXPECT_NE(header.find("\nVS DAC Level     = " + std::to_string(mEngine.GetVSDacLevel()) + "\n"),
              std::string::npos)
        << header;
    EXPECT_TRUE(
        std::regex_search(header, std::regex(R"( [ 0-9][0-9]:[0-9]{2}:[0-9]{2}\.[0-9]{2}\n)")))
        << header;
    for (const char* line :
         {"\nAD Channel       = ", "\nHS Speed         = ", " MHz\nVS Speed         = ",
          " us\nExposure         = 0\nVS DAC Level     = ", "\nLED DAC Level     = ",
          "\nLED Pulse Width  = ", "\n0 EM Gain Signal = ", "\nPre Amp Gain     = ",
          "\nMax EM Gain = 1000\nTarget Temp = -65\n"
          "              [Temp,   DAC,     MeanDiff,     TrueMult ]\n"}) {
        EXPECT_NE(header.find(line), std::string::npos) << line;
    }
    EXPECT_TRUE(header.ends_with("TrueMult ]\n")) << header;

    // Gain 0, the switch-on setting, then range 1 by 100 until the refusal.
    const std::vector<TEMProfilePoint> points = Points(mProfile);
    ASSERT_EQ(points.size(), 4u);
    EXPECT_EQ(points[0].mDAC, 0.0);
    EXPECT_NEAR(points[0].mTrueGain, 1.0, 0.05);
    EXPECT_EQ(points[1].mDAC, 1.0);
    EXPECT_EQ(points[2].mDAC, 100.0);
    EXPECT_EQ(points[3].mDAC, 200.0);
    EXPECT_GT(points[3].mTrueGain, points[2].mTrueGain);
    for (const TEMProfilePoint& point : points) {
        EXPECT_FLOAT_EQ(static_cast<float>(point.mTrueGain),
                        static_cast<float>(point.mCount) / mEngine.GetZeroGainLevel());
    }
    // Temperature lines of the stabilisation may come between the point lines.
    std::vector<std::string> pointLines;
    for (const std::string& text : mLogger.mTexts) {
        if (text.starts_with("Data[")) {
            pointLines.push_back(text);
        }
    }
    ASSERT_EQ(pointLines.size(), 4u);
    EXPECT_TRUE(pointLines[0].starts_with("Data[   0 ] = [ ")) << pointLines[0];
    EXPECT_TRUE(pointLines[3].starts_with("Data[   3 ] = [ ")) << pointLines[3];
}

// The header's date and time are the machine's local ones, as the run's own date and time line
// gives them. Here the machine's zone lies eleven and a half hours east of UTC, so no time of day
// in UTC reads as the local one.
class EngineProfileLocalTimeTest : public EngineProfileTest {
protected:
    void SetUp() override {
        // Before the camera's threads start, which may read the zone.
        if (const char* zone = std::getenv("TZ")) {
            mPreviousZone = zone;
        }
        ::setenv("TZ", "XST-11:30", 1);
        ::tzset();
        EngineProfileTest::SetUp();
    }
    void TearDown() override {
        EngineProfileTest::TearDown();
        if (mPreviousZone) {
            ::setenv("TZ", mPreviousZone->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // Minutes since local midnight and the locale's short date of `utc`.
    static std::pair<int, std::string> LocalMinuteAndDate(const TSystemTime& utc) {
        std::tm fields{};
        fields.tm_year = utc.wYear - 1900;
        fields.tm_mon = utc.wMonth - 1;
        fields.tm_mday = utc.wDay;
        fields.tm_hour = utc.wHour;
        fields.tm_min = utc.wMinute;
        const std::time_t seconds = ::timegm(&fields);
        std::tm local{};
        ::localtime_r(&seconds, &local);
        char date[32] = {};
        std::strftime(date, sizeof date, "%x", &local);
        return {local.tm_hour * 60 + local.tm_min, date};
    }

private:
    std::optional<std::string> mPreviousZone;
};

TEST_F(EngineProfileLocalTimeTest, HeaderGivesTheLocalDateAndTime) {
    ASSERT_EQ(SetEMGainMode(0), kSuccess);
    SetUpSignal();
    mLogger.mTexts.clear();
    mEngine.SetState(3);
    TSystemTime before;
    GetCurrentSystemTime(&before);
    ExceptionCode([&] { mEngine.MeasureProfile(mProfile, -65, 0); });
    TSystemTime after;
    GetCurrentSystemTime(&after);
    ASSERT_FALSE(mLogger.mTexts.empty());
    const std::string header = mLogger.mTexts.at(0);

    std::smatch parts;
    ASSERT_TRUE(std::regex_search(
        header, parts,
        std::regex(
            R"(^EM Gain Profile for camera X-[0-9]+ - (.*) ([ 0-9][0-9]):([0-9]{2}):[0-9]{2}\.[0-9]{2}\n)")))
        << header;
    const int minute = std::stoi(parts[2].str()) * 60 + std::stoi(parts[3].str());
    const auto [first, firstDate] = LocalMinuteAndDate(before);
    const auto [last, lastDate] = LocalMinuteAndDate(after);
    constexpr int kMinutesPerDay = 24 * 60;
    const auto since = [&](int from, int to) {
        return ((to - from) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
    };
    EXPECT_LE(since(first, minute), since(first, last))
        << header << "local from " << first << " to " << last << " minutes past midnight";
    EXPECT_TRUE(parts[1].str() == firstDate || parts[1].str() == lastDate)
        << parts[1].str() << " against " << firstDate << " or " << lastDate;
}

// Every point of both ranges, raw settings up to 4095, within 2 % of the simulated register's law
// at its setting and temperature.
TEST_F(EngineProfileTest, AProfileAtTheFitTemperatureFollowsTheGainLaw) {
    CoolTo(-65);
    SetUpSignal();
    mLogger.mTexts.clear();
    mEngine.SetState(3);
    EXPECT_EQ(mEngine.MeasureProfile(mProfile, -65, 0), 0);
    const std::vector<TEMProfilePoint> points = Points(mProfile);
    ASSERT_GT(points.size(), 20u);
    // The walk goes on into the high gains until the signal saturates: past half the gain that
    // would bring the mean to the saturation level (about 1200 on a zero level of about 122
    // counts over ten accumulations; the bias and the register's spread saturate a pixel first).
    EXPECT_GT(points.back().mTrueGain,
              mEngine.mfSaturationLevel / mEngine.GetZeroGainLevel() / 2.0);
    EXPECT_NE(Joined(mLogger).find("**** Signal Saturation - point not recorded\n"),
              std::string::npos);
    const OrvelSim::EmGainLaw law(SystemCamera("default.ini").emGain);
    for (const TEMProfilePoint& point : points) {
        const double expected = law.Gain(static_cast<uint32_t>(point.mDAC), point.mTemperature);
        EXPECT_NEAR(point.mTrueGain / expected, 1.0, 0.02)
            << "DAC " << point.mDAC << " at " << point.mTemperature;
    }
    int gain = -1;
    ASSERT_EQ(GetEMCCDGain(&gain), kSuccess);
    EXPECT_EQ(gain, 0);
}

// Cooled to the fit temperature, the aged register falls short of the factory calibration's
// promise at the high requested gains of the linear mode.
TEST_F(EngineProfileTest, VerifyingTheAgedCalibrationShowsErrorsAndFailsAtHighGains) {
    CoolTo(-65);
    SetUpSignal();
    ASSERT_EQ(SetEMGainMode(2), kSuccess);
    mLogger.mTexts.clear();
    mEngine.SetState(3);
    EXPECT_EQ(mEngine.MeasureProfile(mProfile, -65, 1), 0);
    const std::string all = Joined(mLogger);
    EXPECT_NE(all.find("TrueMult,  % Error ]\n"), std::string::npos) << all;
    EXPECT_NE(all.find(" FAIL"), std::string::npos) << all;

    mLogger.mTexts.clear();
    TEMProfile again{1, 0, -65, 0, 10.0f, 1, 0.6f};
    mEngine.SetAbortOnLinearCheck(true);
    mEngine.SetState(3);
    EXPECT_EQ(ExceptionCode([&] { mEngine.MeasureProfile(again, -65, 1); }), 10006);
    EXPECT_EQ(mEngine.GetState(), 2);
}

// The engine only chooses gains the camera announces; a gain index the camera lacks is a failed
// SDK call like any other: the measurement ends before its header with nothing measured.
TEST_F(EngineProfileTest, APreAmpGainTheCameraLacksEndsTheMeasurement) {
    int gains = 0;
    ASSERT_EQ(GetNumberPreAmpGains(&gains), kSuccess);
    mEngine.miPreAmpGain = gains;
    mLogger.mTexts.clear();
    mEngine.SetState(3);
    std::string text;
    EXPECT_EQ(ExceptionCode([&] { mEngine.MeasureProfile(mProfile, -65, 0); }, &text), 10009);
    EXPECT_EQ(text, "Error interfacing with Driver - GetPreAmpGain - 20066");
    EXPECT_EQ(mEngine.GetState(), 0);
    EXPECT_TRUE(mLogger.mTexts.empty());
    EXPECT_EQ(mProfile.GetPointCount(), 0u);
}

TEST_F(EngineProfileTest, OutsideARunOnlyGainZeroIsSetAndOneFrameTaken) {
    mEngine.SetState(5);
    EXPECT_EQ(mEngine.MeasureProfile(mProfile, -65, 0), -1);
    EXPECT_TRUE(mLogger.mTexts.empty());
    EXPECT_EQ(mProfile.GetPointCount(), 0u);
    mEngine.SetState(2);
    EXPECT_EQ(mEngine.MeasureProfile(mProfile, -65, 0), 0);
    EXPECT_TRUE(mLogger.mTexts.empty());
}

}  // namespace
}  // namespace engine_test
