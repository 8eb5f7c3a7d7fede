/*
 * Checks the engine's state changes, its guard around SDK calls, its profile lists and what its
 * destructor does. The states appear as plain numbers: 1 is a new engine, 2 idle and 0 failed.
 * RunStep takes an idle engine to running and back to 2, a stop request turns its result into 1,
 * and an exception from the guard passes through it and leaves 0. Most tests set the state
 * directly and need no camera; the last two run against the SDK, where the log or the SDK's
 * results show what the engine did.
 */
#include "EngineProbe.h"
#include "GainSchedule.h"
#include "RecordingLogger.h"
#include "api/ApiFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "engine/EMCalibrate.h"
#include "util/Clock.h"
#include "util/OrvelException.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using engine_test::GainSchedule;
using engine_test::MakeProfile;
using engine_test::TGainLaw;
using engine_test::TRecordingLogger;

namespace {

// Makes one guarded call and turns its exception into values a test can compare: the text is
// returned as a copy that outlives the exception, and the code goes to `code`, which must not be
// null. A call that does not throw gives code 0 and an empty text. Exceptions of other types pass
// through.
std::string GuardFailure(engine_test::TEngineProbe& engine, const char* name, unsigned int result,
                         int* code) {
    try {
        engine.GuardSdkCall(name, result);
    } catch (const TOrvelException& e) {
        *code = e.GetCode();
        return e.GetText();
    }
    *code = 0;
    return "";
}

}  // namespace

TEST(EMCalibrate, ANewEngineIsCreatedNeitherRunningNorStopping) {
    engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_FALSE(engine.IsStopping());
    // There is no step to stop, so the request succeeds and the state stays 1 instead of becoming
    // a stop that a later step would find.
    EXPECT_EQ(engine.Stop(), 0);
    EXPECT_EQ(engine.GetState(), 1);
    EXPECT_EQ(engine.GetFitTemperature(), 50);
    EXPECT_FALSE(engine.IsMstrx2Camera());
}

TEST(EMCalibrate, AStepRunsBetweenIdleAndRunningAndAStopWhileIdleChangesNothing) {
    engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
    // A new engine is in state 1, from which a step would not count as running, so idle is set
    // first.
    engine.SetState(2);
    EXPECT_EQ(engine.Stop(), 0);
    EXPECT_EQ(engine.GetState(), 2);
    bool ranRunning = false;
    EXPECT_EQ(engine.RunStep([&] {
        // Sampled inside the step, since the state is back at 2 once RunStep returns.
        ranRunning = engine.IsRunning();
        return 0;
    }),
              0);
    EXPECT_TRUE(ranRunning);
    EXPECT_EQ(engine.GetState(), 2);
}

TEST(EMCalibrate, AStopDuringAStepEndsItWithOneAndLeavesTheEngineIdle) {
    engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
    engine.SetState(2);
    bool sawStopping = false;
    EXPECT_EQ(engine.RunStep([&] {
        // Stop only records the request: the body carries on to its own return. Its 0 is then
        // replaced by 1, which is how a caller tells a stopped step from a finished one.
        engine.Stop();
        sawStopping = engine.IsStopping();
        return 0;
    }),
              1);
    EXPECT_TRUE(sawStopping);
    EXPECT_EQ(engine.GetState(), 2);
}

TEST(EMCalibrate, AStopFromAnotherThreadReachesTheRunningStep) {
    engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
    engine.SetState(2);
    std::thread gui([&engine] {
        // The stop must wait for the step to be running. Sent earlier, it would change nothing,
        // and the step's loop below would wait for ever.
        while (!engine.IsRunning()) {
            SleepMilliseconds(1);
        }
        engine.Stop();
    });
    const int result = engine.RunStep([&engine] {
        while (!engine.IsStopping()) {
            SleepMilliseconds(1);
        }
        return 0;
    });
    // Joined before the checks: the thread uses the engine by reference, and destroying a
    // std::thread that is still joinable ends the program.
    gui.join();
    EXPECT_EQ(result, 1);
    EXPECT_EQ(engine.GetState(), 2);
}

TEST(EMCalibrate, AStepOutsideTheIdleStateRunsWithoutRunningAndEndsIdle) {
    engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
    // Starts as true so that a body that never ran would fail the check below. From state 1 the
    // body does run, its -1 is passed on unchanged, and the engine still ends idle.
    bool ranRunning = true;
    EXPECT_EQ(engine.RunStep([&] {
        ranRunning = engine.IsRunning();
        return -1;
    }),
              -1);
    EXPECT_FALSE(ranRunning);
    EXPECT_EQ(engine.GetState(), 2);
}

