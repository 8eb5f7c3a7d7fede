// TEMCalibrate: temperature stabilisation before every measuring step, and the time-left
// budget the progress display shows.
#include "engine/EMCalibrate.h"

#include "api/orvelsdk.h"
#include "engine/DualProgress.h"
#include "engine/EngineErrors.h"
#include "util/Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace {

constexpr uint32_t kPollMs = 1000;
constexpr uint32_t kStabiliseLimitMs = 900000;
// Has to stay a multiple of kPollMs: the approach loop logs when the elapsed time divides evenly
// by this value.
constexpr uint32_t kApproachLogEveryMs = 30000;
constexpr float kNearTarget = 3.0f;
constexpr double kStableChange = 1.0;
// Temperature change, in degrees, that must be exceeded before a new cooling rate is derived from
// it; smaller changes keep the previous rate.
constexpr double kRateChange = 2.0;
constexpr double kLaterWindowMinimum = 20.0;
constexpr double kLaterWindowMaximum = 120.0;
constexpr size_t kMessageSize = 261;

// Nominal point counts of the two profile schedules.
constexpr int32_t kVerificationPoints = 11 + 29;
constexpr int32_t kMeasurementPoints = 10 + 160;
constexpr int64_t kProfileOverheadMs = 5030;
constexpr int64_t kVerificationOverheadMs = 11000;

constexpr uint32_t kType21LongSettleMs = 10000;
constexpr uint32_t kType21SettleMs = 1000;
constexpr uint32_t kFirstPointSettleMs = 1000;
constexpr uint32_t kLaterPointSettleMs = 300;

// Converting a NaN or an out-of-range double to an unsigned integer is undefined, so both are
// dealt with before the cast. NaN and huge values become the maximum, zero and negative values
// become 0.
uint32_t SaturatedMs(double ms) {
    // Written as a negated comparison so that NaN enters this branch too.
    if (!(ms > 0.0)) {
        return std::isnan(ms) ? std::numeric_limits<uint32_t>::max() : 0;
    }
    if (ms >= static_cast<double>(std::numeric_limits<uint32_t>::max())) {
        return std::numeric_limits<uint32_t>::max();
    }
    return static_cast<uint32_t>(ms);
}

uint32_t SaturatedMs(int64_t ms) {
    return static_cast<uint32_t>(std::clamp<int64_t>(ms, 0, std::numeric_limits<uint32_t>::max()));
}

// A reading never written or not finite is infinitely far from any target.
float Distance(float temperature, int32_t target) {
    // A NaN would compare false with kNearTarget and pass for a temperature close to the target;
    // infinity compares as far away.
    const float d = std::fabs(temperature - static_cast<float>(target));
    return std::isfinite(d) ? d : std::numeric_limits<float>::infinity();
}

// NaN when the SDK wrote no reading or a non-finite one: such a reading is never stable.
float ReadTemperature() {
    // Preset to NaN so that a call which leaves the variable untouched can be told from a real
    // reading.
    float reading = std::numeric_limits<float>::quiet_NaN();
    GetTemperatureF(&reading);
    return std::isfinite(reading) ? reading : std::numeric_limits<float>::quiet_NaN();
}

// The first window: 3 s per degree when far, else 10 s per degree, at least 1 s.
double FirstWindow(float d) {
    // An infinite window would keep the one-second wait loop from ending.
    if (!std::isfinite(d)) {
        return kLaterWindowMaximum;
    }
    // The factor changes at 3 degrees, so the window is not monotonic: 3.0 degrees gives 30 s, 3.1
    // degrees gives 9.3 s and 20 degrees gives 60 s.
    return std::max(d > kNearTarget ? 3.0 * d : 10.0 * d, 1.0);
}

// Windows after the first are held between 20 and 120 s: 1 degree gives 10, raised to 20; 10
// degrees gives 40; 50 degrees gives 200, cut to 120.
double LaterWindow(float d) {
    const double window = !std::isfinite(d) ? kLaterWindowMaximum
                          : d > kNearTarget ? 4.0 * d
                                            : 10.0 * d;
    return std::clamp(window, kLaterWindowMinimum, kLaterWindowMaximum);
}

}  // namespace

// A type-21 camera's sensor is named by its device text ("C88"), not by its head model ("QU8").
int32_t TEMCalibrate::GetSettleTime(bool firstPoint) const {
    if (CameraType() == kCameraType21) {
        // The first-point flag plays no part for type 21; only speed index 0 together with the
        // device text selects the long settle time.
        return miHSSpeed == 0 && msDevice.find("88") != std::string::npos
                   ? static_cast<int32_t>(kType21LongSettleMs)
                   : static_cast<int32_t>(kType21SettleMs);
    }
    return static_cast<int32_t>(firstPoint ? kFirstPointSettleMs : kLaterPointSettleMs);
}

