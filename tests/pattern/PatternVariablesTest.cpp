// Pattern variables: the names and their values for one build's inputs, the walk-order state of
// the random-track and track-series names, numbers left alone, and values that cannot be
// computed (zero divisors, quotients out of range, tables read past their end) left unresolved.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "pattern/PatternVariables.h"

namespace {

using TResult = TPatternVariables::TResult;

// Feeds texts to TPatternVariables::Resolve, which replaces a known name in place by its value as
// decimal text and reports how that went. Each test starts from the inputs of ImageInputs, changes
// the few that matter and builds the variables from them. The table tests build a new object per
// case, while the track tests keep one object, because there an answer depends on what was asked
// before. The last test covers ParseRepeatNumber, which is static and needs no inputs.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// A 512 x 512 EMCCD image read 1:1 from (11, 21) to (100, 220).
TPatternVariableInputs ImageInputs() {
    // The region is inclusive at both ends: 100 - 11 + 1 = 90 columns and 220 - 21 + 1 = 200 rows.
    // In bins of 2 and 4 that makes the 45 and 50 expected below.
    TPatternVariableInputs in;
    in.A = 12;
    in.B = 12;
    in.C = 1002;
    in.D = 8;
    in.E = 8;
    in.F = 524;
    in.G = 568;
    in.H = 8;
    in.R = 512;
    in.Z = 1;
    in.X1 = 11;
    in.X2 = 100;
    in.Y1 = 21;
    in.T1 = 220;
    in.Y2 = 220;
    in.hasRegion = true;
    in.XBIN = 2;
    in.YBIN = 4;
    in.PIPE = 2;
    in.FKROWS = 100;
    in.FKVBIN = 1;
    in.FKSERIES = 2;
    return in;
}

// One text, the change made to the standard inputs before it is resolved, and the text expected
// afterwards. Where nothing should resolve, expected is null and is not read.
struct TCase {
    const char* text;
    std::function<void(TPatternVariableInputs&)> change;
    const char* expected;
};

// Works on its own copy and drops the result code, so a name that fails to resolve shows up as the
// unchanged name in the comparison.
std::string Resolved(TPatternVariables& variables, std::string text) {
    variables.Resolve(text);
    return text;
}

}  // namespace

TEST(PatternVariables, NamesTakeTheirValuesWhateverTheLetterCase) {
    const auto none = [](TPatternVariableInputs&) {};
    // The texts are names, not formulas to evaluate: E+Y-1 gives 107, although E is 8 and the
    // region has 200 rows. Halving truncates toward zero, so C + B - X2 = -3 gives -1 and not -2.
    // Some values are written as unsigned: a FIRELOW of -1 becomes 4294967295, and a SWAPV of -2
    // is 4294967294 before it is halved.
    const std::vector<TCase> cases{
        {"C/4", none, "250"},
        {"xbin-1", none, "1"},
        {"A+B+C+H", none, "1034"},
        {"X/XBIN", none, "45"},
        {"Y/YBIN", none, "50"},
        {"R-Y2", none, "292"},
        {"(C+B-X2)/2", [](auto& in) { in.X2 = in.C + in.B + 3; }, "-1"},
        {"HRIGHT",
         [](auto& in) {
             in.X2 = in.C + in.B;
             in.PIPE = 0;
         },
         "0"},
        {"HRIGHT",
         [](auto& in) {
             in.X2 = in.C + in.B - 1;
             in.PIPE = 1;
         },
         "1"},
        {"FILLS-1", [](auto& in) { in.FILLS = 0; }, "0"},
        {"FILLS-1", [](auto& in) { in.FILLS = 3; }, "2"},
        {"Y/YBIN-VCRWR",
         [](auto& in) {
             // 40 rows in bins of 4 make 10, and 10 - 12 would be -2; the result is held at 0.
             in.T1 = in.Y1 + 39;
             in.VCRWR = 12;
         },
         "0"},
        {"E+Y-1", none, "107"},
        {"FIRELOW", [](auto& in) { in.FIRELOW = -1; }, "4294967295"},
        {"Y/YBIN-FIRELOW", [](auto& in) { in.FIRELOW = -1; }, "51"},
        {"NOID", [](auto& in) { in.NOID = 1; }, "1"},
        {"EKCHS", [](auto& in) { in.FASTMODE = 1; }, "0"},
        {"EKCHS",
         [](auto& in) {
             in.isBVModelHead = true;
             in.conventionalReadout = 1;
         },
         "0"},
        {"EKCHS", none, "1034"},
        {"SWAP/2", [](auto& in) { in.SWAPV = -2; }, "2147483647"},
        {"USPX", none, "16"},
        {"MTTRACKS",
         [](auto& in) {
             in.readMode = 2;
             in.randomTrackCount = 4;
         },
         "4"},
    };
    for (const TCase& c : cases) {
        TPatternVariableInputs in = ImageInputs();
        c.change(in);
        TPatternVariables variables(in);
        EXPECT_EQ(Resolved(variables, c.text), c.expected) << c.text;
    }
}

TEST(PatternVariables, NumbersAndUnknownTextsStayAsTheyAre) {
    TPatternVariables variables(ImageInputs());
    // A name must match exactly: the trailing space spoils XBIN, and Y/8 is unknown although
    // Y/YBIN is known. The check only asks for a result other than resolved, so it does not pin
    // down which one a number or an unknown text gets.
    for (const char* text : {"12", " 7", "0", "-1", "XBIN ", "Y/8", "SeriesLength"}) {
        std::string copy = text;
        const TResult result = variables.Resolve(copy);
        EXPECT_EQ(copy, text);
        EXPECT_NE(result, TResult::resolved) << text;
    }
}

