// Vertical shift speeds and vertical clock amplitudes of the current camera: the counts, the
// rounded and unrounded speeds, the recommended speed, the amplitude texts both ways, and the
// selections with the settings-changed flag.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "api/InitializedCameraFixture.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"
#include "sim/i2c/RegisterMapDevice.h"

namespace {

using OrvelTest::ShippedCamera;

// default.ini's EMCCD-family PCI camera (capability type 2, which may set the vertical clock
// amplitude) brought up by Initialize: vertical speeds 1, 1.8, 3.4, 6.6 and 13 us, five
// amplitudes.
class ApiVerticalTest : public OrvelTest::InitializedDefaultCameraTest {
protected:
    uint8_t Changed() const { return gSlotSettingsChanged[0].load(); }
};

}  // namespace

TEST_F(ApiVerticalTest, SpeedsAreReportedToHundredthsOfAMicrosecond) {
    int count = -1;
    EXPECT_EQ(GetNumberVSSpeeds(&count), 20002u);
    EXPECT_EQ(count, 5);
    struct Case {
        int index;
        float reported;
    };
    for (const Case c :
         {Case{0, 1.0f}, Case{1, 1.8f}, Case{2, 3.4f}, Case{3, 6.6f}, Case{4, 13.0f}}) {
        float speed = -1.0f;
        EXPECT_EQ(GetVSSpeed(c.index, &speed), 20002u);
        EXPECT_FLOAT_EQ(speed, c.reported) << c.index;
    }
    // By hand: no head's timing codes give a speed on or near half a hundredth.
    for (const Case c : {Case{0, 0.39f}, Case{1, 1.24f}, Case{2, 1.23f}}) {
        const float unrounded[] = {0.3875f, 1.235f, 1.2345f};
        Settings().v_readout_speed[3] = unrounded[c.index];
        float speed = -1.0f;
        EXPECT_EQ(GetVSSpeed(3, &speed), 20002u);
        EXPECT_FLOAT_EQ(speed, c.reported) << unrounded[c.index];
    }
    for (const int index : {-1, 5}) {
        float speed = -1.0f;
        EXPECT_EQ(GetVSSpeed(index, &speed), 20066u);
        EXPECT_EQ(speed, -1.0f);
    }
    EXPECT_EQ(GetVSSpeed(0, nullptr), 20067u);
    EXPECT_EQ(GetNumberVSSpeeds(nullptr), 20066u);
}

// The head's recommended vertical speed (its head data's NormalVSSpeed) and what
// GetFastestRecommendedVSSpeed makes of it over the list 1, 1.8, 3.4, 6.6, 13.
struct TRecommendation {
    const char* normalVSSpeed;
    int index;
    float speed;
};

void PrintTo(const TRecommendation& r, std::ostream* out) {
    *out << r.normalVSSpeed;
}

class ApiRecommendedVSSpeedTest : public OrvelTest::InitializedPciCameraTest,
                                  public ::testing::WithParamInterface<TRecommendation> {
protected:
    OrvelSim::CameraDescription Camera() const override {
        OrvelSim::CameraDescription camera = ShippedCamera("default.ini");
        camera.structure.push_back({"NormalVSSpeed", GetParam().normalVSSpeed});
        return camera;
    }
};

TEST_P(ApiRecommendedVSSpeedTest, FastestNotBelowTheRecommendation) {
    InitializeCamera();
    int index = -7;
    float speed = -7.0f;
    EXPECT_EQ(GetFastestRecommendedVSSpeed(&index, &speed), 20002u);
    EXPECT_EQ(index, GetParam().index);
    EXPECT_FLOAT_EQ(speed, GetParam().speed) << "unrounded";
    EXPECT_EQ(GetFastestRecommendedVSSpeed(nullptr, &speed), 20066u);
    EXPECT_EQ(GetFastestRecommendedVSSpeed(&index, nullptr), 20067u);
}

INSTANTIATE_TEST_SUITE_P(Recommendations, ApiRecommendedVSSpeedTest,
                         ::testing::Values(TRecommendation{"0", 0, 1.0f},
                                           TRecommendation{"1.2", 1, 1.8f},
                                           TRecommendation{"3", 2, 3.4f},
                                           TRecommendation{"20", -7, -7.0f}));

