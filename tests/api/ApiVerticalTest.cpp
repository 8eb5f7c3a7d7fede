// Vertical shift speeds and vertical clock amplitudes of the current camera: the counts, the
// rounded and unrounded speeds, the recommended speed, the amplitude texts both ways, and the
// selections with the settings-changed flag.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/ApiFixture.h"
#include "api/orvelsdk.h"

namespace {

using OrvelTest::ApiPciTest;

// An EMCCD-family PCI camera (capability type 2, which may set the vertical clock amplitude)
// with four vertical speeds.
class ApiVerticalTest : public ApiPciTest {
protected:
    void SetUp() override {
        ApiPciTest::SetUp();
        PutCameraInSlot(TSlotState::initialised, [](TAcqData& settings) { settings.bVexa = 1; });
        BuildCapabilities();
        TAcqData& settings = Settings();
        settings.number_v_readout_speeds = 4;
        const float speeds[] = {0.3875f, 1.235f, 1.5f, 4.25f};
        std::memcpy(settings.v_readout_speed, speeds, sizeof(speeds));
        settings.v_readout_index = 0;
    }
    TAcqData& Settings() { return *gSlotAcqData[0]; }
    uint8_t Changed() const { return gSlotSettingsChanged[0].load(); }
};

}  // namespace

TEST_F(ApiVerticalTest, SpeedsAreReportedToHundredthsOfAMicrosecond) {
    int count = -1;
    EXPECT_EQ(GetNumberVSSpeeds(&count), 20002u);
    EXPECT_EQ(count, 4);
    struct Case {
        int index;
        float reported;
    };
    for (const Case c : {Case{0, 0.39f}, Case{1, 1.24f}, Case{2, 1.5f}, Case{3, 4.25f}}) {
        float speed = -1.0f;
        EXPECT_EQ(GetVSSpeed(c.index, &speed), 20002u);
        EXPECT_FLOAT_EQ(speed, c.reported) << c.index;
    }
    Settings().v_readout_speed[3] = 1.2345f;
    float speed = -1.0f;
    EXPECT_EQ(GetVSSpeed(3, &speed), 20002u);
    EXPECT_FLOAT_EQ(speed, 1.23f);
    for (const int index : {-1, 4}) {
        speed = -1.0f;
        EXPECT_EQ(GetVSSpeed(index, &speed), 20066u);
        EXPECT_EQ(speed, -1.0f);
    }
    EXPECT_EQ(GetVSSpeed(0, nullptr), 20067u);
    EXPECT_EQ(GetNumberVSSpeeds(nullptr), 20066u);
}

TEST_F(ApiVerticalTest, RecommendedSpeedIsTheFastestNotBelowTheRecommendation) {
    struct Case {
        float recommended;
        int index;
        float speed;
    };
    for (const Case c : {Case{0.0f, 0, 0.3875f}, Case{1.2f, 1, 1.235f}, Case{1.5f, 2, 1.5f},
                         Case{5.0f, -7, -7.0f}}) {
        Settings().mRecommendedVSSpeed = c.recommended;
        int index = -7;
        float speed = -7.0f;
        EXPECT_EQ(GetFastestRecommendedVSSpeed(&index, &speed), 20002u) << c.recommended;
        EXPECT_EQ(index, c.index) << c.recommended;
        EXPECT_FLOAT_EQ(speed, c.speed) << c.recommended << ": unrounded";
    }
    float speed = 0.0f;
    EXPECT_EQ(GetFastestRecommendedVSSpeed(nullptr, &speed), 20066u);
    int index = 0;
    EXPECT_EQ(GetFastestRecommendedVSSpeed(&index, nullptr), 20067u);
}

TEST_F(ApiVerticalTest, SelectionSetsShiftTimesAndTheFlagOnce) {
    EXPECT_EQ(SetVSSpeed(2), 20002u);
    EXPECT_EQ(Settings().v_readout_index, 2);
    EXPECT_FLOAT_EQ(Settings().data_v_shift_speed, 0.0000015f);
    EXPECT_EQ(Settings().dummy_v_shift_speed, Settings().data_v_shift_speed);
    EXPECT_EQ(Changed(), 1);
    gSlotSettingsChanged[0].store(0);
    Settings().data_v_shift_speed = 9.0f;
    EXPECT_EQ(SetVSSpeed(2), 20002u);
    EXPECT_EQ(Changed(), 0);
    EXPECT_EQ(Settings().data_v_shift_speed, 9.0f) << "not recomputed";
    EXPECT_EQ(SetVSSpeed(4), 20066u);
    EXPECT_EQ(SetVSSpeed(-1), 20066u);
    // A count beyond the table's 16 entries never reads past it.
    Settings().number_v_readout_speeds = 40;
    EXPECT_EQ(SetVSSpeed(16), 20066u);
}

