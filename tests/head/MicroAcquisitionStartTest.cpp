// Starting and aborting an acquisition through the head controller, on a simulated PCI camera
// and a simulated USB camera: what reaches the device and the head, and the state left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "acquisition/AcqMem.h"
#include "device/Device.h"
#include "device/DevicePCIControlCodes.h"
#include "device/DeviceTables.h"
#include "device/SharedWord.h"
#include "head/MicroSimulation.h"

namespace {

using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
namespace Request = OrvelDevice::PCIRequest;

// The address on the head's bus whose register writes show the sequencer being started and
// restarted.
constexpr uint8_t kControlDevice = 112;
// The codes a start can fail with here: 20004 for a plan of no images, 20017 when the driver fails
// the start request and 20005 when the mailbox answers with a wrong echo. 20072 refuses to rebuild
// the store during an acquisition.
constexpr uint32_t kNoImages = 20004;
constexpr uint32_t kDeviceFailed = 20017;
constexpr uint32_t kOtherEcho = 20005;
constexpr uint32_t kAcquiring = 20072;
constexpr uint8_t kInterruptEnableRequest = 0xC3;
constexpr uint8_t kDecodeRequest = 0xC6;
constexpr uint16_t kDecodeStart = 0xB3;

// The 512 pixels match the buffer the PCI fixture allocates. The USB fixture passes its own frame
// size, or 0 for a plan the device refuses.
TAcquisitionPlan SmallSeries(uint32_t imagePixels = 512) {
    TAcquisitionPlan plan;
    plan.acquisitionMode = 3;
    plan.imagePixels = imagePixels;
    plan.numberOfImages = 5;
    plan.accumulations = 1;
    return plan;
}

const std::vector<uint8_t> kUSBHeadStart{0x1A, 1};
// The order matters: 0 and then 1 to the same register, so the restart ends with the register at
// 1.
const std::vector<std::vector<uint8_t>> kSequencerRestart{{0x23, 0}, {0x23, 1}};

// True when `wanted` appear among `writes` in their order (other writes may lie between).
bool WrittenInOrder(const std::vector<std::vector<uint8_t>>& writes,
                    const std::vector<std::vector<uint8_t>>& wanted) {
    auto next = writes.begin();
    for (const auto& write : wanted) {
        next = std::find(next, writes.end(), write);
        if (next == writes.end()) {
            return false;
        }
        // Moves past the write just matched, so two equal entries in `wanted` need two separate
        // writes.
        ++next;
    }
    return true;
}

class MicroPciStartTest : public MicroPciTest {
protected:
    // The PCI camera opened, its acquisition buffer mapped and a small series planned.
    Micro& ReadyMicro() {
        Micro& micro = OpenMicro();
        EXPECT_EQ(micro.AllocateAcquisitionBuffer(512, 16), kSuccess);
        micro.SetAcquisitionPlan(SmallSeries());
        // Opening the camera writes to the bus as well; the log is emptied last so that a test
        // sees the writes of its own calls.
        Head().Bus().Log().Clear();
        return micro;
    }
    OrvelSim::HeadRecords Records() { return Head().Commands().Records(); }
};

TEST_F(MicroPciStartTest, StartWithoutPreparationSetsUpTheStoreAndArmsCardAndHead) {
    Micro& micro = ReadyMicro();

    ASSERT_EQ(micro.StartAcquisition(), kSuccess);

    // Nothing was prepared, so the one parameter request comes from the start itself, which sets
    // up the store before it arms the card.
    EXPECT_EQ(Card().RequestCount(Request::kAcquisitionParameters), 1u);
    EXPECT_NE(micro.GetAcqMem()->GetStoreType(), 0);
    EXPECT_EQ(Card().RequestCount(Request::kStartAcquisition), 1u);
    EXPECT_EQ(Records().rearmCount, 1u);
    EXPECT_EQ(Records().bufferWords, Card().MappedBuffer())
        << "the head is re-armed with the driver's values for the mapped buffer";
    // Rules out that the comparison above holds merely because both sides are still zero.
    EXPECT_NE(Card().MappedBuffer(), (std::array<uint32_t, 2>{0, 0}));
    EXPECT_TRUE(micro.IsAcquiring());
    // The preparation is used up by the start, so the next start sets up the store afresh unless
    // it is prepared again.
    EXPECT_FALSE(micro.IsAcquisitionPrepared());
    EXPECT_EQ(OrvelDevice::LoadAcquisitionProgress(0).imagesCompleted, 0);

    ASSERT_EQ(micro.AbortAcquisition(), kSuccess);

    EXPECT_EQ(Records().abortCount, 1u);
    EXPECT_EQ(Card().RequestCount(Request::kAbortAcquisition), 1u);
    EXPECT_FALSE(micro.IsAcquiring());
    EXPECT_EQ(OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring), 0u);
}