TEST_F(ApiVerticalTest, SelectionSetsShiftTimesAndTheFlagOnce) {
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    ASSERT_EQ(Changed(), 0);
    EXPECT_EQ(SetVSSpeed(2), 20002u);
    EXPECT_EQ(Settings().v_readout_index, 2);
    EXPECT_FLOAT_EQ(Settings().data_v_shift_speed, 0.0000034f);
    EXPECT_EQ(Settings().dummy_v_shift_speed, Settings().data_v_shift_speed);
    EXPECT_EQ(Changed(), 1);
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    Settings().data_v_shift_speed = 9.0f;  // a marker: a recomputed time would replace it
    EXPECT_EQ(SetVSSpeed(2), 20002u);
    EXPECT_EQ(Changed(), 0);
    EXPECT_EQ(Settings().data_v_shift_speed, 9.0f) << "not recomputed";
    EXPECT_EQ(SetVSSpeed(5), 20066u);
    EXPECT_EQ(SetVSSpeed(-1), 20066u);
    // By hand: no derivation counts more speeds than the table's 16 entries; such a count never
    // reads past them.
    Settings().number_v_readout_speeds = 40;
    EXPECT_EQ(SetVSSpeed(16), 20066u);
}

TEST_F(ApiVerticalTest, VerticalSpeedsNeedACapabilityRecordOfAnotherType) {
    InitializeShippedDeviceOnly();
    int count = -1;
    EXPECT_EQ(GetNumberVSSpeeds(&count), 20013u) << "InitializeDevice builds no capabilities";
    EXPECT_EQ(count, 0);
    EXPECT_EQ(SetVSSpeed(1), 20013u);
    EXPECT_EQ(GetNumberVSAmplitudes(&count), 20013u);
    ShutDownShippedCamera();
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
        uint32_t result;
        int index;
    };
    const Case cases[] = {
        {"Normal", 20002, 0}, {"nORMAL", 20002, 0}, {"+4", 20002, 4},
        {" +1", 20066, -1},   {"+1 ", 20066, -1},   {"+5", 20066, -1},
    };
    for (const Case& c : cases) {
        int index = -1;
        EXPECT_EQ(GetVSAmplitudeFromString(c.text, &index), c.result) << c.text;
        EXPECT_EQ(index, c.index) << c.text;
    }
    int index = -1;
    EXPECT_EQ(GetVSAmplitudeFromString(nullptr, &index), 20066u);
    EXPECT_EQ(GetVSAmplitudeFromString("Normal", nullptr), 20067u);
}

TEST_F(ApiVerticalTest, AmplitudeLookUpLogsItsInnerCallsWithinItsPair) {
    const std::size_t countsBefore = Log().RecordsOf("GetNumberVSAmplitudes").size();
    const std::size_t stringsBefore = Log().RecordsOf("GetVSAmplitudeString").size();
    int index = -1;
    ASSERT_EQ(GetVSAmplitudeFromString("+1", &index), 20002u);
    EXPECT_EQ(index, 1);
    // One count for the search and one inside each of the two lookups.
    int counts = 0;
    const std::vector<std::string> records = Log().RecordsOf("GetNumberVSAmplitudes");
    for (std::size_t i = countsBefore; i < records.size(); ++i) {
        counts += records[i].starts_with("Result: ") ? 1 : 0;
    }
    EXPECT_EQ(counts, 3);
    EXPECT_EQ(Log().RecordsOf("GetVSAmplitudeString").size() - stringsBefore, 4u);
}

TEST_F(ApiVerticalTest, AmplitudeSelection) {
    ASSERT_EQ(PrepareAcquisition(), 20002u);
    EXPECT_EQ(SetVSAmplitude(5), 20066u);
    EXPECT_EQ(SetVSAmplitude(0), 20002u);
    EXPECT_EQ(Changed(), 0) << "already selected";
    EXPECT_EQ(SetVSAmplitude(2), 20002u);
    EXPECT_EQ(Settings().VertClockAmp, 2);
    EXPECT_EQ(Changed(), 1);
}

// default.ini's head behind a classic card: outside the EMCCD family (capability type 19).
class ApiVerticalClassicCardTest : public OrvelTest::InitializedPciCameraTest {
protected:
    OrvelSim::CameraDescription Camera() const override {
        return OrvelTest::OnClassicCard(ShippedCamera("default.ini"));
    }
};

