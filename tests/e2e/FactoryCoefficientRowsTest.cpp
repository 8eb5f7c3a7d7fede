// The factory EM coefficient rows (SpeedParN) of the shipped simulation descriptions are one
// calibration per EM register: descriptions whose registers are alike when new carry the same
// rows. The tool tests/tools/FactoryEmRows.cpp writes them (scripts/factory-em-rows).
#include "FactoryRows.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace e2e_test {
namespace {

// Every index both have holds the same row.
TEST(FactoryRows, DescriptionsSharingARegisterCarryTheSameRows) {
    const auto descriptions = ShippedDescriptions();
    for (std::size_t a = 0; a < descriptions.size(); ++a) {
        const auto rowsA = RowsOf(OrvelTest::ShippedSystems() / descriptions[a].first);
        for (std::size_t b = a + 1; b < descriptions.size() && !rowsA.empty(); ++b) {
            if (Unaged(descriptions[a].second.emGain) != Unaged(descriptions[b].second.emGain)) {
                continue;
            }
            const auto rowsB = RowsOf(OrvelTest::ShippedSystems() / descriptions[b].first);
            for (const auto& [index, row] : rowsA) {
                const auto other = rowsB.find(index);
                if (other != rowsB.end()) {
                    EXPECT_EQ(row, other->second) << descriptions[a].first << " and "
                                                  << descriptions[b].first << ": SpeedPar" << index;
                }
            }
        }
    }
}

}  // namespace
}  // namespace e2e_test
