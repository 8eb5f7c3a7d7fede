// TUSBFrameTimeStamps: the per-frame time stamps of a USB camera's acquisition, taken from each
// frame's metadata block (ticks since the first frame, missed triggers, IRIG record) in tables of
// 1 048 576 entries indexed by the frame count, with the acquisition's start time, and the queries
// that read them back.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "device/FrameMetadata.h"
#include "util/SystemTime.h"

class TUSBFrameTimeStamps {
public:
    static constexpr uint32_t kEntries = 0x100000;
    // Results of the queries.
    static constexpr int32_t kDone = 0;
    static constexpr int32_t kMetadataOff = 1;
    static constexpr int32_t kNoTable = 2;
    static constexpr int32_t kOutOfRange = 3;

    using TIrigRecord = std::array<uint8_t, 16>;

    // Allocates the tables once, so that storing a frame's stamps allocates nothing.
    TUSBFrameTimeStamps();

    // A new run: the tables (the IRIG records too when `clearIrig`) and the frame count cleared,
    // and its start time (UTC) kept.
    void StartRun(const TSystemTime& utcStart, bool clearIrig);
    // Keeps the stamps of the frame whose block `block` has just parsed; `clockPeriodNs` is the
    // camera's tick in nanoseconds.
    void Store(const TFrameMetadata& block, float clockPeriodNs);

    uint16_t Version() const { return mVersion; }
    uint32_t FifoLevel() const { return mVersion != 0 ? mFifoLevel : 0; }
    uint16_t ControlData() const { return mControlData; }
    uint32_t LastFrameCount() const { return mLastFrameCount; }
    const TSystemTime& TimeOfStart() const { return mTimeStampBase; }

    // The stored image indices: first <= index < last.
    int32_t Range(bool metadataOn, uint32_t& first, uint32_t& last) const;
    // Each query clears its outputs first and then answers kDone, kMetadataOff, kNoTable or
    // kOutOfRange for image `index` (0-based frame number since the counter reset).
    int32_t MetaDataInfo(bool metadataOn, float clockPeriodNs, TSystemTime& startTime,
                         float& millisecondsFromStart, uint32_t index) const;
    int32_t RelativeTime(bool metadataOn, float clockPeriodNs, uint64_t& nanosecondsFromStart,
                         uint32_t index) const;
    int32_t MissedTriggers(bool metadataOn, uint16_t& count, uint32_t index) const;
    // The record is left as it is on kMetadataOff and kNoTable, cleared on kOutOfRange.
    int32_t IrigRecord(bool metadataOn, TIrigRecord& record, uint32_t index) const;
    int32_t TimeStamp(bool metadataOn, uint32_t& frameCount, uint64_t& ticks, uint32_t index) const;

private:
    // The table position of image `index`, or the query's failure.
    int32_t Locate(bool metadataOn, uint32_t index, uint32_t& position) const;
    void StartTimeBase(uint64_t tickCount, float clockPeriodNs);

    std::vector<uint64_t> mFrameTimes;
    std::vector<uint16_t> mMissedTriggers;
    std::vector<TIrigRecord> mIrigRecords;
    uint64_t mBaseTick = 0;
    uint32_t mLastFrameCount = 0;
    uint16_t mVersion = 0;
    uint16_t mControlData = 0;
    uint32_t mFifoLevel = 0;
    TSystemTime mAcqStartTime{};
    TSystemTime mTimeStampBase{};
};

// Picoseconds per camera tick (the tick in nanoseconds x 1000, rounded); 0 for a tick that is
// not a positive number.
uint64_t PicosecondsPerTick(float clockPeriodNs);
