// The four-channel delay generator's command scripts: the time format, the worked scripts byte for
// byte (also under a decimal-comma, digit-grouping locale), the first script of each generator,
// the only-changes rules, the trigger words, the pulse train and the gate-step section.
#include <gtest/gtest.h>

#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <locale>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>

#include "ddg/HighlandT564CommandGenerator.h"
#include "ddg/USBQuellDDGControlInterface.h"
#include "settings/AcqData.h"
#include "support/ScopedDecimalCommaLocale.h"
#include "util/CriticalSection.h"

namespace {

// What a generator puts in front of its first settings script only. The TR SY here belongs to a
// generator that is not set to trigger on an edge; the closing newline keeps the block on a line
// of its own.
constexpr const char* kInitialisation = "AS ON;AS PO;TD 0;TR SY;AU 0;IN ;SH 0;\n";
// The script for default settings when nothing has changed since the one before. Gate and output
// commands drop out, while TC OFF, the trigger words and the level are written again each time.
constexpr const char* kQuietScript = "TR OF;FE ;TC OFF;IN ;TR TE;TL 1.000;TR SY;";

// Decimal comma and digits grouped by three: what a stream would show for numbers formatted
// through the locale.
class CommaGrouping final : public std::numpunct<char> {
protected:
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The string is one char of value 3, not the digit: the group size, which the library repeats
    // for all higher groups, so 1234567 would print as 1.234.567.
    std::string do_grouping() const override { return "\3"; }
};

// Switches the C++ global locale to decimal comma and grouped digits for a scope.
class CommaCxxGlobal {
public:
    // The locale takes ownership of the facet, so the bare new needs no delete. A locale built
    // from a facet has no name, and std::locale::global touches the C library's locale only for a
    // named one, so this switches the C++ half alone.
    CommaCxxGlobal() : mOld(std::locale::global(std::locale(std::locale(), new CommaGrouping))) {}
    // If the old locale has a name, as the classic one has, this call sets the C library's locale
    // as well.
    ~CommaCxxGlobal() { std::locale::global(mOld); }
    CommaCxxGlobal(const CommaCxxGlobal&) = delete;
    CommaCxxGlobal& operator=(const CommaCxxGlobal&) = delete;

private:
    std::locale mOld;
};

// The process locales a case runs under: as the program starts, the C++ global one switched, or
// both the C library's and the C++ global one switched (the C half needs a locale compiled here).
enum class ProcessLocale { Classic, CommaCxx, CommaCAndCxx };

// Streams copy the global locale when they are constructed, so an object of this class must exist
// before the streams whose output it is meant to influence.
class CommaLocale {
public:
    explicit CommaLocale(ProcessLocale which) {
        if (which == ProcessLocale::Classic) {
            // Both optionals stay empty, so the destructor has nothing to restore either.
            return;
        }
        if (which == ProcessLocale::CommaCAndCxx) {
            mC.emplace();
        }
        mCxx.emplace();
    }
    // False when the C library's comma locale could not be built on this system.
    bool Available() const { return !mC || mC->Available(); }

private:
    // Order matters: members are destroyed in reverse, so the C++ global locale goes back first.
    // That step may set the C library's locale too, and the C half must have the last word in
    // restoring its own.
    std::optional<OrvelTest::ScopedDecimalCommaLocale> mC;
    std::optional<CommaCxxGlobal> mCxx;
};

const char* Name(ProcessLocale which) {
    switch (which) {
        case ProcessLocale::Classic:
            return "C locale";
        case ProcessLocale::CommaCxx:
            return "comma C++ global locale";
        case ProcessLocale::CommaCAndCxx:
            return "comma C and C++ global locales";
    }
    // Reached only by a value outside the enumerators; it keeps the function from running off its
    // end.
    return "";
}

// The generator reads acq each time it writes, so a test changes settings through the helpers and
// then asks for the next script. It also remembers what it wrote before, which makes the number
// and order of calls part of each expectation.
class T564GeneratorTest : public ::testing::Test {
protected:
    TDDGSettings& Ddg() { return acq.mDDGSettings; }
    // Takes delay first, whereas TDDGChannelTiming takes width first. SetGate(1000, 2000) comes
    // out as AD 1n;AW 2n.
    void SetGate(uint64_t delay, uint64_t width) {
        Ddg().GetGate().GetTimes() = TDDGChannelTiming{TDDGTime(width), TDDGTime(delay)};
    }
    // Same swap of delay and width as SetGate. Index 0 is channel B in the scripts, 1 is C and 2
    // is D; the output is also switched on, since a disabled one shows no times.
    void SetOutput(uint32_t index, uint64_t delay, uint64_t width) {
        Ddg().GetOutputs().GetItem(index) = TDDGChannelTiming{TDDGTime(width), TDDGTime(delay)};
        Ddg().GetOutputs().SetEnabled(index, 1);
    }
    // The step is in picoseconds and is added once per kinetic after the first: a 10 ns delay with
    // step 1000 runs 10n, 11n, 12n.
    static void Constant(TDDGStepSequence& steps, double step) {
        steps.SetMode(TDDGStepSequence::kModeConstant);
        steps.SetCoefficients(TDDGStepSequence::kModeConstant, step, 0.0);
    }
    // A kinetic series of `kinetics` kinetics of `accumulations` each.
    void Series(int32_t accumulations, int32_t kinetics) {
        // Mode 3 steps without the kinetic-series flag. A test that wants another mode has to set
        // it after this call.
        acq.mode = 3;
        acq.no_of_accumulations = accumulations;
        acq.number_in_series = kinetics;
    }
    // Each call advances the generator's record of what has been written, so calling it twice does
    // not give the same text twice.
    std::string Settings() {
        std::ostringstream out;
        EXPECT_EQ(generator.WriteSettingsCommands(out), 0);
        return out.str();
    }
    std::string Gater() {
        std::ostringstream out;
        EXPECT_EQ(generator.WriteGaterCommands(out), 0);
        return out.str();
    }
    // A script written after the first one, so that only-changes applies.
    std::string SecondSettings() {
        Settings();
        return Settings();
    }

