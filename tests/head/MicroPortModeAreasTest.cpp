// The head controller's port-mode areas: which area is in force follows the slot's capability
// and settings records, and storing an area touches only the one in force.
#include <gtest/gtest.h>

#include "head/MicroSimulation.h"
#include "head/ReadoutAreaRecord.h"
#include "pattern/PatternFileQueries.h"
#include "settings/CameraCapabilities.h"

namespace {

using OrvelTest::MicroUsbTest;

// Checks port-mode behaviour in two parts. The first edits slot 0's live settings, stores areas
// through the controller and compares what each mode's area holds, flattened to TStored so that
// one equality covers six numbers. The capability record has to be in the slot before mode 1 or 2
// counts, which is why a scope object publishes it. The second part needs no camera: it passes a
// locally built settings record to GetPortOutputMasks and compares both masks with a table.
struct TStored {
    int32_t hbin, vbin, hstart, hend, vstart, vend;
    bool operator==(const TStored&) const = default;
};

TStored Stored(const TReadoutAreaRecord& area) {
    return {area.HorizontalBinning(), area.VerticalBinning(), area.FirstColumn(),
            area.LastColumn(),        area.FirstRow(),        area.LastRow()};
}

// Hands slot 0 a capability record for the scope and takes it back before it goes.
class ScopedCapabilities {
public:
    ScopedCapabilities(OrvelTest::TestSlotTables& slots, Micro& micro)
        : mSlots(slots), mCapabilities(micro, slots.Settings(0), TPatternFileQueries()) {
        mSlots.SetCapabilities(0, &mCapabilities);
    }
    // The body runs before mCapabilities is destroyed, so the slot drops its pointer while the
    // record still exists.
    ~ScopedCapabilities() { mSlots.SetCapabilities(0, nullptr); }
    // A copy's destructor would clear the slot while the first object's record was still in use.
    ScopedCapabilities(const ScopedCapabilities&) = delete;
    ScopedCapabilities& operator=(const ScopedCapabilities&) = delete;

private:
    OrvelTest::TestSlotTables& mSlots;
    TCameraCapabilities mCapabilities;
};

}  // namespace

TEST_F(MicroUsbTest, KolmXLPortModeChoosesTheAreaInForce) {
    AttachProgrammedCamera(22);
    Micro& micro = MakeMicro();
    TAcqData& settings = Slots().Settings(0);
    settings.mPortMode.Set(1);
    EXPECT_FALSE(micro.IsMultiPortReadout()) << "no capability record yet";

    const ScopedCapabilities capabilities(Slots(), micro);
    EXPECT_TRUE(micro.IsMultiPortReadout());
    EXPECT_FALSE(micro.IsDualPortReadout());

    settings.mPortMode.Set(2);
    EXPECT_FALSE(micro.IsMultiPortReadout());
    EXPECT_TRUE(micro.IsDualPortReadout());
    // Taken by value, because GetPortModeArea points at the live area and a later comparison
    // through it would prove nothing.
    const TStored single = Stored(*micro.GetPortModeArea(0));
    // Mode 2 is in force, so area 2 takes the values; the fourth argument, 10, also becomes
    // FullImageHEnd.
    micro.SetReadoutArea(2, 4, 3, 10, 5, 12);
    EXPECT_EQ(Stored(*micro.GetPortModeArea(2)), (TStored{2, 4, 3, 10, 5, 12}));
    EXPECT_EQ(Stored(*micro.GetPortModeArea(0)), single);
    EXPECT_EQ(settings.FullImageHEnd, 10);

    // Nothing was stored for the single port: selecting it leaves the area alone.
    settings.mPortMode.Set(0);
    micro.ApplySensorPortMode();
    EXPECT_EQ(settings.FullImageHEnd, 10);
    // With mode 0 in force this fills area 0 with last column 20. Applying mode 2 then brings back
    // 10 and mode 0 brings 20, so each area keeps its own values.
    micro.SetReadoutArea(1, 1, 1, 20, 1, 30);
    settings.mPortMode.Set(2);
    micro.ApplySensorPortMode();
    EXPECT_EQ(settings.FullImageHEnd, 10);
    settings.mPortMode.Set(0);
    micro.ApplySensorPortMode();
    EXPECT_EQ(settings.FullImageHEnd, 20);
}

TEST_F(MicroUsbTest, OtherCamerasAlwaysUseTheSinglePortArea) {
    AttachProgrammedCamera(12);
    Micro& micro = MakeMicro();
    TAcqData& settings = Slots().Settings(0);
    const ScopedCapabilities capabilities(Slots(), micro);
    for (const int32_t mode : {1, 2}) {
        settings.mPortMode.Set(mode);
        EXPECT_FALSE(micro.IsMultiPortReadout()) << mode;
        EXPECT_FALSE(micro.IsDualPortReadout()) << mode;
        // The mode doubles as the first column, so the second round stores 2 and a store that went
        // to area 2 would show there.
        micro.SetReadoutArea(1, 1, mode, 20, 1, 20);
        EXPECT_EQ(micro.GetPortModeArea(0)->FirstColumn(), mode);
    }
    EXPECT_EQ(micro.GetPortModeArea(1)->FirstColumn(), 1);
    EXPECT_EQ(micro.GetPortModeArea(2)->FirstColumn(), 1);
}

namespace {

using OrvelTest::MicroPciTest;

struct TMasks {
    uint8_t first, second;
    bool operator==(const TMasks&) const = default;
};

TMasks MasksOf(const Micro& micro, int32_t portMode, int32_t port, int32_t outputs,
               int32_t selector = 0) {
    TAcqData settings;
    settings.mPortMode.Set(portMode);
    settings.mSensorPort = TSensorPort(port);
    settings.mPortsAvailablePerSensorHalf = static_cast<uint8_t>(outputs);
    settings.miDualPortSelector = selector;
    // No expected mask is 99, so a mask the call leaves unwritten fails the comparison.
    TMasks masks{99, 99};
    micro.GetPortOutputMasks(settings, masks.first, masks.second);
    return masks;
}

TEST_F(MicroPciTest, OutputMasksFollowThePortModeAndTheOutputCount) {
    const Micro& micro = MakeMicro();
    // Mode 1 sets one bit per output in both masks: 2 outputs give 3, 4 give 15, and 200 is held
    // to eight bits, 255. Mode 2 fills just the mask the selector picks. Mode 0 sets a single bit:
    // ports 0 and 1 go to the first mask, 2 and 3 to the second, and the odd port takes the
    // highest output, so port 3 gives 2 with two outputs and 128 with 200. No outputs give no
    // bits.
    const struct {
        int32_t portMode, port, outputs, selector;
        TMasks expected;
    } cases[] = {
        {1, 0, 2, 0, {3, 3}},     {2, 0, 2, 0, {3, 0}},     {2, 0, 2, 1, {0, 3}},
        {0, 0, 2, 0, {1, 0}},     {0, 1, 2, 0, {2, 0}},     {0, 2, 2, 0, {0, 1}},
        {0, 3, 2, 0, {0, 2}},     {1, 0, 4, 0, {15, 15}},   {1, 0, 0, 0, {0, 0}},
        {0, 1, 0, 0, {0, 0}},     {1, 0, 8, 0, {255, 255}}, {1, 0, 200, 0, {255, 255}},
        {0, 3, 200, 0, {0, 128}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MasksOf(micro, c.portMode, c.port, c.outputs, c.selector), c.expected)
            << "mode " << c.portMode << " port " << c.port << " outputs " << c.outputs;
    }
}

}  // namespace
