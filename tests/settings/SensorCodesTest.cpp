/*
 * Checks the helpers that sort sensor codes into groups and copy them, and the per-camera state
 * for dud columns. The predicates look for three-digit numbers anywhere in the code text and
 * accept a null pointer, which belongs to no group. The state keeps its switches as flags of which
 * only the lowest bit of the given value counts, the same rule that SetBoolFlag applies. The range
 * test works on a list of values of which only the first count entries are in use.
 */
#include "settings/SensorCodes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

struct SensorCodeCase {
    const char* code;
    bool em;
    bool emForHeadFlag;
    bool large;
};

TEST(SensorCodes, PredicatesSortCodesIntoSensorGroups) {
    // The two EM predicates differ on purpose in this table: 761 and 762 count for the first only,
    // 785 for the head flag only. The digits must stand together, so 7-1-3 does not match.
    const std::vector<SensorCodeCase> cases{
        {"713", true, true, false},
        {"DU97130", true, true, false},  // anywhere, also inside a longer number
        {"736", true, true, false},
        {"724", true, true, false},
        {"797", true, true, false},
        {"761", true, false, false},
        {"762", true, false, false},
        {"785", false, true, false},
        {"786", false, false, true},
        {"CCD-784-HR", false, false, true},
        {"7-1-3", false, false, false},
        {"71", false, false, false},
        {"QU8C97_BV", false, false, false},
        {"", false, false, false},
        {nullptr, false, false, false},
    };
    for (const SensorCodeCase& c : cases) {
        const char* name = c.code != nullptr ? c.code : "(null)";
        EXPECT_EQ(IsEMSensorCode(c.code), c.em) << name;
        EXPECT_EQ(IsEMSensorCodeForHeadFlag(c.code), c.emForHeadFlag) << name;
        EXPECT_EQ(IsLargeSensorCode(c.code), c.large) << name;
        // A std::string must not be built from a null pointer, so the string_view form is checked
        // for real texts only.
        if (c.code != nullptr) {
            const std::string text(c.code);
            EXPECT_EQ(IsEMSensorCode(std::string_view(text)), c.em) << name;
        }
    }
}

TEST(SensorCodes, PredicatesHoldAtCompileTime) {
    // A wrong answer here stops the build instead of failing the test at run time.
    static_assert(IsEMSensorCode("713"));
    static_assert(!IsLargeSensorCode("713"));
    static_assert(IsLargeSensorCode(std::string_view("x784")));
}

TEST(SensorCodes, CopyIsCutToTheDestination) {
    // Six characters hold five of the code and the terminator. The array starts without a
    // terminator, so the copy has to write one.
    char code[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
    CopySensorCode(code, "DU897");
    EXPECT_STREQ(code, "DU897");
    CopySensorCode(code, "DU8970-EX");
    EXPECT_STREQ(code, "DU897");
    CopySensorCode(code, "");
    EXPECT_STREQ(code, "");
}

TEST(DudColumnState, SetBoolFlagKeepsTheLowBit) {
    // Even values store 0, so 2 counts as off although it is not zero; -1 has its lowest bit set
    // and stores 1.
    const std::vector<std::pair<int32_t, uint8_t>> cases{{0, 0}, {1, 1}, {2, 0}, {3, 1}, {-1, 1}};
    for (const auto& [value, stored] : cases) {
        uint8_t flag = 0xAA;
        EXPECT_EQ(SetBoolFlag(flag, value), stored) << value;
        EXPECT_EQ(flag, stored) << value;
    }
}

struct RangeCase {
    int32_t count;
    int32_t start;
    int32_t length;
    bool contained;
};

TEST(DudColumnState, ContainsValueInRangeTestsHalfOpenRanges) {
    const std::array<int32_t, 3> values{5, 9, 1000};
    // The range runs from start up to but not including start + length: 6 with length 3 covers 6
    // to 8 and misses the 9. A start and length both at the maximum have a sum beyond int32_t,
    // which must not wrap round into a match.
    const std::vector<RangeCase> cases{
        {2, 9, 1, true},
        {2, 6, 3, false},
        {2, 5, 0, false},
        {2, 5, -1, false},
        {0, 5, 1, false},
        {-3, 5, 1, false},
        {2, 1000, 1, false},  // beyond the count
        {3, 1000, 1, true},
        {50, 1000, 1, true},  // a count beyond the values is cut to them
        {2, 4, 2, true},
        {2, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max(), false},
        {3, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), false},
        {3, -10, 20, true},
    };
    for (const RangeCase& c : cases) {
        EXPECT_EQ(ContainsValueInRange(values, c.count, c.start, c.length), c.contained)
            << "count " << c.count << " start " << c.start << " length " << c.length;
    }
}

TEST(DudColumnState, EachCameraKeepsItsOwnState) {
    TDudColumnState first;
    TDudColumnState second;
    EXPECT_FALSE(first.IsMirrored());
    EXPECT_FALSE(first.IsDummyDudEnabled());
    EXPECT_EQ(first.GetCount(), 0);

    // The setter returns the value stored, here 1 for the odd 3.
    EXPECT_EQ(first.SetMirrored(3), 1);
    first.SetDummyDudEnabled(1);
    first.SetCount(12);
    second.SetCount(2);

    EXPECT_TRUE(first.IsMirrored());
    EXPECT_TRUE(first.IsDummyDudEnabled());
    EXPECT_EQ(first.GetCount(), 12);
    EXPECT_FALSE(second.IsMirrored());
    EXPECT_FALSE(second.IsDummyDudEnabled());
    EXPECT_EQ(second.GetCount(), 2);

    // 2 and 4 are even, so both switches go off again.
    first.SetMirrored(2);
    first.SetDummyDudEnabled(4);
    EXPECT_FALSE(first.IsMirrored());
    EXPECT_FALSE(first.IsDummyDudEnabled());
}

}  // namespace
