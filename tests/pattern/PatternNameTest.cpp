// The six-letter codes of the track-readout blocks.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "pattern/PatternName.h"

// Checks the two results of GetName together: the code it writes into the string passed to it, and
// the flag it returns. One test compares both against a table, the other collects codes in a set
// to show that no two settings share one. A true flag still comes with a full code: triggers 7, 10
// and -1 get the letter I, as trigger 0 does.
TEST(PatternName, CodeFollowsTriggerBinningFrameTransferControllerAndDumpGate) {
    struct Case {
        int32_t trigger, binning, frameTransfer, newer;
        bool fvbOnly, dumpGate;
        const char* code;
        bool noPattern;
    };
    const Case cases[] = {
        {0, 1, 0, 0, false, false, "SINCIN", false},
        {1, 2, 0, 0, false, false, "SEHCIN", false},
        {6, 1, 1, 1, false, true, "FSHCDN", false},
        {0, 1, 0, 1, true, false, "SINCIN", false},  // FVB-only heads keep "N"
        {0, 4, 0, 1, true, false, "SIHCIN", false},
        {0, 0, 0, 0, false, false, "SINCIN", false},
        {0, -3, 0, 0, false, false, "SINCIN", false},
        {7, 1, 0, 0, false, false, "SINCIN", true},
        {10, 2, 1, 0, false, true, "FIHCDN", true},
        {-1, 1, 0, 0, false, false, "SINCIN", true},
    };
    for (const Case& c : cases) {
        std::string code;
        const TPatternName name(2, c.trigger, c.binning, c.frameTransfer, c.newer, c.fvbOnly,
                                c.dumpGate);
        EXPECT_EQ(name.GetName(code), c.noPattern) << c.code;
        EXPECT_EQ(code, c.code);
    }
}

// Three triggers and three two-way choices give 3 x 2 x 2 x 2 = 24. The newer-controller flag
// stays 0: with it set, a binning of 1 can give H too, as in FSHCDN above, and codes would
// coincide.
TEST(PatternName, TwentyFourCodesInAll) {
    std::set<std::string> codes;
    for (const int32_t trigger : {0, 1, 6}) {
        for (const int32_t binning : {1, 2}) {
            for (const int32_t frameTransfer : {0, 1}) {
                for (const bool dumpGate : {false, true}) {
                    std::string code;
                    TPatternName(2, trigger, binning, frameTransfer, 0, false, dumpGate)
                        .GetName(code);
                    EXPECT_EQ(code.size(), 6u);
                    codes.insert(code);
                }
            }
        }
    }
    EXPECT_EQ(codes.size(), 24u);
    EXPECT_TRUE(codes.contains("FIHCDN"));
    EXPECT_TRUE(codes.contains("FSNCDN"));
}
