// The FITS writer's record table: claims from the lowest free index up to 256 records, a claimed
// record starting from its start-up values, bounded setters, claims from several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "files/FitsWriterRecord.h"

namespace {

// Releases every record a test claimed.
class ClaimedRecords {
public:
    // Also runs when a failed ASSERT leaves the test early. Later tests expect particular indices,
    // which holds only if every record is free again.
    ~ClaimedRecords() {
        for (TFitsWriterRecord* record : records) {
            FitsReleaseRecord(record);
        }
    }
    std::vector<TFitsWriterRecord*> records;
};

TEST(FitsWriterRecordTest, AllocationTakesTheLowestFreeRecordUntilAllAreInUse) {
    ClaimedRecords claimed;
    for (std::size_t i = 0; i < kFitsWriterRecordCount; ++i) {
        TFitsWriterRecord* const record = FitsAllocateRecord();
        ASSERT_NE(record, nullptr) << i;
        // Comparing addresses with the table's order requires that all records are free when the
        // test starts.
        EXPECT_EQ(record, &FitsWriterRecords[i]);
        claimed.records.push_back(record);
    }
    EXPECT_EQ(FitsAllocateRecord(), nullptr);

    FitsReleaseRecord(claimed.records[17]);
    // Record 17 is the only free one, so it must come back. It is still in the list from its first
    // claim and isn't added again, which would release it twice.
    EXPECT_EQ(FitsAllocateRecord(), claimed.records[17]);
}

TEST(FitsWriterRecordTest, ClaimedRecordStartsFromItsStartUpValues) {
    TFitsWriterRecord* record = FitsAllocateRecord();
    ASSERT_NE(record, nullptr);
    // Each of these differs from its start-up value, so a field that survived the release would be
    // seen below.
    FitsSetExposureTime(record, 3.0f);
    FitsSetPhotonCountingThreshold(record, 2, 9.0f);
    FitsSetHorizontalBinning(record, 4);
    FitsAddTrack(record, 1, TImageArea(1, 2, 3, 4));
    FitsSetHeadModel(record, "old head");
    FitsReleaseRecord(record);

    // The lowest free record is the one just released. Without the same record the checks below
    // would prove nothing.
    ASSERT_EQ(FitsAllocateRecord(), record);
    EXPECT_EQ(record->ExposureTime, 0.0f);
    EXPECT_EQ(record->PhotonCountingThresholds[2], 0.0f);
    // Start-up values aren't all zero: binning and kinetics begin at 1, as do coefficient 1 and
    // the sub-image's left edge is not what is tested here but its top, 256.
    EXPECT_EQ(record->HorizontalBinning, 1);
    EXPECT_EQ(record->NumberKinetics, 1);
    EXPECT_TRUE(record->Tracks.empty());
    EXPECT_STREQ(record->HeadModel.data(), "");
    EXPECT_EQ(record->CalibrationCoefficients[1], 1.0f);
    EXPECT_EQ(record->SubImageArea.top, 256);
    EXPECT_EQ(record->File, nullptr);
    FitsReleaseRecord(record);
}

TEST(FitsWriterRecordTest, SettersKeepToTheirFields) {
    TFitsWriterRecord* record = FitsAllocateRecord();
    ASSERT_NE(record, nullptr);
    // Valid indices are 0 to 3. One below, one above and a distant one must leave all four
    // thresholds alone.
    for (const int32_t index : {-1, 4, 1000}) {
        FitsSetPhotonCountingThreshold(record, index, 5.0f);
    }
    EXPECT_EQ(record->PhotonCountingThresholds, (std::array<float, 4>{}));
    FitsSetPhotonCountingThreshold(record, 3, 5.0f);
    EXPECT_EQ(record->PhotonCountingThresholds[3], 5.0f);

    FitsSetUserText(record, std::string(300, 'u').c_str());
    // Longer text is cut, not refused: 300 characters become 272 here, and 400 become 255 for the
    // head model. A null pointer empties the field.
    EXPECT_EQ(std::string(record->UserText.data()), std::string(272, 'u'));
    FitsSetUserText(record, nullptr);
    EXPECT_STREQ(record->UserText.data(), "");
    FitsSetHeadModel(record, std::string(400, 'h').c_str());
    EXPECT_EQ(std::string(record->HeadModel.data()), std::string(255, 'h'));

    FitsAddTrack(record, 2, TImageArea(1, 2, 3, 4));
    FitsAddTrack(record, 2, TImageArea(5, 6, 7, 8));
    // The first area added for a track number stays; the second, with left 5, is ignored.
    EXPECT_EQ(record->Tracks.at(2).left, 1);
    FitsReleaseRecord(record);
}

TEST(FitsWriterRecordTest, ByteBudgetIsJustUnderTwoGibibytes) {
    // This is 2^31 - 10855. The frames per file follow from it, so a change here moves the points
    // at which series are split.
    EXPECT_EQ(FitsGetFileByteBudget(), 2147472793);
    EXPECT_EQ(FitsGetExtraKeywordCount(), 0);
    EXPECT_EQ(FitsGetExtraKeywordsEnabled(), 0);
}

TEST(FitsWriterRecordTest, ThreadsClaimingAtOnceNeverShareARecord) {
    constexpr int kThreads = 8;
    constexpr int kPerThread = 40;
    // Sized before the threads start, so each appends only to its own inner vector and the outer
    // one doesn't move. The claims themselves are then the only thing the threads contend for.
    std::vector<std::vector<TFitsWriterRecord*>> claims(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&claims, t] {
            for (int i = 0; i < kPerThread; ++i) {
                claims[t].push_back(FitsAllocateRecord());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ClaimedRecords claimed;
    std::set<TFitsWriterRecord*> distinct;
    int nulls = 0;
    for (const auto& list : claims) {
        for (TFitsWriterRecord* record : list) {
            if (record == nullptr) {
                ++nulls;
                // Nulls are counted but kept out of the list, which the destructor hands to
                // FitsReleaseRecord.
                continue;
            }
            distinct.insert(record);
            claimed.records.push_back(record);
        }
    }
    // 8 × 40 = 320 claims meet 256 records, so 64 must come back null. Equal sizes of set and list
    // mean that no record was given out twice.
    EXPECT_EQ(distinct.size(), kFitsWriterRecordCount);
    EXPECT_EQ(claimed.records.size(), kFitsWriterRecordCount);
    EXPECT_EQ(nulls, kThreads * kPerThread - static_cast<int>(kFitsWriterRecordCount));
}

}  // namespace
