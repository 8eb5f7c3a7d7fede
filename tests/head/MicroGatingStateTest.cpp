// The gating state of intensified heads through a real head controller: the PCI register bank
// with its shadows, the USB register-bank, state-code and Quell paths on simulated USB heads,
// and the DDG-Lite output synchronisation.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "head/MicroSimulation.h"
#include "support/ResultCodes.h"

namespace {

using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;
using Writes = std::vector<Bytes>;

constexpr uint32_t kBadState = 20066;
constexpr uint32_t kNotIntensified = 20130;
// These addresses serve twice: they pick a device's writes out of the logged traffic, and they
// name the device that is made to refuse its transfers.
constexpr uint8_t kGatingBank = 43;
constexpr uint8_t kControl = 112;
constexpr uint8_t kQuellGating = 65;

class PciGatingTest : public MicroPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = OrvelTest::MicroPciCamera();
        camera.registerDevices = {kGatingBank};
        return camera;
    }
    // Returns the bank writes logged since the last call. The copy is taken before the log is
    // cleared, so each expectation sees just the writes of the request before it.
    Writes GateWrites() {
        const Writes writes = WritesTo(Traffic(), kGatingBank);
        Head().Bus().Log().Clear();
        return writes;
    }
};

// Each pair is register then value. The first request has no known register contents, so registers
// 2 to 7 are all written. After that only differences go out: state 1 has 255 in register 6 and
// state 2 has it in register 7, so moving between them takes two writes.
TEST_F(PciGatingTest, FirstRequestWritesEveryRegisterAndARepeatNothing) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.ControlAcquisitionState(1), kSuccess);
    EXPECT_EQ(GateWrites(), (Writes{{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 255}, {7, 0}}));
    EXPECT_EQ(micro.ControlAcquisitionState(1), kSuccess);
    EXPECT_TRUE(GateWrites().empty());
    EXPECT_EQ(micro.ControlAcquisitionState(2), kSuccess);
    EXPECT_EQ(GateWrites(), (Writes{{6, 0}, {7, 255}}));
}

TEST_F(PciGatingTest, OutOfRangeStateWritesNothing) {
    Micro& micro = OpenMicro();
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.ControlAcquisitionState(6), kBadState);
    // The cast gives 4294967295. A range check made on a signed value would see -1 and could let
    // it through as below the upper limit.
    EXPECT_EQ(micro.ControlAcquisitionState(static_cast<uint32_t>(-1)), kBadState);
    EXPECT_TRUE(GateWrites().empty());
}

TEST_F(PciGatingTest, FailedWriteIsReportedAndRetried) {
    Micro& micro = OpenMicro();
    Head().Faults().SetI2CNack(kGatingBank, true);
    // The exact error code is left open. The test needs only that it is not success and that a
    // repeat gives the same one.
    const uint32_t failed = micro.ControlAcquisitionState(5);
    EXPECT_NE(failed, kSuccess);
    // The same failure on a repeat: nothing was taken as written.
    EXPECT_EQ(micro.ControlAcquisitionState(5), failed);
    Head().Faults().SetI2CNack(kGatingBank, false);
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.ControlAcquisitionState(5), kSuccess);
    // All six registers appear, including those whose value is 0, which shows that the refused
    // attempts left no register marked as already written.
    EXPECT_EQ(GateWrites(), (Writes{{2, 0}, {3, 255}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}));
}

class UsbGatingTest : public MicroUsbTest {
protected:
    // A USB head of `productId` with board revision text `revision` after the identity step.
    Micro& Identified(int32_t productId, const char* revision) {
        AttachProgrammedCamera(productId);
        Micro& micro = MakeMicro();
        TAcqData& settings = Slots().Settings(0);
        std::strncpy(settings.mHeadboard, revision, sizeof settings.mHeadboard - 1);
        settings.miEPROMVersion = 20;
        // The name has to be set before the identity step, because that step copies it into the
        // settings.
        micro.SetModelNameFromProductID();
        micro.ApplyHeadIdentity(settings);
        Head().Bus().Log().Clear();
        return micro;
    }
    Writes WritesAndClear(uint8_t address) {
        const Writes writes = WritesTo(Traffic(), address);
        Head().Bus().Log().Clear();
        return writes;
    }
};

// The Quell path writes a code to register 1 and then 0 to register 3: state 4 has code 15 and
// state 0 has code 4. Both writes are left out while the code stays the same.
TEST_F(UsbGatingTest, QuellHeadWritesItsCodeOnce) {
    Micro& micro = Identified(15, "");
    EXPECT_EQ(micro.ControlAcquisitionState(4), kSuccess);
    EXPECT_EQ(WritesAndClear(kQuellGating), (Writes{{1, 15}, {3, 0}}));
    EXPECT_EQ(micro.ControlAcquisitionState(4), kSuccess);
    EXPECT_TRUE(WritesAndClear(kQuellGating).empty());
    // Out of range: state 4's code, already there.
    EXPECT_EQ(micro.ControlAcquisitionState(6), kBadState);
    EXPECT_TRUE(WritesAndClear(kQuellGating).empty());
    EXPECT_EQ(micro.ControlAcquisitionState(0), kSuccess);
    EXPECT_EQ(WritesAndClear(kQuellGating), (Writes{{1, 4}, {3, 0}}));
}

