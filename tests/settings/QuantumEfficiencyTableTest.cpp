/*
 * Feeds small texts to the table reader and checks which rows survive, what is interpolated
 * between them and how refusals are reported. A text line holds a wavelength followed by one or
 * more response columns. ReadText hands back the success flag together with the table, so a test
 * can look at both, and At turns a successful look-up into a plain value. Read has to come before
 * Interpolate, and a failed Read leaves an empty table that answers with a refusal.
 */
#include "settings/QuantumEfficiencyTable.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct ReadResult {
    bool read;
    TQuantumEfficiencyTable table;
};

ReadResult ReadText(const std::string& text) {
    ReadResult result{false, {}};
    std::istringstream stream(text);
    result.read = result.table.Read(stream);
    return result;
}

// A refusal here is recorded as a failure with its wavelength, but the test goes on. Use it for
// look-ups that must succeed; refusals are checked by calling Interpolate directly.
float At(const TQuantumEfficiencyTable& table, float wavelength, uint32_t column = 0) {
    float value = -1.0f;
    EXPECT_EQ(table.Interpolate(wavelength, column, &value), TQuantumEfficiencyTable::kInterpolated)
        << wavelength;
    return value;
}

// Wavelengths rise by 1 from 301, so no row is dropped for its order and the row count equals the
// argument. Rows(100) ends at 400.
std::string Rows(int count) {
    std::string text;
    for (int row = 1; row <= count; ++row) {
        text += std::to_string(300 + row) + "\t0.5\n";
    }
    return text;
}

