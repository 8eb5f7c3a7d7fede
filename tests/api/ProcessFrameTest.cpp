/*
 * Brings the SDK's process frame up and down and checks what each step leaves behind: the
 * semaphore, the shared systems-in-use block, the camera system counts, and the slots' coolers and
 * temperature threads. Tests prepare global slot tables, the USB device source or the named block
 * by hand, call InitialiseSDKProcess and often ShutdownSDKProcess, then read the same globals
 * back. The fixture shuts down a frame that is still up and clears the tables, so a test may end
 * without its own teardown.
 */
#include "api/ProcessFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/CameraSlots.h"
#include "api/CameraSystems.h"
#include "api/ProcessFrameFixture.h"
#include "api/SystemsInUse.h"
#include "device/USBCameraEnumerator.h"
#include "device/USBDeviceSource.h"
#include "support/FixedUSBDevices.h"
#include "util/GlobalSDKLockSource.h"
#include "util/SharedMemory.h"
#include "util/SystemTime.h"
#include "util/SystemsInUseBlock.h"
#include "util/WorkThread.h"

namespace {

using ProcessFrame = OrvelTest::ProcessFrameFixture;

// A head controller that notes whether its slot's cooler was still on when it was closed.
class ClosingMicro final : public Micro {
public:
    // The mode decides the cooler's fate at teardown: 0 has it switched off, 1 leaves it running.
    ClosingMicro(int32_t slot, int32_t coolerMode) : mSlot(slot) { SetCoolerMode(coolerMode); }

    // Samples the set point at the moment of closing, so a test can tell whether the cooler was
    // switched off before the close or after it.
    uint32_t CloseDevice() override {
        ++mCloses;
        mOffSetPointBeforeClose = GetTargetTemperature() == -999;
        return 20002;
    }

    int32_t mSlot;
    int mCloses = 0;
    bool mOffSetPointBeforeClose = false;
};

}  // namespace

TEST_F(ProcessFrame, SetUpCreatesSemaphoreAndEmptyRegistryAndTeardownReleasesThem) {
    // The frame is process-wide state: one left up by an earlier test would make the checks after
    // set-up meaningless.
    ASSERT_EQ(GetInitialisationSemaphore(), nullptr);
    EXPECT_EQ(InitialiseSDKProcess(), 0);
    ASSERT_NE(GetInitialisationSemaphore(), nullptr);
    ASSERT_NE(GetSystemsInUseBlock(), nullptr);
    EXPECT_FALSE(GetSystemsInUseMemory()->AlreadyExisted());
    // Read only while the frame is up; after the shutdown below the getter returns null.
    const uint8_t* block = GetSystemsInUseBlock();
    EXPECT_TRUE(
        std::all_of(block, block + kSystemsInUseBlockSize, [](uint8_t b) { return b == 0; }));
    // The semaphore is free for camera start-up.
    EXPECT_TRUE(GetInitialisationSemaphore()->Wait(0));
    // Wait(0) took the semaphore without blocking, so it is given back before the shutdown.
    EXPECT_TRUE(GetInitialisationSemaphore()->Release());

    EXPECT_EQ(ShutdownSDKProcess(), 0);
    EXPECT_EQ(GetInitialisationSemaphore(), nullptr);
    EXPECT_EQ(GetSystemsInUseMemory(), nullptr);
    EXPECT_EQ(GetSystemsInUseBlock(), nullptr);
}

TEST_F(ProcessFrame, SetUpLeavesARegistryThatAlreadyExistedUntouched) {
    // Held open for the whole test, so the name already exists when the frame opens its block.
    OrvelUtility::TOrvelSharedMemory earlier(kSystemsInUseBlockName, kSystemsInUseBlockNumber,
                                             kSystemsInUseBlockSize);
    ASSERT_NE(earlier.GetData(), nullptr);
    // Count and text are stored separately; both must be set for the block to hold one consistent
    // line.
    TSystemsInUseBlock(earlier.GetData()).SetLineCount(1);
    ASSERT_TRUE(TSystemsInUseBlock(earlier.GetData()).SetText("1: P: 0\r\n"));

    InitialiseSDKProcess();
    ASSERT_NE(GetSystemsInUseBlock(), nullptr);
    EXPECT_TRUE(GetSystemsInUseMemory()->AlreadyExisted());
    EXPECT_EQ(TSystemsInUseBlock(GetSystemsInUseBlock()).GetLineCount(), 1u);
    EXPECT_EQ(TSystemsInUseBlock(GetSystemsInUseBlock()).GetText(), "1: P: 0\r\n");
}

TEST_F(ProcessFrame, SetUpCountsTheCameraSystems) {
    // Must come before set-up, which does the counting. Three devices are listed but two are
    // counted: the one with 0x8613 is left out.
    TUSBCameraEnumerator::GetInstance().SetDeviceSource(
        std::make_shared<OrvelTest::FixedUSBDevices>(std::vector<TAttachedUSBDevice>{
            OrvelTest::ListedDevice(0x1234, 5, 1), OrvelTest::ListedDevice(0x1234, 3, 2),
            OrvelTest::ListedDevice(0x1234, 0x8613, 3)}));
    InitialiseSDKProcess();
    EXPECT_TRUE(AreCameraSystemsCounted());
    EXPECT_EQ(GetNumberOfUSBSystems(), 2u);
    EXPECT_EQ(GetNumberOfPCISystems(), 0u);
    EXPECT_EQ(GetNumberOfCameraSystems(), 2u);

    // The enumerator is a singleton that outlives this test, so the default source is put back for
    // later ones.
    TUSBCameraEnumerator::GetInstance().SetDeviceSource(CreateDefaultUSBDeviceSource());
    EnumerateCameraSystems();
    EXPECT_EQ(GetNumberOfUSBSystems(), 0u);
}

