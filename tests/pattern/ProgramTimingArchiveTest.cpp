// The timing of an image scheme of the archive's master file for the simulated PCI EMCCD head's
// channel (2G at 10 MHz), summed by hand from the file's patterns, against the generator's own
// times and the acquisition timing calculator over the generator.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "pattern/PatternGenerator.h"
#include "pattern/PatternLineReader.h"
#include "settings/AcqData.h"
#include "settings/AcqTimingCalculator.h"

namespace {

// What the variable pass makes of the image block's repeat words for a 512 x 512 image.
const std::map<std::string, std::string> kImageVariables{
    {"Y", "512"},  {"YBIN", "1"}, {"X/XBIN", "512"}, {"Y/YBIN", "512"},
    {"Y1-1", "0"}, {"X1", "1"},   {"XBIN", "1"},     {"C+B-X2", "0"}};

// The SIHSIN scheme selected as the program builder does, its variables resolved.
void SelectImageScheme(TPatternGenerator& generator) {
    generator.Allocate(0);
    ASSERT_EQ(generator.LoadChannelPatterns(0, "PATC97_2G.txt", nullptr), 0);
    ASSERT_EQ(generator.LoadMasterFile("mstr+emccd512.mst", nullptr), 0);
    const TTrigger* scheme = nullptr;
    for (int32_t position = 0; position < generator.GetMasterCount(); ++position) {
        if (generator.GetMasterName(position) == "SIHSIN") {
            scheme = generator.GetMasterEntry(position);
        }
    }
    ASSERT_NE(scheme, nullptr);
    for (const auto& loopBlock : scheme->GetLoopBlocks()) {
        auto copy = std::make_unique<TLoopBlock>(*loopBlock);
        for (int32_t b = 1; b <= copy->GetBlockCount(); ++b) {
            TBlock& block = *copy->GetBlockPtr(b);
            for (int32_t i = 1; i <= block.GetInstructionCount(); ++i) {
                TLoopInst& instruction = *block.GetInstructionPtr(i);
                if (const auto found = kImageVariables.find(instruction.GetRepeatText());
                    found != kImageVariables.end()) {
                    instruction.SetRepeatText(found->second);
                }
            }
        }
        generator.GetLoopBlocks()->Add(std::move(copy));
    }
    generator.SetSpeedKey("2G10");
    generator.SetVSTimingCode(1);
    generator.SetSecondTimingCode(2);
    generator.SetAcquisitionMode(1);
}

// Hand sums at 25 ns a clock period (T[k] + 1 periods a word):
//   HS-EXP2G10 3 words of code 0: 75 ns (the exposure unit); PDT 2 words: 50 ns;
//   HS2G10 codes 1, 1: 100 ns; HS-SUM2G10 and HS-CNV2G10 code 1: 50 ns each; VS-allup 4 words
//   at VS code 1: 200 ns; VS-im 4 words at the second code 2: 300 ns; VH, HV codes 3, 3: 250 ns
//   each; HS-VH2G10 codes 2, 2: 150 ns; CURLFIX = one HS-EXP: 75 ns.
//   SKIPROWS skips no row, its two dumps: 100 ns. One row (ROWSTART, 512 PIXELs, ROWEND):
//   300 + 250 + 150 + 512 x 100 + 250 = 52150 ns; readout 100 + 512 rows: 26.7009 ms.
//   Exposure 1 ms: (1 ms - CURLFIX) / 75 ns = 13332.3 units, split 1 + 6665 at level 0 and
//   1 + 1 at level 1; exposure = 4 x 100 (shutter) + 2 x (6666 x 75 + 50) = 1000400 ns.
//   Each frame starts with a keep-clean, VS-allup x 512 rows: 102400 ns, and the start-up PDT:
//   50 ns. Accumulate = exposure + readout + keep-clean + start-up + the accumulate wait
//   VS-allup 200 ns = 27803950 ns. Kinetic = accumulate + frame-transfer wait 2 x 75 ns =
//   27804100 ns.
constexpr double kExposure = 1000400e-9;
constexpr double kAccumulate = 27803950e-9;
constexpr double kKinetic = 27804100e-9;
constexpr double kReadout = 26700900e-9;
constexpr double kTick = 1e-5;

}  // namespace

TEST(ProgramTimingArchive, ImageSchemeTimesAreTheHandSumsOfItsPatterns) {
    TPatternGenerator generator;
    SelectImageScheme(generator);
    const float exposure = generator.GetEffectiveExposureTime(1e-3f);
    float sumExposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
    generator.GetLoopBlockTimes(sumExposure, accumulate, kinetic, readout, 32, "");
    EXPECT_NEAR(sumExposure, kExposure, 1e-9);
    EXPECT_NEAR(accumulate, kAccumulate, 1e-8);
    EXPECT_NEAR(kinetic, kKinetic, 1e-8);
    EXPECT_NEAR(readout, kReadout, 1e-8);
    EXPECT_NEAR(exposure, kExposure, kTick);
    EXPECT_FLOAT_EQ(generator.GetCurlFixTime(), 75e-9f);
    EXPECT_NEAR(generator.GetReadoutTime(), kReadout, kTick);
}

