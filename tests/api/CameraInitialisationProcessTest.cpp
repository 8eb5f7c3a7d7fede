// Initialize between real processes on the machine of two-cameras.ini (a USB camera that starts
// without its firmware as system 0, a PCI camera as system 1): each process takes one camera, and
// a process asking for the camera another one holds is refused until the holder lets it go.
// Children are forked before this process sets its frame up; each process serves its own copy of
// the simulated machine, and the registry and the semaphore are what they share.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/orvelsdk.h"
#include "sim/pci/KernelDriverPort.h"
#include "sim/pci/SimulatedKernelDriver.h"
#include "sim/system/SimulatedSystem.h"
#include "sim/usb/SimulatedUsbBus.h"
#include "sim/usb/UsbBusPort.h"
#include "support/ForkedChild.h"
#include "support/ResultCodes.h"
#include "support/ScopedTimeScale.h"
#include "support/SourceTree.h"
#include "support/TempDirectory.h"
#include "util/Semaphore.h"
#include "util/SystemsInUseBlock.h"

namespace OrvelTest {
namespace {

constexpr uint32_t kInUse = 20992;
constexpr int kUsbSystem = 0;
constexpr int kPciSystem = 1;

// The machine of two-cameras.ini as one process sees it: both cameras plugged in (the USB one
// without its firmware), a detector.ini and the SDK log in a folder of the process's own, and the
// process frame set up.
class TTwoCameraMachine {
public:
    TTwoCameraMachine()
        : mSystem(OrvelSim::SimulatedSystem::FromFile(ShippedSystems() / "two-cameras.ini")),
          mDriver(std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get())),
          mBus(std::make_shared<OrvelSim::SimulatedUsbBus>()) {
        std::ofstream(mFolder / "detector.ini") << "[System]\nOperation=4\n";
        OrvelSim::KernelDriverPort::Install(mDriver);
        OrvelSim::UsbBusPort::Install(mBus);
        mSystem->AttachUsbCameras(mBus);
        ClearApiSlotTables();
        mFrame = std::make_unique<ApiLogFixture>();
    }
    ~TTwoCameraMachine() {
        mFrame.reset();
        OrvelSim::UsbBusPort::Uninstall();
        OrvelSim::KernelDriverPort::Uninstall();
    }
    TTwoCameraMachine(const TTwoCameraMachine&) = delete;
    TTwoCameraMachine& operator=(const TTwoCameraMachine&) = delete;

