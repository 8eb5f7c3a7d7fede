// The per-frame time stamps of a USB camera: the time of start fixed by the first frame, the
// table positions of frame counts, the stored range and the queries' results.
#include <gtest/gtest.h>

#include <limits>

#include "MetadataBlocks.h"
#include "device/USBFrameTimeStamps.h"
#include "support/ScopedTimeZone.h"

using OrvelTest::BlockFromStream;
using OrvelTest::ItemStream;
using OrvelTest::ParseBlock;

namespace {

// Builds metadata blocks by hand, decodes them into time stamp storage and checks what the queries
// return. A test starts a run, stores frames and then queries by zero-based index, so frame count
// 1 is index 0. Times are relative to the run's first frame.
constexpr float kPeriodNs = 25.0F;
constexpr bool kMetadataOn = true;

// Tests fill this by position, so the order of the fields matters: {1, 0, 4, 7} is frame 1 at tick
// 0, version 4, with 7 missed triggers.
struct Frame {
    uint64_t frameCount;
    uint64_t tickCount;
    uint16_t version = 1;
    uint16_t missedTriggers = 0;
    uint32_t fifoLevel = 0;
};

class FrameStamps : public ::testing::Test {
protected:
    // Goes through encoding and parsing rather than setting the decoder's fields. A failed ASSERT
    // leaves only this helper, so the test itself runs on without the frame.
    void Store(const Frame& frame) {
        // Each item is an id, a size in bytes and a value.
        const std::vector<uint8_t> block = BlockFromStream(ItemStream({{3, 2, frame.version},
                                                                       {2, 8, frame.frameCount},
                                                                       {1, 8, frame.tickCount},
                                                                       {4, 2, 0},
                                                                       {5, 4, frame.fifoLevel},
                                                                       {6, 2, frame.missedTriggers},
                                                                       {0, 0, 0}}),
                                                           96);
        ASSERT_EQ(ParseBlock(mDecoder, block), 0);
        mStamps.Store(mDecoder, kPeriodNs);
    }

