// A USB camera whose cable comes out and goes back in while the SDK holds it: the link check
// restores the head, and the next preparation sets the head up again from the user's settings
// instead of running on what the firmware reload left.
#include <gtest/gtest.h>

#include "api/CameraSlots.h"
#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "device/Device.h"
#include "head/Micro.h"
#include "support/ResultCodes.h"
#include "support/WaitUntil.h"
#include "util/Event.h"

namespace OrvelTest {
namespace {

using ApiUsbLinkRestoreTest = InitializedUsbCameraTest;

TEST_F(ApiUsbLinkRestoreTest, PreparationAfterAReturnedLinkSetsTheHeadUpAgain) {
    InitializeUsbCamera(ShippedCamera("usb-emccd.ini"));
    int width = 0;
    int height = 0;
    ASSERT_EQ(GetDetector(&width, &height), kSuccess);
    ASSERT_EQ(SetImage(2, 2, 1, width, 1, height), kSuccess);
    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    ASSERT_EQ(gSlotSettingsChanged[0].load(), 0);
    const auto programmed = Camera().Sequencer().Image();

    // The device signals its comms-lost event when the link goes and again once the restore
    // after its return has ended.
    OrvelUtility::TOrvelEvent commsLost(false, false);
    gSlotMicro[0]->GetDevice()->SetCommsLostEvent(commsLost.GetHandle());
    Camera().Unplug();
    ASSERT_TRUE(WaitUntil([&] { return commsLost.Wait(0); })) << "the link check saw it go";
    Camera().Replug();
    ASSERT_TRUE(WaitUntil([&] { return commsLost.Wait(0); })) << "the link came back";
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 1);
    Camera().Sequencer().Clear();  // what a camera that lost power meanwhile holds

    ASSERT_EQ(PrepareAcquisition(), kSuccess);
    EXPECT_EQ(Camera().Sequencer().Image(), programmed) << "the binned program is back";
    EXPECT_EQ(gSlotSettingsChanged[0].load(), 0);
}

}  // namespace
}  // namespace OrvelTest
