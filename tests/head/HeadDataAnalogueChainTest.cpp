/*
 * Checks how THeadData decodes the pages with voltages, CDS settings, sensitivities and
 * temperature control. A test makes a head, sets EPROMVersion where the result depends on it,
 * fills a PageImage at chosen byte offsets, runs one decoder and looks at the result. Plain values
 * land in the head's Description, while sensitivities go through the acquisition data into a
 * recording table that the fixture can still see. The version has to be set before the decoder
 * runs, because it decides which bytes are taken and which fields keep their earlier values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PageImage.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "settings/SensitivityTable.h"
#include "settings/VoltageAdjustValues.h"
#include "sim/i2c/RegisterMapDevice.h"

namespace {

// The test tables hold values from -1 to 47.25, so an entry that still reads 99 was not written.
constexpr float kUntouched = 99.0f;

// A count conversion with a sensitivity table of I × 3 × 2 entries, all kUntouched at first.
class TableCountConvert : public TCountConvert, public ISensitivityTable {
public:
    // Six entries per row: 4 rows give 24 entries and 8 rows give 48.
    explicit TableCountConvert(int32_t rows) : mRows(rows), mValues(rows * 6, kUntouched) {}

    TSensitivityShape GetSensitivityShape() const override { return {mRows, 3, 2}; }

    // Returns 1 and stores nothing for an index outside the shape or a negative value. The test
    // with a negative sensitivity relies on the old entry surviving.
    int32_t SetSensitivity(float value, int32_t i, int32_t j, int32_t k) override {
        if (i < 0 || i >= mRows || j < 0 || j >= 3 || k < 0 || k >= 2 || value < 0.0f) {
            return 1;
        }
        mValues[Index(i, j, k)] = value;
        return 0;
    }

    float GetSensitivity(int32_t i, int32_t j, int32_t k) const override {
        return mValues[Index(i, j, k)];
    }

    float At(int32_t i, int32_t j, int32_t k) const { return mValues[Index(i, j, k)]; }
    // Takes the entry's position in the page's table. vector::at throws past the end, so a wrong
    // position fails the test.
    float At(std::size_t flat) const { return mValues.at(flat); }

private:
    // The last index runs fastest, in the order of the floats on a page: (3, 2, 1) is (3 * 3 + 2)
    // * 2 + 1 = 23, the last entry of a 4-row table.
    static std::size_t Index(int32_t i, int32_t j, int32_t k) {
        return static_cast<std::size_t>((i * 3 + j) * 2 + k);
    }

    int32_t mRows;
    std::vector<float> mValues;
};

// Records what the decoder passes on, so a test can tell a call from no call.
class ValuesVoltageAdjust : public TCCDVoltageAdjust, public IVoltageAdjustValues {
public:
    void SetVoltage(int32_t index, uint8_t value) override {
        if (index == 0 || index == 1) {
            voltages[index] = value;
        }
    }
    void SetEnable(uint8_t value) override { enable = value; }
    uint8_t GetVoltage(int32_t index) const override {
        return index == 0 || index == 1 ? static_cast<uint8_t>(voltages[index]) : 0;
    }
    uint8_t GetEnable() const override { return static_cast<uint8_t>(enable); }

    // Wider than the uint8_t that is passed in, so -1 cannot come from a page byte and marks a
    // value that was not set.
    int32_t voltages[2] = {-1, -1};
    int32_t enable = -1;
};

// A table block of `entries` floats counting 0.25, 1.25, 2.25 ... from `offset` on.
void PutTable(PageImage& page, std::size_t offset, int entries) {
    // Quarters of this size are exact in a float, so the tests can compare with EXPECT_EQ. Entry
    // 23 sits at offset + 92 and holds 23.25.
    for (int n = 0; n < entries; ++n) {
        page.F32(offset + 4 * n, 0.25f + n);
    }
}

class HeadDataAnalogueChain : public ::testing::Test {
protected:
    // Starts a test, or a new case within one, with a fresh Description and a table full of
    // kUntouched. The product ID and the count conversion are in place before the head is
    // constructed.
    void MakeHead(int32_t productId, int32_t rows = 4) {
        controller.productId = productId;
        auto table = std::make_unique<TableCountConvert>(rows);
        // The plain pointer has to be taken before the move, which leaves `table` empty.
        countConvert = table.get();
        acqData.SetCountConvert(std::move(table));
        head = std::make_unique<THeadData>(controller, acqData);
    }

    // Puts a device on the bus whose registers 0 and 255 hold one byte each, the two values that
    // the reference offset test varies.
    void AttachFrontEnd(uint8_t register0, uint8_t register255) {
        auto frontEnd = std::make_shared<OrvelSim::RegisterMapDevice>();
        const uint8_t r0[] = {register0};
        const uint8_t r255[] = {register255};
        frontEnd->SetRegister(0, r0);
        frontEnd->SetRegister(255, r255);
        controller.bus.Attach(IHeadController::kFrontEndDevice, frontEnd);
    }

    THeadDescription& D() { return head->Description; }

    SimulatedBusController controller;
    TAcqData acqData;
    // Does not own the table; it is valid until the next MakeHead sets another one.
    TableCountConvert* countConvert = nullptr;
    // Declared last and so destroyed first, while the controller and acquisition data it was built
    // with still exist.
    std::unique_ptr<THeadData> head;
};

TEST_F(HeadDataAnalogueChain, SensorVoltagePageCarriesVoltagesAndCDSSamples) {
    MakeHead(5);
    D().EPROMVersion = 14;
    PageImage page;
    // The 16-bit samples start at byte 108, so entry 3 is at 108 + 2 * 3 = 114. They are signed:
    // 0xFFFE comes back as -2.
    page.U8(0, 11).U8(79, 22).U8(80, 99).U8(100, 1).U8(103, 4).U16(108, 0xFFFE).U16(114, 300);
    ASSERT_EQ(head->DecodeSensorVoltageBlock(page), 0);
    EXPECT_EQ(D().BrentaVoltages[0], 11);
    EXPECT_EQ(D().BrentaVoltages[79], 22);
    EXPECT_EQ(D().BrentaCDSSamples[0], 1);
    EXPECT_EQ(D().BrentaCDSSamples[3], 4);
    EXPECT_EQ(D().BrentaCDSSamples16[0], -2);
    EXPECT_EQ(D().BrentaCDSSamples16[3], 300);
}

// The page's four reference offsets at bytes 104 to 107 replace the earlier ones only if both the
// version and the front end's registers agree.
TEST_F(HeadDataAnalogueChain, ReferenceOffsetsFollowTheFrontEndTest) {
    struct Case {
        int32_t version;
        bool frontEndAnswers;
        uint8_t register0;
        uint8_t register255;
        bool taken;
    };
    // Version 14 does not take them even with register 0 at 21. At version 15, 21 is enough alone,
    // 20 also needs a register 255 that is not zero, and 19 fails whatever register 255 holds. A
    // front end that does not answer counts as a failed test.
    const std::vector<Case> cases{
        {14, true, 21, 0, false}, {15, true, 20, 0, false}, {15, true, 20, 1, true},
        {15, true, 21, 0, true},  {15, true, 19, 9, false}, {15, false, 21, 1, false},
    };
    for (const Case& c : cases) {
        // The controller outlives each case, so the device of the previous case has to go first;
        // otherwise the absent case would still find one.
        controller.bus.Detach(IHeadController::kFrontEndDevice);
        if (c.frontEndAnswers) {
            AttachFrontEnd(c.register0, c.register255);
        }
        MakeHead(5);
        D().EPROMVersion = c.version;
        // Stands for what the description page left behind. These values differ from the page's 41
        // to 44, so keeping and replacing can be told apart.
        const uint8_t fromDescriptionPage[4] = {1, 2, 3, 0};
        std::copy(std::begin(fromDescriptionPage), std::end(fromDescriptionPage),
                  D().BrentaReferenceOffset);
        PageImage page;
        page.U8(104, 41).U8(105, 42).U8(106, 43).U8(107, 44);
        ASSERT_EQ(head->DecodeSensorVoltageBlock(page), 0);
        const uint8_t expected0 = c.taken ? 41 : 1;
        const uint8_t expected3 = c.taken ? 44 : 0;
        EXPECT_EQ(D().BrentaReferenceOffset[0], expected0)
            << "version " << c.version << " front end " << int(c.register0) << "/"
            << int(c.register255) << (c.frontEndAnswers ? "" : " absent");
        EXPECT_EQ(D().BrentaReferenceOffset[3], expected3);
    }
}

TEST_F(HeadDataAnalogueChain, VoltageAdjusterTakesItsValuesFromVersion22) {
    MakeHead(12);
    auto adjuster = std::make_unique<ValuesVoltageAdjust>();
    // Kept for the checks, since Description owns the adjuster after the move.
    ValuesVoltageAdjust* values = adjuster.get();
    D().VoltageAdjust = std::move(adjuster);
    PageImage page;
    page.U8(139, 7).U8(140, 8).U8(141, 1);

    D().EPROMVersion = 21;
    ASSERT_EQ(head->DecodeSensorVoltageBlock(page), 0);
    // Still -1: version 21 makes no call at all, rather than passing on zeros.
    EXPECT_EQ(values->voltages[0], -1);
    EXPECT_EQ(values->enable, -1);

    D().EPROMVersion = 22;
    ASSERT_EQ(head->DecodeSensorVoltageBlock(page), 0);
    EXPECT_EQ(values->voltages[0], 7);
    EXPECT_EQ(values->voltages[1], 8);
    EXPECT_EQ(values->enable, 1);
}

// A missing adjuster is no error: the decoder returns 0 and the voltages of the same page are
// still taken.
TEST_F(HeadDataAnalogueChain, HeadWithoutVoltageAdjusterIgnoresItsBytes) {
    MakeHead(13);
    D().EPROMVersion = 22;
    PageImage page;
    page.U8(0, 5).U8(139, 7);
    EXPECT_EQ(head->DecodeSensorVoltageBlock(page), 0);
    EXPECT_EQ(D().BrentaVoltages[0], 5);

    D().VoltageAdjust = std::make_unique<TCCDVoltageAdjust>();  // one that takes no values
    EXPECT_EQ(head->DecodeSensorVoltageBlock(page), 0);
}

TEST_F(HeadDataAnalogueChain, CDSPageFieldsAndTheirVersions) {
    MakeHead(5);
    PageImage page;
    // Sets the first and last checked entry of each array, so that a wrong start or stride shows
    // up. The dividers, for example, start at byte 8, and entry 15 is at 8 + 2 * 15 = 38.
    page.U16(0, 10)
        .U16(6, 13)
        .U16(8, 100)
        .U16(38, 115)
        .U8(40, 50)
        .U8(55, 65)
        .U16(56, static_cast<uint16_t>(-80))
        .U16(58, 30)
        .Text(60, std::string(16, 'L'))
        .Text(76, "wafer")
        .Text(92, "pos")
        .U8(108, 0)
        .U8(123, 1)
        .U8(124, 7)
        .U8(139, 8);

    D().EPROMVersion = 17;
    ASSERT_EQ(head->DecodeCDSBlock(page), 0);
    EXPECT_EQ(D().CDSSamples[0], 10);
    EXPECT_EQ(D().CDSSamples[3], 13);
    EXPECT_EQ(D().DigitalPAGDivider[0], 100);
    EXPECT_EQ(D().DigitalPAGDivider[15], 115);
    EXPECT_EQ(D().DigitalPAGOffset[0], 50);
    EXPECT_EQ(D().DigitalPAGOffset[15], 65);
    EXPECT_EQ(D().MinTemp, -80);
    EXPECT_EQ(D().MaxTemp, 30);
    // Version 17 leaves the texts, the binning offsets and the speeds alone. AvailableSpeed[0]
    // stays 1 although byte 108 is 0.
    EXPECT_STREQ(D().STALot, "");
    EXPECT_EQ(D().DigitalBinPAGOffset[0], 0);
    EXPECT_EQ(D().AvailableSpeed[0], 1);

    D().EPROMVersion = 25;
    ASSERT_EQ(head->DecodeCDSBlock(page), 0);
    // The text fills bytes 60 to 75 and the next one starts at 76, so the page has no zero after
    // it and the decoder must supply the terminator.
    EXPECT_EQ(std::string(D().STALot), std::string(16, 'L')) << "16 characters, terminated";
    EXPECT_STREQ(D().STAWafer, "wafer");
    EXPECT_STREQ(D().STAPosition, "pos");
    EXPECT_EQ(D().DigitalBinPAGOffset[0], 7);
    EXPECT_EQ(D().DigitalBinPAGOffset[15], 8);
    // Version 25 brings the texts and binning offsets but still not the speeds, which have changed
    // by version 40.
    EXPECT_EQ(D().AvailableSpeed[0], 1);

    D().EPROMVersion = 40;
    ASSERT_EQ(head->DecodeCDSBlock(page), 0);
    EXPECT_EQ(D().AvailableSpeed[0], 0);
    EXPECT_EQ(D().AvailableSpeed[15], 1);
}

TEST_F(HeadDataAnalogueChain, CDSPageSensitivitiesFromVersion28) {
    MakeHead(22);
    PageImage page;
    // 24 floats take 96 bytes and end at byte 241, so this table fits inside the page.
    PutTable(page, 146, 24);
    D().EPROMVersion = 27;
    ASSERT_EQ(head->DecodeCDSBlock(page), 0);
    EXPECT_EQ(countConvert->At(0, 0, 0), kUntouched);

    D().EPROMVersion = 30;
    ASSERT_EQ(head->DecodeCDSBlock(page), 0);
    EXPECT_EQ(countConvert->At(0, 0, 0), 0.25f);
    EXPECT_EQ(countConvert->At(3, 2, 1), 23.25f);

    // The sensitivity page of the same structure replaces them.
    PageImage sensitivityPage;
    PutTable(sensitivityPage, 0, 24);
    // Both pages otherwise hold the same numbers, so the first entry is changed to show which page
    // was decoded last.
    sensitivityPage.F32(0, 8.0f);
    ASSERT_EQ(head->DecodeSensitivityBlock(sensitivityPage), 0);
    EXPECT_EQ(countConvert->At(0, 0, 0), 8.0f);
    EXPECT_EQ(countConvert->At(0, 0, 1), 1.25f);
}

// With product 17 the CDS page's table is skipped even at version 29. The separate page carries
// all 48 entries from byte 0.
TEST_F(HeadDataAnalogueChain, VexaUltraSensitivitiesComeOnlyFromTheirOwnPage) {
    MakeHead(17, 8);
    D().EPROMVersion = 29;
    PageImage page;
    PutTable(page, 146, 24);
    ASSERT_EQ(head->DecodeCDSBlock(page), 0);
    EXPECT_EQ(countConvert->At(0, 0, 0), kUntouched);

    PageImage sensitivityPage;
    PutTable(sensitivityPage, 0, 48);
    ASSERT_EQ(head->DecodeSensitivityBlock(sensitivityPage), 0);
    EXPECT_EQ(countConvert->At(0, 0, 0), 0.25f);
    EXPECT_EQ(countConvert->At(7, 2, 1), 47.25f);
}

TEST_F(HeadDataAnalogueChain, NegativeSensitivityKeepsItsEntry) {
    MakeHead(5);
    PageImage page;
    PutTable(page, 0, 24);
    // Entry 5 starts at byte 20. The table refuses the negative value, yet the decoder goes on
    // with entry 6 and still returns 0.
    page.F32(4 * 5, -1.0f);
    ASSERT_EQ(head->DecodeSensitivityBlock(page), 0);
    EXPECT_EQ(countConvert->At(5), kUntouched);
    EXPECT_EQ(countConvert->At(4), 4.25f);
    EXPECT_EQ(countConvert->At(6), 6.25f);
}

TEST_F(HeadDataAnalogueChain, LargeSensitivityTableOfTheCDSPageRunsOnIntoTheNextPage) {
    MakeHead(26, 8);
    D().EPROMVersion = 29;
    // The CDS page followed by the next page of the image: the 192-byte table ends at its byte 81.
    PageImage image(512, 0);
    // The table ends at 146 + 192 = 338, which is 82 bytes into the second page.
    PutTable(image, 146, 48);
    ASSERT_EQ(head->DecodeCDSBlock(image), 0);
    for (std::size_t n = 0; n < 48; ++n) {
        EXPECT_EQ(countConvert->At(n), 0.25f + static_cast<float>(n)) << n;
    }

    // Given the page alone (the device-81 medium), the entries wholly inside it.
    MakeHead(26, 8);
    D().EPROMVersion = 29;
    ASSERT_EQ(head->DecodeCDSBlock(image.Bytes().first(256)), 0);
    EXPECT_EQ(countConvert->At(26), 26.25f);
    // From byte 146 the page has 110 bytes left, room for 27 whole floats, entries 0 to 26. Entry
    // 27 starts at byte 254 and would cross the end.
    EXPECT_EQ(countConvert->At(27), kUntouched);
}

TEST_F(HeadDataAnalogueChain, NoCountConversionLeavesTheRestOfThePage) {
    controller.productId = 5;
    // Built without MakeHead, so no count conversion has been set. The table is passed over, and
    // the fields before it are still decoded.
    THeadData bare(controller, acqData);
    bare.Description.EPROMVersion = 30;
    PageImage page;
    page.U16(0, 42);
    PutTable(page, 146, 24);
    EXPECT_EQ(bare.DecodeCDSBlock(page), 0);
    EXPECT_EQ(bare.Description.CDSSamples[0], 42);
}

TEST_F(HeadDataAnalogueChain, TemperatureControlBytesFromVersion21) {
    MakeHead(5);
    PageImage page;
    // The rate is unsigned, so 0xC8 gives 200, while the shutdown temperature is signed and 0xF6
    // gives -10.
    page.U8(142, 0x03).U8(143, 0xC8).U8(144, 0xF6).U8(145, 30);
    D().EPROMVersion = 20;
    ASSERT_EQ(head->DecodeTemperatureControlBytes(page), 0);
    // A reference, so the later checks see what each new decode wrote.
    const TTemperatureRateControl& control = D().TemperatureRateControl;
    EXPECT_FALSE(control.TempRateControlEnable);
    EXPECT_EQ(control.TemperatureRate, 3u);

    D().EPROMVersion = 21;
    ASSERT_EQ(head->DecodeTemperatureControlBytes(page), 0);
    EXPECT_TRUE(control.TempRateControlEnable);
    EXPECT_EQ(control.TemperatureRate, 200u);
    EXPECT_EQ(control.TemperatureShutdown, -10);
    EXPECT_EQ(control.TemperatureCheckInterval, 30u);

    page.U8(142, 0x02);
    ASSERT_EQ(head->DecodeTemperatureControlBytes(page), 0);
    EXPECT_FALSE(control.TempRateControlEnable) << "only bit 0 counts";
}

TEST_F(HeadDataAnalogueChain, ShortPagesAreRefused) {
    MakeHead(5);
    const PageImage page;
    // Each length stops one byte before the last one the tests above use or the full page holds:
    // 141 bytes lose the enable at byte 141, and 145 lose the interval at byte 145.
    EXPECT_EQ(head->DecodeSensorVoltageBlock(page.Bytes().first(141)), THeadData::kBlockRefused);
    EXPECT_EQ(head->DecodeCDSBlock(page.Bytes().first(255)), THeadData::kBlockRefused);
    EXPECT_EQ(head->DecodeTemperatureControlBytes(page.Bytes().first(145)),
              THeadData::kBlockRefused);
}

}  // namespace
