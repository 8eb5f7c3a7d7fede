// The calibration run on its worker thread over a scripted engine: the start, the stop, every way
// out with its run text, box, log and result file, and the window restored afterwards.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "FrontEndFixture.h"
#include "ui/BrixelLogWindow.h"

#include <QCheckBox>

namespace UiTest {
namespace {

// Drives whole calibration runs through the window's own button and checks what each way out
// leaves behind. Connect hands over a script that is applied while the engine is being made, then
// RunToEnd or a direct click answers the start box and begins the run. PumpUntil keeps the event
// loop turning until a step is blocked or the run is over, and only then are boxes, files and
// window state read. The engine is gone by the end of a run, so questions about its calls go to
// the shared mRecord, which outlives it.
class CalibrationRunTest : public FrontEndTest {
protected:
    // Holds only once the run is over. The engine has been destroyed by then, so mEngine points at
    // nothing usable and the check goes through mRecord, which the fixture still owns a share of.
    void ExpectAfterRunState() {
        EXPECT_EQ(Status(), "Uninitialised|Idle");
        EXPECT_EQ(Caption(), "Calibrate EM Gain");
        EXPECT_TRUE(mWindow->pb_calibrate->isEnabled());
        EXPECT_EQ(CameraInfo(), "No Camera Connected");
        EXPECT_EQ(mWindow->Engine(), nullptr);
        EXPECT_TRUE(mRecord->destroyed);
        EXPECT_FALSE(mWindow->IsLogOpen());
        EXPECT_TRUE(mWindow->progressPanel->isHidden());
        // 191 is the height with the progress panel hidden, the same as before any run; while a
        // run shows the panel the window is 295 high.
        EXPECT_EQ(mWindow->height(), 191);
    }
    // The run's log ends with the run text; the result file holds the engine's report.
    void ExpectFiles(const std::string& runText) {
        // The file number is fixed when the camera is initialised, so it stays 86400 even in a
        // test whose script advances the clock during the run.
        const std::string log = FileText(LogName(86400));
        // Guards the unsigned subtraction below: with a log shorter than the text the position
        // would wrap to a huge number and substr would throw instead of giving a readable failure.
        ASSERT_GE(log.size(), runText.size() + 1);
        EXPECT_EQ(log.substr(log.size() - runText.size() - 1), runText + "\n");
        EXPECT_EQ(FileText("X-9701-EMCalibration86400.emc"), "Camera Serial Number = 9701\nreport");
    }
};

// A linear check that returns 0 means the existing calibration is still good, so the run ends
// after its first task without measuring anything, yet still switches the LEDs off and writes both
// files.
TEST_F(CalibrationRunTest, ExistingCalibrationGoodAfter3725SecondsEndsWithInformation) {
    Connect([this](TScriptedEngine& engine) {
        engine.linearCheck = [this] {
            // Moving the clock inside the step makes the difference between its start and end
            // exactly 3725 s. That is 62 * 60 + 5, shown as "62m 5s": minutes are not carried into
            // hours.
            mClock.Advance(3725);
            return 0;
        };
    });
    RunToEnd();
    const std::string text =
        "Run 0: Linear Check Time = 62m 5s\nRun 0: EM Gain does not need calibrated";
    EXPECT_EQ(mMessages.Last("Information").text, text);
    EXPECT_FALSE(mRecord->Called("MeasureGainRange"));
    EXPECT_FALSE(mRecord->Called("CalculateCoefficients"));
    EXPECT_TRUE(mRecord->Called("SwitchLEDsOff"));
    ExpectAfterRunState();
    ExpectFiles(text);
    const std::string log = FileText(LogName(86400));
    // Searched for rather than compared, because the date that follows changes with the day and
    // other lines may stand before the header.
    EXPECT_NE(log.find("\n\n======================================================\n"
                       "======================================================\n"
                       "Calibrating EM Gain...\n"
                       "------------------------------------------------------\n"
                       "Current Date & Time = "),
              std::string::npos);
}

TEST_F(CalibrationRunTest, StopInTaskOneEndsStoppedAndRestoresTheWindow) {
    Connect([](TScriptedEngine& engine) {
        // The step blocks until the engine is told to stop, which holds the run in task 1 for as
        // long as the test needs to look at the window.
        engine.linearCheck = [&engine] { return engine.WaitForStop(); };
    });
    // The answer has to be in place before the click, since the click itself shows the start box.
    mMessages.Answer(TMessageAnswer::yes);
    mWindow->pb_calibrateClick();
    // Waits for the step to be blocked, not just for the run to be active: the task text and the
    // engine's running state checked below belong to a step that has begun.
    ASSERT_TRUE(PumpUntil([this] { return mEngine->IsWaiting(); }));
    EXPECT_EQ(Caption(), "Stop");
    EXPECT_TRUE(mWindow->pb_calibrate->isEnabled());
    EXPECT_EQ(mWindow->height(), 295);
    EXPECT_FALSE(mWindow->progressPanel->isHidden());
    EXPECT_EQ(Status(),
              "Calibrating EM Gain...|Task 1 of 4: Verifying Existing EM Gain Calibration");
    // The tick is called by hand, so the check does not depend on when the window's own timer
    // fires.
    mWindow->busyAnimationTimerTimer();
    EXPECT_GT(mWindow->AnimationFrame(), 0) << "the busy animation turns while a step runs";

    mMessages.Answer(TMessageAnswer::no);
    // During a run the same button means stop, and it asks first. The answers no and yes are tried
    // in turn on one run.
    mWindow->pb_calibrateClick();
    EXPECT_TRUE(mEngine->IsRunning()) << "no: the run goes on";
    mMessages.Answer(TMessageAnswer::yes);
    mWindow->pb_calibrateClick();
    ASSERT_TRUE(PumpUntil([this] { return !mWindow->IsRunActive(); }));

    // A stopped step still gets its time line, here 0m 0s because nothing advances the scripted
    // clock. The stop line follows it without the "Run 0:" prefix.
    const std::string text = "Run 0: Linear Check Time = 0m 0s\nCalibration Stopped!";
    EXPECT_EQ(mMessages.Last("Stopped").text, text);
    EXPECT_FALSE(mRecord->Called("MeasureGainRange"));
    ExpectAfterRunState();
    ExpectFiles(text);
    mWindow->busyAnimationTimerTimer();
    EXPECT_EQ(mWindow->AnimationFrame(), 0);
}

// One way for a run to end. The caption picks the box to look at, and box and log have separate
// endings because a failure can put more into the log than it shows the user.
struct TRunCase {
    const char* name;
    std::function<void(TScriptedEngine&)> script;
    const char* caption;
    std::string shownEnd;   // how the box's text ends
    std::string loggedEnd;  // how the logged run text ends
};

class RunOutcomeTest : public CalibrationRunTest, public ::testing::WithParamInterface<TRunCase> {};

// The existing calibration needs renewing: the run goes on to task 2.
void Renew(TScriptedEngine& e) {
    // Code 10006 from the linear check does not end the run but sends it on to task 2. The lambda
    // names its int return type because one that only throws would deduce void and not fit a step
    // that returns a number.
    e.linearCheck = []() -> int { throw TOrvelException("renew", 10006); };
}

// The run text from task 2 up to the attempt to write, shared by the cases where the writing
// succeeds and where it fails. The times are all zero because the scripted clock stands still.
const std::string kCompleted =
    "Run 0: Measuring EM Gain Range Time = 0m 0s\n"
    "Run 0: Measuring EM Temperature Variance Time = 0m 0s\n"
    "Run 0: Calculating EM Calibration Time = 0m 0s\n"
    "Run 0: EM Calibration Measurements Complete\n"
    "Writing coefficients to EEPROM...\n";

// Compares only the endings, so a case need not spell out the lines that come before the outcome
// it is about.
TEST_P(RunOutcomeTest, EndsWithItsTextCaptionAndTheWindowRestored) {
    Connect(GetParam().script);
    RunToEnd();
    // A caption that was not shown gives a box with empty text, which the next line turns into a
    // clear failure before the endings are compared.
    const TBox box = mMessages.Last(GetParam().caption);
    ASSERT_FALSE(box.text.empty()) << "no box " << GetParam().caption;
    EXPECT_TRUE(box.text.ends_with(GetParam().shownEnd)) << box.text;
    const std::string log = FileText(LogName(86400));
    // The log adds one newline after the run text. Where that text already ends in a newline, as
    // in the completed case, the file therefore ends in two.
    EXPECT_TRUE(log.ends_with(GetParam().loggedEnd + "\n")) << log;
    ExpectAfterRunState();
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunOutcomeTest,
    ::testing::Values(
        TRunCase{"RenewalThenCompleted",
                 [](TScriptedEngine& e) {
                     e.linearCheck = []() -> int {
                         throw TOrvelException(
                             "Linear Check has shown EM profile outside thresholds", 10006);
                     };
                 },
                 "Calibration Complete",
                 kCompleted + "Coefficients sucessfully written to EEPROM\n"
                              "Measurement and Verification Complete\n"
                              "Run 0: Calculating EM Calibration Time = 0m 0s\n",
                 "Measurement and Verification Complete\n"
                 "Run 0: Calculating EM Calibration Time = 0m 0s\n"},
        TRunCase{
            "GainRangeFails",
            [](TScriptedEngine& e) {
                // A step that returns -1 still gets its time line before the error line, and the
                // box has the plain caption "Error" because there is no code to show.
                Renew(e);
                e.gainRange = [] { return -1; };
            },
            "Error",
            "Run 0: Measuring EM Gain Range Time = 0m 0s\nRun 0: Error Measuring EM Gain Range",
            "Run 0: Error Measuring EM Gain Range"},
        TRunCase{"CameraNotDarkInTaskTwo",
                 [](TScriptedEngine& e) {
                     Renew(e);
                     // A TOrvelException from this step ends the run: its code goes into the
                     // caption and its message into the text. Compare 10006 from the linear check,
                     // which lets the run go on.
                     e.gainRange = []() -> int {
                         throw TOrvelException("Camera is not in darkness", 10002);
                     };
                 },
                 "Error - 10002", "Camera is not in darkness", "Camera is not in darkness"},
        TRunCase{"StandardFailureInTaskThree",
                 [](TScriptedEngine& e) {
                     Renew(e);
                     // For any other standard exception the box ends with a fixed sentence, and
                     // the exception's own text is added in the log only. Task 3 leaves no time
                     // line, because the exception cuts it short.
                     e.temperatureVariance = []() -> int { throw std::runtime_error("bad value"); };
                 },
                 "Error",
                 "Run 0: Measuring EM Gain Range Time = 0m 0s\nCould not calibrate camera!",
                 "Could not calibrate camera!\nbad value"},
        TRunCase{"WriteFailsKeepsTheRunTextUnderError",
                 [](TScriptedEngine& e) {
                     e.linearCheck = []() -> int { throw TOrvelException("renew", 10006); };
                     // A failed write does not cut the run short. The closing lines still follow
                     // the error line, and the failure shows in that line and in the caption
                     // "Error" instead of "Calibration Complete".
                     e.writeCoefficients = [] { return -1; };
                 },
                 "Error",
                 kCompleted + "Error writing coefficients!\nMeasurement and Verification Complete\n"
                              "Run 0: Calculating EM Calibration Time = 0m 0s\n",
                 "Run 0: Calculating EM Calibration Time = 0m 0s\n"}),
    [](const ::testing::TestParamInfo<TRunCase>& info) { return std::string(info.param.name); });

TEST_F(CalibrationRunTest, OptionsSkipTheCheckAndTheWriting) {
    Connect();
    // The log window exists since SetUp, so the options can be changed after connecting, but it
    // must happen before the run starts. Without the linear check the text begins directly with
    // the gain range.
    mWindow->LogWindow()->ck_initialLinearCheck->setChecked(false);
    mWindow->LogWindow()->ck_writeEEPROM->setChecked(false);
    RunToEnd();
    const std::string text = mMessages.Last("Calibration Complete").text;
    EXPECT_TRUE(text.starts_with("Run 0: Measuring EM Gain Range Time = ")) << text;
    EXPECT_NE(text.find("Test Mode - Coefficients not written to EEPROM\n"), std::string::npos);
    EXPECT_FALSE(mRecord->Called("LinearCheck"));
    EXPECT_FALSE(mRecord->Called("WriteCoefficients"));
    EXPECT_TRUE(mRecord->Called("ReconfigureAmpRestore"));
}

// With four tasks, two finished and the third half done make 2.5 / 4 = 62.5 %, shown as the whole
// number 62.
TEST_F(CalibrationRunTest, OverallProgressOfTaskThreeAtFiftyPercentIs62) {
    // Written by the test's event loop and read by the blocked step, hence atomic. It is declared
    // before Connect because the script keeps a reference to it for the whole run.
    std::atomic<bool> shown{false};
    Connect([&shown](TScriptedEngine& engine) {
        engine.linearCheck = []() -> int { throw TOrvelException("renew", 10006); };
        engine.temperatureVariance = [&engine, &shown] {
            engine.Progress()->SetMainProgress(50);
            // Holds the step at 50 until the window has really shown it; otherwise the run could
            // finish before a tick picked the value up.
            while (!shown) {
                SleepMilliseconds(1);
            }
            engine.Progress()->SetMainProgress(50);
            return 0;
        };
    });
    mMessages.Answer(TMessageAnswer::yes);
    mWindow->pb_calibrateClick();
    ASSERT_TRUE(PumpUntil([&] {
        // Latches: once the bar has been seen at 50, later values cannot set the flag back and
        // leave the step waiting.
        shown = shown || mWindow->progressLevel2->value() == 50;
        return !mWindow->IsRunActive();
    }));
    mWindow->busyAnimationTimerTimer();
    EXPECT_EQ(mWindow->progressLevel1->value(), 62);
}

TEST_F(CalibrationRunTest, NoEngineShowsDeviceNotInitialisedAndRestoresTheWindow) {
    // Called directly, since the button would first initialise a camera. With no engine the run
    // gives up with -1 before a log file named after the camera exists.
    EXPECT_EQ(mWindow->RunCalibration(), -1);
    EXPECT_EQ(mMessages.Last("Error").text, "Device not initialised");
    EXPECT_EQ(Caption(), "Calibrate EM Gain");
    EXPECT_TRUE(mWindow->progressPanel->isHidden());
    EXPECT_FALSE(std::filesystem::exists(mDirectory.Path() / LogName(86400)));
}

TEST_F(CalibrationRunTest, ClosingDuringARunStopsItAndWaitsForItsExitSteps) {
    Connect([](TScriptedEngine& engine) {
        engine.linearCheck = [&engine] { return engine.WaitForStop(); };
    });
    mMessages.Answer(TMessageAnswer::yes);
    mWindow->pb_calibrateClick();
    ASSERT_TRUE(PumpUntil([this] { return mEngine->IsWaiting(); }));
    mMessages.Answer(TMessageAnswer::yes);
    bool canClose = false;
    // Returns only when the run has ended, so the checks below need no further pumping. canClose
    // starts as false so that true can only come from this call.
    mWindow->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_FALSE(mWindow->IsRunActive());
    EXPECT_TRUE(mRecord->destroyed);
    EXPECT_EQ(mMessages.Last("Close").text, "Calibration is running! Do you wish to close?");
    EXPECT_FALSE(mMessages.Last("Stopped").text.empty());
}

TEST_F(CalibrationRunTest, AWorkerThatCannotStartGivesTheButtonBack) {
    TFrontEndServices services = Services();
    // Throws what std::thread itself throws when the system cannot give it a thread.
    services.startThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    // Services are handed over at construction, so the window made in SetUp has to be replaced,
    // and the scripted messages must then be told to watch the new one.
    mWindow = std::make_unique<TTestFrontEnd>(services);
    mMessages.WatchMainWindow(mWindow.get());
    Connect();
    mMessages.Answer(TMessageAnswer::yes);
    mWindow->pb_calibrateClick();
    EXPECT_FALSE(mWindow->IsRunActive());
    EXPECT_TRUE(mWindow->pb_calibrate->isEnabled());
    EXPECT_EQ(Caption(), "Calibrate EM Gain");
}

TEST_F(CalibrationRunTest, SuccessiveRunsEachInitialiseTheCameraAgain) {
    Connect();
    RunToEnd();
    ExpectAfterRunState();
    // Reset so that the last check proves the second engine was released too, and the boxes are
    // cleared so that the start box found below belongs to the second run.
    mRecord->destroyed = false;
    mMessages.Clear();
    RunToEnd();
    EXPECT_TRUE(mRecord->Called("Connect"));
    EXPECT_FALSE(mMessages.Last("Start Calibration").text.empty());
    ExpectAfterRunState();
}

}  // namespace
}  // namespace UiTest
