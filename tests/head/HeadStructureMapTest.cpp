// The page map of the USB image: strides, the product-dependent pages and the pages the largest
// structures end on.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "SimulatedBusController.h"
#include "head/HeadData.h"
#include "settings/AcqData.h"

namespace {

// Each test builds a page map for one product number, head version and count of sensor outputs,
// then checks where page kinds land. Map prepares the head and PageOf turns a kind into a page
// number, while tests that care about exact places index the map directly.
class HeadStructureMap : public ::testing::Test {
protected:
    // The product number goes into the controller before the head is built on it; version and
    // outputs are then set directly in the description, so no image has to be read first.
    THeadPageMap Map(int32_t productId, int32_t version, uint8_t outputs) {
        controller.productId = productId;
        THeadData head(controller, acqData);
        head.Description.EPROMVersion = version;
        head.Description.NoSensorOutputs = outputs;
        return head.MapUSBStructure();
    }

    // The page (offset / 256) of the first place of `kind`, or none.
    static std::optional<std::size_t> PageOf(const THeadPageMap& map, THeadPageKind kind,
                                             std::size_t stride = 256) {
        // Stops at the first match, so a kind with several places reports just one. The division
        // rounds down: with the default stride of 256, an offset of 510 gives page 1, so maps with
        // 255-byte pages need their own stride.
        for (const THeadPagePlace& place : map) {
            if (place.kind == kind) {
                return place.offset / stride;
            }
        }
        return std::nullopt;
    }

    SimulatedBusController controller;
    TAcqData acqData;
};

TEST_F(HeadStructureMap, PagesFollowAtTheStrideOfTheVersion) {
    const THeadPageMap v14 = Map(5, 14, 2);
    EXPECT_EQ(v14[1], (THeadPagePlace{THeadPageKind::Description, 255, 0}));
    EXPECT_EQ(v14[2], (THeadPagePlace{THeadPageKind::GainTable, 510, 0}));
    const THeadPageMap v15 = Map(5, 15, 2);
    // Index 1 moves from 255 to 256 between versions 14 and 15, and index 4 confirms the wider
    // stride further on: 4 * 256 = 1024.
    EXPECT_EQ(v15[1].offset, 256u);
    EXPECT_EQ(v15[4], (THeadPagePlace{THeadPageKind::GainTable, 1024, 2}));
}

TEST_F(HeadStructureMap, OneOutputFromVersion41LeavesAPageUnused) {
    // With one output, SensorVoltage sits on page 7 at version 40 but on page 8 at version 41, the
    // page it has with two outputs.
    EXPECT_EQ(PageOf(Map(26, 41, 1), THeadPageKind::SensorVoltage), 8u);
    EXPECT_EQ(PageOf(Map(26, 40, 1), THeadPageKind::SensorVoltage), 7u);
    EXPECT_EQ(PageOf(Map(26, 41, 2), THeadPageKind::SensorVoltage), 8u);
}

TEST_F(HeadStructureMap, ShortStructuresHaveNoFamilyPages) {
    EXPECT_EQ(PageOf(Map(1, 30, 2), THeadPageKind::CDS), 6u);
    EXPECT_EQ(PageOf(Map(1, 41, 1), THeadPageKind::CDS), 7u);
    EXPECT_EQ(PageOf(Map(1, 41, 1), THeadPageKind::GatePoint), 10u);
    EXPECT_FALSE(PageOf(Map(1, 41, 1), THeadPageKind::SpeedRegisters));
}

TEST_F(HeadStructureMap, LargestStructuresEndOnTheirLastPage) {
    struct Case {
        int32_t productId;
        THeadPageKind last;
        std::size_t page;
    };
    for (const Case c :
         {Case{17, THeadPageKind::PotsVoltages, 33}, Case{18, THeadPageKind::PotsVoltages, 33},
          Case{26, THeadPageKind::HighCapacityPAG, 32},
          Case{22, THeadPageKind::PotsVoltages, 31}}) {
        for (const uint8_t outputs : {uint8_t{1}, uint8_t{2}}) {
            const THeadPageMap map = Map(c.productId, 43, outputs);
            // The last page must not depend on the output count. For product 17 that is page 33,
            // offset 33 * 256 = 8448.
            EXPECT_EQ(map.back().kind, c.last) << c.productId;
            EXPECT_EQ(map.back().offset, c.page * 256)
                << c.productId << " outputs " << int{outputs};
        }
    }
}

TEST_F(HeadStructureMap, FamilyPagesOfTheVexaUltraAndIntensifiedHeads) {
    std::vector<std::size_t> pages;
    // PageOf would report only page 6 here, so the loop collects each SpeedRegisters page;
    // comparing vectors also fixes their order and number.
    for (const THeadPagePlace& place : Map(17, 43, 2)) {
        if (place.kind == THeadPageKind::SpeedRegisters) {
            pages.push_back(place.offset / 256);
        }
    }
    EXPECT_EQ(pages, (std::vector<std::size_t>{6, 7, 8, 9}));
    EXPECT_EQ(PageOf(Map(9, 30, 2), THeadPageKind::Intensifier), 7u);
    EXPECT_EQ(PageOf(Map(7, 30, 1), THeadPageKind::AFE), 7u);
}

}  // namespace
