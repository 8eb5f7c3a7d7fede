// The run's measurement tasks, its completion and every way out of it, over a scripted engine.
// The run is called on the GUI thread here, so its boxes and control changes happen in place and
// its result can be read.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QProgressBar>

#include "FrontEndFixture.h"
#include "ui/BrixelLogWindow.h"
#include "ui/ToolError.h"

namespace UiTest {
namespace {

using TScript = std::function<void(TScriptedEngine&, TTestFrontEnd&, TScriptedClock&)>;

// A failure of the standard library's family that has no description.
class TSilentFailure : public std::exception {
public:
    // The text is empty rather than null, so a handler can read it and has to notice that there is
    // nothing to report.
    const char* what() const noexcept override { return ""; }
};

class RunExitsTest : public FrontEndTest {
protected:
    // Connects an engine whose existing calibration needs renewing, scripted further by `script`,
    // and runs on this thread.
    int32_t Run(const TScript& script) {
        // The renewal exception is installed first and the script runs afterwards, so a test can
        // still replace the linear check. The script is captured by value because the engine is
        // set up from a callback that Connect receives.
        Connect([this, script](TScriptedEngine& engine) {
            engine.linearCheck = []() -> int { throw TOrvelException("renew", 10006); };
            if (script) {
                script(engine, *mWindow, mClock);
            }
        });
        // Boxes from connecting are dropped here, so the tests count just those the run itself
        // shows.
        mMessages.Clear();
        return mWindow->RunCalibration();
    }
    // The directory is listed in no particular order, which does not matter as long as callers
    // check that exactly one file was found.
    std::vector<std::filesystem::path> ResultFiles() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(mDirectory.Path())) {
            if (entry.path().extension() == ".emc") {
                found.push_back(entry.path());
            }
        }
        return found;
    }
    // What a run has to leave behind once its engine is released, whether it succeeded or failed.
    // The engine's destruction is read from the shared record, because the window no longer has an
    // engine to ask.
    void ExpectAfterRunState() {
        EXPECT_EQ(Status(), "Uninitialised|Idle");
        EXPECT_EQ(Caption(), "Calibrate EM Gain");
        EXPECT_TRUE(mWindow->pb_calibrate->isEnabled());
        EXPECT_EQ(CameraInfo(), "No Camera Connected");
        EXPECT_EQ(mWindow->Engine(), nullptr);
        EXPECT_TRUE(mRecord->destroyed);
        EXPECT_FALSE(mWindow->IsLogOpen());
        EXPECT_TRUE(mWindow->progressPanel->isHidden());
        EXPECT_EQ(mWindow->height(), 191);
        // The size is asserted before the first element is read. A fatal failure leaves just this
        // helper, not the test that called it, which is why it comes last but for the content
        // check.
        ASSERT_EQ(ResultFiles().size(), 1u) << "one result file per run";
        EXPECT_EQ(ReadZlibFile(ResultFiles()[0]), "Camera Serial Number = 9701\nreport");
    }
};

// The scripted clock stands still unless a test moves it, so every task time in these texts is 0m
// 0s. The strings are built from one another when the program starts, in the order written here,
// so a string has to be defined before those that use it.
const std::string kGainLine = "Run 0: Measuring EM Gain Range Time = 0m 0s\n";
const std::string kVarianceLine = "Run 0: Measuring EM Temperature Variance Time = 0m 0s\n";
const std::string kMeasured = kGainLine + kVarianceLine +
                              "Run 0: Calculating EM Calibration Time = 0m 0s\n"
                              "Run 0: EM Calibration Measurements Complete\n";
// The calculation line appears a second time here, and in this place its time is that of the whole
// pass, not of task 4.
const std::string kCompletion =
    "Measurement and Verification Complete\nRun 0: Calculating EM Calibration Time = 0m 0s\n";

// One way out of the run. The box and the log have separate texts because some failure details are
// logged without being shown. A null notCalled skips the check that a later engine step was not
// reached.
struct TExitCase {
    const char* name;
    TScript script;
    int32_t result;
    const char* caption;
    std::string shown;   // the whole box text
    std::string logged;  // the whole run text as it reaches the log
    const char* notCalled;
};

class RunExitTableTest : public RunExitsTest, public ::testing::WithParamInterface<TExitCase> {};