TEST_F(MicroPciStartTest, PreparedAcquisitionStartsWithoutSettingUpAgain) {
    Micro& micro = ReadyMicro();
    ASSERT_EQ(micro.PrepareAcquisitionMemory(), kSuccess);

    ASSERT_EQ(micro.StartAcquisition(), kSuccess);

    // The one request stems from PrepareAcquisitionMemory above; a count of 2 would mean the start
    // had set up the store again.
    EXPECT_EQ(Card().RequestCount(Request::kAcquisitionParameters), 1u);
    EXPECT_FALSE(micro.IsAcquisitionPrepared()) << "each start uses up its preparation";
    micro.AbortAcquisition();
}

// The device counts frames into the store while it acquires.
TEST_F(MicroPciStartTest, StoreIsNotRebuiltUnderARunningAcquisition) {
    Micro& micro = ReadyMicro();
    ASSERT_EQ(micro.StartAcquisition(), kSuccess);
    // Kept to compare addresses: a rebuilt store would have another ring, while the device still
    // delivers its frames to the one registered as its listener.
    TCircularBuffer* const ring = micro.GetAcqMem()->GetCircularBuffer();

    EXPECT_EQ(micro.PrepareAcquisitionMemory(), kAcquiring);

    EXPECT_EQ(micro.GetAcqMem()->GetCircularBuffer(), ring);
    EXPECT_EQ(OrvelDevice::FrameCallback(0).frameListener.Get(), ring);
    micro.AbortAcquisition();
    // The refusal lasts as long as the acquisition; after the abort the same call succeeds.
    EXPECT_EQ(micro.PrepareAcquisitionMemory(), kSuccess);
}

TEST_F(MicroPciStartTest, FailedSetUpStartsNothing) {
    Micro& micro = ReadyMicro();
    TAcquisitionPlan plan = SmallSeries();
    plan.numberOfImages = 0;
    micro.SetAcquisitionPlan(plan);

    EXPECT_EQ(micro.StartAcquisition(), kNoImages);

    EXPECT_EQ(Card().RequestCount(Request::kStartAcquisition), 0u);
    // The set-up fails before the card or the head is touched, so there is nothing to abort. The
    // next two tests fail later, and there the abort is required.
    EXPECT_EQ(Records().abortCount, 0u);
    EXPECT_FALSE(micro.IsAcquiring());
}

TEST_F(MicroPciStartTest, DeviceThatFailsToStartIsAbortedWithItsCode) {
    Micro& micro = ReadyMicro();
    Card().Faults().Set(Request::kStartAcquisition, OrvelSim::PciRequestFault::Fails);

    EXPECT_EQ(micro.StartAcquisition(), kDeviceFailed);

    // The card is started before the head is re-armed, so a card that fails leaves the re-arm out.
    // The abort still goes to both, and the caller gets the start's code and not the abort's.
    EXPECT_EQ(Records().rearmCount, 0u) << "no re-arm after a failed start";
    EXPECT_EQ(Records().abortCount, 1u);
    EXPECT_EQ(Card().RequestCount(Request::kAbortAcquisition), 1u);
    EXPECT_FALSE(micro.IsAcquiring());
    EXPECT_FALSE(micro.IsAcquisitionPrepared());
}

TEST_F(MicroPciStartTest, HeadThatIsNotReArmedAbortsWithTheMailboxCode) {
    Micro& micro = ReadyMicro();
    Head().Faults().mailboxWrongEcho = true;

    EXPECT_EQ(micro.StartAcquisition(), kOtherEcho);

    // The card is already running when the head's answer turns out wrong, so the card has to be
    // stopped again. The mailbox code is still what the caller sees.
    EXPECT_EQ(Card().RequestCount(Request::kStartAcquisition), 1u);
    EXPECT_EQ(Card().RequestCount(Request::kAbortAcquisition), 1u);
    EXPECT_FALSE(micro.IsAcquiring());
    EXPECT_FALSE(micro.IsAcquisitionPrepared());
}

