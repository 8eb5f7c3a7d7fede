// The family pages of the USB medium: the speed-register walk with its bounds, the intensifier
// page with its pushes to the head, and the gater and gate point pages of the USB Quell head.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "PageImage.h"
#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"
#include "sim/i2c/RegisterMapDevice.h"

namespace {

using Bytes = std::vector<uint8_t>;

class HeadDataFamilyPages : public ::testing::Test {
protected:
    void MakeHead(int32_t productId, int32_t version, uint8_t outputs = 2) {
        controller.productId = productId;
        head = std::make_unique<THeadData>(controller, acqData);
        head->Description.EPROMVersion = version;
        head->Description.NoSensorOutputs = outputs;
    }

    // A USB image whose speed-register page k holds records whose bytes all read 0x10 × (k + 1)
    // plus the record's index on the page.
    Bytes ImageWithRecordPages(int32_t rowBytes) {
        Bytes image(static_cast<std::size_t>(head->GetStructurePageCount()) * 256, 0);
        int32_t k = 0;
        for (const THeadPagePlace& place : head->MapUSBStructure()) {
            if (place.kind != THeadPageKind::SpeedRegisters) {
                continue;
            }
            ++k;
            for (int32_t j = 0; j < 256 / rowBytes; ++j) {
                std::fill_n(
                    image.begin() + static_cast<std::ptrdiff_t>(place.offset) + j * rowBytes,
                    rowBytes, static_cast<uint8_t>(0x10 * k + j));
            }
        }
        return image;
    }

    // The first byte of each row of the table, rows of `rowBytes`.
    std::vector<int> RowMarks(int32_t rowBytes, int rows) const {
        std::vector<int> marks;
        for (int r = 0; r < rows; ++r) {
            marks.push_back(acqData.SpeedRegisterTable[r * rowBytes]);
        }
        return marks;
    }