TEST(SpectralResponse, RowsThatDoNotRaiseTheWavelengthAreDropped) {
    const auto [read, table] = ReadText("400\t0.5\n500\t0.7\n450\t0.9\n600\t0.6\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetMinimumWavelength(), 400.0f);
    EXPECT_EQ(table.GetMaximumWavelength(), 600.0f);
    // Halfway from 0.7 to 0.6 is 0.65. Had the 450 row been kept, the neighbours would be 450 and
    // 600 and the result 0.7.
    EXPECT_FLOAT_EQ(At(table, 550), 0.65f) << "the 450 row is not between 500 and 600";
}

TEST(SpectralResponse, InterpolatesLinearlyInsideTheRowsOnly) {
    const auto [read, table] = ReadText("400\t0.5\n500\t0.7\n600\t0.6\n");
    ASSERT_TRUE(read);
    EXPECT_FLOAT_EQ(At(table, 450), 0.6f);
    EXPECT_FLOAT_EQ(At(table, 500), 0.7f);
    EXPECT_FLOAT_EQ(At(table, 400), 0.5f);
    EXPECT_FLOAT_EQ(At(table, 600), 0.6f);
    // Three quarters of the way from 500 to 600: 0.7 - 0.75 * 0.1 = 0.625. The end rows 400 and
    // 600 themselves belong to the range.
    EXPECT_FLOAT_EQ(At(table, 575), 0.625f);

    struct Refusal {
        float wavelength;
        uint32_t column;
        int32_t result;
    };
    // The table has one response column, so column 1 is already the first one refused. NaN counts
    // as outside the table.
    const std::vector<Refusal> refusals{
        {399.0f, 0, TQuantumEfficiencyTable::kOutsideTable},
        {600.5f, 0, TQuantumEfficiencyTable::kOutsideTable},
        {std::numeric_limits<float>::quiet_NaN(), 0, TQuantumEfficiencyTable::kOutsideTable},
        {450.0f, 1, TQuantumEfficiencyTable::kNoSuchColumn},
        {450.0f, 2, TQuantumEfficiencyTable::kNoSuchColumn},
        {450.0f, 0xFFFFFFFFu, TQuantumEfficiencyTable::kNoSuchColumn},
    };
    for (const Refusal& r : refusals) {
        float value = 0.0f;
        EXPECT_EQ(table.Interpolate(r.wavelength, r.column, &value), r.result)
            << r.wavelength << " column " << r.column;
        EXPECT_EQ(value, TQuantumEfficiencyTable::kNotInterpolated);
        // The value pointer may be null; the result code is then the only answer and stays the
        // same.
        EXPECT_EQ(table.Interpolate(r.wavelength, r.column, nullptr), r.result);
    }
}

TEST(SpectralResponse, SecondColumnIsInterpolatedOnItsOwn) {
    // Spaces separate the numbers as well as tabs do. At 450 column 1 gives 0.1 + 0.5 * 0.2 = 0.2,
    // independent of column 0.
    const auto [read, table] = ReadText("400 0.5 0.1\n500 0.7 0.3\n600 0.6 0.2\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(table.GetColumnCount(), 2);
    EXPECT_FLOAT_EQ(At(table, 450, 1), 0.2f);
    EXPECT_FLOAT_EQ(At(table, 450, 0), 0.6f);
}

TEST(SpectralResponse, HeaderEmptyAndShortLinesAreSkipped) {
    const auto [read, table] =
        ReadText("350 \\ 0.9 header\n\n7\n400\t0.5\n\r\n500\t0.7\r\n600\t0.6\r\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(table.GetRowCount(), 3);
    // A minimum of 400 proves that neither the 350 of the header line nor the lone 7 became a row.
    // Lines ending in CR LF are read like the others.
    EXPECT_EQ(table.GetMinimumWavelength(), 400.0f);
    EXPECT_EQ(table.GetColumnCount(), 1);
}

TEST(SpectralResponse, LastLineWithOneNumberLeavesNoColumn) {
    const auto [read, table] = ReadText("400\t0.5\n500\t0.7\n600\n");
    ASSERT_TRUE(read);
    // Read succeeds and yet nothing can be interpolated, so callers must look at the result of
    // Interpolate and not only at that of Read.
    EXPECT_EQ(table.GetColumnCount(), 0);
    float value = 0.0f;
    EXPECT_EQ(table.Interpolate(450, 0, &value), TQuantumEfficiencyTable::kNoSuchColumn);
}

TEST(SpectralResponse, UnusableFilesLeaveTheTableEmpty) {
    // Three kept rows are the least that make a table. A first row at 0 or below is dropped, which
    // leaves two of the three and fails for that reason.
    const std::vector<std::pair<const char*, std::string>> files{
        {"two rows", "400\t0.5\n500\t0.7\n"},
        {"first row at 0 is never kept", "0\t0.1\n400\t0.5\n500\t0.7\n"},
        {"negative first row", "-5\t0.1\n400\t0.5\n500\t0.7\n"},
        {"no numbers", "wavelength\tresponse\nabc\n"},
        {"empty", ""},
        {"101 rows are refused, not cut", Rows(101)},
    };
    for (const auto& [what, text] : files) {
        const auto [read, table] = ReadText(text);
        EXPECT_FALSE(read) << what;
        EXPECT_EQ(table.GetRowCount(), 0) << what;
        EXPECT_EQ(table.GetColumnCount(), 0) << what;
        float value = 0.0f;
        EXPECT_NE(table.Interpolate(450, 0, &value), TQuantumEfficiencyTable::kInterpolated)
            << what;
        EXPECT_EQ(value, TQuantumEfficiencyTable::kNotInterpolated) << what;
    }
}

TEST(SpectralResponse, OneHundredRowsFit) {
    const auto [read, table] = ReadText(Rows(100));
    ASSERT_TRUE(read);
    EXPECT_EQ(table.GetRowCount(), 100);
    EXPECT_EQ(table.GetMaximumWavelength(), 400.0f);
}

TEST(SpectralResponse, OverlongLineIsCutAndEndsTheFile) {
    // The line has 78 characters before its newline. The part before the cut still gives the 600
    // row, which is the third and makes the read succeed; the 700 row after it is never reached.
    const std::string longLine = "600\t0.6" + std::string(70, ' ') + "1\n";
    const auto [read, table] = ReadText("400\t0.5\n500\t0.7\n" + longLine + "700\t0.9\n");
    ASSERT_TRUE(read);
    EXPECT_EQ(table.GetRowCount(), 3);
    EXPECT_EQ(table.GetMaximumWavelength(), 600.0f);
}

TEST(SpectralResponse, AFailedReadReplacesAnEarlierTable) {
    TQuantumEfficiencyTable table;
    std::istringstream good("400\t0.5\n500\t0.7\n600\t0.6\n");
    ASSERT_TRUE(table.Read(good));
    std::istringstream bad("400\t0.5\n");
    EXPECT_FALSE(table.Read(bad));
    float value = 0.0f;
    // 450 lay inside the first table, so the refusal shows that its rows are gone. The wavelength
    // is judged before the column: the empty table has no column 0 either, but the answer is
    // kOutsideTable.
    EXPECT_EQ(table.Interpolate(450, 0, &value), TQuantumEfficiencyTable::kOutsideTable);
    EXPECT_EQ(table.GetMaximumWavelength(), 0.0f);
}

}  // namespace
