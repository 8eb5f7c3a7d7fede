/*
 * Takes simulated USB and card cameras through counting, handle issue and selection by the API,
 * checking return codes, untouched outputs and log records. Each test begins with Attach, which
 * builds the hardware and then the log that Log() reads. GetCameraHandle turns a camera's index
 * into a handle, and SetCurrentCamera turns that handle into the current slot. Issued handles
 * persist for the life of the process, so exact values are checked in child processes, and
 * elsewhere only the remainder by 100, which is the index, is compared.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "api/ApiFixture.h"
#include "api/CameraSystems.h"
#include "api/orvelsdk.h"
#include "support/ForkedChild.h"
#include "support/NullPatternGenerator.h"

namespace {

using OrvelTest::MicroTest;

// A pattern generator that counts the allocations of its arrays.
class AllocationCounter final : public OrvelTest::NullPatternGenerator {
public:
    explicit AllocationCounter(int& allocations) : mAllocations(allocations) {}
    void Allocate(int32_t) override { ++mAllocations; }

private:
    // One counter may be shared by the generators of several slots, so its total shows an
    // allocation in any of them.
    int& mAllocations;
};

// `usbCameras` simulated USB cameras on the fixture's bus and `pciCards` simulated controller
// cards behind the driver stand-in, with the process frame logging at debug severity.
class CameraSelectionTest : public MicroTest {
protected:
    // Must run once before Log() is used, since the log is created here, after the hardware is in
    // place.
    void Attach(int usbCameras, int pciCards) {
        for (int camera = 0; camera < usbCameras; ++camera) {
            PlugUsbCamera();
        }
        OrvelSim::SimulationDescription description;
        for (int card = 0; card < pciCards; ++card) {
            OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
            // Section names count from 1 while card indices count from 0, so card 0 is described
            // by "Camera1".
            camera.section = "Camera" + std::to_string(card + 1);
            camera.cardIndex = card;
            description.cameras.push_back(camera);
        }
        mSystem = std::make_unique<OrvelSim::SimulatedSystem>(description);
        // The driver gets a raw pointer to the system, so mSystem has to outlive mDriver.
        mDriver = std::make_shared<OrvelSim::SimulatedKernelDriver>(mSystem.get(),
                                                                    OrvelSim::PciCardSettings{});
        OrvelSim::KernelDriverPort::Install(mDriver);
        mLog = std::make_unique<OrvelTest::ApiLogFixture>();
    }

    void PlugUsbCamera() {
        OrvelSim::UsbCameraOptions options;
        options.programmed = true;
        mHeads.push_back(std::make_unique<OrvelSim::SimulatedHead>(OrvelTest::MicroUsbCamera()));
        // The camera is attached to a head held by unique_ptr, so the head stays at its address
        // when mHeads grows.
        mUsbCameras.push_back(
            OrvelSim::SimulatedUsbCamera::Attach(SharedBus(), *mHeads.back(), options));
    }

    // Needs at least one plugged camera. The head stays in mHeads until TearDown, which does no
    // harm because a later plug uses the newest head.
    void UnplugLastUsbCamera() {
        mUsbCameras.back().reset();
        mUsbCameras.pop_back();
    }

    // Takes things down in the reverse order of Attach: cameras before the heads they refer to,
    // and the driver, once uninstalled, before the system it points to. The base fixture goes
    // last.
    void TearDown() override {
        mLog.reset();
        mUsbCameras.clear();
        mHeads.clear();
        OrvelSim::KernelDriverPort::Uninstall();
        mDriver.reset();
        mSystem.reset();
        MicroTest::TearDown();
    }

    OrvelTest::ApiLogFixture& Log() { return *mLog; }

    static int Total() {
        // Starting at -1 keeps an output that was never written from passing for a count of 0.
        int total = -1;
        EXPECT_EQ(GetAvailableCameras(&total), 20002u);
        return total;
    }

private:
    std::vector<std::unique_ptr<OrvelSim::SimulatedHead>> mHeads;
    std::vector<std::shared_ptr<OrvelSim::SimulatedUsbCamera>> mUsbCameras;
    std::unique_ptr<OrvelSim::SimulatedSystem> mSystem;
    std::shared_ptr<OrvelSim::SimulatedKernelDriver> mDriver;
    std::unique_ptr<OrvelTest::ApiLogFixture> mLog;
};

// The handles of the indices in order, from a process of their own (handles are issued once
// per process); each is 0 when the call failed.
std::vector<int> HandlesInFreshProcess(const std::vector<int>& indices) {
    std::vector<int> handles;
    for (std::size_t position = 0; position < indices.size(); ++position) {
        // Each child replays the requests from the start up to this position, because a handle's
        // hundreds depend on how many were issued before it. For {0, 2, 1} the third child asks
        // for 0, 2 and 1 and gets 301, returns 3, and the parent rebuilds 3 * 100 + 1.
        const int status = OrvelTest::RunInChildProcess([&] {
            int handle = 0;
            for (std::size_t step = 0; step <= position; ++step) {
                handle = 0;
                GetCameraHandle(indices[step], &handle);
            }
            // A whole handle such as 301 would not fit the eight bits of a POSIX exit status.
            return handle / 100;  // exit status carries the hundreds; the index is known
        });
        handles.push_back(status < 0 ? 0 : status * 100 + indices[position]);
    }
    return handles;
}

}  // namespace

TEST_F(CameraSelectionTest, NoCameraNoHandle) {
    Attach(0, 0);
    EXPECT_EQ(Total(), 0);
    // The preset 77 shows that a refused call leaves the output alone, and that the Result record
    // prints the caller's value.
    int handle = 77;
    EXPECT_EQ(GetCameraHandle(0, &handle), 20066u);
    EXPECT_EQ(handle, 77);
    EXPECT_EQ(Log().RecordsOf("GetCameraHandle").back(),
              "Result: ui ret[ 20066 ]  systemHandle[ 77 ]");
    EXPECT_EQ(GetAvailableCameras(nullptr), 20066u);
    EXPECT_EQ(Log().RecordsOf("GetAvailableCameras").back(),
              "Result: ui ret[ 20066 ]  totalCameras[ 0 ]");
}

// Null outputs are refused with the parameter's code: a success would tell the caller of a value
// it never got.
TEST_F(CameraSelectionTest, NullOutputsAreRefused) {
    Attach(1, 0);
    EXPECT_EQ(GetAvailableCameras(nullptr), 20066u);
    EXPECT_EQ(GetCameraHandle(0, nullptr), 20067u);
    EXPECT_EQ(Log().RecordsOf("GetCameraHandle").back(),
              "Result: ui ret[ 20067 ]  systemHandle[ 0 ]");
    EXPECT_EQ(GetCameraHandle(-1, nullptr), 20066u) << "the index is checked first";
    // The same index succeeds with a real output, so the null pointer alone caused the 20067
    // above.
    int handle = 0;
    EXPECT_EQ(GetCameraHandle(0, &handle), 20002u);
}

TEST_F(CameraSelectionTest, UsbCamerasComeFirstAndHandlesStepByHundred) {
    Attach(2, 1);
    EXPECT_EQ(Total(), 3);
    // USB cameras are systems 0 and 1, the card system 2.
    EXPECT_EQ(GetNumberOfUSBSystems(), 2u);
    EXPECT_EQ(GetNumberOfPCISystems(), 1u);
    EXPECT_EQ(HandlesInFreshProcess({0, 2, 1}), (std::vector<int>{100, 202, 301}));

    // Earlier tests may have issued handles in this process, so the hundreds are unknown here and
    // only the remainder is checked.
    int first = 0;
    int again = 0;
    ASSERT_EQ(GetCameraHandle(2, &first), 20002u);
    ASSERT_EQ(GetCameraHandle(2, &again), 20002u);
    EXPECT_EQ(first, again) << "a second request issues no new handle";
    EXPECT_EQ(first % 100, 2);
    // With three systems the valid indices are 0 to 2, so index 3, equal to the count, is already
    // out of range.
    EXPECT_EQ(GetCameraHandle(3, &again), 20066u);
    EXPECT_EQ(GetCameraHandle(-1, &again), 20066u);
}

TEST_F(CameraSelectionTest, SetCurrentCameraSelectsTheSlotOfAnIssuedHandle) {
    Attach(1, 2);
    int allocations = 0;
    for (int slot = 0; slot < 3; ++slot) {
        gSlotPatternGenerator[static_cast<std::size_t>(slot)] =
            std::make_unique<AllocationCounter>(allocations);
    }
    int handle2 = 0;
    int handle1 = 0;
    // Requested in the opposite order to the slots, so that selection cannot succeed by following
    // the order of issue.
    ASSERT_EQ(GetCameraHandle(2, &handle2), 20002u);
    ASSERT_EQ(GetCameraHandle(1, &handle1), 20002u);

    gSlotState[2].store(TSlotState::initialised);
    EXPECT_EQ(SetCurrentCamera(handle2), 20002u);
    EXPECT_EQ(gCurrentSlot.load(), 2);
    EXPECT_EQ(allocations, 1);
    // 555 leaves the remainder 55, beyond the highest index that gets a handle, 7, so it cannot
    // match an issued one. The refusal keeps slot 2 current.
    EXPECT_EQ(SetCurrentCamera(555), 20066u);
    EXPECT_EQ(gCurrentSlot.load(), 2);
    EXPECT_EQ(SetCurrentCamera(handle2), 20002u);
    EXPECT_EQ(allocations, 1) << "the current slot is not selected again";

    gSlotState[1].store(TSlotState::deviceOnly);
    EXPECT_EQ(SetCurrentCamera(handle1), 20002u);
    EXPECT_EQ(gCurrentSlot.load(), 1);
    EXPECT_EQ(allocations, 1) << "a device-only slot keeps its pattern generator as it is";

    // Entry 0 was never issued: handle 0 names no camera.
    EXPECT_EQ(SetCurrentCamera(0), 20066u);
    EXPECT_EQ(gCurrentSlot.load(), 1);

    const auto records = Log().RecordsOf("SetCurrentCamera");
    EXPECT_TRUE(Log().HasParamsAndResult("SetCurrentCamera"));
    EXPECT_NE(std::find(records.begin(), records.end(), "Max Systems = 8"), records.end());
    EXPECT_NE(
        std::find(records.begin(), records.end(), "SystemHandle[2] = " + std::to_string(handle2)),
        records.end());
    EXPECT_TRUE(Log().HasParamsAndResult("GetCameraHandle"));
}

TEST_F(CameraSelectionTest, PluggingChangesTheCountAndTheValidIndices) {
    Attach(1, 1);
    EXPECT_EQ(Total(), 2);
    PlugUsbCamera();
    EXPECT_EQ(Total(), 3);
    int handle = 0;
    // With two USB cameras plugged in, index 2 is the card system. After the unplug only indices 0
    // and 1 remain.
    EXPECT_EQ(GetCameraHandle(2, &handle), 20002u);
    UnplugLastUsbCamera();
    EXPECT_EQ(Total(), 2);
    // The refused call must leave handle as it was, because the selection below uses the value
    // issued earlier.
    EXPECT_EQ(GetCameraHandle(2, &handle), 20066u);
    // An issued handle still selects its slot.
    EXPECT_EQ(SetCurrentCamera(handle), 20002u);
    EXPECT_EQ(gCurrentSlot.load(), 2);
}

TEST_F(CameraSelectionTest, SystemsBeyondTheEighthGetNoHandle) {
    Attach(1, 8);
    EXPECT_EQ(Total(), 9);
    int handle = 5;
    // Index 8 is below the count of 9 but still refused: the count includes every system, while
    // handles stop after the eighth, index 7.
    EXPECT_EQ(GetCameraHandle(8, &handle), 20066u);
    EXPECT_EQ(handle, 5);
    EXPECT_EQ(GetCameraHandle(7, &handle), 20002u);
    EXPECT_EQ(handle % 100, 7);
}

TEST_F(CameraSelectionTest, SetCurrentCameraFirstSetsUpTheProcessFrame) {
    Attach(0, 0);
    // Runs in a child so that shutting down the process frame does not disturb the other tests.
    // Exit status 1 means the semaphore survived the shutdown, 2 that the selection did not set
    // the frame up again.
    const int status = OrvelTest::RunInChildProcess([] {
        ShutdownSDKProcess();
        if (GetInitialisationSemaphore() != nullptr) {
            return 1;
        }
        // The result is ignored: 12345 has the remainder 45 and names no issued handle, yet the
        // frame has to be set up even for such a call.
        SetCurrentCamera(12345);
        return GetInitialisationSemaphore() != nullptr && AreCameraSystemsCounted() ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
}