    SimulatedBusController controller;
    TAcqData acqData;
    std::unique_ptr<THeadData> head;
};

TEST_F(HeadDataFamilyPages, SixSpeedsOfAVexaUltraHeadRunOnToTheAmplifiersSecondPage) {
    MakeHead(17, 43);
    acqData.number_readout_speeds = 6;
    const Bytes image = ImageWithRecordPages(63);
    head->DecodeSpeedRegisterPages(image, head->MapUSBStructure());
    EXPECT_EQ(RowMarks(63, 12), (std::vector<int>{0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x30, 0x31,
                                                  0x32, 0x33, 0x40, 0x41}));
}

TEST_F(HeadDataFamilyPages, AmplifiersTakeThePagesInTurn) {
    // Each amplifier starts on the page after the last one taken and runs on to one more when
    // its records do not fit, whichever family step placed the page. Marks: the page's number
    // among the speed-register pages in the high digit, the record's place on it in the low.
    struct Case {
        const char* name;
        int32_t productId;
        uint8_t outputs;
        int32_t speeds;
        int32_t rowBytes;
        std::vector<int> rows;  // amplifier after amplifier; 8 is a row no page gave
    };
    const std::vector<Case> cases{
        // Three records fit the first page: the second amplifier's are on the second page.
        {"Vexa Ultra, three speeds", 17, 2, 3, 63, {0x10, 0x11, 0x12, 0x20, 0x21, 0x22}},
        // Three pages with one output: the third page starts a third amplifier.
        {"Vexa Ultra, one output", 17, 1, 2, 63, {0x10, 0x11, 0x20, 0x21, 0x30, 0x31}},
        // Six records take the two pages a two-output Brenta head has; none is left for the
        // second amplifier.
        {"Brenta, six speeds", 5, 2, 6, 43, {0x10, 0x11, 0x12, 0x13, 0x14, 0x20, 8, 8, 8, 8, 8, 8}},
        {"Brenta, five speeds", 5, 2, 5, 43, {0x10, 0x11, 0x12, 0x13, 0x14, 0x20, 0x21, 0x22}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill_n(acqData.SpeedRegisterTable, sizeof acqData.SpeedRegisterTable, uint8_t{8});
        MakeHead(c.productId, c.productId == 5 ? 30 : 43, c.outputs);
        acqData.number_readout_speeds = c.speeds;
        head->DecodeSpeedRegisterPages(ImageWithRecordPages(c.rowBytes), head->MapUSBStructure());
        EXPECT_EQ(RowMarks(c.rowBytes, static_cast<int>(c.rows.size())), c.rows);
    }
}

TEST_F(HeadDataFamilyPages, WrittenImageGivesTheAmplifiersTheirPagesAsTheLoadTakesThem) {
    // Three speeds of a two-output Vexa Ultra head, each row marked with its number.
    MakeHead(17, 43);
    acqData.number_readout_speeds = 3;
    for (int row = 0; row < 6; ++row) {
        std::fill_n(acqData.SpeedRegisterTable + row * 63, 63, static_cast<uint8_t>(0x40 + row));
    }
    const THeadPageMap map = head->MapUSBStructure();
    const Bytes image = head->EncodeUSBStructureImage();
    std::vector<std::size_t> pages;
    for (const THeadPagePlace& place : map) {
        if (place.kind == THeadPageKind::SpeedRegisters) {
            pages.push_back(place.offset);
        }
    }
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(image[pages[0] + 2 * 63], 0x42);
    EXPECT_EQ(image[pages[1]], 0x43) << "the second amplifier on the second page";
    EXPECT_EQ(image[pages[1] + 2 * 63], 0x45);

    std::fill_n(acqData.SpeedRegisterTable, 6 * 63, uint8_t{0});
    head->DecodeSpeedRegisterPages(image, map);
    EXPECT_EQ(RowMarks(63, 6), (std::vector<int>{0x40, 0x41, 0x42, 0x43, 0x44, 0x45}));
}

TEST_F(HeadDataFamilyPages, EveryPageAfterTheSecondAmplifierStartsAnAmplifierOfItsOwn) {
    // A map of six speed-register pages of four 63-byte records, four speeds an amplifier: each
    // page starts an amplifier. Amplifiers 0 to 3 fill the table exactly; the pages of amplifiers
    // 4 and 5, whose rows would lie past its end, are not read.
    MakeHead(17, 43);
    acqData.number_readout_speeds = 4;
    std::fill_n(acqData.SpeedRegisterTable, sizeof acqData.SpeedRegisterTable, uint8_t{8});
    THeadPageMap map;
    Bytes image(6 * 256, 0);
    for (std::size_t k = 0; k < 6; ++k) {
        map.push_back({THeadPageKind::SpeedRegisters, k * 256, 0});
        std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(k * 256), 4 * 63,
                    static_cast<uint8_t>(0x10 * (k + 1)));
    }
    head->DecodeSpeedRegisterPages(image, map);
    EXPECT_EQ(RowMarks(63, 16), (std::vector<int>{0x10, 0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0x20,
                                                  0x30, 0x30, 0x30, 0x30, 0x40, 0x40, 0x40, 0x40}));

    // A one-output head of this family has three pages: the third holds the third amplifier's
    // rows, as the load reads them.
    MakeHead(17, 43, 1);
    acqData.number_readout_speeds = 2;
    for (int row = 0; row < 6; ++row) {
        std::fill_n(acqData.SpeedRegisterTable + row * 63, 63, static_cast<uint8_t>(0x40 + row));
    }
    std::vector<std::size_t> pages;
    for (const THeadPagePlace& place : head->MapUSBStructure()) {
        if (place.kind == THeadPageKind::SpeedRegisters) {
            pages.push_back(place.offset);
        }
    }
    ASSERT_EQ(pages.size(), 3u);
    const Bytes written = head->EncodeUSBStructureImage();
    EXPECT_EQ(written[pages[1] + 63], 0x43) << "the second amplifier's second row";
    EXPECT_EQ(written[pages[2]], 0x44) << "the third amplifier's first row";
    EXPECT_EQ(written[pages[2] + 63], 0x45);
}

TEST_F(HeadDataFamilyPages, RowsStayInsideTheRegisterTable) {
    // The settings record's default of 64 speeds: amplifier 0's rows fill the table, amplifier
    // 1's rows would start past its end and are not written.
    MakeHead(17, 43);
    ASSERT_EQ(acqData.number_readout_speeds, 64);
    head->DecodeSpeedRegisterPages(ImageWithRecordPages(63), head->MapUSBStructure());
    EXPECT_EQ(RowMarks(63, 16), (std::vector<int>{0x10, 0x11, 0x12, 0x13, 0x20, 0x21, 0x22, 0x23, 8,
                                                  8, 8, 8, 8, 8, 8, 8}));
}

TEST_F(HeadDataFamilyPages, IntensifiedHeadTakesItsValuesAndSendsThemToTheHead) {
    controller.bus.Attach(13, std::make_shared<OrvelSim::RegisterMapDevice>());
    controller.bus.Attach(75, std::make_shared<OrvelSim::RegisterMapDevice>());
    MakeHead(9, 20);
    PageImage page;
    page.Text(50, "TYPE12345").U8(76, 0x44).U8(87, 0x21).U16(96, 0x1234).U16(98, 0x0300);
    page.U16(136, 0xF340).U16(116, 700).F32(10, 1.5f);
    controller.bus.Log().Clear();
    ASSERT_EQ(head->DecodeIntensifierBlock(page), 0);
    ASSERT_EQ(head->DecodeIntensifierGainBlock(page), 0);
    const THeadDescription& d = head->Description;
    EXPECT_EQ(std::string(d.IntensifierTypeNo, 9), "TYPE12345");
    EXPECT_EQ(d.TempTripHigh, 0x1234);
    EXPECT_EQ(d.TempTripLow, 0xF340);
    EXPECT_EQ(d.Gain[0], 700);
    EXPECT_EQ(d.PhotoElectrons[0], 1.5f);

    std::vector<std::pair<uint8_t, Bytes>> writes;
    for (const auto& transfer : controller.bus.Log().Transfers()) {
        if (transfer.direction == OrvelSim::I2CTransfer::Direction::Write) {
            writes.emplace_back(transfer.address, transfer.bytes);
        }
    }
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0], std::make_pair(uint8_t{13}, Bytes{8, 0x21, 0x44}));
    EXPECT_EQ(writes[1], std::make_pair(uint8_t{75}, Bytes{5, 0x12, 0x34}));
}

