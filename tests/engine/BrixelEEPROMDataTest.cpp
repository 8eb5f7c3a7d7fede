/*
 * Checks the calibration record first in memory alone (byte layout, slot range, field widths),
 * then against simulated PCI and USB cameras, and last on a slot with no initialised camera. The
 * camera tests write one record and read the result into another, so a value has to pass through
 * the SDK to be seen. Where the EEPROM's own content matters they also load the head data afresh,
 * since a record read back could come from the SDK's copy.
 */
#include "engine/BrixelEEPROMData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "api/InformationFixture.h"

// A slot takes five 4-byte words, so slot n starts at byte 20n and slot 1 fills bytes 20 to 39.
// Only four words carry values; the fifth stays zero.
TEST(BrixelEEPROMData, SlotsAreFiveLittleEndianWordsInTheirPlaceOfTheArea) {
    TBrixelEEPROMData record;
    ASSERT_EQ(record.SetSlot(1, {1.0f, -2.0f, 0.5f, 3.75f}), 0);
    const auto& area = record.CoefficientArea();
    const std::array<uint8_t, 20> expected = {
        0x00, 0x00, 0x80, 0x3F,  // 1.0f
        0x00, 0x00, 0x00, 0xC0,  // -2.0f
        0x00, 0x00, 0x00, 0x3F,  // 0.5f
        0x00, 0x00, 0x70, 0x40,  // 3.75f
        0x00, 0x00, 0x00, 0x00,  // unused word
    };
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), area.begin() + 20));
    // Writing slot 1 leaves slot 0, the 20 bytes before it, untouched.
    EXPECT_TRUE(std::all_of(area.begin(), area.begin() + 20, [](uint8_t b) { return b == 0; }));
    TBrixelEEPROMData::TSlot slot;
    ASSERT_EQ(record.GetSlot(1, slot), 0);
    EXPECT_EQ(slot.mShiftFactor, 3.75f);
    EXPECT_EQ(slot.mCoefficientB, -2.0f);
}

TEST(BrixelEEPROMData, OnlySlotsZeroToFifteenAreAddressed) {
    TBrixelEEPROMData record;
    EXPECT_EQ(record.SetSlot(15, {50000.0f, -100000.0f, 10000.0f, 10.0f}), 0);
    EXPECT_EQ(record.SetSlot(16, {1.0f, 1.0f, 1.0f, 1.0f}), -1);
    // Filled with 7 so that the refused read of slot 16 can be seen to leave the caller's slot as
    // it was.
    TBrixelEEPROMData::TSlot slot{7.0f, 7.0f, 7.0f, 7.0f};
    EXPECT_EQ(record.GetSlot(16, slot), -1);
    EXPECT_EQ(slot.mCoefficientA, 7.0f);
    EXPECT_EQ(record.GetSlot(15, slot), 0);
    EXPECT_EQ(slot.mCoefficientA, 50000.0f);
}

TEST(BrixelEEPROMData, FieldsHaveTheirEEPROMWidthsAndClearSetsThemToZero) {
    TBrixelEEPROMData record;
    record.SetMaximumGain(1000);
    record.SetFitTemperature(-70);
    record.SetWriteCounter(255);
    record.SetSlot(0, {1.0f, 1.0f, 1.0f, 1.0f});
    // 1000 is 0x03E8, stored low byte first.
    EXPECT_EQ(record.MaximumGainBytes(), (std::array<uint8_t, 2>{0xE8, 0x03}));
    EXPECT_EQ(record.FitTemperatureBytes()[0], 0xBA);
    EXPECT_EQ(record.GetFitTemperature(), -70);
    EXPECT_EQ(record.GetWriteCounter(), 255);

    // All fields were set to nonzero values above, so the zeros that follow are the work of Clear.
    EXPECT_EQ(record.Clear(), 0);
    EXPECT_EQ(record.GetMaximumGain(), 0);
    EXPECT_EQ(record.GetFitTemperature(), 0);
    EXPECT_EQ(record.GetWriteCounter(), 0);
    const auto& area = record.CoefficientArea();
    EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0; }));
}

// The record over shipped simulated cameras, whose head data the fixture loads as start-up does.
namespace {

// The base class depends on the template parameter, so its members have to be reached through
// this->.
template <class Fixture>
class BrixelEEPROMDataCameraTest : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        this->PutInformationInSlot();
    }

    // What a record freshly read from the camera holds.
    static TBrixelEEPROMData ReadRecord() {
        TBrixelEEPROMData record;
        EXPECT_EQ(record.Read(), 0);
        return record;
    }
};

using RecordCameras =
    ::testing::Types<OrvelTest::InformationPciTest, OrvelTest::InformationUsbTest>;
// Runs each TYPED_TEST below once on the PCI camera and once on the USB camera.
TYPED_TEST_SUITE(BrixelEEPROMDataCameraTest, RecordCameras);

