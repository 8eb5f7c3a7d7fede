// The per-frame time stamps of a USB camera and their queries.
#include "device/USBFrameTimeStamps.h"

#include <algorithm>

namespace {

// kEntries is a power of two, so the mask 0xFFFFF acts as a modulo.
constexpr uint32_t kPositionMask = TUSBFrameTimeStamps::kEntries - 1;
constexpr uint16_t kFirstVersionWithControlData = 1;
constexpr uint16_t kFirstVersionWithMissedTriggers = 4;
constexpr double kMillisecondsPerNanosecond = 0.000001;

// Frame counts start at 1 and table positions at 0. Frame 1 goes to position 0, and frame 0x100001
// comes round to position 0 again, replacing it.
uint32_t PositionOf(uint64_t frameCount) {
    return static_cast<uint32_t>((frameCount - 1) & kPositionMask);
}

}  // namespace

uint64_t PicosecondsPerTick(float clockPeriodNs) {
    const double picoseconds = double{clockPeriodNs} * 1000.0 + 0.5;
    // The negated comparison also catches NaN, and the upper bound lies just below 2^64, so the
    // cast that follows stays in range. A tick of 12.5 ns gives 12500.
    if (!(picoseconds >= 1.0) || picoseconds >= 1.8e19) {
        return 0;
    }
    return static_cast<uint64_t>(picoseconds);
}

TUSBFrameTimeStamps::TUSBFrameTimeStamps()
    : mFrameTimes(kEntries, 0), mMissedTriggers(kEntries, 0), mIrigRecords(kEntries) {}

// With the frame count at 0 the range is empty, so an indexed query finds no image until Store has
// run. The base tick and the time of start are renewed later, when the frame counted 1 arrives.
void TUSBFrameTimeStamps::StartRun(const TSystemTime& utcStart, bool clearIrig) {
    mLastFrameCount = 0;
    if (clearIrig) {
        std::fill(mIrigRecords.begin(), mIrigRecords.end(), TIrigRecord{});
    }
    std::fill(mFrameTimes.begin(), mFrameTimes.end(), 0);
    std::fill(mMissedTriggers.begin(), mMissedTriggers.end(), 0);
    mAcqStartTime = utcStart;
}

// The version has to be read first, since it decides which further fields are taken from the block
// and how StartTimeBase works. Call StartRun before the first frame of a run, because
// StartTimeBase builds on the start time kept there.
void TUSBFrameTimeStamps::Store(const TFrameMetadata& block, float clockPeriodNs) {
    int length = 0;
    uint64_t tickCount = 0;
    uint64_t frameCount = 0;
    uint16_t version = 0;
    block.GetValue(FrameMetadataKind::kTickCount, &tickCount, &length);
    block.GetValue(FrameMetadataKind::kFrameCount, &frameCount, &length);
    block.GetValue(FrameMetadataKind::kVersion, &version, &length);
    mVersion = version;
    // Blocks of version 0 leave both members as they were; FifoLevel answers 0 for that version.
    if (mVersion >= kFirstVersionWithControlData) {
        uint16_t controlData = 0;
        uint32_t fifoLevel = 0;
        block.GetValue(FrameMetadataKind::kControlData, &controlData, &length);
        block.GetValue(FrameMetadataKind::kFifoLevel, &fifoLevel, &length);
        mControlData = controlData;
        mFifoLevel = fifoLevel;
    }
    // Stays 0 for older versions and is still stored below, so a count left from an earlier round
    // of the table does not survive.
    uint16_t missedTriggers = 0;
    if (mVersion >= kFirstVersionWithMissedTriggers) {
        block.GetValue(FrameMetadataKind::kMissedTriggerCount, &missedTriggers, &length);
    }
    TIrigRecord irig{};
    block.GetIrig(FrameMetadataKind::kIrig, irig, &length);

    mLastFrameCount = static_cast<uint32_t>(frameCount);
    uint32_t position = 0;
    // Frame 1 is the origin of the run: its tick count becomes the base, and later frames keep
    // their distance from it. With a base of 1000, a frame at tick 1500 stores 500.
    if (mLastFrameCount == 1) {
        StartTimeBase(tickCount, clockPeriodNs);
        mBaseTick = tickCount;
        mFrameTimes[0] = 0;
    } else {
        position = PositionOf(frameCount);
        mFrameTimes[position] = tickCount - mBaseTick;
    }
    mMissedTriggers[position] = missedTriggers;
    mIrigRecords[position] = irig;
}