// From the later revisions on, a single register, 199, carries the state. The codes run against
// the state numbers: states 3, 4 and 5 are written as 4, 3 and 2 in these tests.
TEST_F(UsbGatingTest, LaterRevisionWritesTheStateCode) {
    Micro& micro = Identified(9, "D");
    EXPECT_EQ(micro.ControlAcquisitionState(5), kSuccess);
    EXPECT_EQ(WritesAndClear(kControl), (Writes{{199, 2}}));
    EXPECT_EQ(micro.ControlAcquisitionState(5), kSuccess);
    EXPECT_TRUE(WritesAndClear(kControl).empty());
}

TEST_F(UsbGatingTest, FailedStateCodeIsReportedAndRetried) {
    Micro& micro = Identified(9, "E");
    Head().Faults().SetI2CNack(kControl, true);
    EXPECT_NE(micro.ControlAcquisitionState(3), kSuccess);
    Head().Faults().SetI2CNack(kControl, false);
    // Clears the log of the refused attempt, so that the one write found below belongs to the
    // retry.
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.ControlAcquisitionState(3), kSuccess);
    EXPECT_EQ(WritesAndClear(kControl), (Writes{{199, 4}}));
}

// Unlike the PCI bank, this path keeps no memory of what it wrote: a repeated state 3 sends all
// six registers again. An empty revision text counts as early, just like "B".
TEST_F(UsbGatingTest, EarlyRevisionWritesTheWholeBankEveryTime) {
    for (const char* revision : {"", "B"}) {
        Micro& micro = Identified(9, revision);
        const Writes state3{{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 255}, {7, 255}};
        EXPECT_EQ(micro.ControlAcquisitionState(3), kSuccess) << revision;
        EXPECT_EQ(WritesAndClear(kGatingBank), state3) << revision;
        EXPECT_EQ(micro.ControlAcquisitionState(3), kSuccess) << revision;
        EXPECT_EQ(WritesAndClear(kGatingBank), state3) << revision;
    }
}

TEST_F(UsbGatingTest, HeadsThatAreNotIntensifiedAreRefused) {
    Micro& micro = Identified(17, "");
    EXPECT_EQ(micro.ControlAcquisitionState(5), kNotIntensified);
    // No traffic at all, not merely no gating write: the refusal comes before anything is sent to
    // the head.
    EXPECT_TRUE(Traffic().empty());
}

TEST_F(UsbGatingTest, DDGLiteOutputFollowsChannelZero) {
    Micro& micro = Identified(9, "D");
    ASSERT_TRUE(micro.IsDDGLitePresent());
    TAcqData& settings = Slots().Settings(0);
    settings.mDDGLiteSettings.SetControlByte(0, 1);
    settings.mDDGLiteSettings.SetGlobalControlByte(2);
    settings.mDDGSettings.SetGateMode(4);
    EXPECT_EQ(micro.EnableDDGLiteOutput(settings), kSuccess);
    // Bit 0 of channel 0's control byte turns the output on. The gate mode moves from 4 to 5 and
    // the global byte from 2 to 3. The state code for 5 goes out first, then 1 to register 169.
    EXPECT_EQ(settings.mDDGSettings.GetGateMode(), 5);
    EXPECT_EQ(settings.mDDGLiteSettings.GetGlobalControlByte(), 3);
    EXPECT_EQ(WritesAndClear(kControl), (Writes{{199, 2}, {169, 1}}));
    // Output off: back to state 4.
    settings.mDDGLiteSettings.SetControlByte(0, 0);
    EXPECT_EQ(micro.EnableDDGLiteOutput(settings), kSuccess);
    EXPECT_EQ(settings.mDDGSettings.GetGateMode(), 4);
    // Switching off sends only the state code for 4. Register 169 is not written again.
    EXPECT_EQ(WritesAndClear(kControl), (Writes{{199, 3}}));
}

TEST_F(UsbGatingTest, DDGLiteGlobalByteNeedsTheLaterRevision) {
    // Two different codes keep the cases apart: 20991 for a revision that lacks the feature, and
    // 20089 for one that has it but whose write was refused.
    EXPECT_EQ(Identified(9, "C").SetDDGLiteGlobalControlByte(1), 20991u);
    Micro& micro = Identified(9, "D");
    Head().Faults().SetI2CNack(kControl, true);
    EXPECT_EQ(micro.SetDDGLiteGlobalControlByte(1), 20089u);
}

TEST(PackUInt32, LeastSignificantByteFirst) {
    std::array<uint8_t, 4> bytes{};
    EXPECT_EQ(Micro::PackUInt32(0x01020304u, bytes), 0);
    // The lowest byte, 0x04, lands at index 0 and the highest, 0x01, at index 3, whatever the byte
    // order of the machine running the test.
    EXPECT_EQ(bytes, (std::array<uint8_t, 4>{4, 3, 2, 1}));
}

}  // namespace