    // Must be declared before the generator, which is constructed with a reference to it.
    TAcqData acq;
    THighlandT564CommandGenerator generator{acq, nullptr};
};

// The time table and the worked scripts, byte for byte, under the process locales of `which`.
void ExpectTimesAndWorkedScripts(ProcessLocale which) {
    struct Case {
        uint64_t picoseconds;
        const char* text;
    };
    // The rows show the rule: the largest unit that leaves a nonzero whole part and at most one
    // decimal. 2500000 is 2.5u, but 12350 would need two decimals as 12.35n and so stays in
    // picoseconds. The last row also needs all 64 bits, which a double could not carry exactly.
    const Case cases[] = {
        {0, "0s"},
        {900, "900p"},
        {1000, "1n"},
        {1500, "1.5n"},
        {12350, "12350p"},
        {20000, "20n"},
        {1234000, "1234n"},
        {2500000, "2.5u"},
        {1000000000000, "1s"},
        {1500000000000, "1.5s"},
        {1500000000000000, "1500s"},
        {std::numeric_limits<uint64_t>::max(), "18446744073709551615p"},
    };
    TAcqData settings;
    THighlandT564CommandGenerator generator(settings, nullptr);
    // Otherwise the rows after the first would leave out the unchanged BS, CS and DS commands, and
    // one expected text could not serve them all.
    generator.SetOnlyChanges(false);
    for (const Case& c : cases) {
        settings.mDDGSettings.GetGate().GetTimes() =
            TDDGChannelTiming{TDDGTime(1000), TDDGTime(c.picoseconds)};
        // Made inside the loop, after the caller switched the locale, so the stream starts with
        // the comma facet and a number formatted through it would show.
        std::ostringstream out;
        generator.WriteGaterCommands(out);
        EXPECT_EQ(out.str(), std::string("AD ") + c.text + ";AW 1n;BS OF;CS OF;DS OF;IN ;")
            << c.picoseconds << " (" << Name(which) << ")";
    }

    TAcqData worked;
    // Constructed before the settings are filled in; the script below still shows them, because
    // they are read at writing time.
    THighlandT564CommandGenerator fresh(worked, nullptr);
    worked.mDDGSettings.GetGate().GetTimes() =
        TDDGChannelTiming{TDDGTime(2500000), TDDGTime(12345000)};
    worked.mDDGSettings.GetOutputs().SetEnabled(1, 1);
    worked.mDDGSettings.GetOutputs().GetItem(1) =
        TDDGChannelTiming{TDDGTime(1500000000000), TDDGTime(20000)};
    worked.mDDGSettings.GetOutputs().SetPolarity(1, 1);
    worked.mDDGSettings.GetIOC().SetEnabled(1);
    worked.mDDGSettings.GetIOC().SetNumberPulses(12345);
    worked.mDDGSettings.GetIOC().SetPulsePeriod(2010000);
    std::ostringstream first;
    fresh.WriteSettingsCommands(first);
    // TC carries the pulse count less one, 12345 giving 12344. That number and 12345n have five
    // digits so that grouping, if it crept in, would show.
    EXPECT_EQ(first.str(), std::string(kInitialisation) +
                               "TR OF;FE ;AD 12345n;AW 2.5u;BS OF;CS ON;CS NE;CD 20n;CW 1.5s;"
                               "DS OF;TC 12344;TS 100;IN ;FR OF;TR TE;TL 1.000;TR SY;")
        << Name(which);

    // With the train off, TC OFF replaces the count and TS disappears. Gate and outputs have not
    // changed, so only the new trigger level stands out from the quiet script.
    worked.mDDGSettings.GetIOC().SetEnabled(0);
    worked.trigger_level = -2.5f;
    std::ostringstream second;
    fresh.WriteSettingsCommands(second);
    EXPECT_EQ(second.str(), "TR OF;FE ;TC OFF;IN ;TR TE;TL -2.500;TR SY;") << Name(which);

    // Large enough to be grouped: formatted through the comma locale it would read 1.234,500.
    worked.trigger_level = 1234.5f;
    std::ostringstream grouped;
    fresh.WriteSettingsCommands(grouped);
    EXPECT_EQ(grouped.str(), "TR OF;FE ;TC OFF;IN ;TR TE;TL 1234.500;TR SY;") << Name(which);
}

TEST(T564GeneratorLocale, TimesAndWorkedScriptsAreExactUnderTheCAndACommaCxxLocale) {
    for (const ProcessLocale which : {ProcessLocale::Classic, ProcessLocale::CommaCxx}) {
        // Lives for one pass of the loop, so each pass restores the locales before the next
        // begins.
        const CommaLocale locale(which);
        ExpectTimesAndWorkedScripts(which);
    }
}

// What a GUI does: the user's locale set for the C library too. The scripts do not change.
TEST(T564GeneratorLocale, TimesAndWorkedScriptsAreExactUnderACommaCLocale) {
    const CommaLocale locale(ProcessLocale::CommaCAndCxx);
    if (!locale.Available()) {
        GTEST_SKIP() << "no decimal-comma C locale can be built here (localedef, charmaps)";
    }
    std::array<char, 16> probe{};
    // The apostrophe is the POSIX flag for digit grouping. Without this probe the case could pass
    // simply because the locale switch had no effect.
    std::snprintf(probe.data(), probe.size(), "%'1.3f", 1234.5);
    ASSERT_STREQ(probe.data(), "1.234,500") << "the C library writes comma and grouping now";
    ExpectTimesAndWorkedScripts(ProcessLocale::CommaCAndCxx);
}

TEST_F(T564GeneratorTest, UnchangedSettingsGiveTheShortScript) {
    EXPECT_EQ(SecondSettings(), kQuietScript);
    // The initialisation block never comes again.
    EXPECT_EQ(Settings(), kQuietScript);
}

TEST_F(T564GeneratorTest, FirstScriptOfEachGeneratorIsCompleteThenOnlyChangesAgain) {
    SetGate(1000, 2000);
    SetOutput(0, 3000, 4000);
    Ddg().GetIOC().SetEnabled(1);
    Ddg().GetIOC().SetPulsePeriod(2000000);
    TAcqData other;
    THighlandT564CommandGenerator second(other, nullptr);

    const std::string whole = Settings();
    EXPECT_EQ(whole, std::string(kInitialisation) +
                         "TR OF;FE ;AD 1n;AW 2n;BS ON;BS PO;BD 3n;BW 4n;CS OF;DS OF;TC OFF;"
                         "TS 100;IN ;FR OF;TR TE;TL 1.000;TR SY;");
    // TS 100 is gone although the train is still enabled: the period has not changed, while TC OFF
    // is repeated.
    EXPECT_EQ(Settings(), kQuietScript);
    // Another camera's generator initialises its own device on its first script.
    std::ostringstream out;
    second.WriteSettingsCommands(out);
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // scan the whole script.
    EXPECT_EQ(out.str().rfind(kInitialisation, 0), 0u) << out.str();
}

TEST_F(T564GeneratorTest, FirstScriptThatThrowsLeavesOnlyChangesAsTheCallerSetIt) {
    // A stream that refuses every byte and throws on failure: the first script breaks off.
    class RefusingBuffer final : public std::streambuf {
    protected:
        // The buffer has no put area, so each character written ends up here; the end-of-file
        // answer makes the stream set badbit, which throws once the exception mask is set.
        int_type overflow(int_type) override { return traits_type::eof(); }
    } refusing;
    std::ostream broken(&refusing);
    broken.exceptions(std::ios::badbit);
    EXPECT_THROW(generator.WriteSettingsCommands(broken), std::ios::failure);

    // The first script written whole is still the complete one; then only changes again.
    EXPECT_EQ(Settings().rfind(kInitialisation, 0), 0u);
    // Shows that the broken attempt did not leave only-changes switched off: if it had, this
    // second whole script would repeat the gate and output commands.
    EXPECT_EQ(Settings(), kQuietScript);
}

TEST_F(T564GeneratorTest, ChangedPartsAreWrittenAgain) {
    Settings();
    SetGate(5000, 6000);
    // A new gate time brings back channel A's commands alone; the outputs stay out.
    EXPECT_EQ(Settings(), "TR OF;FE ;AD 5n;AW 6n;TC OFF;IN ;TR TE;TL 1.000;TR SY;");
    // One output changed, yet the on/off word of all three is written again. The gate is left out
    // this time.
    Ddg().GetOutputs().SetEnabled(2, 1);
    EXPECT_EQ(Settings(),
              "TR OF;FE ;BS OF;CS OF;DS ON;DS PO;DD 0s;DW 0s;TC OFF;IN ;TR TE;TL 1.000;TR SY;");
    // A new acquisition mode rewrites gate and outputs together, even though none of their times
    // changed.
    acq.mode = 2;
    EXPECT_EQ(Settings(),
              "TR OF;FE ;AD 5n;AW 6n;BS OF;CS OF;DS ON;DS PO;DD 0s;DW 0s;TC OFF;IN ;"
              "TR TE;TL 1.000;TR SY;");
    // The termination shows only in the second TR command, HI in place of TE, and causes no
    // rewriting elsewhere.
    Ddg().SetTriggerTermination(7);
    EXPECT_EQ(Settings(), "TR OF;FE ;TC OFF;IN ;TR HI;TL 1.000;TR SY;");
}

TEST_F(T564GeneratorTest, OtherGateModesSwitchChannelAOffAndBackOn) {
    Settings();
    std::ostringstream init;
    Ddg().SetGateMode(4);
    generator.WriteInitialisationCommands(init);
    EXPECT_EQ(init.str(), "");
    EXPECT_EQ(Gater(), "");
    // AS OF still appears here, so the two direct calls above did not use up the gate mode change.
    // It is written once; the next script leaves it out.
    EXPECT_EQ(Settings(), "TR OF;FE ;AS OF;TR TE;TL 1.000;TR SY;");
    EXPECT_EQ(Settings(), "TR OF;FE ;TR TE;TL 1.000;TR SY;");
    // Coming back to a mode that uses the gate writes channel A in full and the outputs with it,
    // as they were absent from the scripts in between.
    Ddg().SetGateMode(5);
    EXPECT_EQ(Settings(),
              "TR OF;FE ;AS ON;AD 0s;AW 0s;BS OF;CS OF;DS OF;TC OFF;IN ;TR TE;"
              "TL 1.000;TR SY;");
}

TEST_F(T564GeneratorTest, CommentedScriptPutsEachCommandOnItsOwnLine) {
    Settings();
    generator.SetCommentsEnabled(true);
    // The same commands as kQuietScript, with a tab after each word and a newline after each
    // semicolon. Section titles appear even where only-changes leaves the section empty.
    EXPECT_EQ(Settings(),
              "TR\tOF;\nFE\t;\n"
              "CO\tGater settings;\n"
              "CO\tExternal output 0;\n\nCO\tExternal output 1;\n\nCO\tExternal output 2;\n\n"
              "CO\tIntegrate on Chip;\nTC\tOFF;\n\n"
              "IN\t;\n"
              "CO\tStep settings;\n\n"
              "TR\tTE;\nTL\t1.000;\nTR\tSY;\n");
}

TEST_F(T564GeneratorTest, SettersStoreAndAnswerTheFlag) {
    EXPECT_TRUE(generator.SetCommentsEnabled(true));
    // Answering false to false, and true then false below, shows that the setters return the value
    // just stored rather than the previous one.
    EXPECT_FALSE(generator.SetOnlyChanges(false));
    EXPECT_TRUE(generator.SetTriggerOnEdge(true));
    EXPECT_FALSE(generator.SetTriggerOnEdge(false));
}

TEST_F(T564GeneratorTest, TriggerSourceWordFollowsEdgeSourceAndInvertFlag) {
    struct Case {
        bool edge;
        uint8_t source;
        uint8_t invert;
        const char* word;
    };
    // An edge word needs both the edge flag and source 1 or 2; everything else gives SY. Invert 3
    // has bit 0 set and gives NE, invert 2 does not and gives PO.
    const Case cases[] = {
        {false, 1, 0, "SY"}, {false, 1, 1, "SY"}, {true, 0, 1, "SY"}, {true, 6, 1, "SY"},
        {true, 1, 0, "PO"},  {true, 2, 0, "PO"},  {true, 1, 1, "NE"}, {true, 2, 3, "NE"},
        {true, 1, 2, "PO"},  // only bit 0 selects the negative edge
    };
    Settings();
    for (const Case& c : cases) {
        generator.SetTriggerOnEdge(c.edge);
        acq.trigger_source = c.source;
        acq.mbTriggerInvert = c.invert;
        const std::string script = Settings();
        // A script holds three TR commands. The last is the trigger source, so the search runs
        // from the end.
        EXPECT_EQ(script.substr(script.rfind("TR ")), std::string("TR ") + c.word + ";")
            << c.edge << " " << int{c.source} << " " << int{c.invert};
    }
}

TEST_F(T564GeneratorTest, InvertedTriggerReachesTheInitialisationBlock) {
    TAcqData settings;
    settings.trigger_source = 1;
    settings.mbTriggerInvert = 1;
    // A generator of its own, since the fixture's has no bearing on these settings and the block
    // is written only before a first script. The result differs from kInitialisation in the TR
    // word alone.
    THighlandT564CommandGenerator fresh(settings, nullptr);
    fresh.SetTriggerOnEdge(true);
    std::ostringstream out;
    fresh.WriteInitialisationCommands(out);
    EXPECT_EQ(out.str(), "AS ON;AS PO;TD 0;TR NE;AU 0;IN ;SH 0;\n");
}

// Modes 6 and 11 stand for a kinetic series only while the kinetic-series flag is 1; with 0 they
// are accumulations alone, and a stepped series has nothing to step.
TEST_F(T564GeneratorTest, KineticSeriesFlagDecidesWhetherModes6And11Step) {
    Settings();
    Constant(Ddg().GetDelaySteps(), 1000.0);
    for (const uint8_t mode : {6, 11}) {
        Series(1, 3);
        // Has to follow Series, which sets mode 3.
        acq.mode = mode;
        acq.TimeScanAcqMode = 1;
        // Three kinetics of one accumulation make frames 0 to 2, hence FB 2.
        EXPECT_NE(Settings().find("FA 0;FB 2;\nFR GO;"), std::string::npos) << int{mode};
        acq.TimeScanAcqMode = 0;
        const std::string accumulations = Settings();
        EXPECT_EQ(accumulations.find("FR 1;"), std::string::npos) << int{mode};
        EXPECT_NE(accumulations.find("IN ;FR OF;TR TE;"), std::string::npos) << int{mode};
    }
}

TEST_F(T564GeneratorTest, PulseTrainCountAndPeriod) {
    Settings();
    TDDGIOC& ioc = Ddg().GetIOC();
    ioc.SetEnabled(1);
    ioc.SetNumberPulses(1);
    ioc.SetPulsePeriod(2000000);
    // A train of one pulse is written as TC OFF, like no train at all; the period still goes out
    // because it is new.
    EXPECT_EQ(Settings(), "TR OF;FE ;TC OFF;TS 100;IN ;TR TE;TL 1.000;TR SY;");
    ioc.SetPulsePeriod(2010000);
    ioc.SetNumberPulses(4);
    // Four pulses give TC 3. The changed period brings TS back even though its text is the same as
    // before.
    EXPECT_EQ(Settings(), "TR OF;FE ;TC 3;TS 100;IN ;TR TE;TL 1.000;TR SY;");
    // An unchanged train of several pulses leaves both commands out.
    EXPECT_EQ(Settings(), "TR OF;FE ;IN ;TR TE;TL 1.000;TR SY;");
}

TEST_F(T564GeneratorTest, SteppedSeriesIsStoredAsAFrameSequence) {
    Settings();
    Series(1, 3);
    SetGate(10000, 20000);
    Constant(Ddg().GetDelaySteps(), 1000.0);
    // Kinetic 1 uses the plain gate times, stored by FR 0. Each later kinetic writes its times
    // first and then the FR number that stores them: 10 ns plus one step is 11n in frame 1, plus
    // two is 12n in frame 2. FA and FB give the first and last frame, and FR GO comes after them.
    EXPECT_EQ(Settings(),
              "TR OF;FE ;AD 10n;AW 20n;BS OF;CS OF;DS OF;TC OFF;IN ;"
              "FR 0;AD 11n;AW 20n;FR 1;AD 12n;AW 20n;FR 2;FA 0;FB 2;\nFR GO;\n"
              "TR TE;TL 1.000;TR SY;");
    // Unchanged: kinetic 1's frames and the sequence bounds again, nothing for kinetics 2 on.
    EXPECT_EQ(Settings(),
              "TR OF;FE ;AD 10n;AW 20n;BS OF;CS OF;DS OF;TC OFF;IN ;"
              "FR 0;FA 0;FB 2;\nFR GO;\nTR TE;TL 1.000;TR SY;");
}

TEST_F(T564GeneratorTest, CommentedFramesNameAccumulationsAndKinetics) {
    Settings();
    Series(2, 2);
    Constant(Ddg().GetWidthSteps(), 1000.0);
    generator.SetCommentsEnabled(true);
    const std::string script = Settings();
    const std::string steps = script.substr(script.find("CO\tStep settings;\n"));
    // Both accumulations of a kinetic share its times, so times are written once per kinetic and
    // followed by two frames: 2 x 2 gives frames 0 to 3. The zero gate width grows by one step to
    // 1n for kinetic 2.
    EXPECT_EQ(steps.substr(0, steps.find("TR\tTE")),
              "CO\tStep settings;\n"
              "CO\t-- Accum 1 | Frame 0;\nFR\t0;\nCO\t-- Accum 2 | Frame 1;\nFR\t1;\n"
              "CO\t- Kinetic 1 programmed;\n"
              "AD\t0s;\nAW\t1n;\n"
              "CO\t-- Accum 1 | Frame 2;\nFR\t2;\nCO\t-- Accum 2 | Frame 3;\nFR\t3;\n"
              "CO\t- Kinetic 2 programmed;\n"
              "FA\t0;\nFB\t3;\n\nFR\tGO;\n\n\n");
}

TEST_F(T564GeneratorTest, FrameLimitCutsTheSeriesUnlessThePulseTrainIsTriggered) {
    Settings();
    Series(3, 5000);
    Constant(Ddg().GetDelaySteps(), 1000.0);
    // 3 x 5000 asks for 15000 frames. Only whole kinetics are kept within 8192: 8192 / 3 is 2730,
    // times 3 is 8190 frames, so the last is 8189.
    EXPECT_NE(Settings().find("FB 8189;"), std::string::npos);
    Ddg().GetIOC().SetEnabled(1);
    acq.trigger_source = 1;
    // With the train enabled and this trigger source the limit does not apply, and all 15000
    // frames are numbered, 0 to 14999.
    EXPECT_NE(Settings().find("FB 14999;"), std::string::npos);
}

TEST_F(T564GeneratorTest, HugeSeriesProductIsNotWrappedInto32Bits) {
    // 65536 x 65536 wraps to 0 in 32 bits; in 64 bits no kinetic fits the 8192 frames.
    Settings();
    Series(65536, 65536);
    Constant(Ddg().GetDelaySteps(), 1000.0);
    const std::string script = Settings();
    // No frame command at all, not even FR OF. The message is cut to 200 characters because a
    // script with wrongly written frames could be enormous.
    EXPECT_EQ(script.find("FR "), std::string::npos) << script.substr(0, 200);
}

TEST_F(T564GeneratorTest, SteppedTimesStopAtZeroAndAtTheLongestTime) {
    Settings();
    Series(1, 3);
    // The delay runs 1500, 500, then would be -500; the width passes the 64-bit maximum on its
    // first step. Unsigned wrapping would turn these into a huge delay and a width of 499p, so
    // both must stop at the ends of the range.
    SetGate(1500, std::numeric_limits<uint64_t>::max() - 500);
    Constant(Ddg().GetDelaySteps(), -1000.0);
    Constant(Ddg().GetWidthSteps(), 1000.0);
    const std::string script = Settings();
    EXPECT_NE(script.find("AD 500p;AW 18446744073709551615p;FR 1;AD 0s;AW 18446744073709551615p;"
                          "FR 2;"),
              std::string::npos)
        << script;
}

TEST_F(T564GeneratorTest, StepOutputsFollowTheGateOnlyWhenEnabledAndStepping) {
    Settings();
    Series(1, 2);
    SetOutput(0, 1000, 2000);
    SetOutput(1, 3000, 4000);
    Ddg().SetOutputStepEnabled(1, 0);
    Constant(Ddg().GetDelaySteps(), 100.0);
    const std::string script = Settings();
    // B moves with the gate, 1000 + 100 giving 1.1n, and repeats its unstepped width. C is
    // enabled, but its stepping is off, so no CD or CW appears between the frames.
    EXPECT_NE(script.find("FR 0;AD 100p;AW 0s;BD 1.1n;BW 2n;FR 1;FA 0;"), std::string::npos)
        << script;
}

TEST_F(T564GeneratorTest, TriggeredPulseTrainPreparesPerKineticCommands) {
    Settings();
    Series(1, 4);
    SetGate(10000, 20000);
    SetOutput(2, 1000, 2000);
    Constant(Ddg().GetDelaySteps(), 1000.0);
    Constant(Ddg().GetWidthSteps(), 500.0);
    Ddg().GetIOC().SetTriggerSource(1);
    const std::string script = Settings();
    // No frames are stored in this case; the steps are held as one delay and one width command
    // text per kinetic instead.
    EXPECT_NE(script.find("IN ;FR OF;TR TE;"), std::string::npos) << script;
    EXPECT_EQ(Ddg().mDelayStepCommands.GetCount(), 4u);
    EXPECT_EQ(Ddg().mWidthStepCommands.GetCount(), 4u);
    struct Case {
        uint32_t index;
        const char* delay;
        const char* width;
    };
    // Indices count kinetics from 1, which has the unstepped times. Kinetic 4 is three steps on:
    // 10n + 3n is 13n, and 20n + 1.5n is 21.5n, with D moving by the same amounts. Index 5 lies
    // past the series and writes nothing.
    const Case cases[] = {
        {1, "AD 10n;DD 1n;IN ;", "AW 20n;DW 2n;IN ;"},
        {4, "AD 13n;DD 4n;IN ;", "AW 21.5n;DW 3.5n;IN ;"},
        {5, "", ""},
    };
    for (const Case& c : cases) {
        std::ostringstream delay;
        std::ostringstream width;
        generator.WriteDelayStepCommands(delay, c.index);
        generator.WriteWidthStepCommands(width, c.index);
        EXPECT_EQ(delay.str(), c.delay) << c.index;
        EXPECT_EQ(width.str(), c.width) << c.index;
    }
}

TEST_F(T564GeneratorTest, UnsteppableModesSwitchFramesOff) {
    Settings();
    // Without steps FR OF belongs to the first script only, so its return below comes from the
    // stepping.
    EXPECT_EQ(Settings().find("FR OF;"), std::string::npos);
    Constant(Ddg().GetDelaySteps(), 1000.0);
    // Takes the script with the newly set steps out of the way, so the loop sees the effect of the
    // mode alone.
    Settings();
    for (const uint8_t mode : {0, 5, 7}) {
        acq.mode = mode;
        // A length above one, so that a missing sequence is due to the mode and not to a series
        // too short to step.
        acq.number_in_series = 10;
        EXPECT_NE(Settings().find("IN ;FR OF;TR TE;"), std::string::npos) << int{mode};
    }
}

TEST(T564GeneratorWiring, ControlObjectHandsOutItsGenerator) {
    TAcqData acq;
    OrvelUtility::TOrvelCriticalSection lock;
    TUSBQuellDDGControlInterface control(acq, lock);
    // A plain pointer to an object the control object keeps: it is not deleted here and is used
    // only while control lives.
    ICommandGenerator* const generator = control.GetCommandGenerator();
    ASSERT_NE(generator, nullptr);
    ASSERT_EQ(control.SetGateTime(1500, 2500000), IDDGControlInterface::kSuccess);
    std::ostringstream out;
    generator->WriteGaterCommands(out);
    // The gate times set through the control object reach the generator by way of the shared
    // settings, delay first. No script came before, so the switches of the three outputs are
    // written too.
    EXPECT_EQ(out.str(), "AD 1.5n;AW 2.5u;BS OF;CS OF;DS OF;IN ;");
}

}  // namespace
