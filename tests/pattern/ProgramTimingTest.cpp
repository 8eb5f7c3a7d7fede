// Program timing and counters: the tick grid, the class sums over the loop levels, the minimum,
// readout and effective exposure times, and the repeat counts the counters write.
#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "pattern/PatternGenerator.h"
#include "pattern/TickGrid.h"
#include "support/TempDirectory.h"

namespace {

// A generator whose channel 0 holds the patterns and whose loop levels hold the blocks a test
// writes.
class ProgramRig {
public:
    ProgramRig() {
        std::ofstream(mFolder / "detector.ini") << "[System]\nTryDir=1\n";
        generator.Allocate(0);
    }

    // A pattern of one row per timing code.
    void AddPattern(const std::string& name, const std::vector<int>& codes) {
        mPatterns += "<" + name + ">\n";
        for (size_t row = 0; row < codes.size(); ++row) {
            std::string digits = std::string(row + 1 == codes.size() ? "0001" : "0000") +
                                 std::bitset<4>(static_cast<unsigned>(codes[row])).to_string() +
                                 std::string(40, '0');
            mPatterns += digits + "\n";
        }
        mPatterns += "<\\" + name + ">\n";
    }
    // Appends a block of instruction lines to loop level `level`.
    void AddBlock(size_t level, const std::string& name, const std::vector<std::string>& lines) {
        if (mLevels.size() <= level) {
            mLevels.resize(level + 1);
        }
        TBlock block;
        block.SetName(name);
        for (const std::string& line : lines) {
            TLoopInst instruction;
            instruction.Parse(line);
            block.AddInstruction(instruction);
        }
        block.SetCount(static_cast<int32_t>(lines.size()));
        mLevels[level].AddBlock(block);
    }
    TPatternGenerator& Load() {
        const std::string file = (mFolder / "patterns.txt").string();
        std::ofstream(file) << mPatterns;
        EXPECT_EQ(generator.LoadChannelPatterns(0, file.c_str(),
                                                (mFolder / "detector.ini").string().c_str()),
                  0);
        for (const TLoopBlock& level : mLevels) {
            generator.GetLoopBlocks()->Add(std::make_unique<TLoopBlock>(level));
        }
        return generator;
    }
    // The repeat texts of loop level `level`, block by block.
    std::vector<std::string> Repeats(int32_t level) {
        std::vector<std::string> texts;
        const TLoopBlock& loopBlock = *generator.GetLoopBlocks()->At(level);
        for (int32_t b = 1; b <= loopBlock.GetBlockCount(); ++b) {
            const TBlock& block = *loopBlock.GetBlockPtr(b);
            for (int32_t i = 1; i <= block.GetInstructionCount(); ++i) {
                texts.push_back(block.GetInstructionPtr(i)->GetRepeatText());
            }
        }
        return texts;
    }

    TPatternGenerator generator;

private:
    OrvelTest::TempDirectory mFolder{"orvel-timing-"};
    std::string mPatterns;
    std::vector<TLoopBlock> mLevels;
};

using Texts = std::vector<std::string>;

struct Sums {
    float exposure = 0.0f, accumulate = 0.0f, kinetic = 0.0f, readout = 0.0f;
};

Sums SumsOf(TPatternGenerator& generator, int32_t level, std::string_view block = "") {
    Sums sums;
    generator.GetLoopBlockTimes(sums.exposure, sums.accumulate, sums.kinetic, sums.readout, level,
                                block);
    return sums;
}

// An exposure program at 25 ns: the unit pattern "HS-EXP2G10" lasts 1 us (40 clock periods);
// level 0 runs it under two exposure counters, level 1 runs that block under two more.
void AddExposureProgram(ProgramRig& rig) {
    rig.AddPattern("HS-EXP2G10", {6, 3, 1});
    rig.AddBlock(0, "EXPOSE",
                 {"HS-EXP 1 0 00000001 1 0", "HS-EXP 1 0 00000001 1 0", "PDT 1 0 00000001 0 0"});
    rig.AddBlock(1, "FRAME", {"EXPOSE 1 0 00000001 1 1", "EXPOSE 1 0 00000001 1 1"});
    rig.generator.SetSpeedKey("2G10");
}

}  // namespace

