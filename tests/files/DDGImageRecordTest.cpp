// The delay-generator image record filled from real delay-generator settings and written as its
// five lines.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "files/DDGImageRecord.h"
#include "settings/DDGSettings.h"

namespace {

// Gives the record's text exactly as its inserter writes it; the tests fill records from
// delay-generator settings and compare this text. A record can be filled more than once, so
// several tests fill it twice or copy it to see what is replaced, what is cleared and what
// deliberately stays.
std::string Written(const TDDGImageRecord& record) {
    std::ostringstream out(std::ios::binary);
    out << record;
    return out.str();
}

// Limits a search to the first line, so that a match cannot come from the output lines below it.
std::string FirstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

TEST(DDGImageRecord, ResetRecordWritesZerosOnFiveLines) {
    EXPECT_EQ(Written(TDDGImageRecord()),
              "65539 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
              "0 0 0 0\n0 0 0 0\n0 0 0 0\n"
              "0 0 0\n");
}

TEST(DDGImageRecord, FromSettingsKeepsA64BitDelayAndTheSaverValues) {
    TDDGSettings settings(3);
    // Needs more than 32 bits: 1 << 33 is 8589934592 and would become 0 if cut to 32. The output
    // delay 5 << 32 = 21474836480 checks the same for an output line.
    settings.GetGate().GetTimes().delay = TDDGTime(uint64_t{1} << 33);
    settings.GetGate().GetTimes().width = TDDGTime(1500);
    settings.SetTimeCalibrationMode(true);
    settings.GetIOC().SetEnabled(1);
    settings.GetIOC().SetRequestedPulses(7);
    settings.GetOutputs().SetEnabled(1, 1);
    // A polarity of -3 is written as it stands, not reduced to a flag.
    settings.GetOutputs().SetPolarity(1, -3);
    settings.GetOutputs().GetItem(1).delay = TDDGTime(uint64_t{5} << 32);
    settings.GetOutputs().GetItem(1).width = TDDGTime(42);
    ASSERT_TRUE(settings.GetDelaySteps().SetMode(0));
    ASSERT_TRUE(settings.GetDelaySteps().SetCoefficients(0, 0.5, 1e-07));

    TDDGImageRecord record;
    record.SetInsertionDelay(1);
    record.SetSettingsFloat(1.0f);
    record.SetTriggerMode(2);
    record.SetSettingsFlag(true);
    record.SetFromSettings(settings);

    // The test does not set the period, so it takes the expected text from the settings.
    const std::string period = std::to_string(settings.GetIOC().GetPeriod());
    EXPECT_EQ(Written(record), "65539 1 5 0 1 1 8589934592 1500 1 " + period +
                                   " 7 0 0.5 1e-07 100 0 0\n"
                                   "0 0 0 0\n1 -3 21474836480 42\n0 0 0 0\n"
                                   "1 2 1\n");
}

TEST(DDGImageRecord, StepCoefficientsSurviveASequenceWithoutStepping) {
    TDDGSettings stepping(3);
    stepping.GetDelaySteps().SetMode(0);
    stepping.GetDelaySteps().SetCoefficients(0, 2.5, 0.0);
    TDDGSettings still(3);
    // Mode 100 is what settings have when no stepping was chosen; the expected text below relies
    // on it.
    ASSERT_EQ(still.GetDelaySteps().GetMode(), 100);

    TDDGImageRecord record;
    record.SetFromSettings(stepping);
    record.SetFromSettings(still);
    // The mode becomes 100, but the coefficients 2.5 and 0 of the earlier sequence stay behind it.
    EXPECT_NE(FirstLine(Written(record)).find(" 100 2.5 0 100 0 0"), std::string::npos)
        << Written(record);
}

TEST(DDGImageRecord, ACopyWritesTheSameFiveLines) {
    TDDGSettings settings(3);
    settings.GetGate().GetTimes().delay = TDDGTime(123456789012ull);
    TDDGImageRecord record;
    record.SetFromSettings(settings);
    record.SetSettingsFlag(true);
    record.SetSettingsFloat(0.25f);
    TDDGImageRecord copy;
    // Assigns to an existing record, so the copy's reset values must all give way to the source's.
    copy = record;
    EXPECT_EQ(Written(copy), Written(record));
}

TEST(DDGImageRecord, SettingsWithFewerOutputsLeaveTheRestZero) {
    TDDGSettings three(3);
    three.GetOutputs().SetEnabled(2, 1);
    three.GetOutputs().GetItem(2).delay = TDDGTime(99);
    TDDGSettings one(1);
    one.GetOutputs().SetEnabled(0, 1);

    TDDGImageRecord record;
    record.SetFromSettings(three);
    // Filling from one output must also clear the lines of the other two; otherwise output 2 would
    // still show its enable and its delay of 99.
    record.SetFromSettings(one);
    const std::string text = Written(record);
    EXPECT_NE(text.find("\n1 0 0 0\n0 0 0 0\n0 0 0 0\n"), std::string::npos) << text;
}

}  // namespace
