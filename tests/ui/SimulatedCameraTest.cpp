// The program's real construction path: the main window over the real engine (or a scripted one
// where a test needs a choice the real engine cannot make) over the C API on simulated cameras.
// The SDK's test support goes before Qt, whose keyword macros its headers would meet.
#include "api/ApiFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "FrontEndFixture.h"
#include "api/orvelsdk.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"
#include "support/SourceTree.h"
#include "ui/BrixelProgram.h"
#include "ui/CameraSelector.h"
#include "ui/EngineAdapter.h"

namespace UiTest {
namespace {

// The selector's entries as it was shown, and the answer given to it.
struct TSelectorScript {
    int pick = 0;  // entry index to choose; -1 cancels
    QStringList entries;
    bool shown = false;

    // Watches for the selector from the event loop and answers it.
    void Arm(QObject* context) {
        QTimer::singleShot(1, context, [this, context] {
            auto* selector = qobject_cast<TCameraSelectorForm*>(QApplication::activeModalWidget());
            if (selector == nullptr) {
                Arm(context);
                return;
            }
            shown = true;
            for (int i = 0; i < selector->cb_cameras->count(); ++i) {
                entries.append(selector->cb_cameras->itemText(i));
            }
            if (pick < 0) {
                selector->pb_cancel->click();
                return;
            }
            selector->cb_cameras->setCurrentIndex(pick);
            selector->pb_OK->click();
        });
    }
};

class SimulatedCameraTest : public ::testing::Test {
protected:
    SimulatedCameraTest() { Application(); }
    ~SimulatedCameraTest() override {
        // A camera whose Initialize failed keeps its head controller in the SDK's slot table
        // after CloseSDKProcess; empty the tables so nothing outlives the simulated system.
        OrvelTest::ClearApiSlotTables();
        OrvelSim::KernelDriverPort::Uninstall();
    }

    void Attach(const std::filesystem::path& description) {
        mSystem = OrvelSim::SimulatedSystem::FromFile(description);
        OrvelSim::KernelDriverPort::Install(
            std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get()));
    }
    std::string FileText(const std::string& name) const {
        return ReadZlibFile(mDirectory.Path() / name);
    }

    OrvelTest::ScopedEnvironment mTimeScale{"ORVEL_TIME_SCALE", "1000"};
    OrvelTest::FreshWorkingDirectory mDirectory{"orvel_ui_sim_"};
    TScriptedMessages mMessages;
    TScriptedClock mClock;
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    TSelectorScript mSelector;
};

// The default camera's description with its camera repeated on PCI cards 0 to cards-1, serial
// numbers 9701, 9702, …; the camera on card `silentCard` has a mailbox that never answers, so its
// Initialize fails. The head structure's version text carries the serial number, where the SDK
// reads it.
std::filesystem::path WriteSystem(const std::filesystem::path& folder, int cards,
                                  int silentCard = -1) {
    std::ifstream in(OrvelTest::ShippedSystems() / "default.ini");
    std::stringstream whole;
    whole << in.rdbuf();
    const std::string text = whole.str();
    const std::size_t camera = text.find("[Camera1]");
    const std::size_t structure = text.find("[Camera1.Structure]");
    std::string out = text.substr(0, camera);
    for (int card = 0; card < cards; ++card) {
        const std::string name = "Camera" + std::to_string(card + 1);
        const std::string serial = std::to_string(9701 + card);
        std::string section = text.substr(camera, structure - camera);
        std::string extra = text.substr(structure);
        section.replace(0, 9, "[" + name + "]");
        extra.replace(0, 19, "[" + name + ".Structure]");
        extra.replace(extra.find("InstrumentVersionInfo=9701"), 26,
                      "InstrumentVersionInfo=" + serial);
        section.replace(section.find("CardIndex=0"), 11, "CardIndex=" + std::to_string(card));
        section.replace(section.find("SerialNumber=9701"), 17, "SerialNumber=" + serial);
        if (card == silentCard) {
            section += "FaultMailboxSilent=1\n";
        }
        out += section + extra + "\n";
    }
    const std::filesystem::path file = folder / "system.ini";
    std::ofstream(file) << out;
    return file;
}

TEST_F(SimulatedCameraTest, StartUpOnTheDefaultCameraThroughTheRealEngine) {
    Attach(WriteSystem(mDirectory.Path(), 1));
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

        mSelector.Arm(&window);
        program.Start();
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(mSelector.entries, QStringList{"Orvel Vexa X-9701"});
        const std::string info = window.cameraInfoLog->toPlainText().toStdString();
        if (TEngineAdapter::CanConnect()) {
            EXPECT_NE(info.find("Serial      = X-9701"), std::string::npos) << info;
            EXPECT_NE(info.find("Sensor Size = 512 x 512"), std::string::npos) << info;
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
    EXPECT_TRUE(FileText("UnknownCam-EMCalibration1234.log")
                    .starts_with("Brixel Version 4.2\n" + std::string(55, '-') +
                                 "\nResetting driver and searching for camera...\n\n"));
}

class SimulatedSelectionTest : public SimulatedCameraTest {
protected:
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
        int handle = 0;
        GetCameraHandle(index, &handle);
        SetCurrentCamera(handle);
        int serial = 0;
        return GetCameraSerialNumber(&serial) == 20002u;
    }
    std::shared_ptr<TEngineRecord> mRecord = std::make_shared<TEngineRecord>();
};

TEST_F(SimulatedSelectionTest, NoCameraGivesBothBoxesAndSelectCamera) {
    OrvelSim::KernelDriverPort::Install(std::make_shared<OrvelSim::SimulatedKernelDriver>(nullptr));
    auto window = MakeWindow();
    EXPECT_EQ(window->InitialiseCamera(), -1);
    EXPECT_EQ(mMessages.Captions(), (std::vector<std::string>{"Error", "Error - 10001"}));
    EXPECT_EQ(mMessages.Last("Error").text, "No Camera's Attached!");
    EXPECT_FALSE(mSelector.shown);
    EXPECT_EQ(window->pb_calibrate->text().toStdString(), "Select Camera");
}

TEST_F(SimulatedSelectionTest, SecondOfCamerasAtZeroAndTwoIsConnectedAndTheOtherShutDown) {
    Attach(WriteSystem(mDirectory.Path(), 3, 1));
    mSelector.pick = 1;
    auto window = MakeWindow();
    ASSERT_EQ(window->InitialiseCamera(), 0);
    EXPECT_EQ(mSelector.entries, (QStringList{"Orvel Vexa X-9701", "Orvel Vexa X-9703"}));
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
    EXPECT_TRUE(mSelector.shown);
    EXPECT_TRUE(mMessages.Boxes().empty());
    EXPECT_EQ(window->pb_calibrate->text().toStdString(), "Select Camera");
    EXPECT_FALSE(IsUp(0));
}

}  // namespace
}  // namespace UiTest