TEST_F(ApiVerticalTest, VerticalSpeedsNeedACapabilityRecordOfAnotherType) {
    gSlotCapabilities[0].reset();
    int count = -1;
    EXPECT_EQ(GetNumberVSSpeeds(&count), 20013u);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SetVSSpeed(1), 20013u);
    EXPECT_EQ(GetNumberVSAmplitudes(&count), 20013u);
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(GetNumberVSSpeeds(&count), 20075u);
    EXPECT_EQ(GetVSSpeed(0, nullptr), 20075u);
}

TEST_F(ApiVerticalTest, AmplitudeTextsBothWays) {
    int count = -1;
    EXPECT_EQ(GetNumberVSAmplitudes(&count), 20002u);
    EXPECT_EQ(count, 5);
    char text[8] = "";
    EXPECT_EQ(GetVSAmplitudeString(4, text), 20002u);
    EXPECT_STREQ(text, "+4");
    EXPECT_EQ(GetVSAmplitudeString(5, text), 20066u);
    EXPECT_STREQ(text, "+4") << "unchanged";
    EXPECT_EQ(GetVSAmplitudeString(0, nullptr), 20067u);

    struct Case {
        const char* text;
        int amplitudes;
        uint32_t result;
        int index;
    };
    const Case cases[] = {
        {"Normal", 5, 20002, 0}, {"nORMAL", 5, 20002, 0}, {"+2", 3, 20002, 2},
        {"+2", 2, 20066, -1},    {"+3", 3, 20066, -1},    {" +1", 5, 20066, -1},
        {"+1 ", 5, 20066, -1},
    };
    for (const Case& c : cases) {
        Settings().miNumberVSAmplitudes = c.amplitudes;
        int index = -1;
        EXPECT_EQ(GetVSAmplitudeFromString(c.text, &index), c.result) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
    int index = -1;
    EXPECT_EQ(GetVSAmplitudeFromString(nullptr, &index), 20066u);
    EXPECT_EQ(GetVSAmplitudeFromString("Normal", nullptr), 20067u);
}

TEST_F(ApiVerticalTest, AmplitudeLookUpLogsItsInnerCallsWithinItsPair) {
    int index = -1;
    ASSERT_EQ(GetVSAmplitudeFromString("+1", &index), 20002u);
    EXPECT_EQ(index, 1);
    // One count for the search and one inside each of the two lookups.
    int counts = 0;
    for (const std::string& record : Log().RecordsOf("GetNumberVSAmplitudes")) {
        counts += record.starts_with("Result: ") ? 1 : 0;
    }
    EXPECT_EQ(counts, 3);
    EXPECT_EQ(Log().RecordsOf("GetVSAmplitudeString").size(), 4u);
}

TEST_F(ApiVerticalTest, AmplitudeSelection) {
    Settings().miNumberVSAmplitudes = 3;
    EXPECT_EQ(SetVSAmplitude(3), 20066u);
    EXPECT_EQ(SetVSAmplitude(0), 20002u);
    EXPECT_EQ(Changed(), 0) << "already selected";
    EXPECT_EQ(SetVSAmplitude(2), 20002u);
    EXPECT_EQ(Settings().VertClockAmp, 2);
    EXPECT_EQ(Changed(), 1);
}

TEST_F(ApiPciTest, CamerasWithoutTheAmplitudeCapabilityGet20992) {
    PutCameraInSlot(TSlotState::initialised);  // outside the EMCCD family: type 6
    BuildCapabilities();
    int count = -1;
    EXPECT_EQ(GetNumberVSAmplitudes(nullptr), 20066u);
    EXPECT_EQ(GetNumberVSAmplitudes(&count), 20992u);
    EXPECT_EQ(count, 0);
    char text[8] = "";
    EXPECT_EQ(GetVSAmplitudeString(0, nullptr), 20067u) << "the pointer before the count";
    EXPECT_EQ(GetVSAmplitudeString(0, text), 20992u);
    int index = -1;
    EXPECT_EQ(GetVSAmplitudeFromString("Normal", &index), 20992u);
    EXPECT_EQ(SetVSAmplitude(0), 20992u);
}
