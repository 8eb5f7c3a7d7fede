// Readout pattern preparation: what the slot's pattern generator is handed before it builds, the
// speed key whatever the numeric locale, selections outside the speed lists, and the builds'
// status, over default.ini's camera brought up by Initialize.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "api/ReadoutPattern.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "pattern/PatternGenerator.h"
#include "support/NullPatternGenerator.h"
#include "support/ScopedDecimalCommaLocale.h"

namespace {

// default.ini's camera: AD channel "2G" (its pattern file PATC97_2G) with 10 and 1 MHz, the
// pattern generator Initialize loaded with that file and the master file.
class ReadoutPatternTest : public OrvelTest::ApiShippedPciTest {
protected:
    void SetUp() override {
        ApiShippedPciTest::SetUp();
        InitializeShippedCamera();
    }

    TPatternGenerator& Generator() {
        return dynamic_cast<TPatternGenerator&>(*gSlotPatternGenerator[0]);
    }
    // By hand: the selected entry's speed, for speeds no head lists.
    void SetSelectedSpeed(float speed) {
        Settings().readout_speed[Settings().readout_index] = speed;
    }
};

}  // namespace

TEST_F(ReadoutPatternTest, GeneratorGetsKeySpeedTimingCodeAndModeThenBuildsBoth) {
    ASSERT_EQ(SetHSSpeed(0, 0), 20002u);
    ASSERT_EQ(SetVSSpeed(2), 20002u);
    ASSERT_EQ(SetAcquisitionMode(3), 20002u);
    ASSERT_EQ(BuildReadoutPattern(), 20002u);
    EXPECT_EQ(Generator().GetSpeedKey(), "2G10");
    EXPECT_EQ(Generator().GetSpeedKeySuffix(), "");
    EXPECT_FLOAT_EQ(Generator().GetHorizontalSpeed(), 10.0f);
    EXPECT_EQ(Generator().GetVSTimingCode(), Settings().min_v_readout_index + 2);
    EXPECT_EQ(Generator().GetAcquisitionMode(), 3);
    EXPECT_TRUE(Generator().HasMainProgram());
    EXPECT_TRUE(Generator().HasLoopPrograms());

    // Handed over whether or not the pattern file has blocks of this key.
    ASSERT_EQ(SetHSSpeed(1, 0), 20002u);
    BuildReadoutPattern();
    EXPECT_EQ(Generator().GetSpeedKey(), "2G1");
    EXPECT_EQ(Generator().GetSpeedKeySuffix(), "-HR") << "the conventional amplifier";
}

TEST_F(ReadoutPatternTest, SpeedKeyPrintsAsPercentGInTheCLocale) {
    struct Case {
        float speed;
        const char* key;
    };
    for (const Case& c :
         {Case{17.0f, "2G17"}, Case{0.1f, "2G0.1"}, Case{0.5f, "2G0.5"}, Case{10.0f, "2G10"},
          Case{3.33333f, "2G3.33333"}, Case{1234567.0f, "2G1.23457e+06"}}) {
        SetSelectedSpeed(c.speed);
        EXPECT_EQ(FormatSpeedKey(Settings()), c.key) << c.speed;
    }
}

TEST_F(ReadoutPatternTest, SpeedKeyKeepsItsPointUnderADecimalCommaLocale) {
    const OrvelTest::ScopedDecimalCommaLocale comma;
    if (!comma.Available()) {
        GTEST_SKIP() << "no decimal-comma locale can be built here (localedef, locales charmaps)";
    }
    SetSelectedSpeed(0.1f);
    BuildReadoutPattern();  // no blocks of that key: only what was handed over counts
    EXPECT_EQ(Generator().GetSpeedKey(), "2G0.1");
}

