// The program's real construction path: the main window over the real engine (or a scripted one
// where a test needs a choice the real engine cannot make) over the C API on simulated cameras.
#include "SimulatedCameraFixture.h"

#include <cstdlib>

#include <QPlainTextEdit>
#include <QScrollBar>

#include "ProgramElsewhere.h"
#include "api/orvelsdk.h"
#include "ui/BrixelProgram.h"
#include "ui/EngineAdapter.h"

namespace UiTest {
namespace {

TEST_F(SimulatedCameraTest, StartUpOnTheDefaultCameraThroughTheRealEngine) {
    Attach(WriteSystem(mDirectory.Path(), 1));
    // The clock is set before the program exists because its second becomes part of the log's
    // name, checked at the end.
    mClock.SetSeconds(1234);
    {
        TBrixelProgram program({mMessages, mClock, &TEngineAdapter::Make});
        TBrixelFrontEnd& window = program.MainWindow();
        mMessages.WatchMainWindow(&window);
        ASSERT_EQ(mMessages.Boxes().size(), 1u);
        EXPECT_EQ(mMessages.Boxes()[0].text, "Could not open the help text file!");
        EXPECT_FALSE(mMessages.Boxes()[0].mainWindowVisible) << "the help box comes first";
        EXPECT_EQ(window.lbl_version->text().toStdString(), "Version 4.2");
        EXPECT_EQ(window.width(), 490);
        EXPECT_EQ(window.height(), 191);

        // The selector is modal and holds up Start until it is answered, so the answer has to be
        // armed beforehand.
        mSelector.Arm(&window);
        program.Start();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(mSelector.entries, QStringList{"Orvel Vexa X-9701"});
        const std::string info = window.cameraInfoLog->toPlainText().toStdString();
        // Both outcomes are accepted, depending on what the engine in this build can do. The
        // selector is expected in either case, because choosing a camera comes before connecting
        // to it.
        if (TEngineAdapter::CanConnect()) {
            EXPECT_NE(info.find("Serial      = X-9701"), std::string::npos) << info;
            EXPECT_NE(info.find("Sensor Size = 512 x 512"), std::string::npos) << info;
            EXPECT_EQ(window.cameraInfoLog->verticalScrollBar()->value(), 0)
                << "the box opens at the report's first line";
            EXPECT_EQ(window.messagePanel1->text().toStdString(), "Initialised");
            EXPECT_EQ(window.messagePanel2->text().toStdString(), "Idle");
            EXPECT_EQ(window.pb_calibrate->text().toStdString(), "Calibrate EM Gain");
        } else {
            // This build's engine cannot connect yet: its failure's box, the no-camera state.
            EXPECT_EQ(mMessages.Last("Error - 10001").text,
                      "This version of the calibration engine cannot connect to a camera");
            EXPECT_EQ(window.pb_calibrate->text().toStdString(), "Select Camera");
            EXPECT_EQ(info, "No Camera Connected");
        }
        EXPECT_TRUE(window.pb_calibrate->isEnabled());
    }
    // The log is read after the inner scope has destroyed the program. Its name has UnknownCam in
    // place of a serial number because the log is begun before a camera is found.
    EXPECT_TRUE(FileText("UnknownCam-EMCalibration1234.log")
                    .starts_with("Brixel Version 4.2\n" + std::string(55, '-') +
                                 "\nResetting driver and searching for camera...\n\n"));
}

class SimulatedSelectionTest : public SimulatedCameraTest {
protected:
    // The window gets a scripted engine, while finding, choosing and shutting down cameras still
    // go through the SDK. The engine writes to the shared record, which the fixture keeps, and the
    // window is the context of the selector's timer, so polling ends with it.
    std::unique_ptr<TBrixelFrontEnd> MakeWindow() {
        auto window = std::make_unique<TBrixelFrontEnd>(
            TFrontEndServices{mMessages, mClock, [this](TLogger*, TDualProgress* progress) {
                                  return std::make_unique<TScriptedEngine>(mRecord, progress);
                              }});
        mSelector.Arm(window.get());
        return window;
    }
    // Whether the SDK still has camera `index` initialised.
    static bool IsUp(int index) {
        // The serial number query serves as the probe: any result other than 20002 counts as down.
        // As a side effect, the camera asked about becomes the SDK's current one.
        int handle = 0;
        GetCameraHandle(index, &handle);
        SetCurrentCamera(handle);
        int serial = 0;
        return GetCameraSerialNumber(&serial) == 20002u;
    }
    std::shared_ptr<TEngineRecord> mRecord = std::make_shared<TEngineRecord>();
};

TEST_F(SimulatedSelectionTest, NoCameraGivesBothBoxesAndSelectCamera) {
    // A driver without a system behind it offers no cameras, so the selector is not reached. The
    // search shows its own box first, and the failed connection follows with its code.
    OrvelSim::KernelDriverPort::Install(std::make_shared<OrvelSim::SimulatedKernelDriver>(nullptr));
    auto window = MakeWindow();
    EXPECT_EQ(window->InitialiseCamera(), -1);
    EXPECT_EQ(mMessages.Captions(), (std::vector<std::string>{"Error", "Error - 10001"}));
    EXPECT_EQ(mMessages.Last("Error").text, "No Camera's Attached!");
    EXPECT_FALSE(mSelector.shown);
    EXPECT_EQ(window->pb_calibrate->text().toStdString(), "Select Camera");
}

// The pick is a position in the list, not a camera index. Card 1 does not answer and is left out,
// so the entries are cameras 0 and 2, and position 1 has to connect index 2, serial number 9701 +
// 2 = 9703.
TEST_F(SimulatedSelectionTest, SecondOfCamerasAtZeroAndTwoIsConnectedAndTheOtherShutDown) {
    Attach(WriteSystem(mDirectory.Path(), 3, 1));
    mSelector.pick = 1;
    auto window = MakeWindow();
    ASSERT_EQ(window->InitialiseCamera(), 0);
    EXPECT_EQ(mSelector.entries, (QStringList{"Orvel Vexa X-9701", "Orvel Vexa X-9703"}));
    // Searching backwards from position 0 can match at the very start alone, so this checks the
    // prefix and leaves the SDK's own wording open.
    EXPECT_EQ(mMessages.Last("Uninitialised Camera")
                  .text.rfind("Could not initialise camera on controller card [1] - ", 0),
              0u);
    EXPECT_EQ(mRecord->connectedIndex, 2);
    EXPECT_EQ(window->messagePanel1->text().toStdString(), "Initialised");
    EXPECT_FALSE(IsUp(0)) << "the camera not chosen is shut down";
    EXPECT_TRUE(IsUp(2));
}

TEST_F(SimulatedSelectionTest, CancellingShutsEveryCameraDownWithoutABox) {
    Attach(WriteSystem(mDirectory.Path(), 1));
    mSelector.pick = -1;
    auto window = MakeWindow();
    EXPECT_EQ(window->InitialiseCamera(), -1);
    // Without this check, a failure before the selector appeared could pass for a cancel, since
    // both return -1.
    EXPECT_TRUE(mSelector.shown);
    EXPECT_TRUE(mMessages.Boxes().empty());
    EXPECT_EQ(window->pb_calibrate->text().toStdString(), "Select Camera");
    EXPECT_FALSE(IsUp(0));
}

// Set in the child: the detector.ini to put in the working folder of this test program, which
// runs from a folder of its own without one beside it.
constexpr const char* kDetectorIniChild = "ORVEL_UI_DETECTOR_INI_TO_COPY";

TEST_F(SimulatedSelectionTest,
       StartedFromAnotherFolderTheProgramReadsDetectorIniFromTheWorkingOne) {
    // The test runs twice. With the variable set it is the child process, which does the real work
    // and returns early so that it does not start a child of its own.
    if (const char* detectorIni = std::getenv(kDetectorIniChild)) {
        // The settings have to be in the working folder before the camera is initialised.
        std::filesystem::copy_file(detectorIni, mDirectory.Path() / "detector.ini");
        Attach(WriteSystem(mDirectory.Path(), 1));
        auto window = MakeWindow();
        EXPECT_EQ(window->InitialiseCamera(), 0) << "the camera initialises with its settings";
        EXPECT_EQ(mSelector.entries, QStringList{"Orvel Vexa X-9701"});
        return;
    }
    const TProgramElsewhere program;
    // If the program's own folder had the file too, the child could succeed without reading the
    // working folder, and the test would prove nothing.
    ASSERT_FALSE(std::filesystem::exists(program.Folder() / "detector.ini"));
    const std::filesystem::path ours =
        QCoreApplication::applicationDirPath().toStdString() + "/detector.ini";
    ASSERT_TRUE(std::filesystem::exists(ours));
    std::string output;
    EXPECT_TRUE(program.RunThisTest(kDetectorIniChild, ours.string(), mDirectory.Path(), output))
        << output;
}

}  // namespace
}  // namespace UiTest
