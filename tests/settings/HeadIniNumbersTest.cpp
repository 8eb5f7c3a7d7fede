// The number conversions of head INI values: leading integers and floats (decimal only), the
// hexadecimal write counter, comma lists, comma-separated patterns and indexed key names.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/HeadIniNumbers.h"
#include "settings/HeadIniReader.h"

namespace {

using namespace HeadIniNumbers;

TEST(HeadIniNumbers, LeadingIntegerTakesSignAndDigitsAndWrapsLikeTheIntegerKeys) {
    // Values wrap modulo 2^32: 4294967295 becomes -1 and 4294967296 becomes 0. A sign must touch
    // its digits, so "- 3" gives 0, and "0x1F" stops at the x after reading 0.
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"12", 12}, {"  -7x", -7},      {"+5", 5},         {"12abc", 12},  {"abc", 0},  {"", 0},
        {"- 3", 0}, {"4294967295", -1}, {"4294967296", 0}, {"\t300", 300}, {"0x1F", 0}, {"3.9", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeadingInteger(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(HeadIniNumbers, LeadingFloatReadsDecimalNumbersOnly) {
    // A comma ends the number and is no decimal sign, so "1,5" gives 1. Overflow as in "1e999"
    // gives 0, not infinity, and the words inf and nan, which strtof would accept, give 0 as well.
    const struct {
        const char* text;
        float expected;
    } cases[] = {
        {"3.4", 3.4f},   {"  -2.5e-1", -0.25f}, {"+16", 16.0f},    {".5", 0.5f},
        {"5.", 5.0f},    {"1e3x", 1000.0f},     {"1,5", 1.0f},     {"0x10", 0.0f},
        {"inf", 0.0f},   {"nan", 0.0f},         {"abc", 0.0f},     {"", 0.0f},
        {"1e999", 0.0f}, {"-.", 0.0f},          {"13,1.8", 13.0f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(LeadingFloat(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(HeadIniNumbers, LeadingHexNumberTakesAnOptionalPrefixAndStopsAtTheFirstOtherCharacter) {
    // Text without a usable digit gives 0, including a bare "0x", so the result alone cannot tell
    // it from a stored zero.
    const struct {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"1A2B", 0x1A2B}, {"0x1a2b", 0x1A2B}, {"0X00FF", 0xFF}, {" -1", -1},
        {"0000", 0},      {"zz", 0},          {"12g4", 0x12},   {"0x", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeadingHexNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(HeadIniNumbers, ListsSkipLeadingCommasAndTreatARunOfCommasAsOneSeparator) {
    // No item is ever empty, but blanks and repeated items are kept. The items are views, so the
    // text must outlive the list.
    EXPECT_EQ(SplitList(",,1,,2,"), (std::vector<std::string_view>{"1", "2"}));
    EXPECT_EQ(SplitList("2A,2A"), (std::vector<std::string_view>{"2A", "2A"}));
    EXPECT_EQ(SplitList(" 1 , 2"), (std::vector<std::string_view>{" 1 ", " 2"}));
    EXPECT_TRUE(SplitList("").empty());
    EXPECT_TRUE(SplitList(",,,").empty());
}

TEST(HeadIniNumbers, PatternsReadItemsUpToTheFirstThatDoesNotParse) {
    // The second argument caps the number of items. A bad item is not reported: the caller sees
    // only a shorter list, as "1,x,3" gives just 1.
    EXPECT_EQ(ScanFloats("1,2.5,3,4", 4), (std::vector<float>{1.0f, 2.5f, 3.0f, 4.0f}));
    EXPECT_EQ(ScanFloats("1,2,3,4,5", 4), (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f}));
    EXPECT_EQ(ScanFloats("1, 2", 4), (std::vector<float>{1.0f, 2.0f}));
    // The comma must follow an item at once, as in a scanf pattern.
    EXPECT_EQ(ScanFloats("1 ,2", 4), (std::vector<float>{1.0f}));
    EXPECT_EQ(ScanFloats("1,x,3", 4), (std::vector<float>{1.0f}));
    EXPECT_TRUE(ScanFloats("x", 4).empty());
    EXPECT_EQ(ScanIntegers("4,3,0", 1), (std::vector<int32_t>{4}));
    EXPECT_EQ(ScanIntegers("10, 20, 30", 3), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_EQ(ScanIntegers("-1, 2", 3), (std::vector<int32_t>{-1, 2}));
    EXPECT_TRUE(ScanIntegers("", 1).empty());
}

TEST(HeadIniNumbers, IndexedKeysPrintEachNumberInDecimalWithoutLeadingZeros) {
    // Numbers are joined without a separator, so different indices can print the same key: {1, 23}
    // and {12, 3} would both give ChNormal123.
    EXPECT_EQ(IndexedKey("ChNormal%d%d", {2, 3}), "ChNormal23");
    EXPECT_EQ(IndexedKey("Amp%dSpeed%dPAG%dRegister%d", {1, 7, 2, 8}), "Amp1Speed7PAG2Register8");
    EXPECT_EQ(IndexedKey("CDSSamples[%d]", {0}), "CDSSamples[0]");
    EXPECT_EQ(IndexedKey("Speed%dPar%d", {16, 4}), "Speed16Par4");
    EXPECT_EQ(IndexedKey("BrentaCDSSamples16_%d", {3}), "BrentaCDSSamples16_3");
}

}  // namespace
