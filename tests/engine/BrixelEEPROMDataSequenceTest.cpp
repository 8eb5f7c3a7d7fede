// The calibration record over the default simulated PCI camera started through Initialize: what
// a write commits to the EEPROM is what the next Initialize reads back, the counter included.
#include "engine/BrixelEEPROMData.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "api/ApiFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "support/ResultCodes.h"

namespace OrvelTest {
namespace {

// The slots every head structure stores; the EEPROM keeps their four coefficient words.
constexpr uint32_t kStoredSlots = 4;

// The offset k makes A, B and the shift factor differ from slot to slot, so a slot stored in the
// wrong place fails the comparison: slot 2 gives 23002.5, -120002.25, 11500.125 and 5.75. Each
// value is exact in a float, which lets the tests compare with EXPECT_EQ and no tolerance.
TBrixelEEPROMData::TSlot SlotValues(uint32_t slot) {
    const float k = static_cast<float>(slot);
    return {23000.5f + k, -120000.25f - k, 11500.125f, 3.75f + k};
}

// SetUp leaves the SDK uninitialised, so each test calls Start before it reads or writes a record.
class BrixelEEPROMDataRestartTest : public ApiPciTest {
protected:
    OrvelSim::CameraDescription Camera() const override { return ShippedCamera("default.ini"); }
    void SetUp() override {
        ApiPciTest::SetUp();
        WriteIni("[System]\nOperation=4\n");
    }
    void TearDown() override {
        TearDownSlots();
        ApiPciTest::TearDown();
    }

    uint32_t Start() { return Initialize(Directory().string().c_str()); }

    // Shuts the SDK down and starts it again, so the next read comes from the EEPROM.
    void Restart() {
        // A failed ASSERT here leaves only Restart; the calling test carries on with the SDK in
        // whatever state it was left.
        ASSERT_EQ(ShutDown(), kSuccess);
        ASSERT_EQ(Start(), kSuccess);
    }

    static TBrixelEEPROMData ReadRecord() {
        TBrixelEEPROMData record;
        // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
        EXPECT_EQ(record.Read(), 0);
        return record;
    }
};

TEST_F(BrixelEEPROMDataRestartTest, AWrittenRecordIsReadBackAfterShutDownAndInitialize) {
    ASSERT_EQ(Start(), kSuccess);
    EXPECT_EQ(ReadRecord().GetWriteCounter(), 0) << "a camera never calibrated";

    // Filled from empty rather than read from the camera, so its counter starts at 0 and the write
    // takes it to 1.
    TBrixelEEPROMData record;
    for (uint32_t slot = 0; slot < kStoredSlots; ++slot) {
        ASSERT_EQ(record.SetSlot(slot, SlotValues(slot)), 0);
    }
    record.SetMaximumGain(1000);
    record.SetFitTemperature(-70);
    ASSERT_EQ(record.Write(), 0);
    Restart();

    const TBrixelEEPROMData read = ReadRecord();
    for (uint32_t slot = 0; slot < kStoredSlots; ++slot) {
        TBrixelEEPROMData::TSlot got;
        ASSERT_EQ(read.GetSlot(slot, got), 0);
        const TBrixelEEPROMData::TSlot expected = SlotValues(slot);
        EXPECT_EQ(got.mCoefficientA, expected.mCoefficientA) << slot;
        EXPECT_EQ(got.mCoefficientB, expected.mCoefficientB) << slot;
        EXPECT_EQ(got.mCoefficientC, expected.mCoefficientC) << slot;
        EXPECT_EQ(got.mShiftFactor, expected.mShiftFactor) << slot;
    }
    EXPECT_EQ(read.GetMaximumGain(), 1000);
    // The temperature is kept as one two's complement byte: 256 - 70 = 186 = 0xBA.
    EXPECT_EQ(read.FitTemperatureBytes()[0], 0xBA);
    EXPECT_EQ(read.GetFitTemperature(), -70);
    EXPECT_EQ(read.GetWriteCounter(), 1) << "a cleared record writes 1";
}

TEST_F(BrixelEEPROMDataRestartTest, TheCounterThatReachesTheEEPROMIsTheOneReadAfterARestart) {
    ASSERT_EQ(Start(), kSuccess);
    struct Case {
        const char* name;
        uint8_t recordCounter;
        uint8_t counterAfterRestart;
    };
    // Write increments the counter before storing it, in eight bits: 255 + 1 becomes 0, 6 becomes
    // 7.
    const Case cases[] = {
        {"255 wraps", 255, 0},
        {"incremented", 6, 7},
    };
    for (const Case& c : cases) {
        TBrixelEEPROMData record = ReadRecord();
        record.SetWriteCounter(c.recordCounter);
        ASSERT_EQ(record.Write(), 0) << c.name;
        Restart();
        EXPECT_EQ(ReadRecord().GetWriteCounter(), c.counterAfterRestart) << c.name;
    }

    // The EEPROM holds 7 from the last case, so the 0 read after the restart can only come from
    // the reset.
    TBrixelEEPROMData resetter;
    EXPECT_EQ(resetter.ResetWriteCounter(), 0);
    Restart();
    EXPECT_EQ(ReadRecord().GetWriteCounter(), 0) << "reset";
}

TEST_F(BrixelEEPROMDataRestartTest, ARefusedEEPROMWriteFailsAndTheEEPROMKeepsItsRecord) {
    ASSERT_EQ(Start(), kSuccess);
    TBrixelEEPROMData record = ReadRecord();
    record.SetFitTemperature(-70);
    ASSERT_EQ(record.Write(), 0);
    Restart();

    // Set only after the restart, so the record with -70 and counter 1 is already in the EEPROM;
    // reads still succeed under this fault.
    Head().Faults().eepromWriteFails = true;
    TBrixelEEPROMData changed = ReadRecord();
    changed.SetFitTemperature(-55);
    EXPECT_EQ(changed.Write(), -1);
    EXPECT_EQ(changed.GetWriteCounter(), 2) << "the record's counter stays incremented";
    EXPECT_EQ(changed.ResetWriteCounter(), -1);
    // Lifted before the restart, which makes the next read show the EEPROM's content and not what
    // the refused write left in the SDK's copy: still -70 and 1, not -55 and 2.
    Head().Faults().eepromWriteFails = false;
    Restart();

    const TBrixelEEPROMData read = ReadRecord();
    EXPECT_EQ(read.GetFitTemperature(), -70);
    EXPECT_EQ(read.GetWriteCounter(), 1);
}

}  // namespace
}  // namespace OrvelTest
