/*
 * Checks how TAcqData merges its channels' speeds into one ascending list without repeats, and how
 * it decides which amplifier kind, horizontal speed and pre-amp gain may be used.
 * BuildUniqueSpeedList reads the channel records, writes the combined speeds with their owning
 * channels, and also deletes from each channel the speeds it does not own, so it changes its own
 * input. The same call settles the selected index and the pixel times. Speed indices differ
 * between the checks: IsHSSpeedAllowed counts within a channel's list, IsPreAmpGainUsable within
 * the combined one, which its fixture fills by hand.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "settings/AcqData.h"

namespace {

// Gives a channel exactly these speeds (all three parallel lists) and bit depth.
void SetChannel(TChannelRecord& channel, int32_t bitDepth, std::initializer_list<float> speeds) {
    // Clearing first leaves no old speed behind the new count. The copies do not check the length,
    // so a caller may pass at most kMaxSpeeds values.
    std::ranges::fill(channel.mSpeeds, 0.0f);
    std::ranges::fill(channel.mSpeeds2, 0.0f);
    std::ranges::fill(channel.mSpeeds3, 0.0f);
    std::ranges::copy(speeds, channel.mSpeeds);
    std::ranges::copy(speeds, channel.mSpeeds2);
    std::ranges::copy(speeds, channel.mSpeeds3);
    channel.mNumSpeeds = channel.mNumSpeeds2 = channel.mNumSpeeds3 =
        static_cast<int32_t>(speeds.size());
    channel.mBitDepth = bitDepth;
}

std::vector<float> ChannelSpeeds(const TChannelRecord& channel) {
    // The clamp keeps the copy within the sixteen places even when a test has set a larger or
    // negative count.
    return {channel.mSpeeds, channel.mSpeeds + std::clamp(channel.mNumSpeeds, 0, 16)};
}

std::vector<float> CombinedSpeeds(const TAcqData& acq) {
    return {acq.readout_speed, acq.readout_speed + acq.number_readout_speeds};
}

// Runs parallel to CombinedSpeeds: entry i is the channel that keeps speed i, under the same
// count.
std::vector<int32_t> CombinedOwners(const TAcqData& acq) {
    return {acq.readout_channel, acq.readout_channel + acq.number_readout_speeds};
}

void SetHeadName(TAcqData& acq, const char* name) {
    std::strncpy(acq.szHead, name, sizeof(acq.szHead) - 1);
}

}  // namespace

TEST(AcqDataSpeedList, SharedSpeedsGoToTheChannelOfHighestBitDepthThenTheEarlierOne) {
    struct Case {
        int32_t firstBitDepth;
        int32_t secondBitDepth;
        int32_t owner;
    };
    // Both channels hold the same three speeds in different orders, so ownership rests on bit
    // depth alone. At 16 against 16 the earlier channel wins.
    for (const Case c : {Case{16, 14, 0}, Case{14, 16, 1}, Case{16, 16, 0}}) {
        TAcqData acq;
        acq.mNumChannels = 2;
        SetChannel(acq.mADChannel[0], c.firstBitDepth, {5.0f, 1.0f, 3.0f});
        SetChannel(acq.mADChannel[1], c.secondBitDepth, {3.0f, 1.0f, 5.0f});
        acq.BuildUniqueSpeedList();

        EXPECT_EQ(CombinedSpeeds(acq), (std::vector<float>{1.0f, 3.0f, 5.0f}));
        EXPECT_EQ(CombinedOwners(acq), (std::vector<int32_t>(3, c.owner)));
        EXPECT_EQ(ChannelSpeeds(acq.mADChannel[c.owner]).size(), 3u);
        // The channel that loses a shared speed has it removed from its own record. All three are
        // shared here, so nothing is left; 1 - owner picks the other of the two.
        EXPECT_TRUE(ChannelSpeeds(acq.mADChannel[1 - c.owner]).empty());
    }
}

TEST(AcqDataSpeedList, RepeatedSpeedOfOneChannelIsListedOnce) {
    TAcqData acq;
    acq.mNumChannels = 1;
    SetChannel(acq.mADChannel[0], 16, {2.0f, 2.0f, 1.0f});
    acq.BuildUniqueSpeedList();
    EXPECT_EQ(CombinedSpeeds(acq), (std::vector<float>{1.0f, 2.0f}));
    // The repeat also leaves the channel's own list, which keeps its given order; only the
    // combined list is sorted.
    EXPECT_EQ(ChannelSpeeds(acq.mADChannel[0]), (std::vector<float>{2.0f, 1.0f}));
}

TEST(AcqDataSpeedList, DefaultKeepFlagsLeaveTheEightSlowestSpeeds) {
    TAcqData acq;
    acq.mNumChannels = 2;
    // The speeds 1 to 12 are spread over both channels without overlap, so bit depth decides
    // nothing and only the keep flags remove entries. Sorted positions 8 to 11 hold 9 to 12:
    // channel 0 loses 12 and 10, channel 1 loses 11 and 9.
    SetChannel(acq.mADChannel[0], 16, {12.0f, 1.0f, 10.0f, 3.0f, 8.0f, 5.0f});
    SetChannel(acq.mADChannel[1], 14, {2.0f, 11.0f, 4.0f, 9.0f, 6.0f, 7.0f});
    acq.BuildUniqueSpeedList();

    EXPECT_EQ(CombinedSpeeds(acq),
              (std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}));
    EXPECT_EQ(ChannelSpeeds(acq.mADChannel[0]), (std::vector<float>{1.0f, 3.0f, 8.0f, 5.0f}));
    EXPECT_EQ(ChannelSpeeds(acq.mADChannel[1]), (std::vector<float>{2.0f, 4.0f, 6.0f, 7.0f}));
    EXPECT_EQ(CombinedOwners(acq), (std::vector<int32_t>{0, 1, 0, 1, 0, 1, 1, 0}));
}

// Only the first sixteen sorted positions have keep flags; the record's fields after the flags
// must not be taken for more of them.
TEST(AcqDataSpeedList, PositionsBeyondTheKeepFlagsAreKept) {
    TAcqData acq;
    // Gives the four channels 64 different speeds, 1 to 16 in the first and 49 to 64 in the last.
    // The counts are not set, because a new record already counts sixteen speeds.
    for (int32_t c = 0; c < TAcqData::kChannels; ++c) {
        TChannelRecord& channel = acq.mADChannel[c];
        channel.mBitDepth = 16;
        for (int32_t k = 0; k < TChannelRecord::kMaxSpeeds; ++k) {
            channel.mSpeeds[k] = static_cast<float>(1 + c * TChannelRecord::kMaxSpeeds + k);
        }
    }
    acq.BuildUniqueSpeedList();

    // Sorted positions 8 to 15 carry cleared flags; the other 56 speeds stay.
    ASSERT_EQ(acq.number_readout_speeds, 56);
    // Sorted position p holds speed p + 1, so the cleared positions 8 to 15 are the speeds 9 to
    // 16. All of them belong to channel 0, which drops to 8 while channel 3 keeps its 16.
    std::vector<float> expected{1, 2, 3, 4, 5, 6, 7, 8};
    for (int speed = 17; speed <= 64; ++speed) {
        expected.push_back(static_cast<float>(speed));
    }
    EXPECT_EQ(CombinedSpeeds(acq), expected);
    EXPECT_EQ(acq.mADChannel[0].mNumSpeeds, 8);
    EXPECT_EQ(acq.mADChannel[3].mNumSpeeds, 16);
}

TEST(AcqDataSpeedList, SelectedIndexIsBroughtIntoTheListAndSetsThePixelTimes) {
    TAcqData acq;
    acq.mNumChannels = 1;
    SetChannel(acq.mADChannel[0], 16, {1.0f, 10.0f, 5.0f});
    // An index outside the list, above or below, becomes the last one, here 2. That is 10 MHz in
    // the sorted list, giving 1 / 10 MHz = 1e-7 s per pixel.
    acq.readout_index = 7;
    acq.BuildUniqueSpeedList();
    EXPECT_EQ(acq.readout_index, 2);
    EXPECT_FLOAT_EQ(acq.data_h_shift_speed, 1e-7f);
    EXPECT_FLOAT_EQ(acq.dummy_h_shift_speed, 1e-7f);

    acq.readout_index = -3;
    acq.BuildUniqueSpeedList();
    EXPECT_EQ(acq.readout_index, 2);

    acq.readout_index = 0;
    acq.BuildUniqueSpeedList();
    EXPECT_FLOAT_EQ(acq.data_h_shift_speed, 1e-6f);
}

TEST(AcqDataSpeedList, EmptyListLeavesThePixelTimeAndSelectsNothing) {
    TAcqData acq;
    for (TChannelRecord& channel : acq.mADChannel) {
        SetChannel(channel, 16, {});
    }
    // With no speed to derive a time from, the old pixel time stays and is copied to the dummy
    // shift time. The value is carried over and not calculated, so exact comparison is right.
    acq.data_h_shift_speed = 3e-6f;
    acq.readout_index = 0;
    acq.BuildUniqueSpeedList();
    EXPECT_EQ(acq.number_readout_speeds, 0);
    EXPECT_EQ(acq.readout_index, -1);
    EXPECT_EQ(acq.data_h_shift_speed, 3e-6f);
    EXPECT_EQ(acq.dummy_h_shift_speed, 3e-6f);
}

TEST(AcqDataSpeedList, ZeroSpeedSelectedKeepsAFinitePixelTime) {
    TAcqData acq;  // new channel records: sixteen speeds of 0
    acq.data_h_shift_speed = 3e-6f;
    acq.BuildUniqueSpeedList();
    // The zeros of all channels collapse into one entry, which is then selected. Dividing by it
    // would give an infinite pixel time, so the previous time is kept.
    EXPECT_EQ(CombinedSpeeds(acq), (std::vector<float>{0.0f}));
    EXPECT_EQ(acq.readout_index, 0);
    EXPECT_EQ(acq.data_h_shift_speed, 3e-6f);
}

TEST(AcqDataSpeedList, ChannelCountsOutsideTheRecordAreBounded) {
    TAcqData acq;
    acq.mNumChannels = 9;
    for (TChannelRecord& channel : acq.mADChannel) {
        SetChannel(channel, 16, {1.0f});
    }
    acq.mADChannel[2].mNumSpeeds = 40;  // beyond its sixteen places
    acq.mADChannel[2].mSpeeds[1] = 2.0f;
    acq.BuildUniqueSpeedList();
    // The count of 40 is cut to sixteen places, and those include unused ones holding 0. That is
    // where the 0 in the combined list comes from.
    EXPECT_EQ(CombinedSpeeds(acq), (std::vector<float>{0.0f, 1.0f, 2.0f}));
    EXPECT_LE(acq.mADChannel[2].mNumSpeeds, TChannelRecord::kMaxSpeeds);

    acq.mNumChannels = -1;
    acq.BuildUniqueSpeedList();
    EXPECT_EQ(acq.number_readout_speeds, 0);
}

TEST(AcqDataSpeedList, IndexOfSpeedLooksOnlyAtTheChannelsSpeeds) {
    TChannelRecord channel;
    SetChannel(channel, 16, {3.0f, 1.0f, 3.0f});
    // Planted in the second list only. A search that looked there, or trusted the count of 1000
    // and ran past the end of mSpeeds, might find it.
    channel.mSpeeds2[0] = 7.0f;
    EXPECT_EQ(TAcqData::IndexOfSpeed(channel, 3.0f), 0);
    EXPECT_EQ(TAcqData::IndexOfSpeed(channel, 1.0f), 1);
    EXPECT_EQ(TAcqData::IndexOfSpeed(channel, 0.0f), -1);  // an unused place
    channel.mNumSpeeds = 1000;
    EXPECT_EQ(TAcqData::IndexOfSpeed(channel, 7.0f), -1);
}

TEST(AcqDataSpeedList, RemoveSpeedAtKeepsEachListsOwnValues) {
    TChannelRecord channel;
    SetChannel(channel, 16, {1.0f, 2.0f, 3.0f, 4.0f});
    // Each list gets its own values and the third is one shorter, so the test shows that every
    // list is shifted by itself and that its own count is used. Removing position 1 turns 10, 20,
    // 30, 40 into 10, 30, 40 and a cleared place.
    std::ranges::copy(std::vector<float>{10.0f, 20.0f, 30.0f, 40.0f}, channel.mSpeeds2);
    std::ranges::fill(channel.mSpeeds3, 0.0f);
    std::ranges::copy(std::vector<float>{100.0f, 200.0f, 300.0f}, channel.mSpeeds3);
    channel.mNumSpeeds3 = 3;

    TAcqData::RemoveSpeedAt(channel, 1);
    EXPECT_EQ(std::vector<float>(channel.mSpeeds, channel.mSpeeds + 4),
              (std::vector<float>{1.0f, 3.0f, 4.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(channel.mSpeeds2, channel.mSpeeds2 + 4),
              (std::vector<float>{10.0f, 30.0f, 40.0f, 0.0f}));
    EXPECT_EQ(std::vector<float>(channel.mSpeeds3, channel.mSpeeds3 + 4),
              (std::vector<float>{100.0f, 300.0f, 0.0f, 0.0f}));
    EXPECT_EQ(channel.mNumSpeeds, 3);
    EXPECT_EQ(channel.mNumSpeeds2, 3);
    EXPECT_EQ(channel.mNumSpeeds3, 2);

    // The third list no longer has a position 2.
    TAcqData::RemoveSpeedAt(channel, 2);
    EXPECT_EQ(channel.mNumSpeeds, 2);
    EXPECT_EQ(channel.mNumSpeeds3, 2);
    EXPECT_EQ(channel.mSpeeds3[1], 300.0f);

    // Position 2 now equals the count, making it the first invalid one. Such positions change
    // nothing, rather than removing the last speed.
    for (const int32_t outside : {-1, 2, 16, 1000}) {
        TAcqData::RemoveSpeedAt(channel, outside);
        EXPECT_EQ(channel.mNumSpeeds, 2) << outside;
    }
}

TEST(AcqDataSpeedList, AmplifierKinds) {
    struct Case {
        const char* head;
        int32_t amplifiers;
        uint8_t emccd;
        int32_t amplifier;
        int32_t kind;
    };
    // The Ovida name decides before anything else, even for a single amplifier. With one amplifier
    // mbEMCCD decides the kind. With two, index 0 is the EM amplifier even if mbEMCCD is 0, and
    // every other index tried, 5 included, is conventional.
    const Case cases[] = {
        {"Ovida 888", 2, 0, 0, TAcqData::kOvidaFirstAmplifier},
        {"Ovida 888", 2, 0, 1, TAcqData::kOvidaSecondAmplifier},
        {"Ovida 888", 1, 1, 0, TAcqData::kOvidaFirstAmplifier},
        {"DU888", 1, 1, 0, TAcqData::kEMAmplifier},
        {"DU888", 1, 0, 0, TAcqData::kConventionalAmplifier},
        {"DU888", 2, 0, 0, TAcqData::kEMAmplifier},
        {"DU888", 2, 0, 1, TAcqData::kConventionalAmplifier},
        {"DU888", 2, 0, 5, TAcqData::kConventionalAmplifier},
    };
    for (const Case& c : cases) {
        TAcqData acq;
        SetHeadName(acq, c.head);
        acq.mNumAmplifiers = c.amplifiers;
        acq.mbEMCCD = c.emccd;
        EXPECT_EQ(acq.GetAmplifierType(c.amplifier), c.kind) << c.head << " " << c.amplifier;
    }
}

TEST(AcqDataSpeedList, HeadNameSearchStopsAtTheFieldsEnd) {
    TAcqData acq;
    std::memset(acq.szHead, 'x', sizeof(acq.szHead));  // no terminator
    // Puts the match in the very last bytes of the field. The search must reach them, yet stop
    // there when the name is absent, as no terminator would end it.
    std::memcpy(acq.szHead + sizeof(acq.szHead) - 5, "Ovida", 5);
    EXPECT_TRUE(acq.HeadNameContains("Ovida"));
    EXPECT_FALSE(acq.HeadNameContains("Vexa Ultra"));
}

TEST(AcqDataSpeedList, HorizontalSpeedAllowedByAmplifierLimitAndVexaUltraLists) {
    TAcqData acq;
    acq.mNumChannels = 1;
    acq.mNumAmplifiers = 2;
    SetChannel(acq.mADChannel[0], 16, {1.0f, 3.0f, 5.0f, 12.0f});
    // The limits differ between the amplifiers so that one speed can get two answers: 5 MHz passes
    // on amplifier 0 but exceeds the 3.4 MHz of amplifier 1.
    acq.mMaxLSSpeed = 11.0f;
    acq.mMaxHRSpeed = 3.4f;
    acq.mMaxHSSpeed = 11.0f;

    struct Case {
        int32_t amplifier;
        int32_t index;
        bool allowed;
    };
    const Case limits[] = {
        {0, 0, true},   {0, 2, true},  {0, 3, false},  // 12 MHz above the EM limit of 11
        {1, 1, true},   {1, 2, false},                 // amplifier 1: at most 3.4 MHz
        {2, 2, true},                                  // other amplifiers use the EM limit
        {0, -1, false}, {0, 4, false}, {0, 16, false},
    };
    for (const Case& c : limits) {
        EXPECT_EQ(acq.IsHSSpeedAllowed(0, c.amplifier, c.index), c.allowed)
            << c.amplifier << " " << c.index;
    }
    EXPECT_FALSE(acq.IsHSSpeedAllowed(-1, 0, 0));
    EXPECT_FALSE(acq.IsHSSpeedAllowed(1, 0, 0));  // one channel in use
    EXPECT_FALSE(acq.IsHSSpeedAllowed(4, 0, 0));

    // Amplifier 1 has to satisfy this limit as well: 3 MHz is below 3.4 but above 2. The value
    // stays for the checks below, where 5 MHz still passes on amplifier 0, so that amplifier is
    // not bound by it.
    acq.mMaxHSSpeed = 2.0f;
    EXPECT_FALSE(acq.IsHSSpeedAllowed(0, 1, 1));

    // A Vexa Ultra head also needs the speed in the allowed list of the amplifier kind.
    SetHeadName(acq, "Vexa Ultra 897");
    // The lists hold speeds, not indices. 5 MHz is listed for the EM kind only and 1 MHz for the
    // conventional kind only, so each amplifier accepts one and refuses a speed that passed before
    // the head name was set.
    acq.mAllowedEMSpeeds[0] = 5.0f;
    acq.mAllowedConvSpeeds[0] = 1.0f;
    EXPECT_TRUE(acq.IsHSSpeedAllowed(0, 0, 2));
    EXPECT_FALSE(acq.IsHSSpeedAllowed(0, 0, 1));
    EXPECT_TRUE(acq.IsHSSpeedAllowed(0, 1, 0));
    EXPECT_FALSE(acq.IsHSSpeedAllowed(0, 1, 1));
}

namespace {

// A sequencer-family head whose channel 0 has the fixed speed code 2E (10, 5, 3 and 1 MHz in
// that order) and three pre-amp gains; every gain-table value usable.
class PreAmpGainCheck : public ::testing::Test {
protected:
    PreAmpGainCheck() {
        // With these two fields the head falls under the gain rules. Level 5 matters: at 4 every
        // gain is refused, and with both fields 0 no rule applies.
        acq.bVexa = 1;
        acq.mHeadFeatureLevel = 5;
        acq.mNumPreAmpGains = 3;
        acq.mPreAmpGain[0] = 1.0f;
        acq.mPreAmpGain[1] = 2.0f;
        acq.mPreAmpGain[2] = 4.0f;
        acq.mNumChannels = 1;
        acq.mNumAmplifiers = 2;
        acq.mADChannel[0].mPatternFileName = "emccd512_2E.pat";
        // The combined list ascends while the speed code descends, so an index has to be
        // translated through the speed's value: index 0 is 1 MHz, which is position 3 of the code
        // and column 3 of the gain tables.
        const float combined[] = {1.0f, 3.0f, 5.0f, 10.0f};
        std::ranges::copy(combined, acq.readout_speed);
        acq.number_readout_speeds = 4;
    }

    TAcqData acq;
};

// Sets the loaded flag and the mode directly, because the gain check depends on both and a test
// needs each combination without loading a conversion.
class TestCountConvert : public TCountConvert {
public:
    TestCountConvert(bool loaded, int32_t mode) {
        mbLoaded = loaded;
        mMode = mode;
    }
};

}  // namespace

TEST_F(PreAmpGainCheck, UsableWhenTheTablesAllowIt) {
    // The starting point for the tests below: every combination passes, so a later refusal is due
    // to what that test changed.
    for (int32_t gain = 0; gain < 3; ++gain) {
        for (int32_t speed = 0; speed < 4; ++speed) {
            EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, speed, gain)) << gain << " " << speed;
            EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 1, speed, gain)) << gain << " " << speed;
        }
    }
}

TEST_F(PreAmpGainCheck, HeadsOutsideTheSequencerFamilyAreNotRestricted) {
    acq.bVexa = 0;
    acq.mHeadFeatureLevel = 0;
    // The answer comes before any index is checked, so even values far outside the record are
    // accepted.
    EXPECT_TRUE(acq.IsPreAmpGainUsable(7, 0, 99, 99));
}

TEST_F(PreAmpGainCheck, IndicesOutsideTheRecordAreRefused) {
    struct Case {
        int32_t channel;
        int32_t speedIndex;
        int32_t gainIndex;
    };
    const Case cases[] = {
        {-1, 0, 0}, {1, 0, 0},  {4, 0, 0}, {0, -1, 0}, {0, 4, 0},
        {0, 64, 0}, {0, 0, -1}, {0, 0, 3}, {0, 0, 15},
    };
    // With sixteen gains counted, indices 3 and 15 are valid for the record and can be refused
    // only by the size of the tables.
    acq.mNumPreAmpGains = 16;  // more gains than the tables' three rows
    for (int i = 3; i < 16; ++i) {
        acq.mPreAmpGain[i] = static_cast<float>(i);
    }
    for (const Case& c : cases) {
        EXPECT_FALSE(acq.IsPreAmpGainUsable(c.channel, 0, c.speedIndex, c.gainIndex))
            << c.channel << " " << c.speedIndex << " " << c.gainIndex;
    }
    // The last table row still passes, so the larger gain count is not what refused the rows
    // above.
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, 0, 2));
}

TEST_F(PreAmpGainCheck, HeadWithoutDistinctGainsOrFeatureLevelRefuses) {
    // Equal first and second gains refuse even gain 0. Once only one gain is counted there is
    // nothing to compare and it passes, until the feature level refuses it.
    acq.mPreAmpGain[1] = acq.mPreAmpGain[0];
    EXPECT_FALSE(acq.IsPreAmpGainUsable(0, 0, 0, 0));
    acq.mNumPreAmpGains = 1;
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, 0, 0));
    acq.mHeadFeatureLevel = 4;
    EXPECT_FALSE(acq.IsPreAmpGainUsable(0, 0, 0, 0));
}

TEST_F(PreAmpGainCheck, SpeedMissingFromThePatternCodeIsRefused) {
    // 2 MHz is in the combined list but not among the code's 10, 5, 3 and 1, so it has no position
    // at which to read a table value.
    acq.readout_speed[1] = 2.0f;
    EXPECT_FALSE(acq.IsPreAmpGainUsable(0, 0, 1, 0));
}

TEST_F(PreAmpGainCheck, TableValuesOfZeroOrMinusOneRefuseTheirKind) {
    // 1 MHz is position 3 of code 2E; gain 1.
    acq.mADChannel[0].mGainTableA[1][3] = 0;  // first value of the EM kind only
    EXPECT_FALSE(acq.IsPreAmpGainUsable(0, 0, 0, 1));
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 1, 0, 1));
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, 0, 2));

    // Made usable again so that the next refusal can only come from table E.
    acq.mADChannel[0].mGainTableA[1][3] = 1000;
    acq.mADChannel[0].mGainTableE[1][3] = -1;  // fourth value of the other kinds
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, 0, 1));
    EXPECT_FALSE(acq.IsPreAmpGainUsable(0, 1, 0, 1));

    // Table E still refuses amplifier 1 at this point, so only amplifier 0 can show the effect of
    // table B.
    acq.mADChannel[0].mGainTableB[1][3] = 0;  // both kinds
    EXPECT_FALSE(acq.IsPreAmpGainUsable(0, 0, 0, 1));
}

TEST_F(PreAmpGainCheck, LoadedCountConversionNeedsAGainAboveTheFirstOnTheEMAmplifier) {
    // Only a conversion that is loaded and in a mode other than 0 restricts the gain, and only on
    // amplifier 0. The two replacements below drop one of these conditions each, and gain 0 passes
    // again.
    acq.SetCountConvert(std::make_unique<TestCountConvert>(true, 1));
    EXPECT_FALSE(acq.IsPreAmpGainUsable(0, 0, 0, 0));
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, 0, 1));
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 1, 0, 0));

    acq.SetCountConvert(std::make_unique<TestCountConvert>(true, 0));
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, 0, 0));
    acq.SetCountConvert(std::make_unique<TestCountConvert>(false, 1));
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, 0, 0));
}

// A speed section longer than the gain tables' eight speed positions.
TEST_F(PreAmpGainCheck, SpeedPositionsBeyondTheGainTablesAreRefused) {
    // The process id keeps test runs that go on at the same time out of each other's directory.
    const auto directory =
        std::filesystem::temp_directory_path() / ("orvel_pag_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // SetIniFileName is given its path.
    std::ofstream(directory / "detector.ini") << "[System]\nTryDir=1\n";
    std::ofstream pattern(directory / "long_2G.pat");
    // Ten sections put speed s at position s - 1, two more than the tables have columns for.
    for (int speed = 1; speed <= 10; ++speed) {
        pattern << "<HS-EXP2G" << speed << ">\n<\\HS-EXP2G>\n";
    }
    // Closed by hand because the stream lives to the end of the test; text still in its buffer
    // would be missing when the pattern is read.
    pattern.close();
    ASSERT_TRUE(acq.SetIniFileName((directory / "detector.ini").string()));
    acq.mADChannel[0].mPatternFileName = (directory / "long_2G.pat").string();
    // Chosen around the edge of the tables: 8 MHz is position 7, the last column, and 9 MHz is
    // position 8, the first without one.
    const float combined[] = {3.0f, 8.0f, 9.0f, 10.0f};
    std::ranges::copy(combined, acq.readout_speed);

    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, 0, 0));   // position 2
    EXPECT_TRUE(acq.IsPreAmpGainUsable(0, 0, 1, 0));   // position 7
    EXPECT_FALSE(acq.IsPreAmpGainUsable(0, 0, 2, 0));  // position 8
    EXPECT_FALSE(acq.IsPreAmpGainUsable(0, 0, 3, 0));  // position 9
    std::filesystem::remove_all(directory);
}
