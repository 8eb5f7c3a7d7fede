// The kernel-driver stand-in without an installed driver: a program run under ORVEL_SIMULATION
// (the calibration utility, say) reaches the simulated cards the description attaches. Each case
// runs in a fresh process, since the stand-in takes the description once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "UsbSimulation.h"
#include "device/DevicePCIControlCodes.h"
#include "device/PCIDeviceCounter.h"
#include "platform/KernelDriverDoor.h"
#include "sim/pci/KernelDriverPort.h"
#include "support/TempDirectory.h"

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

TEST_F(KernelDriverStandIn, WithoutADescriptionThereAreNoCards) {
    EXPECT_EXIT(CountAndAskTheFirstCard("", 0), ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelDriverStandIn, AnUnusableDescriptionGivesNoCardsRatherThanACrash) {
    OrvelTest::TempDirectory directory;
    const std::string file = (directory / "broken.ini").string();
    std::ofstream(file) << "[Camera1]\nTransport=floppy\n";
    EXPECT_EXIT(CountAndAskTheFirstCard(file, 0), ::testing::ExitedWithCode(0), "");
}

}  // namespace
