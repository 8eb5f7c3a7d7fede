// The readout entry points through the C API over default.ini's simulated PCI camera: the fresh
// record's geometry, the setters that flag the settings for the next preparation, the channel
// names, and the two horizontal speed searches over speed tables a test lays out.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "api/HeadAccessEntryPoints.h"
#include "api/ShippedCameraFixture.h"
#include "api/orvelsdk.h"

namespace {

class ApiReadoutEntryPointsTest : public OrvelTest::ApiShippedPciTest {
protected:
    void SetUp() override {
        ApiShippedPciTest::SetUp();
        InitializeWithNothingPending();
    }

    // Sequencer-family channels with `speeds` (MHz, table order) and bit depth 16 + channel.
    void LayOutChannels(const std::vector<std::vector<float>>& speeds, int32_t amplifiers = 1) {
        TAcqData& settings = Settings();
        settings.bVexa = 1;
        settings.mNumAmplifiers = amplifiers;
        settings.mNumChannels = static_cast<int32_t>(speeds.size());
        for (std::size_t c = 0; c < speeds.size(); ++c) {
            TChannelRecord& record = settings.mADChannel[c];
            record.mNumSpeeds = static_cast<int32_t>(speeds[c].size());
            std::ranges::copy(speeds[c], record.mSpeeds);
            record.mBitDepth = 16 + static_cast<int32_t>(c);
        }
    }