// Each case has to show one box, write its text to the log, and still perform the exit steps on
// the engine.
TEST_P(RunExitTableTest, GivesItsBoxLogResultAndTheAfterRunState) {
    const TExitCase& c = GetParam();
    EXPECT_EQ(Run(c.script), c.result);
    const std::vector<TBox> boxes = mMessages.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes.back().caption, c.caption);
    EXPECT_EQ(boxes.back().text, c.shown);
    const std::string log = FileText(LogName(86400));
    // The blank line in front is part of the match, so extra output between the log's earlier part
    // and the run text would fail the test, as would anything written after it.
    EXPECT_TRUE(log.ends_with("\n\n" + c.logged + "\n")) << log;
    if (c.notCalled != nullptr) {
        EXPECT_FALSE(mRecord->Called(c.notCalled));
    }
    EXPECT_TRUE(mRecord->Called("SwitchLEDsOff"));
    EXPECT_TRUE(mRecord->Called("RestoreOriginalAmpRestoreValues"));
    ExpectAfterRunState();
}

// A task that returns gets its time line before its result is judged, so even a stop in task 2 has
// the gain line. A task that throws gets none: a throw in task 3 leaves the gain line alone, and
// one in task 4 leaves the gain and variance lines.
const std::string kStopped = kGainLine + "Calibration Stopped!";
const std::string kVarianceFailed =
    kGainLine + kVarianceLine + "Run 0: Error Measuring EM Temperature Variance";
const std::string kNotStable = kGainLine + "Temperature not stable";
// The detail of a tool error is appended to this line in the log without a separator, giving
// "cannot continuedisk gone".
const std::string kToolLine =
    kGainLine + "An error occurred while measuring the EM profiles - cannot continue";
const std::string kCouldNot = kGainLine + kVarianceLine + "Could not calibrate camera!";
const std::string kUnknown = kGainLine + "Unknown Exception occurred";
const std::string kWritten = kMeasured +
                             "Writing coefficients to EEPROM...\n"
                             "Coefficients sucessfully written to EEPROM\n" +
                             kCompletion;
// A write that returns a failure does not cut the run short: the completion text still follows,
// although the box is an error and the result is -1.
const std::string kWriteFailed =
    kMeasured + "Writing coefficients to EEPROM...\nError writing coefficients!\n" + kCompletion;
const std::string kTestMode =
    kMeasured + "Test Mode - Coefficients not written to EEPROM\n" + kCompletion;
// A write that throws leaves before the completion text is added, unlike one that returns -1.
const std::string kWriteRaised =
    kMeasured + "Writing coefficients to EEPROM...\nEEPROM does not answer";

