// Camera initialisation over a scripted camera search and engine: the connected state, the run
// log files it leaves, and the failures that end in the no-camera state.
#include <gtest/gtest.h>

#include "FrontEndFixture.h"

namespace UiTest {
namespace {

using CameraInitialisationTest = FrontEndTest;

// The full text of the log written while the camera is still unknown: a version line, a rule of 55
// dashes and the search line. The tests below compare the whole file with it, so a successful
// search must add nothing, and a failure exactly its box text and a newline.
const std::string kSearchLines = std::string("Brixel Version 4.2\n") + std::string(55, '-') +
                                 "\nResetting driver and searching for camera...\n\n";

// Looks at the window before and after connecting. The search writes to a file named UnknownCam,
// as no serial number is known yet, and the camera then gets a log of its own that stays open.
TEST_F(CameraInitialisationTest, ConnectedCameraIsReadyWithItsReportAndItsOwnLog) {
    EXPECT_EQ(mWindow->lbl_version->text().toStdString(), "Version 4.2");
    EXPECT_EQ(mWindow->width(), 490);
    EXPECT_EQ(mWindow->height(), 191);
    EXPECT_EQ(Status(), "Uninitialised|Idle");

    Connect();
    EXPECT_EQ(Status(), "Initialised|Idle");
    EXPECT_EQ(Caption(), "Calibrate EM Gain");
    EXPECT_TRUE(mWindow->pb_calibrate->isEnabled());
    EXPECT_NE(CameraInfo().find("Serial      = X-9701"), std::string::npos) << CameraInfo();
    // 0 is the default answer of the scripted camera search, passed on to the engine unchanged.
    EXPECT_EQ(mRecord->connectedIndex, 0);
    EXPECT_EQ(FileText("UnknownCam-EMCalibration86400.log"), kSearchLines);
    EXPECT_TRUE(mWindow->IsLogOpen());
    EXPECT_TRUE(std::filesystem::exists(mDirectory.Path() / LogName(86400)));
}

// `selected` is what the camera search answers, and `script` prepares the engine for cases that
// get as far as making one. `text` is expected in the box and, when there is a box, also in the
// log.
struct TFailureCase {
    const char* name;
    int selected;
    std::function<void(TScriptedEngine&)> script;
    const char* caption;  // nullptr: no box
    std::string text;
};

class InitialisationFailureTest : public CameraInitialisationTest,
                                  public ::testing::WithParamInterface<TFailureCase> {};

TEST_P(InitialisationFailureTest, EndsInTheNoCameraStateWithItsBox) {
    // The fixture's Connect is not used here because it asserts success; the search answer and the
    // script are set directly instead.
    mWindow->chosen = GetParam().selected;
    mPrepare = GetParam().script;
    EXPECT_EQ(mWindow->InitialiseCamera(), -1);
    EXPECT_EQ(Status(), "Uninitialised|Idle");
    EXPECT_EQ(Caption(), "Select Camera");
    EXPECT_TRUE(mWindow->pb_calibrate->isEnabled());
    EXPECT_EQ(CameraInfo(), "No Camera Connected");
    EXPECT_EQ(mWindow->Engine(), nullptr);
    EXPECT_FALSE(mWindow->IsLogOpen());
    // Cancelling the selection is the user's choice and not an error: the state is the same as
    // after a failure, but no box appears and the log stops after the search lines.
    if (GetParam().caption == nullptr) {
        EXPECT_TRUE(mMessages.Boxes().empty());
        EXPECT_EQ(FileText("UnknownCam-EMCalibration86400.log"), kSearchLines);
        return;
    }
    EXPECT_EQ(mMessages.Last(GetParam().caption).text, GetParam().text);
    EXPECT_EQ(FileText("UnknownCam-EMCalibration86400.log"), kSearchLines + GetParam().text + "\n");
}

// A negative answer ends the initialisation before the camera is connected: -1 for no supported
// camera, -10 for a cancelled selector. With 0 the search succeeds and the engine's connect step
// fails instead.
INSTANTIATE_TEST_SUITE_P(
    Failures, InitialisationFailureTest,
    ::testing::Values(
        TFailureCase{"NoSupportedCamera", -1, nullptr, "Error - 10001",
                     "No Vexa+ camera attached!\nPlease ensure that an Vexa+ QU-713 or QU-724 "
                     "model is connected\nand that it is not in use by any other acquisition "
                     "programs."},
        TFailureCase{"SelectorCancelled", -10, nullptr, nullptr, ""},
        TFailureCase{"EngineRejectsTheCamera", 0,
                     [](TScriptedEngine& e) {
                         e.connect = []() -> int {
                             // The caption carries the code of a TOrvelException. The standard
                             // exception in the next case has none, so its caption is just
                             // "Error".
                             throw TOrvelException("Camera does not support EM gain calibration",
                                                   10001);
                         };
                     },
                     "Error - 10001", "Camera does not support EM gain calibration"},
        TFailureCase{"StandardFailure", 0,
                     [](TScriptedEngine& e) {
                         e.connect = []() -> int { throw std::runtime_error("out of range"); };
                     },
                     "Error", "out of range"}),
    [](const ::testing::TestParamInfo<TFailureCase>& info) {
        return std::string(info.param.name);
    });

// One button serves both steps. Without a camera its caption is "Select Camera" and a click only
// initialises; once an engine exists a click goes to the start question.
TEST_F(CameraInitialisationTest, SelectCameraRepeatsTheInitialisationAndStartSkipsIt) {
    mWindow->chosen = -1;
    mWindow->InitialiseCamera();
    ASSERT_EQ(Caption(), "Select Camera");
    mWindow->chosen = 0;
    mWindow->pb_calibrateClick();
    EXPECT_EQ(Status(), "Initialised|Idle");
    EXPECT_TRUE(mRecord->Called("Connect"));

    // With an engine the start goes straight to its box; "no" leaves everything as it was.
    mRecord->calls.clear();
    // Emptied so that the comparison below covers the second click alone: the start box must be
    // the only one shown.
    mMessages.Clear();
    mMessages.Answer(TMessageAnswer::no);
    mWindow->pb_calibrateClick();
    EXPECT_FALSE(mRecord->Called("Connect"));
    EXPECT_EQ(mMessages.Captions(), std::vector<std::string>{"Start Calibration"});
    EXPECT_TRUE(mWindow->pb_calibrate->isEnabled());
    EXPECT_FALSE(mWindow->IsRunActive());
    EXPECT_NE(mWindow->Engine(), nullptr);
}

// With a caption other than "Select Camera" the click means start, which initialises first when
// there is no engine. If that fails, its error box is the end of it and the button stays usable.
TEST_F(CameraInitialisationTest, AnyOtherCaptionStartsAndAFailedInitialisationShowsNoStartBox) {
    mWindow->pb_calibrate->setText("Something else");
    mWindow->chosen = -1;
    mWindow->pb_calibrateClick();
    EXPECT_TRUE(mMessages.Last("Start Calibration").text.empty());
    EXPECT_FALSE(mMessages.Last("Error - 10001").text.empty());
    EXPECT_TRUE(mWindow->pb_calibrate->isEnabled());
}

// With an engine but no run there is nothing to interrupt, so no question is asked, but the engine
// must still be released before the window goes.
TEST_F(CameraInitialisationTest, ClosingWithoutARunAsksNothingAndReleasesTheEngine) {
    Connect();
    bool canClose = false;
    mWindow->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose);
    EXPECT_TRUE(mMessages.Boxes().empty());
    EXPECT_TRUE(mRecord->destroyed);
}

TEST_F(CameraInitialisationTest, LogNumbersCountTheClockFromTheMachineStart) {
    // Seconds of the run clock name the file; a second start of the program a minute later
    // must not truncate the first start's log.
    mClock.SetSeconds(500000);
    Connect();
    EXPECT_EQ(mWindow->LogNumber(), 500000);
    // The real clock is compared with CLOCK_BOOTTIME, which counts from the machine's start and
    // includes time spent suspended. It is read second, so it cannot be behind by more than
    // rounding, for which one second is allowed.
    TSystemRunClock real;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    EXPECT_GE(real.Now().mMicroseconds / 1000000u, static_cast<uint64_t>(now.tv_sec) - 1);
}

}  // namespace
}  // namespace UiTest
