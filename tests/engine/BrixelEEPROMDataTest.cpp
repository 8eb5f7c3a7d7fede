#include "engine/BrixelEEPROMData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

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
    EXPECT_EQ(record.MaximumGainBytes(), (std::array<uint8_t, 2>{0xE8, 0x03}));
    EXPECT_EQ(record.FitTemperatureBytes()[0], 0xBA);
    EXPECT_EQ(record.GetFitTemperature(), -70);
    EXPECT_EQ(record.GetWriteCounter(), 255);

    EXPECT_EQ(record.Clear(), 0);
    EXPECT_EQ(record.GetMaximumGain(), 0);
    EXPECT_EQ(record.GetFitTemperature(), 0);
    EXPECT_EQ(record.GetWriteCounter(), 0);
    const auto& area = record.CoefficientArea();
    EXPECT_TRUE(std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0; }));
}