// A task result of 1 means stopped; another non-zero result is an error and is returned unchanged,
// as the 7 shows. Exceptions give -1. The calculation's returned -1 is ignored and the run goes on
// to write, whereas an exception from the same step ends it.
INSTANTIATE_TEST_SUITE_P(
    Exits, RunExitTableTest,
    ::testing::Values(
        TExitCase{"StopDuringTaskTwo",
                  [](TScriptedEngine& e, auto&, auto&) { e.gainRange = [] { return 1; }; }, 1,
                  "Stopped", kStopped, kStopped, "MeasureTemperatureVariance"},
        TExitCase{
            "TaskThreeFails",
            [](TScriptedEngine& e, auto&, auto&) { e.temperatureVariance = [] { return -1; }; }, -1,
            "Error", kVarianceFailed, kVarianceFailed, "CalculateCoefficients"},
        TExitCase{"TaskTwoOtherResultIsReturned",
                  [](TScriptedEngine& e, auto&, auto&) { e.gainRange = [] { return 7; }; }, 7,
                  "Error", kGainLine + "Run 0: Error Measuring EM Gain Range",
                  kGainLine + "Run 0: Error Measuring EM Gain Range", "MeasureTemperatureVariance"},
        TExitCase{"OrvelExceptionInTaskThree",
                  [](TScriptedEngine& e, auto&, auto&) {
                      e.temperatureVariance = []() -> int {
                          // The exception's code goes into the caption, as "Error - 10004", and
                          // its message alone into the text.
                          throw TOrvelException("Temperature not stable", 10004);
                      };
                  },
                  -1, "Error - 10004", kNotStable, kNotStable, "CalculateCoefficients"},
        TExitCase{"ToolErrorShowsOnlyItsLine",
                  [](TScriptedEngine& e, auto&, auto&) {
                      e.temperatureVariance = []() -> int { throw TToolError("disk gone"); };
                  },
                  -1, "Error", kToolLine, kToolLine + "disk gone", "CalculateCoefficients"},
        TExitCase{"ToolErrorWithoutMessage",
                  [](TScriptedEngine& e, auto&, auto&) {
                      e.temperatureVariance = []() -> int { throw TToolError(""); };
                  },
                  -1, "Error", kToolLine, kToolLine, nullptr},
        TExitCase{"StandardFailureDescriptionOnlyLogged",
                  [](TScriptedEngine& e, auto&, auto&) {
                      // The description goes on a line of its own in the log and is left out of
                      // the box. Both earlier tasks have returned by then, so both of their time
                      // lines are present.
                      e.coefficients = []() -> int { throw std::runtime_error("bad value"); };
                  },
                  -1, "Error", kCouldNot, kCouldNot + "\nbad value", "WriteCoefficients"},
        TExitCase{"StandardFailureWithoutDescription",
                  [](TScriptedEngine& e, auto&, auto&) {
                      // With an empty description the failure is reported exactly like a thrown
                      // value of unrelated type, such as the 42 in the next case.
                      e.temperatureVariance = []() -> int { throw TSilentFailure(); };
                  },
                  -1, "Error", kUnknown, kUnknown, nullptr},
        TExitCase{"FailureOfAnyOtherType",
                  [](TScriptedEngine& e, auto&, auto&) {
                      e.temperatureVariance = []() -> int { throw 42; };
                  },
                  -1, "Error", kUnknown, kUnknown, nullptr},
        TExitCase{"CalculationFailureIsNotLookedAt",
                  [](TScriptedEngine& e, auto&, auto&) { e.coefficients = [] { return -1; }; }, 0,
                  "Calibration Complete", kWritten, kWritten, nullptr},
        TExitCase{"WriteFailureIsAnError",
                  [](TScriptedEngine& e, auto&, auto&) { e.writeCoefficients = [] { return -1; }; },
                  -1, "Error", kWriteFailed, kWriteFailed, nullptr},
        TExitCase{"WriteRaisesNoCompletion",
                  [](TScriptedEngine& e, auto&, auto&) {
                      e.writeCoefficients = []() -> int {
                          throw TOrvelException("EEPROM does not answer", 10001);
                      };
                  },
                  -1, "Error - 10001", kWriteRaised, kWriteRaised, nullptr},
        TExitCase{"WriteOptionClearedDuringTheTasksCounts",
                  [](TScriptedEngine& e, TTestFrontEnd& window, auto&) {
                      e.gainRange = [&window] {
                          // The option is cleared while task 2 is running, so the run has to read
                          // it when it reaches the write and not when it starts.
                          window.LogWindow()->ck_writeEEPROM->setChecked(false);
                          return 0;
                      };
                  },
                  0, "Calibration Complete", kTestMode, kTestMode, "WriteCoefficients"}),
    [](const ::testing::TestParamInfo<TExitCase>& info) { return std::string(info.param.name); });

// Times are truncated to whole seconds, and the pass time comes from the full microseconds, not
// from the truncated task times. 3725.9 s shows as 62m 5s and 0.999999 s as 0m 0s, yet their sum
// of 3726.899999 s shows as 62m 6s.
TEST_F(RunExitsTest, TaskAndPassTimesAreWholeMinutesAndSecondsWithoutHours) {
    struct {
        uint64_t gainMicroseconds;
        uint64_t varianceMicroseconds;
        const char* gainTime;
        const char* varianceTime;
        const char* passTime;
    } const cases[] = {
        {3725900000u, 999999u, "62m 5s", "0m 0s", "62m 6s"},
        {59000000u, 0u, "0m 59s", "0m 0s", "0m 59s"},
    };
    for (const auto& c : cases) {
        // The scripted steps move the clock themselves, so the durations are exact. Capturing the
        // case by reference is sound because Run returns before the loop moves on.
        EXPECT_EQ(Run([&c](TScriptedEngine& e, auto&, TScriptedClock& clock) {
                      e.gainRange = [&c, &clock] {
                          clock.AdvanceMicroseconds(c.gainMicroseconds);
                          return 0;
                      };
                      e.temperatureVariance = [&c, &clock] {
                          clock.AdvanceMicroseconds(c.varianceMicroseconds);
                          return 0;
                      };
                  }),
                  0);
        EXPECT_EQ(mMessages.Last("Calibration Complete").text,
                  std::string("Run 0: Measuring EM Gain Range Time = ") + c.gainTime +
                      "\nRun 0: Measuring EM Temperature Variance Time = " + c.varianceTime +
                      "\nRun 0: Calculating EM Calibration Time = 0m 0s\n"
                      "Run 0: EM Calibration Measurements Complete\n"
                      "Writing coefficients to EEPROM...\n"
                      "Coefficients sucessfully written to EEPROM\n"
                      "Measurement and Verification Complete\n"
                      "Run 0: Calculating EM Calibration Time = " +
                      c.passTime + "\n");
    }
}