TEST(PatternVariables, TrackSeriesNamesFollowTheWalkOrder) {
    TPatternVariableInputs in = ImageInputs();
    in.SISTEP = 10;
    in.SICOUNT = 2;
    TPatternVariables variables(in);
    // The order of these calls is part of the test. The first SISKIP gives 0, the second the step
    // of 10, and the third is back at 0; SICALL goes from 1 to 0 on its own count. SIEX, 20 for a
    // step of 10 and a count of 2, is asked in between and does not disturb them.
    EXPECT_EQ(Resolved(variables, "SISKIP"), "0");
    EXPECT_EQ(Resolved(variables, "SICALL"), "1");
    EXPECT_EQ(Resolved(variables, "SIEX"), "20");
    EXPECT_EQ(Resolved(variables, "SISKIP"), "10");
    EXPECT_EQ(Resolved(variables, "SICALL"), "0");
    EXPECT_EQ(Resolved(variables, "SISKIP"), "0");
}

TEST(PatternVariables, RandomTrackRowsAdvanceAndStopAtTheTableEnd) {
    TPatternVariableInputs in = ImageInputs();
    in.gaps = {28, 9};
    in.rows = {10, 20};
    TPatternVariables variables(in);
    // Gaps and rows are read through separate positions, so asking for them in turn still gives
    // the first and then the second entry of each table.
    EXPECT_EQ(Resolved(variables, "RTGAP"), "28");
    EXPECT_EQ(Resolved(variables, "RTROW"), "10");
    EXPECT_EQ(Resolved(variables, "RTGAP"), "9");
    EXPECT_EQ(Resolved(variables, "RTROW"), "20");
    // Both rows are used up, so a third request must leave the name in the text and record it as
    // the first unresolved one, not repeat 20 or start over.
    std::string past = "RTROW";
    EXPECT_EQ(variables.Resolve(past), TResult::unresolved);
    EXPECT_EQ(past, "RTROW");
    EXPECT_EQ(variables.GetFirstUnresolved(), "RTROW");
}

TEST(PatternVariables, ValuesThatCannotBeComputedStayUnresolved) {
    const std::vector<TCase> cases{
        {"X/XBIN", [](auto& in) { in.XBIN = 0; }, nullptr},
        {"Y/YBIN", [](auto& in) { in.YBIN = 0; }, nullptr},
        {"VFILL", [](auto& in) { in.FKROWS = 0; }, nullptr},
        {"FKDUMP2",
         [](auto& in) {
             in.kineticsSubMode = 1;
             in.FKVBIN = 0;
         },
         nullptr},
        {"(G+A+B+C)/(Z+1)", [](auto& in) { in.Z = -1; }, nullptr},
        {"CROPDUMP",
         [](auto& in) {
             in.cropFlag = true;
             in.conventionalReadout = 0;
             in.Z = 0;
         },
         nullptr},
        {"Y/YBIN",
         [](auto& in) {
             // From 0 to 2147483647 there are 2147483648 rows, one more than a 32-bit int holds,
             // and a bin of 1 does not bring that down.
             in.Y1 = 0;
             in.T1 = std::numeric_limits<int32_t>::max();
             in.YBIN = 1;
         },
         nullptr},
        {"X", [](auto& in) { in.hasRegion = false; }, nullptr},
        {"RTGAP", [](auto&) {}, nullptr},
        // Products past 64 bits: wrapped, the first two would come out as -2147483648 and 0.
        {"(G-(A+B+C)Z)/(Z+1)", [](auto& in) { in.A = in.B = in.C = in.G = in.Z = kIntMin; },
         nullptr},
        {"CROPDUMP",
         [](auto& in) {
             in.cropFlag = true;
             in.conventionalReadout = 0;
             in.A = in.B = in.C = in.H = in.Z = kIntMin;
             in.G = 1 << 30;
         },
         nullptr},
        {"REGREAD",
         [](auto& in) {
             // X2 - X1 + 1 is 2^32 here, so the width alone is already too large for 32 bits.
             in.X1 = kIntMin;
             in.X2 = kIntMax;
             in.XBIN = -1;
             in.REGBLOCKSIZE = kIntMin;
         },
         nullptr},
        {"REGCLEAR",
         [](auto& in) {
             in.X1 = kIntMin;
             in.X2 = kIntMax;
             in.REGBLOCKSIZE = kIntMin;
         },
         nullptr},
    };
    for (const TCase& c : cases) {
        TPatternVariableInputs in = ImageInputs();
        c.change(in);
        TPatternVariables variables(in);
        std::string text = c.text;
        EXPECT_EQ(variables.Resolve(text), TResult::unresolved) << c.text;
        // The name has to survive whole; a half-written value would no longer tell which variable
        // failed.
        EXPECT_EQ(text, c.text);
    }
}

TEST(PatternVariables, RepeatNumbersSaturateAtTheIntRange) {
    // Leading spaces are skipped and reading stops at the first character that is not a digit.
    EXPECT_EQ(TPatternVariables::ParseRepeatNumber("  42abc"), 42);
    EXPECT_EQ(TPatternVariables::ParseRepeatNumber("-7"), -7);
    EXPECT_EQ(TPatternVariables::ParseRepeatNumber("99999999999"),
              std::numeric_limits<int32_t>::max());
    EXPECT_EQ(TPatternVariables::ParseRepeatNumber("-99999999999"),
              std::numeric_limits<int32_t>::min());
    // A text without a number gives 0, so the caller cannot tell it from a written 0 by this value
    // alone.
    EXPECT_EQ(TPatternVariables::ParseRepeatNumber("SeriesLength"), 0);
}