int TEMCalibrate::AddTimeLeft(uint32_t ms) {
    // Widened to 64 bits before adding: 4294967000 + 1000 would wrap to 704 in 32 bits, but here
    // it stops at the maximum.
    miTimeLeftMs = SaturatedMs(static_cast<int64_t>(miTimeLeftMs) + ms);
    return 0;
}

int TEMCalibrate::ConsumeTimeLeft(uint32_t ms) {
    // Unsigned subtraction would wrap, so taking 1000 ms from 500 ms gives 0.
    miTimeLeftMs = ms > miTimeLeftMs ? 0 : miTimeLeftMs - ms;
    return 0;
}

// Adds the cooling time at the last known rate to the first stability window. At 20 degrees away
// and 0.5 degrees per second that is 40000 + 60000 = 100000 ms. An unreadable temperature or a
// zero rate ends at the largest uint32_t through SaturatedMs.
int TEMCalibrate::EstimateStabilisationTime(int32_t target) {
    const float d = Distance(ReadTemperature(), target);
    const double window = std::max(d > kNearTarget ? 3.0 * d : 10.0 * d, 1.0);
    miStabilisationTimeMs = SaturatedMs(1000.0 * d / mdCoolingRate + 1000.0 * window);
    return 0;
}

int TEMCalibrate::EstimateTimeLeft(int32_t profilesDone, bool linear) {
    miFramesPerProfile = 2;
    float exposure = 0.0f;
    float accumulation = 0.0f;
    float kinetic = 0.0f;
    GuardSdkCall("GetAcquisitionTimings",
                 GetAcquisitionTimings(&exposure, &accumulation, &kinetic));
    mfKineticCycleTime = kinetic;
    std::ostringstream text;
    text << "Exposure Time     = " << exposure << "\n"
         << "Accumulation Time = " << accumulation << "\n"
         << "Kinetic Time      = " << kinetic << "\n";
    Log(text.str());

    // A linear run does not add a verification pass; its single pass already uses the shorter
    // schedule of 40 points.
    const bool verifying = !linear && mbVerification;
    const double k = 1000.0 * static_cast<double>(kinetic);
    const int64_t s1 = GetSettleTime(true);
    const int64_t s0 = GetSettleTime(false);
    const auto truncated = [](double value) {
        // The limits keep the cast to int64_t defined, and a non-finite timing counts as 0.
        return std::isfinite(value) ? static_cast<int64_t>(std::clamp(value, -9.0e15, 9.0e15))
                                    : int64_t{0};
    };
    const int64_t t1 = truncated((k + static_cast<double>(s1)) * 10.0);
    miFramesPerProfile += linear ? kVerificationPoints : kMeasurementPoints;
    if (verifying) {
        miFramesPerProfile += 2 + kVerificationPoints;
    }
    int64_t perProfile = truncated((k + static_cast<double>(s0)) * miFramesPerProfile +
                                   static_cast<double>(truncated(k + 16.0 * s1)));
    if (verifying) {
        perProfile += t1;
    }
    perProfile += t1;
    // More profiles done than speeds planned gives 0 left, not a negative budget.
    const int64_t left = std::max<int64_t>(static_cast<int64_t>(miTotalHSSpeeds) - profilesDone, 0);
    int64_t budget = (perProfile + kProfileOverheadMs + s1 + kVerificationOverheadMs) * left;
    if (verifying) {
        budget += (s1 + kVerificationOverheadMs) * left;
    }
    miTimeLeftMs = SaturatedMs(budget);
    return 0;
}