TEST(EMCalibrate, AFailedGuardedCallThrowsTheDriverErrorAndLeavesTheEngineFailed) {
    engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
    engine.SetState(2);
    int code = 0;
    EXPECT_EQ(engine.RunStep([&] {
        // The helper catches this exception inside the step, so RunStep sees none and returns the
        // body's 0. The guard accepts the following 20002 as success.
        EXPECT_EQ(GuardFailure(engine, "ovsys_EEPRD", 20075, &code),
                  "Error interfacing with Driver - ovsys_EEPRD - 20075");
        engine.GuardSdkCall("GetStatus", 20002);
        return 0;
    }),
              0);
    EXPECT_EQ(code, 10009);

    // Set again so that the second step starts from idle whatever the first one left. This time
    // the exception leaves the body, and the engine ends in 0, not 2.
    engine.SetState(2);
    EXPECT_THROW(engine.RunStep([&] {
        engine.GuardSdkCall("ovsys_EEPRD", 20075);
        return 0;
    }),
                 TOrvelException);
    EXPECT_EQ(engine.GetState(), 0);
    EXPECT_FALSE(engine.IsRunning());

    // The text is limited to 256 characters. The fixed beginning takes 32 of them, which leaves
    // room for at most 224 of the name's 400.
    const std::string longName(400, 'x');
    const std::string text = GuardFailure(engine, longName.c_str(), 20001, &code);
    EXPECT_EQ(text.size(), 256u);
    EXPECT_TRUE(text.starts_with("Error interfacing with Driver - xxx"));
}

TEST(EMCalibrate, ClearProfilesEmptiesTheThreeLists) {
    engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
    EXPECT_EQ(engine.ClearProfiles(), 0);
    for (TEMProfileList* list :
         {&engine.mFitProfiles, &engine.mShiftProfiles, &engine.mLinearProfiles}) {
        list->push_back(std::make_unique<TEMProfile>(1, 0, -60, 0, 10.0f, 0, 0.6f));
        // A list may hold empty entries, and clearing has to cope with them. The call above has
        // already shown that clearing empty lists succeeds too.
        list->push_back(nullptr);
    }
    EXPECT_EQ(engine.ClearProfiles(), 0);
    EXPECT_TRUE(engine.GetFitProfiles().empty());
    EXPECT_TRUE(engine.GetShiftProfiles().empty());
    EXPECT_TRUE(engine.GetLinearProfiles().empty());
}

TEST(EMCalibrate, AnUnconnectedEngineReportsTenLinesOfDefinedValues) {
    const engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
    std::ostringstream report;
    report << engine;
    // Numbers are 0 and texts empty before any camera is read, except for the fit temperature,
    // which starts at 50.
    EXPECT_EQ(report.str(),
              "Camera Serial Number = 0\n"
              "Head Model           = \n"
              "Device               = \n"
              "EEPROM Structure Ver = 0\n"
              "Master File          = \n"
              "EM Fit Temperature   = 50\n"
              "EM Shift Temperature = 0\n"
              "Number of Fit EM Profiles = 0\n"
              "Number of Shifted EM Profiles = 0\n"
              "Number of Linear EM Profiles = 0\n");
}