    struct Fastest {
        int32_t channel = -1, amplifier = -1, index = -1;
        float speed = -1.0f;
        bool operator==(const Fastest&) const = default;
    };
    Fastest FindFastest() {
        Fastest found;
        EXPECT_EQ(
            ovsys_GetFastestHSSpeed(&found.channel, &found.amplifier, &found.index, &found.speed),
            20002u);
        return found;
    }
};

TEST_F(ApiReadoutEntryPointsTest, GeometryOfTheCameraAndItsSetters) {
    int8_t temperature = 0;
    EXPECT_EQ(ovsys_GetEMFitTemp(&temperature), 20002u);
    EXPECT_EQ(temperature, -65) << "the head's EMFitTemp";
    std::array<int32_t, 4> dummy{};
    EXPECT_EQ(ovsys_GetDummyPixels(&dummy[0], &dummy[1], &dummy[2], &dummy[3]), 20002u);
    EXPECT_EQ(dummy, (std::array<int32_t, 4>{12, 12, 8, 8})) << "the head's dark columns and rows";
    int32_t size = -1;
    EXPECT_EQ(ovsys_GetRegisterSize(&size), 20002u);
    EXPECT_EQ(size, 552) << "the head's EMCCDRegisterSize";

    ASSERT_FALSE(SettingsChanged());
    EXPECT_EQ(ovsys_SetDummyPixels(1, 2, 3, 4), 20002u);
    EXPECT_TRUE(SettingsChanged());
    EXPECT_EQ(ovsys_GetDummyPixels(&dummy[0], &dummy[1], &dummy[2], &dummy[3]), 20002u);
    EXPECT_EQ(dummy, (std::array<int32_t, 4>{1, 2, 3, 4}));
    gSlotSettingsChanged[0].store(0);
    EXPECT_EQ(ovsys_SetRegisterSize(604), 20002u);
    EXPECT_TRUE(SettingsChanged());
    EXPECT_EQ(ovsys_GetRegisterSize(&size), 20002u);
    EXPECT_EQ(size, 604);

    // Negative counts answer their positions and change nothing.
    gSlotSettingsChanged[0].store(0);
    constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(ovsys_SetDummyPixels(kIntMin, 0, 0, 0), 20066u);
    EXPECT_EQ(ovsys_SetDummyPixels(0, 0, 0, -1), 20069u);
    EXPECT_EQ(ovsys_SetRegisterSize(kIntMin), 20066u);
    EXPECT_FALSE(SettingsChanged());
    EXPECT_EQ(ovsys_GetDummyPixels(&dummy[0], &dummy[1], &dummy[2], &dummy[3]), 20002u);
    EXPECT_EQ(dummy, (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(Settings().EMCCDRegisterSize, 604);

    // Null outputs answer their positions and write nothing.
    EXPECT_EQ(ovsys_GetDummyPixels(nullptr, &dummy[1], &dummy[2], &dummy[3]), 20066u);
    EXPECT_EQ(ovsys_GetDummyPixels(&dummy[0], &dummy[1], &dummy[2], nullptr), 20069u);
    EXPECT_EQ(ovsys_GetRegisterSize(nullptr), 20066u);
    EXPECT_EQ(ovsys_GetEMFitTemp(nullptr), 20066u);

    gSlotSettingsChanged[0].store(0);
    // A slot holding its records while not initialised exists only part-way through Initialize.
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(ovsys_SetDummyPixels(9, 9, 9, 9), 20075u);
    EXPECT_EQ(ovsys_SetRegisterSize(9), 20075u);
    EXPECT_FALSE(SettingsChanged());
    EXPECT_EQ(Settings().EMCCDRegisterSize, 604);
}

TEST_F(ApiReadoutEntryPointsTest, ChannelNamesStayWithinSixteenBytes) {
    // A name filling all 16 bytes without an end is put in the record directly: a head's channel
    // type makes a name of two characters at most.
    ASSERT_EQ(Settings().mNumChannels, 1);
    std::memcpy(Settings().mADChannel[1].mChannelName, "ABCDEFGHIJKLMNOP", 16);
    struct Case {
        int channel;
        bool nullName;
        unsigned int result;
        std::string name;
    };
    for (const Case& c :
         {Case{1, false, 20002, "ABCDEFGHIJKLMNO"}, Case{0, false, 20002, "2G"},
          Case{-1, false, 20066, ""}, Case{4, false, 20066, ""}, Case{0, true, 20067, ""}}) {
        std::array<char, 20> buffer;
        buffer.fill('#');
        EXPECT_EQ(ovsys_GetChannelName(c.channel, c.nullName ? nullptr : buffer.data()), c.result)
            << c.channel;
        if (c.result == 20002u) {
            EXPECT_EQ(std::string(buffer.data()), c.name);
        } else {
            EXPECT_EQ(buffer[0], '#') << "nothing written";
        }
        EXPECT_EQ(std::string(buffer.data() + 16, 4), "####") << "never past 16 bytes";
    }
}

TEST_F(ApiReadoutEntryPointsTest, FastestSpeedIsTheFirstOfTheFastest) {
    // Channel 1 lists 10 MHz twice: the API counts its speeds fastest first.
    LayOutChannels({{3.0f, 1.0f}, {10.0f, 5.0f, 10.0f}, {10.0f}}, 2);
    EXPECT_EQ(FindFastest(), (Fastest{1, 0, 0, 10.0f}));
    EXPECT_TRUE(Log().HasParamsAndResult("ovsys_GetFastestHSSpeed"));
    EXPECT_EQ(Log().RecordsOf("ovsys_GetFastestHSSpeed").back(),
              "Result: ui ret[ 20002 ]  channel[ 1 ]  amplifier[ 0 ]  index[ 0 ]  speed[ "
              "10.000000 ]");

    // Outside the EMCCD family the API lists whole microseconds per pixel: 10, 2 and 1 us.
    TAcqData& settings = Settings();
    settings.bVexa = 0;
    settings.number_readout_speeds = 3;
    const std::array<float, 3> rates{0.1f, 0.5f, 1.0f};
    std::ranges::copy(rates, settings.readout_speed);
    const Fastest fastest = FindFastest();
    EXPECT_EQ(fastest.index, 2) << "1 us per pixel is the fastest";
    EXPECT_FLOAT_EQ(fastest.speed, 1.0f);

    // No speed above 0: the outputs stay as they were.
    LayOutChannels({{0.0f}});
    EXPECT_EQ(FindFastest(), Fastest{});
}

TEST_F(ApiReadoutEntryPointsTest, FastestSpeedRefusals) {
    int32_t channel = 0, amplifier = 0, index = 0;
    float speed = 0.0f;
    EXPECT_EQ(ovsys_GetFastestHSSpeed(nullptr, &amplifier, &index, &speed), 20066u);
    EXPECT_EQ(ovsys_GetFastestHSSpeed(&channel, nullptr, &index, &speed), 20067u);
    EXPECT_EQ(ovsys_GetFastestHSSpeed(&channel, &amplifier, nullptr, &speed), 20068u);
    EXPECT_EQ(ovsys_GetFastestHSSpeed(&channel, &amplifier, &index, nullptr), 20069u);
    EXPECT_EQ(Log().RecordsOf("ovsys_GetFastestHSSpeed").back(),
              "Result: ui ret[ 20069 ]  channel[ 0 ]  amplifier[ 0 ]  index[ 0 ]  speed[ "
              "0.000000 ]");
    StartAcquiring();
    EXPECT_EQ(ovsys_GetFastestHSSpeed(&channel, &amplifier, &index, &speed), 20072u);
    StopAcquiring();
    // Not initialised, as part-way through Initialize.
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(ovsys_GetFastestHSSpeed(nullptr, nullptr, nullptr, nullptr), 20075u);
}

TEST_F(ApiReadoutEntryPointsTest, SortedSpeedsKeepEightFromTheSlowestOfEachChannel) {
    LayOutChannels({{10.0f, 8.0f, 6.0f, 4.0f, 2.0f}, {9.0f, 7.0f, 5.0f, 3.0f, 1.0f}});
    std::array<float, 8> speeds;
    std::array<int32_t, 8> depths;
    speeds.fill(-1.0f);
    depths.fill(-1);
    int32_t count = -1;
    EXPECT_EQ(ovsys_GetSortedHSSpeeds(0, speeds.data(), depths.data(), &count), 20002u);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(speeds, (std::array<float, 8>{1, 2, 3, 4, 5, 6, 8, 10}));
    EXPECT_EQ(depths, (std::array<int32_t, 8>{17, 16, 17, 16, 17, 16, 16, 16}));

    // Fewer speeds: the rest of both arrays is 0.
    LayOutChannels({{5.0f, 1.0f}});
    EXPECT_EQ(ovsys_GetSortedHSSpeeds(0, speeds.data(), depths.data(), &count), 20002u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(speeds, (std::array<float, 8>{1, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(depths, (std::array<int32_t, 8>{16, 16, 0, 0, 0, 0, 0, 0}));
    // An amplifier the camera lacks lists nothing.
    EXPECT_EQ(ovsys_GetSortedHSSpeeds(3, speeds.data(), depths.data(), &count), 20002u);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(ovsys_GetSortedHSSpeeds(0, nullptr, depths.data(), &count), 20067u);
    EXPECT_EQ(ovsys_GetSortedHSSpeeds(0, speeds.data(), nullptr, &count), 20068u);
    EXPECT_EQ(ovsys_GetSortedHSSpeeds(0, speeds.data(), depths.data(), nullptr), 20069u);
    // Not initialised, as part-way through Initialize.
    gSlotState[0].store(TSlotState::none);
    EXPECT_EQ(ovsys_GetSortedHSSpeeds(0, speeds.data(), depths.data(), &count), 20075u);
}

}  // namespace
