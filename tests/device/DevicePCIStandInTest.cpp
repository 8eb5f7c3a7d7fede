// The kernel-driver stand-in without an installed driver: a program run under ORVEL_SIMULATION
// (the calibration utility, say) reaches the simulated cards the description attaches. Each case
// runs in a fresh process, since the stand-in takes the description once per process.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "UsbSimulation.h"
#include "device/DevicePCIControlCodes.h"
#include "device/PCIDeviceCounter.h"
#include "platform/KernelDriverDoor.h"
#include "sim/pci/KernelDriverPort.h"
#include "support/TempDirectory.h"
#include "util/Log.h"

namespace {

namespace Request = OrvelDevice::PCIRequest;
using OrvelPlatform::TDriverOpenStatus;
using OrvelPlatform::TKernelDriverDoor;

class KernelDriverStandIn : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Exits 0 when the door finds `cards` driver devices and the first answers as a card.
[[noreturn]] void CountAndAskTheFirstCard(const std::string& description, uint32_t cards) {
    OrvelSim::KernelDriverPort::Uninstall();
    setenv("ORVEL_SIMULATION", description.c_str(), 1);
    const TKernelDriverDoor door(OrvelTest::SimLibsDirectory().c_str());
    if (PCIDeviceCounter(door).CountDevices() != cards) {
        std::_Exit(1);
    }
    if (cards == 0) {
        std::_Exit(0);
    }
    const auto opened = door.Open(1);
    if (opened.status != TDriverOpenStatus::Opened) {
        std::_Exit(2);
    }
    std::array<uint8_t, 8> answer{};
    const auto sent = door.Control(opened.handle, Request::kDriverVersion, {}, answer);
    door.Close(opened.handle);
    std::_Exit(sent.Succeeded() && answer[0] == 0x22 && answer[1] == 0x4E ? 0 : 3);
}

TEST_F(KernelDriverStandIn, ServesTheCardsOfTheSimulationDescription) {
    OrvelTest::TempDirectory directory;
    const std::string file = (directory / "two-pci.ini").string();
    std::ofstream(file) << "[Camera1]\nTransport=pci\nCardIndex=0\n"
                           "[Camera2]\nTransport=pci\nCardIndex=1\n";
    EXPECT_EXIT(CountAndAskTheFirstCard(file, 2), ::testing::ExitedWithCode(0), "");
}

// A program may name its description after the SDK looked for cameras (the trigger board looks
// when the library is loaded): the description it names then is served all the same.
[[noreturn]] void LookThenNameTheDescription(const std::string& description) {
    OrvelSim::KernelDriverPort::Uninstall();
    unsetenv("ORVEL_SIMULATION");
    {
        const TKernelDriverDoor door(OrvelTest::SimLibsDirectory().c_str());
        if (PCIDeviceCounter(door).CountDevices() != 0) {
            std::_Exit(4);
        }
    }
    CountAndAskTheFirstCard(description, 2);
}

TEST_F(KernelDriverStandIn, ADescriptionNamedAfterAFirstLookIsServed) {
    OrvelTest::TempDirectory directory;
    const std::string file = (directory / "two-pci.ini").string();
    std::ofstream(file) << "[Camera1]\nTransport=pci\nCardIndex=0\n"
                           "[Camera2]\nTransport=pci\nCardIndex=1\n";
    EXPECT_EXIT(LookThenNameTheDescription(file), ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelDriverStandIn, WithoutADescriptionThereAreNoCards) {
    EXPECT_EXIT(CountAndAskTheFirstCard("", 0), ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelDriverStandIn, AnUnusableDescriptionGivesNoCardsRatherThanACrash) {
    OrvelTest::TempDirectory directory;
    const std::string file = (directory / "broken.ini").string();
    std::ofstream(file) << "[Camera1]\nTransport=floppy\n";
    EXPECT_EXIT(CountAndAskTheFirstCard(file, 0), ::testing::ExitedWithCode(0), "");
}

// Exits 0 when the door finds no cards for `description` and the SDK log names `reason`.
[[noreturn]] void CountWithALog(const std::string& description, const std::string& reason,
                                const std::filesystem::path& log) {
    OrvelSim::KernelDriverPort::Uninstall();
    setenv("ORVEL_SIMULATION", description.c_str(), 1);
    OrvelLog::Initialise(OrvelLog::Severity::error, log, 1000000, 0);
    const TKernelDriverDoor door(OrvelTest::SimLibsDirectory().c_str());
    if (PCIDeviceCounter(door).CountDevices() != 0) {
        std::_Exit(1);
    }
    OrvelLog::Shutdown();
    std::ostringstream text;
    text << std::ifstream(log).rdbuf();
    std::_Exit(text.str().find(reason) != std::string::npos ? 0 : 2);
}

TEST_F(KernelDriverStandIn, AnUnusableDescriptionIsExplainedOnStderrAndInTheSdkLog) {
    OrvelTest::TempDirectory directory;
    const std::string broken = (directory / "broken.ini").string();
    std::ofstream(broken) << "[Camera1]\nTransport=floppy\n";
    const std::string noImage = (directory / "no-image.ini").string();
    std::ofstream(noImage) << "[Camera1]\nTransport=pci\nEepromImage=absent.hex\n";
    const std::string absent = (directory / "absent.ini").string();
    // A USB camera whose head would keep a folder, the root (the death test runs in a process with
    // a temporary folder of its own): the shared description serves no card either.
    const std::string storedFolder = (directory / "stored-folder.ini").string();
    std::ofstream(storedFolder) << "[Camera1]\nTransport=usb\nProductId=1\n"
                                   "AdditionalDataEeproms=6\nStoredFiles=n:/\n";
    struct Case {
        std::string description;
        std::string reason;  // in the SDK log and, as a pattern, on stderr
    };
    for (const Case& c :
         {Case{absent, "absent.ini\": No such file or directory"},
          Case{noImage, "no-image.ini: [Camera1] EepromImage: cannot read hex image"},
          Case{broken, "broken.ini: [Camera1] Transport: "},
          Case{storedFolder,
               "stored-folder.ini: [Camera1] StoredFiles: \"/\" is a folder, not a file"}}) {
        const std::string log = (directory / "sdk.log").string();
        std::filesystem::remove(log);
        std::string pattern;
        for (const char ch : c.reason) {
            pattern += std::isalnum(static_cast<unsigned char>(ch)) != 0 || ch == ' ' || ch == ':'
                           ? std::string(1, ch)
                           : std::string(".");
        }
        EXPECT_EXIT(CountWithALog(c.description, c.reason, log), ::testing::ExitedWithCode(0),
                    "liborvelsimmachine.so: no simulated cameras: .*" + pattern)
            << c.description;
    }
}

}  // namespace
