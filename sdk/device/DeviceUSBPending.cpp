// Operations of the USB camera device's acquisition path that are not part of this build yet:
// acquisition start and abort, the device threads, the status polls, frame reading, the camera
// status requests and the frame metadata. Each reports that it is not available (20007), or that
// nothing happened, so that no caller takes an acquisition for started or a value for read.
// Their implementations replace these definitions.
#include "device/DeviceUSB.h"

uint32_t DeviceUSB::GetAcquisitionState(int32_t& state) {
    state = 1;  // idle: nothing can have been started
    return kNotAvailable;
}

uint32_t DeviceUSB::StartAcquisition() {
    return kNotAvailable;
}

uint32_t DeviceUSB::AbortAcquisition() {
    return kNotAvailable;
}

void DeviceUSB::StartEventThread() {}

bool DeviceUSB::PollUSBStatus() {
    return false;
}

bool DeviceUSB::PollUSBAcquisition() {
    return false;
}

uint32_t DeviceUSB::ReadSingleFrame(uint32_t* /*image*/, uint32_t /*imageIndex*/) {
    return kNotAvailable;
}

uint32_t DeviceUSB::GetCameraEventCount(uint32_t& /*startOfExposureCount*/,
                                        uint32_t& /*endOfExposureCount*/) {
    return kNotAvailable;
}

uint32_t DeviceUSB::GetCameraStatus(uint32_t& /*status*/) {
    return kNotAvailable;
}

uint32_t DeviceUSB::SetCameraStatusEnable(uint32_t /*value*/) {
    return kNotAvailable;
}

int32_t DeviceUSB::GetMetaDataInfo(TSystemTime& /*startTime*/, float& /*millisecondsFromStart*/,
                                   uint32_t /*imageIndex*/) {
    return 1;  // no time stamps kept
}

uint32_t DeviceUSB::GetMetaDataRange(uint32_t& /*firstIndex*/, uint32_t& /*lastIndex*/) {
    return 1;
}

int32_t DeviceUSB::GetRelativeImageTimes(uint64_t& /*nanosecondsFromStart*/,
                                         uint32_t /*imageIndex*/) {
    return 1;
}

int32_t DeviceUSB::GetMissedTriggerCount(uint16_t& /*count*/, uint32_t /*imageIndex*/) {
    return 1;
}

int32_t DeviceUSB::GetIRIGRecord(std::array<uint8_t, 16>& /*record*/, uint32_t /*imageIndex*/) {
    return 1;
}

int32_t DeviceUSB::GetImageTimeStamp(uint32_t& /*frameCount*/, uint64_t& /*ticks*/,
                                     uint32_t /*imageIndex*/) {
    return 1;
}

uint32_t DeviceUSB::GetFIFOLevel() {
    return 0;
}

uint32_t DeviceUSB::GetMetaDataVersion() {
    return 0;
}

// The block size is kept here until the metadata decoder keeps it; the circular buffer's limits
// count it already.
void DeviceUSB::SetMetaDataBlockSize(uint32_t bytes) {
    mMetaDataBlockSize = bytes;
}

uint32_t DeviceUSB::GetMetaDataBlockSize() {
    return mMetaDataBlockSize;
}
