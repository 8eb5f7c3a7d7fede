// Writes the factory EM coefficient rows (SpeedParN) of the shipped simulation descriptions in
// sim/systems/ with the calibration engine itself: a whole calibration of the unaged register of
// each EM law the descriptions with rows use, once per law, its fits and shift factors stored as
// the rows of every description with that law. Descriptions sharing a law share its rows, so no
// law's calibration writes over another's. A tool, not a test (the rows are data, made once):
// scripts/factory-em-rows builds and runs it, and the suite checks that the rows agree with
// each other and with the law (tests/e2e/FactoryCoefficientRowsTest.cpp).
#include "e2e/FactoryRows.h"
#include "e2e/RecalibrationFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace e2e_test {
namespace {

using OrvelSim::EmGainParameters;

// "A,B,C,S" of one coefficient slot, as the head structure's text keys hold them.
std::string RowText(const TEMFitRecord& fit) {
    char text[128];
    std::snprintf(text, sizeof text, "%.7g,%.7g,%.7g,%.4g", fit.mCoefficientA, fit.mCoefficientB,
                  fit.mCoefficientC, fit.mShiftFactor);
    return text;
}

// Writes `file` again with every line that `replace` gives a new text for replaced; false (and
// the file untouched) when it replaced none.
bool RewriteLines(const std::filesystem::path& file,
                  const std::function<std::optional<std::string>(const std::string&)>& replace) {
    std::ifstream in(file);
    std::string written;
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        if (auto replaced = replace(line)) {
            line = std::move(*replaced);
            any = true;
        }
        written += line + "\n";
    }
    in.close();
    if (any) {
        std::ofstream(file) << written;
    }
    return any;
}

// Replaces the value of every "SpeedParN=" line of `file` with row N of `rows` (the last row
// where the file has more rows than the camera has speeds); false when it has none.
bool RewriteRows(const std::filesystem::path& file, const std::vector<std::string>& rows) {
    return RewriteLines(file, [&](const std::string& line) -> std::optional<std::string> {
        const auto index = RowIndex(line);
        if (!index) {
            return std::nullopt;
        }
        return line.substr(0, line.find('=') + 1) + rows[std::min(*index, rows.size() - 1)];
    });
}

// Replaces "SpeedKParJ=" (K = row + 1, J = coefficient + 1) of a head INI file with the
// coefficients of `rows`; false when it has none.
bool RewriteHeadIniRows(const std::filesystem::path& file, const std::vector<std::string>& rows) {
    return RewriteLines(file, [&](const std::string& line) -> std::optional<std::string> {
        unsigned speed = 0;
        unsigned coefficient = 0;
        char equals = 0;
        if (std::sscanf(line.c_str(), "Speed%uPar%u%c", &speed, &coefficient, &equals) != 3 ||
            equals != '=' || speed < 1 || coefficient < 1 || coefficient > 4) {
            return std::nullopt;
        }
        std::string row = rows[std::min<std::size_t>(speed - 1, rows.size() - 1)] + ",";
        for (unsigned skip = 1; skip < coefficient; ++skip) {
            row.erase(0, row.find(',') + 1);
        }
        return line.substr(0, line.find('=') + 1) + row.substr(0, row.find(','));
    });
}

// Head INI files of the shipped heads, each restating the head of a description's camera.
constexpr std::array<std::pair<const char*, const char*>, 1> kHeadIniFiles{
    {{"emccd512-head.ini", "default.ini"}}};

// One description (the first by name) for each EM law the descriptions with rows use.
std::vector<std::string> OnePerLaw() {
    std::vector<std::string> names;
    std::vector<EmGainParameters> laws;
    for (const auto& [name, camera] : ShippedDescriptions()) {
        if (!RowsOf(OrvelTest::ShippedSystems() / name).empty() &&
            std::ranges::none_of(
                laws, [&](const EmGainParameters& law) { return law == Unaged(camera.emGain); })) {
            names.push_back(name);
            laws.push_back(Unaged(camera.emGain));
        }
    }
    return names;
}

// default.ini's camera with the register of the description named by the parameter, new.
class FactoryRowsTest : public RecalibrationEndToEndTest,
                        public ::testing::WithParamInterface<std::string> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = RecalibrationEndToEndTest::Camera();
        camera.emGain = Register();
        return camera;
    }
    static EmGainParameters Register() {
        return Unaged(engine_test::SystemCamera(GetParam().c_str()).emGain);
    }
};

TEST_P(FactoryRowsTest, WriteTheEnginesCalibrationOfTheUnagedRegister) {
    ConnectEngine();
    engine_test::TEngineProbe& engine = *mEngine;
    ASSERT_EQ(engine.MeasureGainRange(), 0);
    ASSERT_EQ(engine.MeasureTemperatureVariance(), 0);
    ASSERT_EQ(engine.CalculateCoefficients(), 0);
    std::vector<std::string> rows;
    for (std::size_t slot = 0; slot < engine.GetSlotHSSpeeds().size(); ++slot) {
        for (const auto& profile : engine.GetFitProfiles()) {
            TEMFitRecord fit;
            if (profile->GetADChannel() == engine.GetSlotADChannels()[slot] &&
                profile->GetHSSpeedValue() == engine.GetSlotHSSpeeds()[slot] &&
                profile->GetExpFit(fit) == 0 && fit.mbShiftCalculated) {
                rows.push_back(RowText(fit));
            }
        }
    }
    ASSERT_FALSE(rows.empty());
    for (const auto& [name, camera] : ShippedDescriptions()) {
        if (Unaged(camera.emGain) == Register() &&
            RewriteRows(OrvelTest::ShippedSystems() / name, rows)) {
            std::printf("%s: SpeedPar rows %s ...\n", name.c_str(), rows[0].c_str());
        }
    }
    // A head's own INI file: the rows of the description whose head it restates.
    for (const auto& [head, description] : kHeadIniFiles) {
        if (Unaged(engine_test::SystemCamera(description).emGain) == Register() &&
            RewriteHeadIniRows(OrvelTest::SourceTree() / "sim" / "heads" / head, rows)) {
            std::printf("%s: Speed1Par1.. %s ...\n", head, rows[0].c_str());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachRegister, FactoryRowsTest, ::testing::ValuesIn(OnePerLaw()),
    [](const ::testing::TestParamInfo<std::string>& info) {
        std::string name = info.param;
        std::ranges::replace_if(
            name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

}  // namespace
}  // namespace e2e_test