// Repeats two phases: approach until within 3 degrees, then wait a window and compare the readings
// before and after it. Ends with 0 when the change is at most 1 degree and the distance at most 3,
// with -1 when not running or stopped, and with -2 when the approach takes too long.
int TEMCalibrate::StabiliseTemperature(int32_t target) {
    if (!IsRunning()) {
        return -1;
    }
    char message[kMessageSize];
    const auto logFormatted = [this, &message](const char* format, auto... values) {
        std::snprintf(message, sizeof message, format, values...);
        Log(message);
    };
    const auto stoppedOrFailed = [this] {
        const int32_t state = GetState();
        return state == TRunState::kStopping || state == TRunState::kFailed;
    };
    // Counts only the sleeps, over both phases, so window time also uses up the limit that the
    // approach loop checks.
    uint32_t elapsed = 0;
    // One second of waiting, counted off the budget while within the estimate.
    const auto waitOneSecond = [this, &elapsed] {
        SleepMilliseconds(kPollMs);
        elapsed += kPollMs;
        // The strict comparison also keeps the division below from running with an estimate of 0,
        // and holds the percentage under 100; StabiliseForStep reports the final 100.
        if (elapsed < miStabilisationTimeMs) {
            ConsumeTimeLeft(kPollMs);
            if (mpProgress != nullptr) {
                mpProgress->SetTimeLeft(miTimeLeftMs / 1000);
                mpProgress->SetSubProgress(
                    static_cast<uint32_t>(100ull * elapsed / miStabilisationTimeMs));
            }
        }
    };

    float temperature = ReadTemperature();
    logFormatted("Stabilising temperature to %d", target);
    GuardSdkCall("CoolerON", CoolerON());
    GuardSdkCall("SetTemperature", SetTemperature(target));

    float d = Distance(temperature, target);
    // Any value above kStableChange will do: it makes the loop run at least once, so a sensor
    // already at the target still has to pass a full window.
    double change = 11.0;
    // Taken from the starting distance: a start 20 degrees away gives 60 s of watching once the
    // sensor is near.
    double window = FirstWindow(d);
    float previous = temperature;
    int result = 0;
    while (change > kStableChange || d > kNearTarget) {
        while (d > kNearTarget) {
            if (stoppedOrFailed()) {
                return -1;
            }
            if (elapsed % kApproachLogEveryMs == 0) {
                logFormatted("Current Temp = [ %3.2f degrees ]", static_cast<double>(temperature));
            }
            waitOneSecond();
            if (elapsed >= kStabiliseLimitMs) {
                result = -2;
                // Leaves only the approach loop; the outer loop ends at the result check after the
                // last reading is logged.
                break;
            }
            temperature = ReadTemperature();
            d = Distance(temperature, target);
        }
        change = std::fabs(static_cast<double>(previous) - temperature);
        if (!std::isfinite(change)) {
            change = std::numeric_limits<double>::infinity();
        } else if (change > kRateChange && elapsed >= 1000) {
            // On the first pass, 30 degrees in 60 s gives 0.5 degrees per second. The condition on
            // elapsed keeps the divisor at 1 or more. EstimateStabilisationTime uses this rate for
            // later targets.
            mdCoolingRate = change / static_cast<double>(elapsed / 1000);
        }
        logFormatted("Current Temp = [ %3.3f degrees ]   Cooling Rate = [ %3.2f degrees per sec]",
                     static_cast<double>(temperature), mdCoolingRate);
        Log("Checking Stability");
        if (result != 0) {
            break;
        }
        previous = temperature;
        // The limit holds only for approaching: a window runs to its end, and a reading that
        // keeps drifting within 3 degrees is waited for until the run is stopped.
        for (int32_t i = 0; i < window; ++i) {
            waitOneSecond();
            if (stoppedOrFailed()) {
                return -1;
            }
        }
        temperature = ReadTemperature();
        change = std::fabs(static_cast<double>(previous) - temperature);
        if (!std::isfinite(change)) {
            // Infinity keeps the outer loop going when either reading was missing, where NaN would
            // compare as stable.
            change = std::numeric_limits<double>::infinity();
        }
        logFormatted("Current Temp = [ %3.2f degrees ]", static_cast<double>(temperature));
        previous = temperature;
        // If the sensor drifted beyond 3 degrees during the window, this distance sends the next
        // pass back to the approach loop.
        d = Distance(temperature, target);
        window = LaterWindow(d);
    }
    if (result == -2) {
        logFormatted("Error - Could not stabilise temperature to %d - Current = [ %g ]", target,
                     static_cast<double>(temperature));
        return -2;
    }
    Log("Temperature stabilised");
    return 0;
}

// Progress is moved on whatever the outcome. Giving up becomes an exception after the state is set
// to idle; other results go back to the caller to act on.
int TEMCalibrate::StabiliseForStep(int32_t target) {
    const int stable = StabiliseTemperature(target);
    ReportSubProgress(100);
    if (mpProgress != nullptr) {
        mpProgress->SetMainProgress(10);
    }
    if (stable == kStabiliseGaveUp) {
        SetState(TRunState::kIdle);
        throw TOrvelException(kTemperatureNotStableText, kTemperatureNotStable);
    }
    return stable;
}
