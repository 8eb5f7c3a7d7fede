// The USB camera device's frame metadata operations: the block size the head controller sets, and
// the queries of the acquisition's time of start and of each image's time stamps, missed
// triggers and IRIG record.
#include <mutex>

#include "device/DeviceUSB.h"

// Forwards each metadata call to one of two members while holding mFrameMutex: mStatusBlock keeps
// the block size, mTimeStamps answers the other queries. The lock spans a single call, so frame
// handling under the same mutex can run between two calls, and an index range obtained by one may
// have changed by the next. Result codes from mTimeStamps reach the caller without being checked
// here.
void DeviceUSB::SetMetaDataBlockSize(uint32_t bytes) {
    std::lock_guard frames(mFrameMutex);
    mStatusBlock.SetBlockSize(bytes);
}

uint32_t DeviceUSB::GetMetaDataBlockSize() {
    std::lock_guard frames(mFrameMutex);
    return mStatusBlock.GetBlockSize();
}

uint32_t DeviceUSB::GetMetaDataRange(uint32_t& firstIndex, uint32_t& lastIndex) {
    std::lock_guard frames(mFrameMutex);
    // The metadata flag is read at each query, so the answer depends on its value now, not when
    // the images arrived.
    return static_cast<uint32_t>(
        mTimeStamps.Range(Notify().metadataFlag != 0, firstIndex, lastIndex));
}

int32_t DeviceUSB::GetMetaDataInfo(TSystemTime& startTime, float& millisecondsFromStart,
                                   uint32_t imageIndex) {
    std::lock_guard frames(mFrameMutex);
    // The clock period is likewise loaded per query and handed over with the image index.
    return mTimeStamps.MetaDataInfo(Notify().metadataFlag != 0, mTimeStampClockPeriod.load(),
                                    startTime, millisecondsFromStart, imageIndex);
}

int32_t DeviceUSB::GetRelativeImageTimes(uint64_t& nanosecondsFromStart, uint32_t imageIndex) {
    std::lock_guard frames(mFrameMutex);
    return mTimeStamps.RelativeTime(Notify().metadataFlag != 0, mTimeStampClockPeriod.load(),
                                    nanosecondsFromStart, imageIndex);
}

int32_t DeviceUSB::GetMissedTriggerCount(uint16_t& count, uint32_t imageIndex) {
    std::lock_guard frames(mFrameMutex);
    return mTimeStamps.MissedTriggers(Notify().metadataFlag != 0, count, imageIndex);
}

int32_t DeviceUSB::GetIRIGRecord(std::array<uint8_t, 16>& record, uint32_t imageIndex) {
    std::lock_guard frames(mFrameMutex);
    return mTimeStamps.IrigRecord(Notify().metadataFlag != 0, record, imageIndex);
}

int32_t DeviceUSB::GetImageTimeStamp(uint32_t& frameCount, uint64_t& ticks, uint32_t imageIndex) {
    std::lock_guard frames(mFrameMutex);
    // No clock period goes in here, unlike in GetRelativeImageTimes.
    return mTimeStamps.TimeStamp(Notify().metadataFlag != 0, frameCount, ticks, imageIndex);
}

uint32_t DeviceUSB::GetFIFOLevel() {
    std::lock_guard frames(mFrameMutex);
    // The metadata flag is not consulted for the level.
    return mTimeStamps.FifoLevel();
}

uint32_t DeviceUSB::GetMetaDataVersion() {
    std::lock_guard frames(mFrameMutex);
    return mTimeStamps.Version();
}