TEST(ProgramTimingArchive, TimingCalculatorOverTheGeneratorReportsTheSameTimes) {
    TPatternGenerator generator;
    SelectImageScheme(generator);
    TAcqData settings;
    settings.bVexa = 1;
    settings.mode = 1;
    settings.exposure_time = 1e-3f;
    settings.sub_images = {TTrackArea{1, 512, 512, 1, 1, 1}};
    settings.no_subimages = 1;
    generator.GetEffectiveExposureTime(1e-3f);

    TAcqTimingCalculator calculator(settings, &generator);
    TAcqTimings timings;
    calculator.Calculate(timings);
    EXPECT_NEAR(timings.Exposure, kExposure, kTick);
    EXPECT_NEAR(timings.AccumulateCycle, kAccumulate, kTick);
    EXPECT_NEAR(timings.KineticCycle, kKinetic, kTick);

    // The generator's own cycle: the exposure set again, rounded, then the kinetic sum.
    const float cycle = generator.GetCycleTime(1e-3f, 0.0f);
    EXPECT_NEAR(cycle, timings.KineticCycle, 2 * kTick);
}

namespace {

// Where `scheme` counts an exposure last: the highest loop level holding a counter instruction of
// the exposure group, and the block holding it there; none when it counts no exposure.
std::optional<std::pair<int32_t, std::string>> OuterExposureBlock(const TTrigger& scheme) {
    std::optional<std::pair<int32_t, std::string>> outer;
    int32_t level = 0;
    for (const auto& loopBlock : scheme.GetLoopBlocks()) {
        for (int32_t b = 1; b <= loopBlock->GetBlockCount(); ++b) {
            const TBlock& block = *loopBlock->GetBlockPtr(b);
            for (int32_t i = 1; i <= block.GetInstructionCount(); ++i) {
                const TLoopInst& instruction = *block.GetInstructionPtr(i);
                if (((instruction.GetCounterFlagsA() | instruction.GetCounterFlagsB()) & 1) != 0) {
                    outer = {level, std::string(block.GetName())};
                }
            }
        }
        ++level;
    }
    return outer;
}

}  // namespace

// Every scheme of the archive's masters that counts an exposure holds one up to the longest the
// API takes: the frame block that runs the exposure passes counts three levels of up to 32768
// passes of the 75 ns unit, where two levels held 80.5 s at most. (The schemes' other repeat words
// stay unresolved: they count 0, and none repeats a step on the way to the exposure.)
TEST(ProgramTimingArchive, EverySchemeThatCountsAnExposureHoldsTheLongest) {
    struct Master {
        const char* file;
        const char* patterns;
        const char* speedKey;
    };
    const Master masters[] = {{"mstr+emccd512.mst", "PATC97_2G.txt", "2G10"},
                              {"mstrx2emccd1024.mst", "PATC88_1L.txt", "1L10"},
                              {"mstr+srn285.mst", "PATC97_2G.txt", "2G10"}};
    for (const Master& master : masters) {
        TPatternGenerator reader;
        reader.Allocate(0);
        ASSERT_EQ(reader.LoadChannelPatterns(0, master.patterns, nullptr), 0) << master.file;
        ASSERT_EQ(reader.LoadMasterFile(master.file, nullptr), 0) << master.file;
        int32_t counting = 0;
        for (int32_t position = 0; position < reader.GetMasterCount(); ++position) {
            const TTrigger& scheme = *reader.GetMasterEntry(position);
            const auto outer = OuterExposureBlock(scheme);
            if (!outer) {
                continue;
            }
            ++counting;
            const std::string name =
                std::string(master.file) + " " + std::string(reader.GetMasterName(position));
            TPatternGenerator generator;
            generator.Allocate(0);
            ASSERT_EQ(generator.LoadChannelPatterns(0, master.patterns, nullptr), 0);
            for (const auto& loopBlock : scheme.GetLoopBlocks()) {
                generator.GetLoopBlocks()->Add(std::make_unique<TLoopBlock>(*loopBlock));
            }
            generator.SetSpeedKey(master.speedKey);
            generator.SetAcquisitionMode(1);
            EXPECT_GE(outer->first, 2) << name << ": the exposure's third level";
            for (const float exposure : {60.0f, 3000.0f, 32768.0f}) {
                generator.SetExposureTime(exposure);
                float held = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
                generator.GetLoopBlockTimes(held, accumulate, kinetic, readout, outer->first,
                                            outer->second);
                EXPECT_NEAR(held, exposure, exposure * 1e-4f)
                    << name << " " << outer->second << ", " << exposure << " s";
            }
        }
        EXPECT_GE(counting, 4) << master.file;
    }
}