    TUSBFrameTimeStamps mStamps;
    TFrameMetadata mDecoder;
};

TEST_F(FrameStamps, FirstFrameFixesTheLocalTimeOfStart) {
    // POSIX zone strings count west as positive, so -5:30 means local time is UTC plus 5:30.
    const OrvelTest::ScopedTimeZone zone("XYZ-5:30");
    // The third field is the day of the week: this is 2 January, 03:04:05.006 UTC. Adding 5:30 and
    // the one second of ticks gives 08:34:06.006.
    const TSystemTime utcStart{2024, 1, 2, 2, 3, 4, 5, 6};
    mStamps.StartRun(utcStart, false);
    Store({1, 40'000'000});  // one second of 25 ns ticks after the counter reset
    const TSystemTime start = mStamps.TimeOfStart();
    EXPECT_EQ(start.wHour, 8);
    EXPECT_EQ(start.wMinute, 34);
    EXPECT_EQ(start.wSecond, 6);
    EXPECT_EQ(start.wMilliseconds, 6);
    EXPECT_EQ(start.wDay, 2);
}

TEST_F(FrameStamps, TicksTurnIntoMillisecondsAndNanoseconds) {
    mStamps.StartRun({}, false);
    Store({1, 5000});
    Store({2, 45000});
    float milliseconds = 0.0F;
    TSystemTime start;
    // (45000 - 5000) ticks of 25 ns are 1,000,000 ns, or 1 ms.
    EXPECT_EQ(mStamps.MetaDataInfo(kMetadataOn, kPeriodNs, start, milliseconds, 1), 0);
    EXPECT_FLOAT_EQ(milliseconds, 1.0F);
    uint64_t nanoseconds = 0;
    EXPECT_EQ(mStamps.RelativeTime(kMetadataOn, kPeriodNs, nanoseconds, 1), 0);
    EXPECT_EQ(nanoseconds, 1'000'000u);
    uint32_t frameCount = 0;
    uint64_t ticks = 0;
    EXPECT_EQ(mStamps.TimeStamp(kMetadataOn, frameCount, ticks, 1), 0);
    EXPECT_EQ(ticks, 45000u) << "the frame's own tick count";
    EXPECT_EQ(frameCount, 2u);
    EXPECT_EQ(mStamps.RelativeTime(kMetadataOn, kPeriodNs, nanoseconds, 0), 0);
    EXPECT_EQ(nanoseconds, 0u);
}

TEST_F(FrameStamps, FrameCountsWrapAroundTheTable) {
    mStamps.StartRun({}, false);
    Store({1, 100});
    Store({1048576, 300});
    // Takes the position frame 1 had, yet times still count from tick 100: 500 - 100 = 400 ticks.
    Store({1048577, 500});
    uint64_t nanoseconds = 0;
    EXPECT_EQ(mStamps.RelativeTime(kMetadataOn, kPeriodNs, nanoseconds, 1048576), 0);
    EXPECT_EQ(nanoseconds, 400u * 25u) << "FrameCount 1048577 sits at position 0";
    EXPECT_EQ(mStamps.RelativeTime(kMetadataOn, kPeriodNs, nanoseconds, 1048575), 0);
    EXPECT_EQ(nanoseconds, 200u * 25u) << "FrameCount 1048576 sits at the last position";
}

TEST_F(FrameStamps, RangeHoldsTheLastMillionFrames) {
    mStamps.StartRun({}, false);
    Store({1, 0});
    // The table has 1048576 positions, so the range starts at 1100000 - 1048576 = 51424, although
    // the frames between were not stored.
    Store({1100000, 0});
    uint32_t first = 0;
    uint32_t last = 0;
    EXPECT_EQ(mStamps.Range(kMetadataOn, first, last), 0);
    EXPECT_EQ(first, 51424u);
    EXPECT_EQ(last, 1100000u);
    // A nonzero start value shows that the failing query writes 0.
    uint16_t missed = 5;
    EXPECT_EQ(mStamps.MissedTriggers(kMetadataOn, missed, 51423), TUSBFrameTimeStamps::kOutOfRange);
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(mStamps.MissedTriggers(kMetadataOn, missed, 1100000),
              TUSBFrameTimeStamps::kOutOfRange);
    EXPECT_EQ(mStamps.Range(false, first, last), TUSBFrameTimeStamps::kMetadataOff);
}

TEST_F(FrameStamps, MissedTriggersNeedVersionFour) {
    mStamps.StartRun({}, false);
    Store({1, 0, 4, 7});
    // The block does carry 9 missed triggers, but version 1 makes the query report 0.
    Store({2, 0, 1, 9});
    uint16_t missed = 0;
    mStamps.MissedTriggers(kMetadataOn, missed, 0);
    EXPECT_EQ(missed, 7);
    mStamps.MissedTriggers(kMetadataOn, missed, 1);
    EXPECT_EQ(missed, 0);
}

TEST_F(FrameStamps, VersionZeroHidesTheFifoLevel) {
    mStamps.StartRun({}, false);
    Store({1, 0, 1, 0, 1234});
    EXPECT_EQ(mStamps.FifoLevel(), 1234u);
    // The level follows the latest frame: its version 0 gives 0 despite the 99 in the block.
    Store({2, 0, 0, 0, 99});
    EXPECT_EQ(mStamps.Version(), 0);
    EXPECT_EQ(mStamps.FifoLevel(), 0u);
}

TEST_F(FrameStamps, IrigRecordIsClearedOnlyForAnIndexOutOfRange) {
    mStamps.StartRun({}, false);
    Store({1, 0});
    TUSBFrameTimeStamps::TIrigRecord record{};
    // The fill value tells an untouched record from a cleared one.
    record.fill(3);
    EXPECT_EQ(mStamps.IrigRecord(false, record, 0), TUSBFrameTimeStamps::kMetadataOff);
    EXPECT_EQ(record[0], 3);
    EXPECT_EQ(mStamps.IrigRecord(kMetadataOn, record, 5), TUSBFrameTimeStamps::kOutOfRange);
    EXPECT_EQ(record, TUSBFrameTimeStamps::TIrigRecord{});
}

TEST(FrameStampsClock, TickPeriodRoundsToPicoseconds) {
    EXPECT_EQ(PicosecondsPerTick(25.0F), 25000u);
    // 12499.6 ps tells rounding from truncation, which would give 12499.
    EXPECT_EQ(PicosecondsPerTick(12.4996F), 12500u);
    EXPECT_EQ(PicosecondsPerTick(-1.0F), 0u);
    EXPECT_EQ(PicosecondsPerTick(std::numeric_limits<float>::quiet_NaN()), 0u);
}

}  // namespace