TYPED_TEST(BrixelEEPROMDataCameraTest, WrittenRecordIsReadBackAfterTheCommit) {
    TBrixelEEPROMData record = this->ReadRecord();
    EXPECT_EQ(record.GetWriteCounter(), 0) << "a camera never calibrated";
    EXPECT_EQ(record.GetMaximumGain(), 1000);

    // The four slots every head structure stores.
    for (uint32_t slot = 0; slot < 4; ++slot) {
        const float k = static_cast<float>(slot);
        ASSERT_EQ(record.SetSlot(slot, {12.5f + k, -300.0f - k, 40.25f, 3.75f + k}), 0);
    }
    record.SetMaximumGain(1000);
    record.SetFitTemperature(-70);
    ASSERT_EQ(record.Write(), 0);
    // Write updates the counter in the record it is called on, as well as the stored one.
    EXPECT_EQ(record.GetWriteCounter(), 1);

    const TBrixelEEPROMData read = this->ReadRecord();
    for (uint32_t slot = 0; slot < 4; ++slot) {
        TBrixelEEPROMData::TSlot got;
        ASSERT_EQ(read.GetSlot(slot, got), 0);
        const float k = static_cast<float>(slot);
        EXPECT_EQ(got.mCoefficientA, 12.5f + k) << slot;
        EXPECT_EQ(got.mCoefficientB, -300.0f - k) << slot;
        EXPECT_EQ(got.mCoefficientC, 40.25f) << slot;
        EXPECT_EQ(got.mShiftFactor, 3.75f + k) << slot;
    }
    EXPECT_EQ(read.GetMaximumGain(), 1000);
    EXPECT_EQ(read.FitTemperatureBytes()[0], 0xBA);
    EXPECT_EQ(read.GetWriteCounter(), 1);
    // The EEPROM itself holds them, not only the SDK's copy.
    const std::unique_ptr<THeadData> fresh = this->LoadFreshHeadData();
    const THeadDescription& eeprom = fresh->Description;
    EXPECT_EQ(eeprom.EMFitTemp, -70);
    // Slot 2's shift factor, the fourth word of its row: 3.75 + 2 = 5.75.
    EXPECT_EQ(eeprom.SpeedPar[2][3], 5.75f);
}

TYPED_TEST(BrixelEEPROMDataCameraTest, CounterWrapsAndResetsToZero) {
    TBrixelEEPROMData record = this->ReadRecord();
    record.SetWriteCounter(255);
    ASSERT_EQ(record.Write(), 0);
    EXPECT_EQ(record.GetWriteCounter(), 0);
    EXPECT_EQ(this->ReadRecord().GetWriteCounter(), 0);

    // The same record is used again: its counter, now 0 after the wrap, is set to 6 and the write
    // stores 7.
    record.SetWriteCounter(6);
    ASSERT_EQ(record.Write(), 0);
    EXPECT_EQ(this->ReadRecord().GetWriteCounter(), 7);
    TBrixelEEPROMData resetter;
    // A 9 that must not reach the camera: the reset stores 0 whatever the record holds, and leaves
    // the record's own counter alone.
    resetter.SetWriteCounter(9);
    EXPECT_EQ(resetter.ResetWriteCounter(), 0);
    EXPECT_EQ(resetter.GetWriteCounter(), 9) << "the record's own fields are not used";
    EXPECT_EQ(this->ReadRecord().GetWriteCounter(), 0);
    EXPECT_EQ(this->LoadFreshHeadData()->Description.BrixelWrites[1], 0);
}

TYPED_TEST(BrixelEEPROMDataCameraTest, RefusedEEPROMWriteFailsTheWriteAndTheReset) {
    TBrixelEEPROMData record = this->ReadRecord();
    // Set after the read, so only the write and the reset meet the fault.
    this->Head().Faults().eepromWriteFails = true;
    EXPECT_EQ(record.Write(), -1);
    EXPECT_EQ(record.GetWriteCounter(), 1) << "the counter stays incremented";
    EXPECT_EQ(record.ResetWriteCounter(), -1);
    this->Head().Faults().eepromWriteFails = false;
    // The record counted to 1, but the EEPROM still has the 0 it started with.
    EXPECT_EQ(this->LoadFreshHeadData()->Description.BrixelWrites[1], 0);
}

using BrixelEEPROMDataNoCameraTest = OrvelTest::ApiPciTest;

// Uses the plain API fixture, which is never initialised here, so the slot has no head data to
// read or write.
TEST_F(BrixelEEPROMDataNoCameraTest, EveryOperationFailsOnAnUninitialisedSlot) {
    TBrixelEEPROMData record;
    // Nonzero markers, so a failed Read that cleared or overwrote the fields would show.
    record.SetMaximumGain(77);
    record.SetWriteCounter(3);
    EXPECT_EQ(record.Read(), -1);
    EXPECT_EQ(record.GetMaximumGain(), 77) << "nothing read";
    EXPECT_EQ(record.Write(), -1);
    // Unlike a refused EEPROM write, which comes after the increment and leaves the counter
    // raised, this failure comes before it, so 3 stays 3.
    EXPECT_EQ(record.GetWriteCounter(), 3) << "the first item was refused: no increment";
    EXPECT_EQ(record.ResetWriteCounter(), -1);
}

}  // namespace