TEST_F(HeadDataFamilyPages, OldIntensifierStructureHasByteGainsAndNoTrips) {
    MakeHead(9, 18);
    head->Description.TempTripLow = 7;
    PageImage page;
    page.U8(0, 9).U16(116, 700).U16(136, 0xF340).U16(96, 0x1111);
    ASSERT_EQ(head->DecodeIntensifierBlock(page), 0);
    ASSERT_EQ(head->DecodeIntensifierGainBlock(page), 0);
    EXPECT_EQ(head->Description.Gain[0], 9);
    EXPECT_EQ(head->Description.TempTripHigh, 0x1111) << "from version 17";
    EXPECT_EQ(head->Description.TempTripLow, 7) << "from version 20";
}

TEST_F(HeadDataFamilyPages, QuellBeforeVersion23KeepsItsGaterRecordButReadsItsGains) {
    MakeHead(15, 22);
    PageImage intensifier;
    intensifier.U16(116, 321);
    PageImage gater(256, 0x31);
    ASSERT_EQ(head->DecodeIntensifierGainBlock(intensifier), 0);
    ASSERT_EQ(head->DecodeGaterBlock(gater), 0);
    EXPECT_EQ(head->Description.Gain[0], 321);
    EXPECT_EQ(head->Description.USBQuellDDGSettings.mMaxRepRate, 500000u);
}

TEST_F(HeadDataFamilyPages, GaterTextsAreTerminatedInTheirLastByte) {
    MakeHead(15, 26);
    PageImage gater(256, 'x');
    ASSERT_EQ(head->DecodeGaterBlock(gater), 0);
    const TUSBQuellDDGSettings& q = head->Description.USBQuellDDGSettings;
    EXPECT_STREQ(q.mGaterVersion, "xxxxxxx");
    EXPECT_STREQ(q.mPhosphor, "xxx");
    EXPECT_EQ(q.mTubeType, uint32_t{'x'});
    EXPECT_EQ(q.mPAGAmpRst[11], 'x');
}

TEST_F(HeadDataFamilyPages, GatePointsOfEachFormAndTheirLimits) {
    MakeHead(15, 30);
    PageImage five(512);
    five.U8(1, 3).F32(5, 2.5f).F32(9, 1.0f).F32(9 + 16, 5.0f).F32(9 + 40 + 16, 15.0f);
    ASSERT_EQ(head->DecodeGatePointBlock(five), 0);
    const TFixedStringArray& table = head->Description.GateTable;
    EXPECT_TRUE(table.GateTableValid);
    EXPECT_EQ(table.NumberGatePoints, 3);
    EXPECT_EQ(table.GateOffset[0], 2.5f);
    EXPECT_EQ(table.GateOffset[1], 0.0f) << "from version 31";
    EXPECT_EQ(table.GateParams[0][0], 1.0f);
    EXPECT_EQ(table.GateParams[4][0], 5.0f);
    EXPECT_EQ(table.GateParams[4][2], 15.0f);

    head->Description.EPROMVersion = 31;
    PageImage four(512);
    four.U8(1, 25).F32(13, 3.0f).F32(17 + 16 * 24 + 12, 7.0f);
    ASSERT_EQ(head->DecodeGatePointBlock(four), 0);
    EXPECT_TRUE(table.GateTableValid);
    EXPECT_EQ(table.GateOffset[2], 3.0f);
    EXPECT_EQ(table.GateParams[7][24], 7.0f) << "the table ends at byte 416, in the next page";

    // The same 25 points cut at the page's end: no table.
    ASSERT_EQ(head->DecodeGatePointBlock(four.Bytes().first(256)), 0);
    EXPECT_FALSE(table.GateTableValid);
    EXPECT_EQ(table.NumberGatePoints, 25);

    four.U8(1, 1);
    ASSERT_EQ(head->DecodeGatePointBlock(four), 0);
    EXPECT_FALSE(table.GateTableValid);
}

TEST_F(HeadDataFamilyPages, GatePointsAreClearedOnEveryOtherHeadAndByAShortPage) {
    const struct {
        int32_t product;
        std::size_t pageBytes;
    } cases[] = {{12, 256}, {12, 2}, {15, 2}, {15, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "product " << c.product << ", " << c.pageBytes);
        MakeHead(c.product, 31);
        TFixedStringArray& table = head->Description.GateTable;
        table.NumberGatePoints = 5;
        table.GateOffset[1] = 4.0f;
        table.GateTableValid = true;
        PageImage page(256, 0x11);
        head->DecodeGatePointBlock(page.Bytes().first(c.pageBytes));
        EXPECT_EQ(table.NumberGatePoints, 0);
        EXPECT_EQ(table.GateOffset[1], 0.0f);
        EXPECT_FALSE(table.GateTableValid);
    }
}

}  // namespace
