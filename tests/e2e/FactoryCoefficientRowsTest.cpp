// The factory EM coefficient rows (SpeedParN) of the shipped simulation descriptions are one
// calibration per EM register: descriptions whose registers are alike when new carry the same
// rows, and the SDK's conversion of each row gives that register's gains. The tool
// tests/tools/FactoryEmRows.cpp writes them (scripts/factory-em-rows).
#include "FactoryRows.h"
#include "engine/EMProfile.h"
#include "head/EMGainConversion.h"
#include "settings/AcqData.h"
#include "sim/head/HeadStructureImageBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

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

// The calibration of the shipped law, measured: within 2 % of the law over the fitted gains at
// the fit temperature and within 3.6 % 15 degrees either side, where the one shift factor of
// the whole curve adds its part. 5 % leaves room for the noise of another calibration; a law
// changed without new rows misses by more (a stage probability 1 % higher puts the gains near
// 1000 about 7 % higher).
constexpr double kTolerance = 0.05;
// The calibration measures its shift 15 degrees from the fit temperature: the rows are held to
// the law that far either side.
constexpr int32_t kDegreesFromFit = 15;
// About fifty DAC values inside the fitted gains at each temperature.
constexpr uint32_t kDACStep = 32;

// The SDK's settings converting with row `row` of `head`'s EM gain fit at `celsius`, in the
// four-coefficient form the rows hold (A, B, C and the shift per degree).
void UseRow(const THeadDescription& head, std::size_t row, int32_t celsius, TAcqData& settings) {
    settings.mEMGainCalcMode = 0;
    settings.number_readout_speeds = static_cast<int32_t>(row) + 1;
    settings.readout_index = static_cast<int32_t>(row);
    settings.set_temperature = celsius;
    settings.mEMFitTemperature = head.EMFitTemp;
    std::ranges::copy(head.SpeedPar[row], settings.mEMGainCoefficients[row]);
}

struct Deviation {
    double relative = 0.0;
    uint32_t dac = 0;
    int32_t gain = 0;
    double lawGain = 0.0;
    uint32_t points = 0;
};

// The worst deviation of the SDK's gain from the law's at `celsius`, over the DAC values whose
// law gain lies in the gain window the calibration fits (below it the curve is not fitted, above
// it only extrapolated), beyond the SDK's rounding to a whole gain. A value the SDK cannot
// convert counts as a whole miss.
Deviation WorstDeviation(const TAcqData& settings, const OrvelSim::EmGainLaw& law, double celsius) {
    Deviation worst;
    for (uint32_t dac = 0; dac <= OrvelSim::EmGainLaw::kMaximumRegisterValue; dac += kDACStep) {
        const double lawGain = law.Gain(dac, celsius);
        if (lawGain < kMinFitGain || lawGain > kMaxFitGain) {
            continue;
        }
        ++worst.points;
        int32_t gain = 0;
        const bool converted =
            EMGainConversion::DACToGain(settings, static_cast<int32_t>(dac), gain) == 1;
        const double relative =
            converted ? std::max(0.0, std::fabs(gain - lawGain) - 0.5) / lawGain : 1.0;
        if (relative > worst.relative) {
            worst = {relative, dac, gain, lawGain, worst.points};
        }
    }
    return worst;
}

// Each row of each camera, as its head record holds it, against the camera's own register new.
// The law knows no channel or speed: every row is held to the same curve.
TEST(FactoryRows, EachRowGivesTheGainsOfItsCamerasRegisterNew) {
    const auto settings = std::make_unique<TAcqData>();
    uint32_t rowsChecked = 0;
    for (const auto& [name, camera] : ShippedCameras()) {
        OrvelSim::HeadStructureImageBuilder builder(camera);
        std::vector<std::size_t> rows;
        for (const auto& entry : camera.structure) {
            builder.Apply(entry);
            if (const auto index = RowIndex(entry.key + "=")) {
                rows.push_back(*index);
            }
        }
        const THeadDescription& head = builder.Record().Description;
        const OrvelSim::EmGainLaw law(Unaged(camera.emGain));
        for (const std::size_t row : rows) {
            ASSERT_LT(row, std::size(head.SpeedPar)) << name;
            for (const int32_t offset : {-kDegreesFromFit, 0, kDegreesFromFit}) {
                const int32_t celsius = head.EMFitTemp + offset;
                UseRow(head, row, celsius, *settings);
                const Deviation worst = WorstDeviation(*settings, law, celsius);
                const auto where = testing::Message()
                                   << name << " [" << camera.section << "] SpeedPar" << row
                                   << " at " << celsius << " C";
                EXPECT_GT(worst.points, 0u) << where;
                EXPECT_LE(worst.relative, kTolerance) << where << ", DAC " << worst.dac << ": gain "
                                                      << worst.gain << ", law " << worst.lawGain;
            }
            ++rowsChecked;
        }
    }
    EXPECT_GT(rowsChecked, 0u);
}

}  // namespace
}  // namespace e2e_test
