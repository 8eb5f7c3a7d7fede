// The head controller's doors to its device for the API (event counts, metadata, image times,
// status enable), the hardware version query, and the frame-sequence restarts the device threads
// ask for during long continuous acquisitions.
#include <array>

#include "device/Device.h"
#include "head/Micro.h"
#include "util/Clock.h"

namespace {

constexpr uint32_t kHardwareVersionCommand = 2;
constexpr uint32_t kRearmCommand = 8;
constexpr uint32_t kAbortCommand = 21;
constexpr uint8_t kSequencerControlRegister = 0x23;
constexpr uint8_t kSequencerStop = 0;
constexpr uint8_t kSequencerRun = 1;
constexpr uint32_t kSequencerRestartPauseMs = 10;
constexpr uint8_t kReadWriteFpgaRequest = 176;
constexpr uint16_t kFrameSequenceRegister = 26;
constexpr int32_t kHostToDevice = 0;

}  // namespace

uint32_t Micro::GetCameraEventCount(uint32_t& startOfExposureCount, uint32_t& endOfExposureCount) {
    return mp_device ? mp_device->GetCameraEventCount(startOfExposureCount, endOfExposureCount)
                     : kNotReachable;
}

uint32_t Micro::GetNumberUSBDevices(uint32_t& count) {
    return mp_device ? mp_device->GetNumberUSBdevices(count) : kNotReachable;
}

int32_t Micro::GetMetaDataInfo(TSystemTime& startTime, float& millisecondsFromStart,
                               uint32_t imageIndex) {
    return mp_device ? mp_device->GetMetaDataInfo(startTime, millisecondsFromStart, imageIndex)
                     : static_cast<int32_t>(kNotReachable);
}

int32_t Micro::GetRelativeImageTimes(uint64_t& nanosecondsFromStart, uint32_t imageIndex) {
    return mp_device ? mp_device->GetRelativeImageTimes(nanosecondsFromStart, imageIndex)
                     : static_cast<int32_t>(kNotReachable);
}

int32_t Micro::GetFrameTimeStamp(uint32_t& frameCount, uint64_t& ticks, uint32_t imageIndex) {
    return mp_device ? mp_device->GetImageTimeStamp(frameCount, ticks, imageIndex)
                     : static_cast<int32_t>(kNotReachable);
}

uint32_t Micro::GetDeviceFeatureByte(uint32_t& value) {
    value = 0;
    return mp_device ? mp_device->GetFeatureSupport(value) : kNotReachable;
}

uint32_t Micro::SetCameraStatusEnable(uint32_t mask) {
    return mp_device ? mp_device->SetCameraStatusEnable(mask) : kNotReachable;
}

uint32_t Micro::SetMetaData(uint32_t flag) {
    mbMetaData = flag != 0;
    return mp_device ? mp_device->SetMetaData(flag) : kNotReachable;
}

// The device keeps the head controller as the interface it was built with, so that the two
// compare equal when it lets go of it.
uint32_t Micro::AttachToDevice(OrvelUtility::TOrvelEvent* slotEvent) {
    if (!mp_device) {
        return kNotReachable;
    }
    IDeviceHeadController* head = nullptr;
    if (slotEvent != nullptr) {
        head =
            mp_devicePCI != nullptr
                ? static_cast<IDeviceHeadController*>(static_cast<IDevicePCIHeadController*>(this))
                : static_cast<IDeviceHeadController*>(static_cast<IUSBDeviceHeadController*>(this));
    }
    const uint32_t result = mp_device->RegisterHeadController(head);
    mp_device->SetFrameDoneEvent(slotEvent);
    return result;
}

uint32_t Micro::GetHardwareVersion(THardwareVersion& version) {
    version = {};
    if (mbUSB) {
        return kSuccess;
    }
    TMailboxRecord reply;
    const uint32_t result = ExecuteMailboxCommand({kHardwareVersionCommand, 0, 0, 0}, reply);
    if (result == kSuccess) {
        version.words = {
            static_cast<uint16_t>(reply.p1 >> 16), static_cast<uint16_t>(reply.p1 & 0xFFFFu),
            static_cast<uint16_t>(reply.p2 >> 16), static_cast<uint16_t>(reply.p2 & 0xFFFFu)};
        version.value = reply.p3;
    }
    return result;
}

// Sequencer heads stop and restart their sequencer so the new frame sequence starts from the
// top of the program.
void Micro::RestartHeadSequencer() {
    if (!mbEMCCDHead) {
        return;
    }
    const uint8_t stop[] = {kSequencerControlRegister, kSequencerStop};
    const uint8_t run[] = {kSequencerControlRegister, kSequencerRun};
    I2CBlockWrite(kControlDevice, 2, stop);
    I2CBlockWrite(kControlDevice, 2, run);
    OrvelUtility::SdkClock::Sleep(kSequencerRestartPauseMs);
}

// The head is re-armed on the half the card writes next, then the other one. A buffer index the
// card cannot have (not 0 or 1) re-arms nothing: the head would be given a wrong address.
void Micro::RestartFrameSequencePCI() {
    TMailboxRecord reply;
    ExecuteMailboxCommand({kAbortCommand, 0, 0, 0}, reply);
    RestartHeadSequencer();
    if (!mp_device) {
        return;
    }
    uint32_t index = 0;
    if (mp_device->DriverQuery30C(index) != kSuccess || index > 1) {
        return;
    }
    const std::array<uint32_t, 2> buffer = mp_device->GetMappedBuffer();
    ExecuteMailboxCommand({kRearmCommand, buffer[index], buffer[1 - index], 0}, reply);
}

void Micro::RestartFrameSequenceUSB() {
    RestartHeadSequencer();
    uint8_t rearm[] = {1};
    OrvelVendorRequest(kReadWriteFpgaRequest, kFrameSequenceRegister, kControlDevice, kHostToDevice,
                       rearm);
}

void Micro::RestartFrameCounter() {
    RestartFrameSequencePCI();
}

void Micro::ResetFrontEndCounter() {
    RestartFrameSequenceUSB();
}