TEST_F(RunExitsTest, TasksCountAndShowThemselvesAsTheyStart) {
    std::vector<std::string> seen;
    Run([&seen](TScriptedEngine& e, TTestFrontEnd& window, auto&) {
        // The bar is read before and after a tick made by hand. Before it, the bar still holds the
        // previous value; after it, the finished tasks count as quarters, so task 2 goes from 0 to
        // 25. Storing a main percent of 0 keeps the current task from adding a share.
        auto look = [&seen, &window] {
            seen.push_back(window.messagePanel2->text().toStdString() + " @" +
                           std::to_string(window.progressLevel1->value()));
            window.SetMainProgress(0);
            window.busyAnimationTimerTimer();
            seen.back() += "/" + std::to_string(window.progressLevel1->value());
            return 0;
        };
        e.gainRange = look;
        e.temperatureVariance = look;
        e.coefficients = look;
    });
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Task 2 of 4: Measuring EM Gain Range @0/25",
                        "Task 3 of 4: Measuring EM Temperature Variance @25/50",
                        "Task 4 of 4: Calculating EM Calibration Coefficients @50/75"}));
}

TEST_F(RunExitsTest, ALogThatCannotBeReopenedInAHandlerIsShownOnceAndTheExitStepsStillRun) {
    const int32_t result =
        Run([this](TScriptedEngine& e, TTestFrontEnd& window, TScriptedClock& clock) {
            e.gainRange = [this, &window, &clock]() -> int {
                // The handler finds no log open and cannot create the next one.
                window.CloseLogFile();
                // The clock moves first so that the next log gets a new name, and a directory
                // under that name then keeps the file from being created.
                clock.SetSeconds(90000);
                std::filesystem::create_directory(mDirectory.Path() / LogName(90000));
                throw std::runtime_error("bad value");
            };
        });
    EXPECT_EQ(result, -1);
    const std::vector<TBox> boxes = mMessages.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].text, "Could not calibrate camera!") << "the step raised: no time line";
    EXPECT_EQ(boxes[1].caption, "Error");
    // The second box comes from the failed log and names its path, while the first still reports
    // the original failure.
    EXPECT_NE(boxes[1].text.find(LogName(90000)), std::string::npos) << boxes[1].text;
    EXPECT_EQ(Caption(), "Calibrate EM Gain");
    EXPECT_EQ(mWindow->Engine(), nullptr);
    EXPECT_TRUE(mRecord->destroyed);
    EXPECT_TRUE(mRecord->Called("RestoreOriginalAmpRestoreValues"));
    // The result file bears the moved clock's second, which shows that it was still written after
    // the log had failed.
    EXPECT_TRUE(std::filesystem::exists(mDirectory.Path() / "X-9701-EMCalibration90000.emc"));
}

TEST_F(RunExitsTest, AFailingExitStepIsShownOnceAndTheOthersStillRun) {
    const int32_t result = Run([](TScriptedEngine& e, auto&, auto&) {
        e.gainRange = [] { return -1; };
        // This is thrown after the run has already failed. It gets a box of its own, captioned
        // plain "Error" without the code 7, and neither replaces the run's result nor keeps the
        // amplifier values from being restored.
        e.ledsOff = []() -> int { throw TOrvelException("The LED controller does not answer", 7); };
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(mMessages.Captions(), (std::vector<std::string>{"Error", "Error"}));
    const std::vector<TBox> boxes = mMessages.Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, kGainLine + "Run 0: Error Measuring EM Gain Range");
    EXPECT_EQ(boxes[1].text, "The LED controller does not answer");
    EXPECT_TRUE(mRecord->Called("RestoreOriginalAmpRestoreValues"));
    ExpectAfterRunState();
}

// The option is ticked before the run, yet a failed task 2 still has to end it before task 3.
TEST_F(RunExitsTest, ContinueOnErrorDoesNotKeepAFailedRunGoing) {
    mWindow->LogWindow()->ck_continueOnError->setChecked(true);
    EXPECT_EQ(Run([](TScriptedEngine& e, auto&, auto&) { e.gainRange = [] { return -1; }; }), -1);
    EXPECT_FALSE(mRecord->Called("MeasureTemperatureVariance"));
}

}  // namespace
}  // namespace UiTest