TEST_F(ApiVerticalClassicCardTest, CamerasWithoutTheAmplitudeCapabilityGet20992) {
    InitializeCamera();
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

namespace {

// usb-emccd.ini's Kolm head with the clock DAC base (register 32 of device 47) the test gives it
// before Initialize: a Kolm head offers base / 25 + 1 amplitudes, at most five, and sets the
// amplitude as the base less 25 for each step.
class ApiKolmAmplitudeTest : public OrvelTest::ApiShippedUsbTest {
protected:
    static constexpr uint8_t kClockDac = 47;
    static constexpr uint8_t kBaseRegister = 32;
    static constexpr int kStep = 25;

    void InitializeWithBase(uint8_t base) {
        mBase = base;
        InitializeShippedCamera();
    }
    void AttachShippedCamera() override {
        ApiShippedUsbTest::AttachShippedCamera();
        auto* const dac =
            dynamic_cast<OrvelSim::RegisterMapDevice*>(Head().Bus().DeviceAt(kClockDac).get());
        ASSERT_NE(dac, nullptr);
        const uint8_t bytes[] = {mBase};
        dac->SetRegister(kBaseRegister, bytes);
    }
    // The last clock level the host wrote to the DAC (its register 0), -1 for none.
    int LastClockLevel() {
        int level = -1;
        for (const std::vector<uint8_t>& write : OrvelTest::WritesTo(Traffic(), kClockDac)) {
            if (write.size() == 2 && write[0] == 0) {
                level = write[1];
            }
        }
        return level;
    }

private:
    uint8_t mBase = 0;
};

}  // namespace

TEST_F(ApiKolmAmplitudeTest, TheHeadsBaseDecidesTheAmplitudesOffered) {
    struct Case {
        uint8_t base;
        int amplitudes;
    };
    // By hand: 0 / 25 + 1 = 1 (the description's head), 60 / 25 + 1 = 3, 99 / 25 + 1 = 4, and
    // 200 / 25 + 1 = 9, held at five.
    for (const Case c : {Case{0, 1}, Case{60, 3}, Case{99, 4}, Case{200, 5}}) {
        InitializeWithBase(c.base);
        const std::string base = "base " + std::to_string(c.base);
        int count = -1;
        ASSERT_EQ(GetNumberVSAmplitudes(&count), 20002u) << base;
        EXPECT_EQ(count, c.amplitudes) << base;

        // The last offered amplitude is found by its text, set, and reaches the head.
        const std::string last =
            c.amplitudes == 1 ? "Normal" : "+" + std::to_string(c.amplitudes - 1);
        char text[8] = "";
        EXPECT_EQ(GetVSAmplitudeString(c.amplitudes - 1, text), 20002u) << base;
        EXPECT_EQ(text, last) << base;
        int index = -1;
        EXPECT_EQ(GetVSAmplitudeFromString(last.c_str(), &index), 20002u) << base;
        EXPECT_EQ(index, c.amplitudes - 1) << base;
        ASSERT_EQ(SetVSAmplitude(c.amplitudes - 1), 20002u) << base;
        Head().Bus().Log().Clear();
        ASSERT_EQ(PrepareAcquisition(), 20002u) << base;
        EXPECT_EQ(LastClockLevel(), c.base - kStep * (c.amplitudes - 1)) << base;

        // One past the offered ones is refused each way and changes nothing.
        EXPECT_EQ(GetVSAmplitudeString(c.amplitudes, text), 20066u) << base;
        EXPECT_EQ(SetVSAmplitude(c.amplitudes), 20066u) << base;
        EXPECT_EQ(Settings().VertClockAmp, c.amplitudes - 1) << base;
        if (c.amplitudes < 5) {
            const std::string beyond = "+" + std::to_string(c.amplitudes);
            index = -1;
            EXPECT_EQ(GetVSAmplitudeFromString(beyond.c_str(), &index), 20066u) << base;
            EXPECT_EQ(index, -1) << base;
        }
    }
}

// The head's base read fails at a preparation (the clock DAC stops answering): the amplitudes
// offered stay those the last read gave, one on the description's head, not the five a head can
// make at the most.
TEST_F(ApiKolmAmplitudeTest, AFailedBaseReadKeepsTheAmplitudesOffered) {
    InitializeWithBase(0);
    int count = -1;
    ASSERT_EQ(GetNumberVSAmplitudes(&count), 20002u);
    ASSERT_EQ(count, 1);
    Head().Bus().Detach(kClockDac);
    EXPECT_EQ(PrepareAcquisition(), 20002u);
    count = -1;
    ASSERT_EQ(GetNumberVSAmplitudes(&count), 20002u);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(SetVSAmplitude(1), 20066u);
}