TEST(TickGrid, TimesRoundUpToWholeTicksWithATenthOfATickSlack) {
    struct Case {
        float time;
        float rate;
        float rounded;
    };
    const Case cases[] = {
        {0.0f, 1e5f, 1e-5f},
        {1e-6f, 1e5f, 1e-5f},
        {1.00005e-4f, 1e5f, 1e-4f},
        {1.05e-4f, 1e5f, 1.1e-4f},
        {1.205e-4f, 1e5f, 1.2e-4f},
        {2.5e-5f, 1e5f, 3e-5f},
        {3e-6f, 1e6f, 3e-6f},
        {-1.0f, 1e5f, 1e-5f},
        {std::numeric_limits<float>::quiet_NaN(), 1e5f, 1e-5f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(PatternTiming::RoundUpToTickGrid(c.time, c.rate), c.rounded) << c.time;
    }
    // Large times keep their size: no integer wrap.
    EXPECT_FLOAT_EQ(PatternTiming::RoundUpToTickGrid(1e6f, 1e8f), 1e6f);
}

TEST(ProgramTiming, PatternOfCodes0And1And15Lasts44Point9Microseconds) {
    ProgramRig rig;
    rig.AddPattern("PDT", {0, 1, 15});
    TPatternGenerator& generator = rig.Load();
    EXPECT_FLOAT_EQ(generator.GetPDTTime(), 44.9e-6f);
}

TEST(ProgramTiming, UpperLevelsMultiplyTheClassesTheirInstructionsCount) {
    ProgramRig rig;
    rig.AddPattern("EXP", {5, 5});   // 2 x 17 periods = 0.85 us
    rig.AddPattern("READ", {6, 6});  // 2 x 33 periods = 1.65 us
    rig.AddPattern("VS-im", {0});    // the VS timing code decides
    rig.AddBlock(0, "B", {"EXP 2 0 00000001", "READ 1 0 00001000", "vs-im 1 0 00001000"});
    rig.AddBlock(1, "TOP", {"B 5 0 00000001 0 0"});
    rig.AddBlock(2, "ALL", {"TOP 1 0 0 0 0"});
    TPatternGenerator& generator = rig.Load();
    generator.SetVSTimingCode(3);
    const float read = 1.65e-6f + 5 * 25e-9f;

    const Sums level0 = SumsOf(generator, 0);
    EXPECT_FLOAT_EQ(level0.exposure, 1.7e-6f);
    EXPECT_FLOAT_EQ(level0.readout, read);
    EXPECT_FLOAT_EQ(level0.kinetic, read);
    // Class 0x01 on the level-1 instruction: exposure x 5, kinetic and readout once.
    const Sums level1 = SumsOf(generator, 1);
    EXPECT_FLOAT_EQ(level1.exposure, 5 * 1.7e-6f);
    EXPECT_FLOAT_EQ(level1.readout, read);
    // A level past the top measures the top.
    const Sums top = SumsOf(generator, 40);
    EXPECT_FLOAT_EQ(top.exposure, level1.exposure);
    EXPECT_FLOAT_EQ(SumsOf(generator, 1, "nothing").exposure, 0.0f);
    EXPECT_EQ(generator.GetPatternList(0)->At(2)->GetTimingCode(), 3);

    // Without loop blocks the outputs stay as the caller set them.
    TPatternGenerator empty;
    float value = 7.0f;
    empty.GetDelayTime(value, 32, "");
    EXPECT_EQ(value, 7.0f);
    EXPECT_EQ(empty.GetKeepCleanTime(32, ""), 0.0f);
}

TEST(ProgramTiming, SingleClassSumsFollowTheirOwnFlags) {
    ProgramRig rig;
    rig.AddPattern("KC", {0});  // 25 ns
    rig.AddBlock(0, "CLEAN", {"KC 4 0 00010000", "KC 2 0 00100000", "KC 3 0 01000000"});
    rig.AddBlock(1, "TOP", {"CLEAN 10 0 00010000 0 00000000", "CLEAN 5 0 0 0 00010000"});
    TPatternGenerator& generator = rig.Load();
    EXPECT_FLOAT_EQ(generator.GetKeepCleanTime(0, ""), 100e-9f);
    EXPECT_FLOAT_EQ(generator.GetStartUpTime(0, ""), 50e-9f);
    // Keep-clean: x10 by class, once more for the second; delay: once, then x5 by counter B.
    EXPECT_FLOAT_EQ(generator.GetKeepCleanTime(1, ""), 1100e-9f);
    float delay = 0.0f;
    generator.GetDelayTime(delay, 1, "");
    EXPECT_FLOAT_EQ(delay, 6 * 75e-9f);
}

TEST(ProgramTiming, MinimumAndReadoutTimesNeverFallBelowOneTick) {
    ProgramRig rig;
    rig.AddPattern("PDT", {0});
    rig.AddBlock(0, "EXPOSE", {"PDT 1 0 00000001"});
    TPatternGenerator& generator = rig.Load();
    float minimum = 0.5f;
    generator.GetMinimumExposureTime(minimum);
    EXPECT_FLOAT_EQ(minimum, 1e-5f);
    EXPECT_FLOAT_EQ(generator.GetReadoutTime(), 1e-5f);
    EXPECT_FLOAT_EQ(generator.GetLastReadoutTime(), 1e-5f);

    // An Ovida head triggered externally: a CURLFIX of 1 us is raised to 3 us on the fine grid.
    ProgramRig ovida;
    ovida.AddPattern("CF", {6, 3, 1});
    ovida.AddBlock(0, "CURLFIX", {"CF 1 0 00000100"});
    TPatternGenerator& head = ovida.Load();
    head.BuildSettings().family.isOvida = true;
    head.BuildSettings().triggerMode = 1;
    EXPECT_FLOAT_EQ(head.GetCurlFixTime(), 1e-6f);
    minimum = 0.5f;
    head.GetMinimumExposureTime(minimum);
    EXPECT_FLOAT_EQ(minimum, 3e-6f);
}

TEST(ProgramTiming, RandomTrackTimeNeedsTracksAndTheirLists) {
    ProgramRig rig;
    rig.AddPattern("VS-st", {0});
    rig.AddPattern("HV", {0});
    rig.AddPattern("VH", {0});
    TPatternGenerator& generator = rig.Load();
    TPatternBuildSettings& settings = generator.BuildSettings();
    settings.readMode = 2;
    settings.trackCount = 3;
    float time = 5.0f;
    generator.AddRandomTrackTime(time);
    EXPECT_EQ(time, 0.0f) << "no track lists: nothing to add";

    generator.MakeTrackLists(3);
    generator.TrackRowsA() = {10, 20, 0};
    generator.TrackRowsB() = {5, 0, 0};
    generator.AddRandomTrackTime(time);
    // Per gap: hv + vs x read + vh + hv + vs x dump, each 25 ns a step.
    EXPECT_FLOAT_EQ(time, (1 + 10 + 1 + 1 + 5 + 1 + 20 + 1 + 1 + 0) * 25e-9f);
}

TEST(ExposureCounters, LoopCountsSplitOverTheLevels) {
    struct Case {
        double repeats;
        int32_t acquisitionMode;
        Texts level0;
        Texts level1;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {1000, 1, {"1", "499", "1"}, {"1", "1"}},
        {0, 1, {"1", "1", "1"}, {"1", "1"}},
        {100000, 1, {"16384", "8616", "16384"}, {"1", "3"}},
        {100000, 4, {"16384", "8616", "16384"}, {"4", "4"}},
        {nan, 1, {"1", "1", "1"}, {"1", "1"}},
        {-5, 1, {"1", "1", "1"}, {"1", "1"}},
    };
    for (const Case& c : cases) {
        ProgramRig rig;
        rig.AddBlock(0, "A", {"X 0 0 0 1 0", "X 0 0 0 0 1", "X 0 0 0 1 0"});
        rig.AddBlock(1, "B", {"A 0 0 0 1 0", "A 0 0 0 1 0"});
        TPatternGenerator& generator = rig.Load();
        generator.SetAcquisitionMode(c.acquisitionMode);
        generator.SetLoopCounts(c.repeats, 1, 1);
        EXPECT_EQ(rig.Repeats(0), c.level0) << c.repeats << " mode " << c.acquisitionMode;
        EXPECT_EQ(rig.Repeats(1), c.level1) << c.repeats << " mode " << c.acquisitionMode;
    }
}

TEST(ExposureCounters, HugeRepeatCountsEndWithCountsNearTheRequest) {
    ProgramRig rig;
    rig.AddBlock(0, "A", {"X 0 0 0 1 0", "X 0 0 0 1 0"});
    rig.AddBlock(1, "B", {"A 0 0 0 1 0", "A 0 0 0 1 0"});
    rig.AddBlock(2, "C", {"B 0 0 0 1 0", "B 0 0 0 1 0"});
    TPatternGenerator& generator = rig.Load();
    const double repeats = 1e4 / 75e-9;  // 1e4 s on a 75 ns unit
    generator.SetLoopCounts(repeats, 1, 1);
    const auto sum = [&](int32_t level) {
        const Texts texts = rig.Repeats(level);
        return std::stod(texts[0]) + std::stod(texts[1]);
    };
    const double runs = sum(0) * sum(1) * sum(2);
    EXPECT_NEAR(runs / repeats, 1.0, 1e-4) << runs;
}

// A count past the 64-bit range (a tiny unit, an infinite time) is cut before it becomes an
// integer count, and split as any large count: each level holds its most, none wraps negative.
TEST(ExposureCounters, CountsPastTheIntegerRangeGetTheMostTheLevelsHold) {
    const double most = 32768.0 * 32768.0 * 32768.0;
    for (const double repeats : {3e302, std::numeric_limits<double>::infinity(), 1.8e19}) {
        ProgramRig rig;
        rig.AddBlock(0, "A", {"X 0 0 0 1 0", "X 0 0 0 1 0"});
        rig.AddBlock(1, "B", {"A 0 0 0 1 0", "A 0 0 0 1 0"});
        rig.AddBlock(2, "C", {"B 0 0 0 1 0", "B 0 0 0 1 0"});
        TPatternGenerator& generator = rig.Load();
        generator.SetLoopCounts(repeats, 1, 1);
        double runs = 1.0;
        for (int32_t level = 0; level < 3; ++level) {
            const Texts texts = rig.Repeats(level);
            const double first = std::stod(texts[0]);
            const double rest = std::stod(texts[1]);
            EXPECT_GE(first, 0.0) << repeats << " level " << level;
            EXPECT_GE(rest, 0.0) << repeats << " level " << level;
            EXPECT_LE(first + rest, 32768.0) << repeats << " level " << level;
            runs *= first + rest;
        }
        EXPECT_EQ(runs, most) << repeats;
    }
}

// With counters on levels 0 and 1 only, the outer count must fit level 1 whole: a request the
// two levels can count is held, a larger one gets the most they count (32768 x 32768).
TEST(ExposureCounters, TwoLevelsHoldTheWholeCountOrTheirMost) {
    struct Case {
        double repeats;
        double held;
    };
    const double most = 32768.0 * 32768.0;
    const Case cases[] = {{1e9, 1e9}, {most, most}, {most + 1e6, most}, {1e4 / 75e-9, most}};
    for (const Case& c : cases) {
        ProgramRig rig;
        rig.AddBlock(0, "A", {"X 0 0 0 1 0", "X 0 0 0 1 0"});
        rig.AddBlock(1, "B", {"A 0 0 0 1 0", "A 0 0 0 1 0"});
        TPatternGenerator& generator = rig.Load();
        generator.SetLoopCounts(c.repeats, 1, 1);
        const auto sum = [&](int32_t level) {
            const Texts texts = rig.Repeats(level);
            return std::stod(texts[0]) + std::stod(texts[1]);
        };
        EXPECT_LE(sum(0), 32768.0) << c.repeats;
        EXPECT_LE(sum(1), 32768.0) << c.repeats;
        EXPECT_NEAR(sum(0) * sum(1) / c.held, 1.0, 1e-4) << c.repeats;
    }
}

TEST(ExposureCounters, ExposureTimeBecomesCountsOfTheUnitPattern) {
    ProgramRig rig;
    AddExposureProgram(rig);
    TPatternGenerator& generator = rig.Load();
    generator.SetAcquisitionMode(1);
    EXPECT_FLOAT_EQ(generator.GetEffectiveExposureTime(1e-3f), 1e-3f);
    EXPECT_EQ(rig.Repeats(0), (Texts{"1", "499", "1"}));
    EXPECT_EQ(rig.Repeats(1), (Texts{"1", "1"}));
    generator.SetAcquisitionMode(10);
    EXPECT_EQ(generator.GetEffectiveExposureTime(1e-3f), 0.0f);
}

TEST(ExposureCounters, AccumulateWaitCountsTheKeepCleanTime) {
    ProgramRig rig;
    rig.AddPattern("KC", {0});
    rig.AddBlock(0, "CLEAN", {"KC 40000 0 00010000 0 0"});  // 1 ms
    rig.AddBlock(1, "TOP", {"CLEAN 1 0 0 00010000 0", "CLEAN 1 0 0 0 00000100"});
    TPatternGenerator& generator = rig.Load();
    generator.SetAcquisitionMode(2);
    generator.SetAccumulateWaitTime(2.5e-3f);
    EXPECT_EQ(rig.Repeats(1), (Texts{"3", "1"}));
    // Acquisition mode 1 keeps no accumulate wait: b = 1, and counter B gets 0.
    generator.SetAcquisitionMode(1);
    generator.SetAccumulateWaitTime(2.5e-3f);
    EXPECT_EQ(rig.Repeats(1), (Texts{"1", "0"}));
    // A wait far beyond 16384 x 16384 keep-clean times is bounded.
    generator.SetAcquisitionMode(2);
    generator.SetAccumulateWaitTime(1e9f);
    EXPECT_EQ(rig.Repeats(1), (Texts{"16384", "16384"}));
}

TEST(ExposureCounters, SplitExposureFirstAndRestCounts) {
    struct Case {
        float units;
        Texts texts;
    };
    const Case cases[] = {
        {100.0f, {"99", "1", "1"}},
        {40000.0f, {"16383", "16385", "1"}},
        {0.2f, {"0", "1", "1"}},  // no pass: 0, never -1
    };
    for (const Case& c : cases) {
        ProgramRig rig;
        rig.AddPattern("HS-EXP2G10", {6, 3, 1});  // 1 us
        rig.AddBlock(0, "SPLIT", {"X 0 0 0 1 0", "X 0 0 0 1 0", "X 0 0 0 0 1"});
        TPatternGenerator& generator = rig.Load();
        generator.SetSpeedKey("2G10");
        // The readout time of this program is one tick (10 us).
        generator.SetSplitExposureTime(c.units * 1e-6f + 1e-5f);
        EXPECT_EQ(rig.Repeats(0), c.texts) << c.units;
    }
}

TEST(ExposureCounters, MasterXCountIsBoundedOnVexaUltraHeadsOnly) {
    struct Case {
        bool vexaUltra;
        int32_t width;
        int32_t lastTopRow;
        int32_t nkchs;
    };
    const Case cases[] = {
        {true, 10, 3, 150},         // 2 x 30 / 6 = 10, raised
        {true, 40000, 100, 65535},  // 77669, limited
        {false, 10, 3, 10},         // elsewhere A + B + C + H
    };
    for (const Case& c : cases) {
        TPatternGenerator generator;
        TPatternBuildSettings& settings = generator.BuildSettings();
        settings.family.isVexaUltra = c.vexaUltra;
        settings.readMode = 4;
        settings.C = c.width;
        settings.R = 1;
        settings.lastTopRow = c.lastTopRow;
        generator.SetMasterXCounts(1e-3f);
        EXPECT_EQ(generator.GetNKCHSCount(), c.nkchs) << c.width;
        EXPECT_EQ(generator.GetNHSVSCount(), 0);
    }
    TPatternGenerator generator;
    for (const char* name : {"/x/MSTRX.txt", "mstrxnp.txt"}) {
        generator.BuildSettings().masterFileName = name;
        EXPECT_TRUE(generator.IsMasterX()) << name;
    }
    generator.BuildSettings().masterFileName = "mstr+.txt";
    EXPECT_FALSE(generator.IsMasterX());
}

TEST(ExposureCounters, CountNamesAreResolvedOnce) {
    ProgramRig rig;
    rig.AddBlock(0, "A", {"X NHS+VS 0 0 0 0", "X nkchs 0 0 0 0", "X 7 0 0 0 0", "X Y 0 0 0 0"});
    TPatternGenerator& generator = rig.Load();
    generator.BuildSettings().C = 12;
    generator.SetMasterXCounts(0.0f);  // not a Vexa Ultra head: NKCHS = A + B + C + H
    generator.ResolveCountNames();
    EXPECT_EQ(rig.Repeats(0), (Texts{"0", "12", "7", "Y"}));
}