    // Makes `system` current and initialises it.
    uint32_t Initialise(int system) const {
        EnumerateCameraSystems();
        int handle = 0;
        if (GetCameraHandle(system, &handle) != kSuccess || SetCurrentCamera(handle) != kSuccess) {
            return 0;
        }
        return Initialize(mFolder.Path().string().c_str());
    }

private:
    const TempDirectory mFolder{"orveltwo"};
    const ScopedTimeScale mTimeScale{1000.0};
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::shared_ptr<OrvelSim::SimulatedKernelDriver> mDriver;
    std::shared_ptr<OrvelSim::SimulatedUsbBus> mBus;
    std::unique_ptr<ApiLogFixture> mFrame;
};

// How a holding child lets its camera go when the parent asks: ShutDown, or an end without a word
// to the SDK, reaped by the parent before it asks for the camera or only after.
enum class TRelease : char { shutDown = 'S', exit = 'X', exitUnreaped = 'Z' };

// Child: initialises `system` and reports 'I' (or 'F'); then, on the parent's word, shuts it
// down or leaves without a word to the SDK, reporting 'D' first.
int HoldCamera(const ChildChannel& channel, int system) {
    const TTwoCameraMachine machine;
    if (!channel.Send(machine.Initialise(system) == kSuccess ? 'I' : 'F')) {
        return 1;
    }
    char word = 0;
    if (!channel.Receive(word)) {
        return 2;
    }
    if (word == static_cast<char>(TRelease::exit) ||
        word == static_cast<char>(TRelease::exitUnreaped)) {
        channel.Send('D');
        ::_exit(0);  // a process that ends without ShutDown
    }
    const bool shutDown = ShutDown() == kSuccess;
    return channel.Send(shutDown ? 'D' : 'F') ? 0 : 3;
}

std::string RegistryText() {
    return TSystemsInUseBlock(GetSystemsInUseBlock()).GetText();
}

class CameraInitialisationBetweenProcesses : public ::testing::TestWithParam<TRelease> {};

TEST_P(CameraInitialisationBetweenProcesses, EachTakesOneCameraAndTheHeldOneWaitsForItsRelease) {
    ForkedChild usb([](const ChildChannel& channel) { return HoldCamera(channel, kUsbSystem); });
    ForkedChild pci([](const ChildChannel& channel) { return HoldCamera(channel, kPciSystem); });
    ASSERT_TRUE(usb.Started());
    ASSERT_TRUE(pci.Started());
    char word = 0;
    ASSERT_TRUE(usb.Channel().Receive(word));
    EXPECT_EQ(word, 'I') << "the USB camera in its process";
    ASSERT_TRUE(pci.Channel().Receive(word));
    EXPECT_EQ(word, 'I') << "the PCI camera in its process";

    const TTwoCameraMachine machine;
    const std::string lines = RegistryText();
    EXPECT_NE(lines.find(std::to_string(pci.Pid()) + ": P: 0\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find(std::to_string(usb.Pid()) + ": U: "), std::string::npos) << lines;

    EXPECT_EQ(machine.Initialise(kPciSystem), kInUse);
    EXPECT_EQ(gSlotMicro[kPciSystem], nullptr) << "nothing created";
    EXPECT_EQ(gSlotAcqData[kPciSystem], nullptr);
    EXPECT_EQ(gSlotState[kPciSystem].load(), TSlotState::none);
    EXPECT_EQ(RegistryText(), lines);
    OrvelUtility::TOrvelSemaphore semaphore(kInitialisationSemaphoreName);
    ASSERT_TRUE(semaphore.Wait(0)) << "the semaphore was given back";
    semaphore.Release();

    ASSERT_TRUE(pci.Channel().Send(static_cast<char>(GetParam())));
    ASSERT_TRUE(pci.Channel().Receive(word));
    EXPECT_EQ(word, 'D');
    if (GetParam() == TRelease::exitUnreaped) {
        // Ended, but left a zombie until reaped: its line no longer counts.
        siginfo_t ended{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pci.Pid()), &ended, WEXITED | WNOWAIT), 0);
    } else {
        EXPECT_EQ(pci.Wait(), 0);
    }

    EXPECT_EQ(machine.Initialise(kPciSystem), kSuccess);
    EXPECT_EQ(pci.Wait(), 0);
    EXPECT_EQ(gSlotState[kPciSystem].load(), TSlotState::initialised);
    EXPECT_NE(RegistryText().find(std::to_string(::getpid()) + ": P: 0\r\n"), std::string::npos);
    EXPECT_EQ(ShutDown(), kSuccess);

    ASSERT_TRUE(usb.Channel().Send(static_cast<char>(TRelease::shutDown)));
    ASSERT_TRUE(usb.Channel().Receive(word));
    EXPECT_EQ(word, 'D');
    EXPECT_EQ(usb.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Holder, CameraInitialisationBetweenProcesses,
                         ::testing::Values(TRelease::shutDown, TRelease::exit,
                                           TRelease::exitUnreaped),
                         [](const ::testing::TestParamInfo<TRelease>& info) {
                             switch (info.param) {
                                 case TRelease::shutDown:
                                     return "ShutsDown";
                                 case TRelease::exit:
                                     return "Exits";
                                 case TRelease::exitUnreaped:
                                     break;
                             }
                             return "ExitsUnreaped";
                         });

// Child: on the parent's word initialises the PCI camera and reports 'I' (held), 'U' (in use)
// or 'F'; then, on the next word, shuts down.
int AskForThePciCamera(const ChildChannel& channel) {
    const TTwoCameraMachine machine;
    char word = 0;
    if (!channel.Receive(word)) {
        return 1;
    }
    const uint32_t result = machine.Initialise(kPciSystem);
    const char answer = result == kSuccess ? 'I' : result == kInUse ? 'U' : 'F';
    if (!channel.Send(answer) || !channel.Receive(word)) {
        return 2;
    }
    if (answer == 'I') {
        ShutDown();
    }
    return 0;
}

// On the thousandfold clock a start-up takes far longer than the 30 ms of real time its 30 s of
// semaphore wait would last; the waits are real time and the claim is one step, so exactly one
// of the processes that ask at once gets the camera.
TEST(CameraInitialisationBetweenProcesses, ExactlyOneOfManyProcessesAskingAtOnceGetsTheCamera) {
    constexpr int kProcesses = 4;
    std::vector<std::unique_ptr<ForkedChild>> children;
    for (int i = 0; i < kProcesses; ++i) {
        children.push_back(std::make_unique<ForkedChild>(AskForThePciCamera));
        ASSERT_TRUE(children.back()->Started());
    }
    for (const auto& child : children) {
        child->Channel().Send('G');
    }
    std::string answers;
    for (const auto& child : children) {
        char answer = 0;
        ASSERT_TRUE(child->Channel().Receive(answer));
        answers += answer;
    }
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 'I'), 1) << answers;
    EXPECT_EQ(std::count(answers.begin(), answers.end(), 'U'), kProcesses - 1) << answers;
    for (const auto& child : children) {
        child->Channel().Send('S');
        EXPECT_EQ(child->Wait(), 0);
    }
}

}  // namespace
}  // namespace OrvelTest
