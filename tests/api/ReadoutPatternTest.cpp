// Readout pattern preparation: what the slot's pattern generator is handed before it builds, the
// speed key whatever the numeric locale, selections outside the speed lists, and the builds'
// status.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "api/ApiFixture.h"
#include "api/ReadoutPattern.h"
#include "support/NullPatternGenerator.h"
#include "support/ScopedDecimalCommaLocale.h"

namespace {

using OrvelTest::ApiPciTest;

// Records what it is handed and answers each build with a status a test chooses.
class RecordingPatternGenerator final : public OrvelTest::NullPatternGenerator {
public:
    void SetAcquisitionMode(int32_t mode) override { acquisitionMode = mode; }
    void SetVSTimingCode(int32_t code) override { timingCode = code; }
    void SetSpeedKey(const char* key) override { speedKey = key; }
    void SetHorizontalSpeed(float speed) override { horizontalSpeed = speed; }
    void SetSpeedKeySuffix(const char* suffix) override { keySuffix = suffix; }
    int32_t Build(TAcqData& settings) override {
        ++builds;
        widthSeen = settings.no_horizontal_pixels;
        return buildStatus;
    }
    int32_t BuildLoopPrograms() override {
        ++loopBuilds;
        return loopStatus;
    }

    int32_t acquisitionMode = -1;
    int32_t timingCode = -1;
    std::string speedKey = "unset";
    float horizontalSpeed = -1.0f;
    std::string keySuffix = "unset";
    int builds = 0;
    int loopBuilds = 0;
    int32_t widthSeen = 0;
    int32_t buildStatus = 0;
    int32_t loopStatus = 0;
};

// One channel "CH" (AD channel 1) owning the selected speed.
void SelectSpeed(TAcqData& settings, float speed) {
    std::snprintf(settings.mADChannel[1].mChannelName, sizeof(settings.mADChannel[1].mChannelName),
                  "CH");
    settings.number_readout_speeds = 2;
    settings.readout_speed[0] = 1.0f;
    settings.readout_speed[1] = speed;
    settings.readout_channel[0] = 0;
    settings.readout_channel[1] = 1;
    settings.readout_index = 1;
}

class ReadoutPatternTest : public ApiPciTest {
protected:
    void SetUp() override {
        ApiPciTest::SetUp();
        PutCameraInSlot(TSlotState::initialised);
        gSlotPatternGenerator[0] = std::make_unique<RecordingPatternGenerator>();
        SelectSpeed(Settings(), 17.0f);
    }

    TAcqData& Settings() { return *gSlotAcqData[0]; }
    RecordingPatternGenerator& Handed() {
        return static_cast<RecordingPatternGenerator&>(*gSlotPatternGenerator[0]);
    }
};

}  // namespace

TEST_F(ReadoutPatternTest, GeneratorGetsKeySpeedTimingCodeAndModeThenBuildsBoth) {
    Settings().min_v_readout_index = 2;
    Settings().v_readout_index = 2;
    Settings().mode = 3;
    ASSERT_EQ(BuildReadoutPattern(), 20002u);
    EXPECT_EQ(Handed().speedKey, "CH17");
    EXPECT_EQ(Handed().keySuffix, "");
    EXPECT_FLOAT_EQ(Handed().horizontalSpeed, 17.0f);
    EXPECT_EQ(Handed().timingCode, 4);
    EXPECT_EQ(Handed().acquisitionMode, 3);
    EXPECT_EQ(Handed().builds, 1);
    EXPECT_EQ(Handed().loopBuilds, 1);
    EXPECT_EQ(Handed().widthSeen, 512);

    Settings().mAmplifier = 1;
    ASSERT_EQ(BuildReadoutPattern(), 20002u);
    EXPECT_EQ(Handed().keySuffix, "-HR");
}

TEST_F(ReadoutPatternTest, SpeedKeyPrintsAsPercentGInTheCLocale) {
    struct Case {
        float speed;
        const char* key;
    };
    for (const Case& c :
         {Case{17.0f, "CH17"}, Case{0.1f, "CH0.1"}, Case{0.5f, "CH0.5"}, Case{10.0f, "CH10"},
          Case{3.33333f, "CH3.33333"}, Case{1234567.0f, "CH1.23457e+06"}}) {
        SelectSpeed(Settings(), c.speed);
        EXPECT_EQ(FormatSpeedKey(Settings()), c.key) << c.speed;
    }
}

TEST_F(ReadoutPatternTest, SpeedKeyKeepsItsPointUnderADecimalCommaLocale) {
    const OrvelTest::ScopedDecimalCommaLocale comma;
    if (!comma.Available()) {
        GTEST_SKIP() << "no decimal-comma locale can be built here (localedef, locales charmaps)";
    }
    SelectSpeed(Settings(), 0.1f);
    ASSERT_EQ(BuildReadoutPattern(), 20002u);
    EXPECT_EQ(Handed().speedKey, "CH0.1");
}

TEST_F(ReadoutPatternTest, LegacyPatternHeadsGetNoKeyButStillBuild) {
    Settings().mbHellLoopMode = 1;
    Settings().mAmplifier = 1;
    Settings().mode = 5;
    ASSERT_EQ(BuildReadoutPattern(), 20002u);
    EXPECT_EQ(Handed().speedKey, "");
    EXPECT_EQ(Handed().keySuffix, "");
    EXPECT_FLOAT_EQ(Handed().horizontalSpeed, 17.0f);
    EXPECT_EQ(Handed().acquisitionMode, 5);
    EXPECT_EQ(Handed().builds, 1);
    EXPECT_EQ(Handed().loopBuilds, 1);
}

// A selection outside the lists is never used as an index: nothing is handed over or built.
TEST_F(ReadoutPatternTest, SelectionOutsideTheListsIsRefused) {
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
        {"owner channel 4", [](TAcqData& s) { s.readout_channel[1] = 4; }},
        {"owner channel -1", [](TAcqData& s) { s.readout_channel[1] = -1; }},
    };
    for (const Case& c : cases) {
        SelectSpeed(Settings(), 17.0f);
        c.set(Settings());
        EXPECT_EQ(BuildReadoutPattern(), 20006u) << c.what;
        EXPECT_EQ(FormatSpeedKey(Settings()), "") << c.what;
    }
    EXPECT_EQ(Handed().builds, 0);
    EXPECT_EQ(Handed().speedKey, "unset");
}

TEST_F(ReadoutPatternTest, FailedBuildIsReportedAfterBothBuildsRan) {
    RecordingPatternGenerator& generator = Handed();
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
    gSlotPatternGenerator[0].reset();
    EXPECT_EQ(BuildReadoutPattern(), 20006u);
    TearDownSlots();
    EXPECT_EQ(BuildReadoutPattern(), 20075u);
}