// The first frame fixes the time of start: the start of the run plus its own tick count when the
// camera counts ticks from the counter reset (metadata version 1 on), else the time it arrived.
void TUSBFrameTimeStamps::StartTimeBase(uint64_t tickCount, float clockPeriodNs) {
    if (mVersion >= kFirstVersionWithControlData) {
        // Multiplying before dividing keeps the fraction of a nanosecond in the tick: 3 ticks of
        // 12.5 ns are 37500 ps, hence 37 ns. Dividing first would give 36.
        const uint64_t nanoseconds = tickCount * PicosecondsPerTick(clockPeriodNs) / 1000;
        mTimeStampBase = AddNanosecondsToSystemTime(ToLocalSystemTime(mAcqStartTime), nanoseconds);
        return;
    }
    TSystemTime now;
    GetCurrentSystemTime(&now);
    mTimeStampBase = ToLocalSystemTime(now);
}

int32_t TUSBFrameTimeStamps::Range(bool metadataOn, uint32_t& first, uint32_t& last) const {
    if (!metadataOn) {
        return kMetadataOff;
    }
    if (mFrameTimes.empty()) {
        return kNoTable;
    }
    last = mLastFrameCount;
    // Once the table has wrapped, only the newest kEntries images remain. After 0x100001 frames
    // the range is 1 to 0x100001, as image 0 has been overwritten.
    first = last >= kEntries ? last - kEntries : 0;
    return kDone;
}

// The index queries all come through here, so they share one order of checks: metadata off, no
// table, then range.
int32_t TUSBFrameTimeStamps::Locate(bool metadataOn, uint32_t index, uint32_t& position) const {
    uint32_t first = 0;
    uint32_t last = 0;
    const int32_t range = Range(metadataOn, first, last);
    if (range != kDone) {
        return range;
    }
    if (index < first || index >= last) {
        return kOutOfRange;
    }
    // Image `index` has frame count index + 1, so this is the position PositionOf gave when the
    // frame was stored.
    position = index & kPositionMask;
    return kDone;
}

int32_t TUSBFrameTimeStamps::MetaDataInfo(bool metadataOn, float clockPeriodNs,
                                          TSystemTime& startTime, float& millisecondsFromStart,
                                          uint32_t index) const {
    millisecondsFromStart = 0.0F;
    // The time of start is handed out before the index is checked, so a caller gets it even when
    // the query fails.
    startTime = mTimeStampBase;
    uint32_t position = 0;
    const int32_t result = Locate(metadataOn, index, position);
    if (result != kDone) {
        return result;
    }
    // The double constant makes the last multiplication double before the result is narrowed to
    // float. 1,000,000 ticks of 10 ns give 10 ms.
    millisecondsFromStart = static_cast<float>(static_cast<float>(mFrameTimes[position]) *
                                               clockPeriodNs * kMillisecondsPerNanosecond);
    return kDone;
}

int32_t TUSBFrameTimeStamps::RelativeTime(bool metadataOn, float clockPeriodNs,
                                          uint64_t& nanosecondsFromStart, uint32_t index) const {
    nanosecondsFromStart = 0;
    uint32_t position = 0;
    const int32_t result = Locate(metadataOn, index, position);
    if (result != kDone) {
        return result;
    }
    // Whole-number arithmetic keeps long runs exact to the picosecond-rounded tick, where
    // MetaDataInfo is limited by float precision. A clock period that PicosecondsPerTick rejects
    // gives 0 with kDone.
    nanosecondsFromStart = mFrameTimes[position] * PicosecondsPerTick(clockPeriodNs) / 1000;
    return kDone;
}

int32_t TUSBFrameTimeStamps::MissedTriggers(bool metadataOn, uint16_t& count,
                                            uint32_t index) const {
    count = 0;
    uint32_t position = 0;
    const int32_t result = Locate(metadataOn, index, position);
    if (result != kDone) {
        return result;
    }
    count = mMissedTriggers[position];
    return kDone;
}

int32_t TUSBFrameTimeStamps::IrigRecord(bool metadataOn, TIrigRecord& record,
                                        uint32_t index) const {
    uint32_t position = 0;
    const int32_t result = Locate(metadataOn, index, position);
    // Only an index outside the range clears the record; the caller's bytes survive the other
    // failures.
    if (result == kOutOfRange) {
        record.fill(0);
    }
    if (result != kDone) {
        return result;
    }
    record = mIrigRecords[position];
    return kDone;
}

int32_t TUSBFrameTimeStamps::TimeStamp(bool metadataOn, uint32_t& frameCount, uint64_t& ticks,
                                       uint32_t index) const {
    // This is the count of the newest frame stored, not of image `index`, and it is set even when
    // the query fails.
    frameCount = mLastFrameCount;
    ticks = 0;
    uint32_t position = 0;
    const int32_t result = Locate(metadataOn, index, position);
    if (result != kDone) {
        return result;
    }
    // Adding the base back turns the stored distance into the camera's own tick count.
    ticks = mFrameTimes[position] + mBaseTick;
    return kDone;
}