TEST_F(MicroPciStartTest, AbortRestartsTheSequencerOfEMCCDHeadsOnly) {
    for (const bool emccd : {true, false}) {
        Micro& micro = ReadyMicro();
        micro.SetEMCCDHead(emccd);

        micro.AbortAcquisition();

        const auto writes = WritesTo(Traffic(), kControlDevice);
        if (emccd) {
            // Compared whole and not with WrittenInOrder: the abort writes these two values to the
            // control device and nothing else.
            EXPECT_EQ(writes, kSequencerRestart);
        } else {
            EXPECT_TRUE(writes.empty());
        }
    }
}

TEST_F(MicroPciStartTest, AbortWithoutAcquisitionStillStopsHeadAndDevice) {
    Micro& micro = ReadyMicro();

    EXPECT_EQ(micro.AbortAcquisition(), kSuccess);

    // The abort does not first ask whether an acquisition runs, so it can also be used to bring
    // head and card to rest from an unknown state.
    EXPECT_EQ(Records().abortCount, 1u);
    EXPECT_EQ(Card().RequestCount(Request::kAbortAcquisition), 1u);
}

class MicroUsbStartTest : public MicroUsbTest {
protected:
    static constexpr uint32_t kFramePixels = 128;

    // A USB camera opened with an acquisition buffer and a small series planned. Without
    // `framesPrepared` the memory is prepared for it and the plan then loses its pixels, so the
    // device refuses the start that follows.
    Micro& ReadyMicro(bool framesPrepared) {
        AttachProgrammedCamera();
        Micro& micro = MakeMicro();
        EXPECT_TRUE(micro.LoadFirmware());
        EXPECT_EQ(micro.OpenDevice(false), kSuccess);
        EXPECT_TRUE(micro.GetDevice()->AllocateCircularBuffer(kFramePixels));
        micro.SetAcquisitionPlan(SmallSeries(kFramePixels), 5);
        if (!framesPrepared) {
            EXPECT_EQ(micro.PrepareAcquisitionMemory(), kSuccess);
            // Swapped in after the preparation: the start finds the memory prepared and does not
            // set it up again, so the plan without pixels gets as far as the device.
            micro.SetAcquisitionPlan(SmallSeries(0));
        }
        micro.SetStartFlag(true);
        // Loading the firmware and opening the device cause traffic of their own, so both logs are
        // emptied once the camera is ready.
        ClearTraffic();
        Head().Bus().Log().Clear();
        return micro;
    }
};

TEST_F(MicroUsbStartTest, StartHandsOverTheFlagEnablesInterruptsAndStartsCameraAndHead) {
    Micro& micro = ReadyMicro(true);

    EXPECT_EQ(micro.StartAcquisition(), kSuccess);

    // The flag set on the controller in ReadyMicro has to arrive in the device with the start.
    EXPECT_TRUE(micro.GetDevice()->GetStatusFlag());
    EXPECT_EQ(RequestsOf(kInterruptEnableRequest), 1u);
    const auto log = Bus().TransferLog();
    // Request and value are both matched, so the same request sent with another value is not taken
    // for the start.
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const auto& record) {
                                return record.kind == OrvelSim::UsbTransferRecord::Kind::control &&
                                       record.setup.request == kDecodeRequest &&
                                       record.setup.value == kDecodeStart;
                            }),
              1)
        << "the camera's start command";
    EXPECT_TRUE(WrittenInOrder(WritesTo(Traffic(), kControlDevice), {kUSBHeadStart}))
        << "the head's sequencer start register";

    micro.AbortAcquisition();
    EXPECT_FALSE(micro.IsAcquiring());
    EXPECT_EQ(OrvelDevice::LoadShared(OrvelDevice::Words(0).acquiring), 0u);
}

TEST_F(MicroUsbStartTest, HeadIsStartedEvenWhenTheDeviceRefusesAndThenAborted) {
    Micro& micro = ReadyMicro(false);
    // The abort restarts the sequencer of EMCCD heads, which makes it visible as register writes
    // that can be ordered against the head's start.
    micro.SetEMCCDHead(true);

    const uint32_t result = micro.StartAcquisition();

    EXPECT_NE(result, kSuccess);
    // Unlike the PCI start, which skips the re-arm after a failure, the USB start still writes the
    // head's start register once the device has refused. The abort has to come after it, or the
    // head would be left running.
    EXPECT_TRUE(WrittenInOrder(WritesTo(Traffic(), kControlDevice),
                               {kUSBHeadStart, kSequencerRestart[0], kSequencerRestart[1]}))
        << "the abort follows the start of the head";
    EXPECT_FALSE(micro.IsAcquiring());
    EXPECT_FALSE(micro.IsAcquisitionPrepared());
}

}  // namespace