TEST_F(ProcessFrame, TeardownSwitchesOffOnlyCoolersOfModeZeroAndClosesEveryDevice) {
    auto switchedOff = std::make_unique<ClosingMicro>(0, 0);
    auto keptRunning = std::make_unique<ClosingMicro>(3, 1);
    // The tables take ownership below; these plain pointers stay valid because teardown closes the
    // controllers without deleting them.
    ClosingMicro* first = switchedOff.get();
    ClosingMicro* second = keptRunning.get();
    gSlotMicro[0] = std::move(switchedOff);
    gSlotMicro[3] = std::move(keptRunning);
    // Both coolers start on, so the mode is the only cooler setting in which the two slots differ.
    gSlotTemperature[0].miCoolerOn = 1;
    gSlotTemperature[3].miCoolerOn = 1;
    InitialiseSDKProcess();

    ShutdownSDKProcess();
    EXPECT_EQ(first->mCloses, 1);
    EXPECT_EQ(second->mCloses, 1);
    EXPECT_TRUE(first->mOffSetPointBeforeClose)
        << "the cooler goes off before the device is closed";
    EXPECT_FALSE(second->mOffSetPointBeforeClose);
    // These heads have no device: the set point is not taken, so the slots' coolers stay on.
    EXPECT_EQ(gSlotTemperature[0].miCoolerOn, 1);
    EXPECT_EQ(gSlotTemperature[3].miCoolerOn, 1);
    // The head controllers themselves stay.
    EXPECT_EQ(gSlotMicro[0].get(), first);
    EXPECT_EQ(gSlotMicro[3].get(), second);
}

TEST_F(ProcessFrame, TeardownWakesTemperatureThreadsToStopAndDeletesThem) {
    // Real monitors over head controllers that are not EMCCD heads: their passes do nothing, so
    // only the stop flag and the wake event end their loops.
    gSlotMicro[2] = std::make_unique<ClosingMicro>(2, 1);
    gSlotMicro[7] = std::make_unique<ClosingMicro>(7, 1);
    // The head controllers are already in their slots when the threads that monitor them are made.
    gTemperatureThreads[2].mThread = std::make_unique<TTemperatureThread>(2);
    gTemperatureThreads[7].mThread = std::make_unique<TTemperatureThread>(7);
    InitialiseSDKProcess();

    ShutdownSDKProcess();
    EXPECT_EQ(gTemperatureThreads[2].mThread, nullptr);
    EXPECT_EQ(gTemperatureThreads[7].mThread, nullptr);
    // The flag belongs to the slot's entry, not to the thread object, so it can still be read
    // after the thread is deleted.
    EXPECT_EQ(gTemperatureThreads[2].mStopFlag.load(), 1);
}

TEST_F(ProcessFrame, TeardownRemovesThisProcesssLinesOnly) {
    InitialiseSDKProcess();
    // Another user keeps the block open past the teardown; process 1 always runs.
    OrvelUtility::TOrvelSharedMemory observer(kSystemsInUseBlockName, kSystemsInUseBlockNumber,
                                              kSystemsInUseBlockSize);
    ASSERT_NE(observer.GetData(), nullptr);
    ASSERT_EQ(AddSystemToSharedMemory('P', 0), 0);
    TSystemsInUseBlock block(observer.GetData());
    // Process 1's line goes between two lines of this process, so the removal has to keep a middle
    // line and not just cut the text at one end.
    ASSERT_TRUE(block.SetText(block.GetText() + "1: P: 5\r\n"));
    // SetText leaves the count alone. With the next add there are three lines, of which teardown
    // must leave one.
    block.SetLineCount(2);
    ASSERT_EQ(AddSystemToSharedMemory('P', 1), 0);

    ShutdownSDKProcess();
    // Read through the observer's mapping, as the frame's own is gone by now.
    EXPECT_EQ(block.GetText(), "1: P: 5\r\n");
    EXPECT_EQ(block.GetLineCount(), 1u);
}

TEST_F(ProcessFrame, CanBeSetUpAgainAfterTeardown) {
    InitialiseSDKProcess();
    ASSERT_EQ(AddSystemToSharedMemory('P', 0), 0);
    ShutdownSDKProcess();
    InitialiseSDKProcess();
    ASSERT_NE(GetSystemsInUseBlock(), nullptr);
    // Starts as true so that the false expected below must have been written by the call.
    bool owner = true;
    // Had the first frame's line for P 0 survived, the system would not be reported as free here.
    EXPECT_EQ(IsSystemAvailable('P', 0, &owner), 20002u);
    EXPECT_FALSE(owner);
}

TEST_F(ProcessFrame, RegistryOperationsWithoutFrameFailCleanly) {
    bool owner = true;
    EXPECT_EQ(IsSystemAvailable('P', 0, &owner), 20049u);
    EXPECT_FALSE(owner);
    EXPECT_EQ(AddSystemToSharedMemory('P', 0), -1);
    EXPECT_EQ(RemoveSystemFromSharedMemory('P', 0), -1);
    // With no block, removing all of this process's lines still succeeds, unlike the calls for a
    // single system, which return -1.
    EXPECT_EQ(RemoveMySystemsFromSharedMemory(), 20002u);
}

// The head controller takes the API's lock through the source the SDK installs when it is
// loaded: no set-up of the frame is needed for it.
TEST(ProcessFrameLock, TheHeadReachesTheApisGlobalLock) {
    // Compares addresses: both sides must use the very same lock object, or they would not exclude
    // each other.
    EXPECT_EQ(InstalledGlobalSDKLock(), &GetGlobalSDKLock());
}
