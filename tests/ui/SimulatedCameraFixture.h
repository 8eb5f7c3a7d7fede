// The real construction path's fixture: a simulated system installed as the kernel-driver door,
// a fresh working folder, a scaled SDK clock and a selector the test answers from the event loop.
// The SDK's test support goes before Qt, whose keyword macros its headers would meet.
#pragma once

#include "api/ApiFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include "FrontEndFixture.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"
#include "sim/usb/UsbBusPort.h"
#include "support/SourceTree.h"
#include "ui/CameraSelector.h"

namespace UiTest {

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
    explicit SimulatedCameraTest(const char* timeScale = "1000")
        : mTimeScale("ORVEL_TIME_SCALE", timeScale) {
        Application();
    }
    ~SimulatedCameraTest() override {
        // A camera whose Initialize failed keeps its head controller in the SDK's slot table
        // after CloseSDKProcess; empty the tables so nothing outlives the simulated system.
        OrvelTest::ClearApiSlotTables();
        OrvelSim::KernelDriverPort::Uninstall();
        if (mUsbBus != nullptr) {
            OrvelSim::UsbBusPort::Uninstall();
        }
    }

    void Attach(const std::filesystem::path& description) {
        mSystem = OrvelSim::SimulatedSystem::FromFile(description);
        OrvelSim::KernelDriverPort::Install(
            std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get()));
    }
    // As Attach, with the description's USB cameras plugged into a bus of the test's own.
    void AttachWithUsb(const std::filesystem::path& description) {
        Attach(description);
        mUsbBus = std::make_shared<OrvelSim::SimulatedUsbBus>();
        OrvelSim::UsbBusPort::Install(mUsbBus);
        mSystem->AttachUsbCameras(mUsbBus);
    }
    std::string FileText(const std::string& name) const {
        return ReadZlibFile(mDirectory.Path() / name);
    }

    OrvelTest::ScopedEnvironment mTimeScale;
    OrvelTest::FreshWorkingDirectory mDirectory{"orvel_ui_sim_"};
    TScriptedMessages mMessages;
    TScriptedClock mClock;
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::shared_ptr<OrvelSim::SimulatedUsbBus> mUsbBus;
    TSelectorScript mSelector;
};

// The default camera's description with its camera repeated on PCI cards 0 to cards-1, serial
// numbers 9701, 9702, …; the camera on card `silentCard` has a mailbox that never answers, so its
// Initialize fails. The head structure's version text carries the serial number, where the SDK
// reads it.
inline std::filesystem::path WriteSystem(const std::filesystem::path& folder, int cards,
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

}  // namespace UiTest
