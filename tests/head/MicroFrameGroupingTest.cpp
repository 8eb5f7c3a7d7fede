// Frame grouping through a real head controller on simulated heads: frames per transfer from the
// frame time, frames in the acquisition by mode, the two 512-byte flags and registers 144 to 147
// in their narrow and wide forms.
#include <gtest/gtest.h>

#include <vector>

#include "device/Device.h"
#include "head/MicroSimulation.h"
#include "settings/AcqTimingCalculator.h"

namespace {

using OrvelTest::MicroPciTest;
using OrvelTest::MicroUsbTest;
using OrvelTest::WritesTo;
using Bytes = std::vector<uint8_t>;
using Writes = std::vector<Bytes>;

constexpr uint8_t kControl = 112;

// Only the accumulate cycle is filled in, as it is the frame time these tests vary.
TAcqTimings CycleOf(float seconds) {
    TAcqTimings timings;
    timings.AccumulateCycle = seconds;
    return timings;
}

// The modes used below are 1 single scan, 2 accumulate, 3 kinetic, 4 fast kinetics and 5 run till
// abort. In kinetic mode the expected frame total is series times accumulations, and a total of 0
// means until aborted.
struct Plan {
    int32_t mode;
    uint32_t series;
    uint32_t accumulations;
    uint32_t pixels;
};

class FrameGroupingTest : public MicroUsbTest {
protected:
    // A frame-grouping USB head (`productId`, board id 3) with the acquisition `plan`.
    Micro& GroupingHead(int32_t productId, const Plan& plan) {
        AttachProgrammedCamera(productId);
        Micro& micro = MakeMicro();
        // Product 17 has the wide registers with board id 7 but not with 5 or 6, so it gets an id
        // of its own.
        micro.SetFrontEndBoardId(productId == 17 ? 7 : 3);
        TAcquisitionPlan acquisition;
        acquisition.acquisitionMode = plan.mode;
        acquisition.numberOfImages = plan.series;
        acquisition.accumulations = plan.accumulations;
        acquisition.imagePixels = plan.pixels;
        micro.SetAcquisitionPlan(acquisition);
        // Emptied last, so that ControlWrites sees only what the grouping call sends. Tests that
        // ask for several heads finish their checks on one before asking for the next.
        Head().Bus().Log().Clear();
        return micro;
    }
    Writes ControlWrites() { return WritesTo(Traffic(), kControl); }
};

// Narrow registers: 144 = flags | bits 8-13 of N, 145 = low byte of N, 146/147 = F.
Writes Narrow(uint32_t n, uint32_t frames, bool full, bool last) {
    // The flags take the top two bits of register 144. The mask 0x3F keeps a large N from running
    // into them.
    const auto flags = static_cast<uint8_t>((full ? 0x80 : 0) | (last ? 0x40 : 0));
    // For N 10, 100 frames and both flags this gives 144 = 0xC0, 145 = 10, 146 = 0 and 147 = 100.
    return {{144, static_cast<uint8_t>(((n >> 8) & 0x3F) | flags)},
            {145, static_cast<uint8_t>(n)},
            {146, static_cast<uint8_t>(frames >> 8)},
            {147, static_cast<uint8_t>(frames)}};
}

TEST_F(FrameGroupingTest, GroupsFollowTheFrameTime) {
    // N is the number of frames that fill 10 ms, rounded up: 1 ms gives 10, 3 ms gives 4 (3.33
    // rounded up) and 20 ms gives 1. Single scan and fast kinetics have one frame in all, so N
    // stays 1 in spite of the short cycle. With two-byte pixels, 4 frames of 1000 are 8000 bytes
    // and the 2 frames left over from 10 are 4000, neither a multiple of 512, so both flags are
    // clear. With 1024 pixels each frame is four whole blocks.
    const struct {
        const char* name;
        Plan plan;
        float cycle;
        uint32_t n;
        uint32_t frames;
        bool full;
        bool last;
    } cases[] = {
        {"kinetic 1 ms", {3, 100, 1, 1024}, 0.001f, 10, 100, true, true},
        {"3 ms rounds up", {3, 10, 1, 1024}, 0.003f, 4, 10, true, true},
        {"3 ms, 1000 pixels", {3, 10, 1, 1000}, 0.003f, 4, 10, false, false},
        {"above 10 ms", {3, 100, 1, 1024}, 0.02f, 1, 100, true, true},
        {"run till abort", {5, 0, 1, 1024}, 0.001f, 10, 0, true, true},
        {"accumulate without accumulations", {2, 1, 0, 1024}, 0.001f, 1, 0, true, true},
        {"single scan", {1, 1, 1, 1024}, 0.001f, 1, 1, true, true},
        {"fast kinetics", {4, 5, 1, 1024}, 0.001f, 1, 1, true, true},
    };
    for (const auto& c : cases) {
        Micro& micro = GroupingHead(12, c.plan);
        EXPECT_EQ(micro.WriteFrameGrouping(CycleOf(c.cycle), Slots().Settings(0)), c.n) << c.name;
        EXPECT_EQ(ControlWrites(), Narrow(c.n, c.frames, c.full, c.last)) << c.name;
        EXPECT_EQ(micro.GetExpectedFrameCount(), c.frames) << c.name;
        // The period is the same in every row, whatever N came out as.
        EXPECT_FLOAT_EQ(micro.GetMinTransferPeriod(), 0.01f) << c.name;
    }
}

TEST_F(FrameGroupingTest, MetadataRoundsTheFrameToEvenPixels) {
    // 1001 pixels + 64 metadata bytes: W = 1002 + 32 = 1034; 128 frames of it fill whole
    // 512-byte blocks, 128 frames of 1001 pixels would not.
    Micro& micro = GroupingHead(12, {3, 128, 1, 1001});
    micro.SetMetaDataEnabled(true);
    micro.GetDevice()->SetMetaDataBlockSize(64);
    // A cycle of 0.05 ms would ask for 200 frames in 10 ms, but the series has just 128. In bytes,
    // 128 x 1034 x 2 is 264704, or 517 blocks of 512, while 128 x 1001 x 2 would be 500.5 blocks.
    EXPECT_EQ(micro.WriteFrameGrouping(CycleOf(0.00005f), Slots().Settings(0)), 128u);
    EXPECT_EQ(ControlWrites(), Narrow(128, 128, true, true));
}

TEST_F(FrameGroupingTest, WideRegistersCarryFlagsInTheTopByte) {
    Micro& micro = GroupingHead(22, {3, 10, 1, 1000});
    EXPECT_EQ(micro.WriteFrameGrouping(CycleOf(0.003f), Slots().Settings(0)), 4u);
    // Each wide write is the register number and a 32-bit value, low byte first. Registers 145 and
    // 147 are not written on their own.
    EXPECT_EQ(ControlWrites(), (Writes{{144, 4, 0, 0, 0}, {146, 10, 0, 0, 0}}));
    Micro& whole = GroupingHead(22, {3, 100, 1, 1024});
    EXPECT_EQ(whole.WriteFrameGrouping(CycleOf(0.001f), Slots().Settings(0)), 10u);
    EXPECT_EQ(ControlWrites(), (Writes{{144, 10, 0, 0, 0xC0}, {146, 100, 0, 0, 0}}));
}

TEST_F(FrameGroupingTest, FrameCountsSaturateInsteadOfWrappingToUntilAborted) {
    // 100000 x 100000 is 10 to the 10th, beyond 32 bits, so the product has to be formed or
    // limited in a wider type.
    Micro& wide = GroupingHead(22, {3, 100000, 100000, 1024});
    wide.WriteFrameGrouping(CycleOf(0.02f), Slots().Settings(0));
    EXPECT_EQ(ControlWrites()[1], (Bytes{146, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(wide.GetExpectedFrameCount(), 0xFFFFFFFFu);
    // Cut to 16 bits, 65536 would be 0, the count that run till abort sends, and the head would
    // not stop by itself.
    Micro& narrow = GroupingHead(12, {3, 65536, 1, 1024});
    narrow.WriteFrameGrouping(CycleOf(0.02f), Slots().Settings(0));
    EXPECT_EQ(ControlWrites(), Narrow(1, 0xFFFF, true, true));
}

TEST_F(FrameGroupingTest, HeadsWithoutGroupingSendOneFrame) {
    Micro& micro = GroupingHead(12, {3, 100, 1, 1024});
    // Board id 2 replaces the 3 set by GroupingHead. The 1 ms cycle that gives groups of 10
    // elsewhere now gives 1, and no register is touched.
    micro.SetFrontEndBoardId(2);
    EXPECT_FALSE(micro.SupportsFrameGrouping());
    EXPECT_EQ(micro.WriteFrameGrouping(CycleOf(0.001f), Slots().Settings(0)), 1u);
    EXPECT_TRUE(ControlWrites().empty());
}

TEST_F(FrameGroupingTest, WideFormPredicate) {
    const struct {
        int32_t productId;
        int32_t boardId;
        bool wide;
    } cases[] = {{12, 3, false}, {21, 3, true},  {22, 3, true}, {26, 3, true},
                 {17, 7, true},  {17, 6, false}, {17, 5, false}};
    for (const auto& c : cases) {
        Micro& micro = GroupingHead(c.productId, {3, 1, 1, 1});
        // Overrides the board id that GroupingHead chose, so product 17 can be tried with each of
        // its boards.
        micro.SetFrontEndBoardId(c.boardId);
        EXPECT_EQ(micro.HasWideFrameGroupingRegisters(), c.wide) << c.productId;
    }
}

// A PCI head whose firmware predates frame grouping.
class PciFrameGroupingTest : public MicroPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = MicroPciTest::Camera();
        // Only the build differs from the fixture's usual camera, so the result below comes from
        // the firmware's age.
        camera.firmwareBuild = 145;
        return camera;
    }
};

// The head's firmware is read as Initialize reads it: the build kept for the camera outlives a
// head controller, and would otherwise be whatever an earlier test's head reported.
TEST_F(PciFrameGroupingTest, OldHeadFirmwareSendsOneFrameAndChangesNothing) {
    Micro& micro = OpenMicro();
    uint16_t firmwareVersion = 0;
    uint16_t firmwareBuild = 0;
    ASSERT_EQ(micro.GetHeadFirmwareVersion(firmwareVersion, firmwareBuild), kSuccess);
    ASSERT_EQ(firmwareBuild, 145);
    Head().Bus().Log().Clear();
    EXPECT_EQ(micro.WriteFrameGrouping(CycleOf(0.001f), Slots().Settings(0)), 1u);
    // Checks the whole bus, not just device 112 as the USB tests do.
    EXPECT_TRUE(Traffic().empty());
    EXPECT_FLOAT_EQ(micro.GetMinTransferPeriod(), 0.03f);
    // The wide form is reported even though this head cannot group, so it says nothing about
    // whether the registers may be written. CanGroupFrames answers that.
    EXPECT_TRUE(micro.HasWideFrameGroupingRegisters());
    EXPECT_FALSE(micro.CanGroupFrames());
}

}  // namespace
