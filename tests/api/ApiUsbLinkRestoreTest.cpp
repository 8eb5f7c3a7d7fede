// A USB camera whose cable comes out and goes back in while the SDK holds it: the link check loads
// the firmware and flags the head, and the next preparation sets the head up again, as the slot's
// owner, from the user's settings instead of running on what the firmware reload left. The
// teardowns end the camera's threads before they write to the head.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "api/CameraSlots.h"
#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/SlotCallGate.h"
#include "api/orvelsdk.h"
#include "device/Device.h"
#include "device/DeviceUSBRequests.h"
#include "head/HeadData.h"
#include "head/Micro.h"
#include "support/QuietFork.h"
#include "support/ResultCodes.h"
#include "support/ScopedTimeScale.h"
#include "support/WaitUntil.h"
#include "util/Event.h"

namespace OrvelTest {
namespace {

class ApiUsbLinkRestoreTest : public InitializedUsbCameraTest {
protected:
    // Pulls the cable and puts it back, each time waiting until the device's link check has seen
    // it: the device signals its comms-lost event when the link goes and again once the link
    // came back and the firmware runs.
    void UnplugAndReplug() {
        OrvelUtility::TOrvelEvent commsLost(false, false);
        gSlotMicro[0]->GetDevice()->SetCommsLostEvent(commsLost.GetHandle());
        Camera().Unplug();
        ASSERT_TRUE(WaitUntil([&] { return commsLost.Wait(0); })) << "the link check saw it go";
        Camera().Replug();
        ASSERT_TRUE(WaitUntil([&] { return commsLost.Wait(0); })) << "the link came back";
        gSlotMicro[0]->GetDevice()->SetCommsLostEvent(nullptr);
    }
};

TEST_F(ApiUsbLinkRestoreTest, PreparationAfterAReturnedLinkSetsTheHeadUpAgain) {
    InitializeUsbCamera(ShippedCamera("usb-emccd.ini"));
    int width = 0;
    int height = 0;
    ASSERT_EQ(GetDetector(&width, &height), kSuccess);
    ASSERT_EQ(SetImage(2, 2, 1, width, 1, height), kSuccess);
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    ASSERT_EQ(gSlotSettingsChanged[0].load(), 0);
    const auto programmed = Camera().Sequencer().Image();

    UnplugAndReplug();
    Camera().Sequencer().Clear();  // what a camera that lost power meanwhile holds

    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    EXPECT_EQ(Camera().Sequencer().Image(), programmed) << "the binned program is back";
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0);
}

// The head data and the prepared state are read by calls of the slot without a lock: a link that
// comes back while such a call runs leaves them as they are, and the next preparation reads the
// head data again once it owns the slot.
TEST_F(ApiUsbLinkRestoreTest, AReturnedLinkLeavesTheHeadRecordsToTheNextPreparation) {
    InitializeUsbCamera(ShippedCamera("usb-emccd.ini"));
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    Micro& micro = *gSlotMicro[0];
    ASSERT_TRUE(micro.IsAcquisitionPrepared());
    THeadData& headData = *gSlotCameraInformation[0]->GetHeadData();
    const int32_t loadedVersion = headData.Description.EPROMVersion;
    // No structure has this version: a load of the head data replaces it.
    const int32_t unloadedVersion = loadedVersion + 77;
    headData.Description.EPROMVersion = unloadedVersion;
    {
        const TSlotCallScope reader(TSlotAccess::user);
        ASSERT_TRUE(reader.MayRun());
        UnplugAndReplug();
        EXPECT_EQ(headData.Description.EPROMVersion, unloadedVersion)
            << "the head data was loaded again under a call that reads it";
        EXPECT_TRUE(micro.IsAcquisitionPrepared()) << "the device's thread changed the head state";
    }
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    EXPECT_EQ(headData.Description.EPROMVersion, loadedVersion) << "the head data was loaded again";
    EXPECT_TRUE(micro.IsAcquisitionPrepared());
}

// A status thread polls the camera all through a cable blip and the preparation that sets the
// head up again afterwards: the set-up rebuilds what its calls read, so they wait for it and
// answer as ever, never that the camera is not initialised (which a program takes for a camera
// gone). The set-up is held at its first request to the camera until the poller's next call has
// either answered or come to sleep.
TEST_F(ApiUsbLinkRestoreTest, StatusPollerWaitsForTheHeadSetUpAfterAReturnedLink) {
    InitializeUsbCamera(ShippedCamera("usb-emccd.ini"));
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::atomic<int> refused{0};
    std::thread poller([&] {
        const auto count = [&](unsigned int answer) {
            refused += answer == ORVEL_NOT_INITIALIZED ? 1 : 0;
        };
        while (!stop.load()) {
            int status = 0;
            ++calls;
            count(GetStatus(&status));
            float temperature = 0.0f;
            ++calls;
            count(GetTemperatureF(&temperature));
        }
    });
    UnplugAndReplug();
    ASSERT_EQ(gSlotHeadRestorePending[0].load(), 1);
    const std::thread::id preparing = std::this_thread::get_id();
    bool held = false;
    Camera().SetRequestObserver([&](const OrvelSim::UsbControlSetup&) {
        if (std::this_thread::get_id() != preparing || held) {
            return;
        }
        held = true;
        const int before = calls.load();
        EXPECT_TRUE(WaitUntilInRealTime(
            [&] { return calls.load() > before + 1 || OrvelOtherThreadsSleep() != 0; }));
    });
    EXPECT_EQ(PrepareAcquisition(), kSuccess);
    Camera().SetRequestObserver(nullptr);
    stop = true;
    poller.join();
    EXPECT_TRUE(held);
    EXPECT_EQ(gSlotHeadRestorePending[0].load(), 0) << "the head was set up again";
    EXPECT_EQ(refused.load(), 0);
}

// By the teardown's first request to the camera its threads have ended: the read thread no longer
// waits on the status pipe, and a link check could not load the firmware among the head writes.
TEST_F(ApiUsbLinkRestoreTest, TeardownsEndTheDeviceThreadsBeforeTheirFirstHeadWrite) {
    struct Teardown {
        const char* name;
        unsigned int (*run)();
    };
    const Teardown teardowns[] = {
        {"ShutDown", [] { return ShutDown(); }},
        {"CloseSDKProcess",
         [] {
             const unsigned int closed = CloseSDKProcess();
             OpenSDKProcess();
             return closed;
         }},
    };
    const ScopedTimeScale fast(1000);
    // 50 ms of real time: the read thread waits on the pipe for 5 s of camera time at a stretch.
    constexpr uint32_t kReaderWaitMs = 50000;
    for (const Teardown& teardown : teardowns) {
        SCOPED_TRACE(teardown.name);
        InitializeUsbCamera(ShippedCamera("usb-emccd.ini"));
        // Each teardown switches a running cooler off first.
        ASSERT_EQ(CoolerON(), kSuccess);
        ASSERT_TRUE(Camera().Device().WaitForWaitingReader(OrvelUsb::kStatusEndpoint, 1000000))
            << "the read thread polls the status pipe";
        const std::thread::id teardownThread = std::this_thread::get_id();
        std::optional<bool> readerAtFirstRequest;
        Camera().SetRequestObserver([&](const OrvelSim::UsbControlSetup&) {
            if (std::this_thread::get_id() == teardownThread && !readerAtFirstRequest) {
                readerAtFirstRequest = Camera().Device().WaitForWaitingReader(
                    OrvelUsb::kStatusEndpoint, kReaderWaitMs);
            }
        });
        EXPECT_EQ(teardown.run(), kSuccess);
        Camera().SetRequestObserver(nullptr);
        ASSERT_TRUE(readerAtFirstRequest.has_value()) << "the teardown wrote to the head";
        EXPECT_FALSE(*readerAtFirstRequest) << "the read thread still ran";
        ShutDown();
    }
}

}  // namespace
}  // namespace OrvelTest