TEST_F(ReadoutPatternTest, LegacyPatternHeadsGetNoKeyButTheirSpeedAndMode) {
    // By hand: no shipped head is described by loop entries instead of speed blocks.
    Settings().mbHellLoopMode = 1;
    ASSERT_EQ(SetHSSpeed(1, 0), 20002u);
    ASSERT_EQ(SetAcquisitionMode(5), 20002u);
    BuildReadoutPattern();
    EXPECT_EQ(Generator().GetSpeedKey(), "");
    EXPECT_EQ(Generator().GetSpeedKeySuffix(), "");
    EXPECT_FLOAT_EQ(Generator().GetHorizontalSpeed(), 1.0f);
    EXPECT_EQ(Generator().GetAcquisitionMode(), 5);
}

// A selection outside the lists is never used as an index: nothing is handed over or built.
TEST_F(ReadoutPatternTest, SelectionOutsideTheListsIsRefused) {
    // By hand: the speed calls never leave such a selection.
    struct Case {
        const char* what;
        void (*set)(TAcqData&);
    };
    const Case cases[] = {
        {"index -1 (empty list)", [](TAcqData& s) { s.readout_index = -1; }},
        {"index beyond the list", [](TAcqData& s) { s.readout_index = 2; }},
        {"index beyond 64",
         [](TAcqData& s) {
             s.number_readout_speeds = 1000;
             s.readout_index = 64;
         }},
        {"owner channel 4", [](TAcqData& s) { s.readout_channel[s.readout_index] = 4; }},
        {"owner channel -1", [](TAcqData& s) { s.readout_channel[s.readout_index] = -1; }},
    };
    Generator().SetSpeedKey("unset");
    Generator().SetAcquisitionMode(-1);
    TAcqData& settings = Settings();
    const int32_t count = settings.number_readout_speeds;
    const int32_t index = settings.readout_index;
    const int32_t owner = settings.readout_channel[index];
    for (const Case& c : cases) {
        settings.number_readout_speeds = count;
        settings.readout_index = index;
        settings.readout_channel[index] = owner;
        c.set(settings);
        EXPECT_EQ(BuildReadoutPattern(), 20006u) << c.what;
        EXPECT_EQ(FormatSpeedKey(settings), "") << c.what;
    }
    EXPECT_EQ(Generator().GetSpeedKey(), "unset");
    EXPECT_EQ(Generator().GetAcquisitionMode(), -1);
}

namespace {

// Answers each build with a status a test chooses and counts the loop builds.
class StatusPatternGenerator final : public OrvelTest::NullPatternGenerator {
public:
    int32_t Build(TAcqData&) override { return buildStatus; }
    int32_t BuildLoopPrograms() override {
        ++loopBuilds;
        return loopStatus;
    }

    int loopBuilds = 0;
    int32_t buildStatus = 0;
    int32_t loopStatus = 0;
};

}  // namespace

TEST_F(ReadoutPatternTest, FailedBuildIsReportedAfterBothBuildsRan) {
    // Replaced after Initialize: no camera fails one build of the loaded generator but not the
    // other.
    auto owned = std::make_unique<StatusPatternGenerator>();
    StatusPatternGenerator& generator = *owned;
    gSlotPatternGenerator[0] = std::move(owned);
    generator.buildStatus = 3;
    EXPECT_EQ(BuildReadoutPattern(), 20006u);
    EXPECT_EQ(generator.loopBuilds, 1) << "the loop programs are still built";
    generator.buildStatus = 0;
    generator.loopStatus = 1;
    EXPECT_EQ(BuildReadoutPattern(), 20006u);
    generator.loopStatus = 0;
    EXPECT_EQ(BuildReadoutPattern(), 20002u);
}

TEST_F(ReadoutPatternTest, SlotWithoutGeneratorOrRecordsBuildsNothing) {
    // By hand: Initialize always leaves the slot a generator.
    gSlotPatternGenerator[0].reset();
    EXPECT_EQ(BuildReadoutPattern(), 20006u);
    ShutDownShippedCamera();
    EXPECT_EQ(BuildReadoutPattern(), 20075u);
}