TEST(EMCalibrate, CoefficientsArePairedOverTheEnginesListsUnlessTheCameraIsMstrx2) {
    TRecordingLogger logger;
    engine_test::TEngineProbe engine(&logger, nullptr, nullptr);
    const TGainLaw law;
    engine.mFitProfiles.push_back(std::make_unique<TEMProfile>(
        MakeProfile(-60, 10.0f, GainSchedule(), [&law](double dac) { return law.Gain(dac); })));
    engine.mFitProfiles[0]->CalculateExpFit();
    // This 5 MHz profile has no partner among the shift profiles, which makes the calculation
    // report an error. The 10 MHz pair must still get its result.
    engine.mFitProfiles.push_back(
        std::make_unique<TEMProfile>(MakeProfile(-60, 5.0f, {}, [](double) { return 1.0; })));
    // At -70 each setting gives the gain the law has 37.5 DAC steps higher, so setting 100 behaves
    // like 137.5. Spread over the 10 degrees from -60 to -70, that is the 3.75 per degree expected
    // below.
    engine.mShiftProfiles.push_back(std::make_unique<TEMProfile>(MakeProfile(
        -70, 10.0f, GainSchedule(), [&law](double dac) { return law.Gain(dac + 37.5); })));

    EXPECT_EQ(engine.CalculateCoefficients(), -1);
    EXPECT_EQ(logger.mTexts,
              (std::vector<std::string>{
                  "", "Error - shift profile not calculated for AD Chan 0 and HS Speed 5"}));
    EXPECT_NEAR(engine.GetFitProfiles()[0]->GetExpShiftFactor(), 3.75, 0.01);
    EXPECT_EQ(engine.GetState(), 1);

    logger.mTexts.clear();
    // The master file's name alone makes this such a camera. The unmatched 5 MHz profile is still
    // in the list, yet the calculation now returns 0 and logs nothing.
    engine.msMasterFile = "mstrx2.txt";
    EXPECT_TRUE(engine.IsMstrx2Camera());
    EXPECT_EQ(engine.CalculateCoefficients(), 0);
    EXPECT_TRUE(logger.mTexts.empty());
}

namespace {

using OrvelTest::ApiPciTest;
using EngineOverTheSdkTest = OrvelTest::ApiShippedPciTest;

}  // namespace

// default.ini's camera, brought up by Initialize, then shut down.
TEST_F(EngineOverTheSdkTest, EngineGuardsTheSdksResultsOverASimulatedCamera) {
    engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
    engine.SetState(2);
    InitializeShippedCamera();
    int serial = 0;
    engine.RunStep([&] {
        engine.GuardSdkCall("GetCameraSerialNumber", GetCameraSerialNumber(&serial));
        return 0;
    });
    EXPECT_EQ(serial, 9701) << "default.ini's SerialNumber";
    EXPECT_EQ(engine.GetState(), 2);

    // The same call now returns 20075, which the guard turns into an exception, so the step ends
    // in the failed state.
    ShutDownShippedCamera();
    try {
        engine.RunStep([&] {
            engine.GuardSdkCall("GetCameraSerialNumber", GetCameraSerialNumber(&serial));
            return 0;
        });
        FAIL() << "the failed call must throw";
    } catch (const TOrvelException& e) {
        EXPECT_EQ(e.GetCode(), 10009);
        EXPECT_STREQ(e.GetText(), "Error interfacing with Driver - GetCameraSerialNumber - 20075");
    }
    EXPECT_EQ(engine.GetState(), 0);
}

// Only a connected engine that has not failed switches the cooler off and shuts the SDK down.
TEST_F(ApiPciTest, DestructorShutsDownOnlyAConnectedEngineThatHasNotFailed) {
    struct Case {
        bool connected;
        int32_t state;
        bool shutsDown;
    };
    for (const Case c :
         {Case{true, 2, true}, Case{true, 1, true}, Case{true, 0, false}, Case{false, 2, false}}) {
        // The log keeps the calls of the earlier cases, so each case compares the counts before
        // and after its own engine.
        const std::size_t before = Log().RecordsOf("CoolerOFF").size();
        const std::size_t shutDownsBefore = Log().RecordsOf("ShutDown").size();
        {
            // The inner block ends the engine's life here, so the destructor has run before the
            // log is read again.
            engine_test::TEngineProbe engine(nullptr, nullptr, nullptr);
            engine.SetConnected(c.connected);
            engine.SetState(c.state);
        }
        const std::vector<std::string> coolerOff = Log().RecordsOf("CoolerOFF");
        const std::vector<std::string> shutDowns = Log().RecordsOf("ShutDown");
        EXPECT_EQ(coolerOff.size() > before, c.shutsDown) << c.connected << "/" << c.state;
        EXPECT_EQ(shutDowns.size() > shutDownsBefore, c.shutsDown) << c.connected << "/" << c.state;
    }
    // The cooler goes off first.
    const std::vector<std::string> lines = Log().LogLines();
    const auto first = [&](const std::string& tag) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& line) {
            // The bracket and the @ enclose the whole name, so a longer name containing the tag
            // does not match. The returned iterators point into the one `lines` vector, which
            // makes comparing their positions valid.
            return line.find("[" + tag + "@") != std::string::npos;
        });
    };
    EXPECT_LT(first("CoolerOFF"), first("ShutDown"));
}
